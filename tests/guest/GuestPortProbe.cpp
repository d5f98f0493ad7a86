// Runs inside the guest, as root, before the kernel's ATA drivers are
// loaded: the product's direct-port route (ZrzDriver, its driver module on
// the host backend's real port I/O) against QEMU's ide-cd.
//   varnex-guest-port-probe list
//       one line per ATAPI position the route finds over the ports:
//       <position> "<vendor>" "<product>" "<revision>"
//   varnex-guest-port-probe flash POSITION SIZE
//       the flash procedure with a sample image of SIZE bytes carrying the
//       drive's identity; prints "flash result <code>", then the position's
//       identity as a PACKET INQUIRY over the ports gives it afterwards.
// The driver module, its service database and the temporary folder live
// under /tmp (the guest sees the host's root read-only). Exit status 0 when
// it ran, 2 otherwise.

#include "firmware/SampleFirmware.h"
#include "platform/host/HostBackend.h"
#include "platform/win32/ActiveMachine.h"
#include "zrz/ZrzDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

template <std::size_t N> std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <std::size_t N> std::string Trimmed(const char (&field)[N]) {
    std::string s = Field(field);
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

void UseHostWithFoldersUnderTmp() {
    const std::filesystem::path root = "/tmp/varnex";
    host::HostFolders folders;
    folders.System = root / "system";
    folders.State = root / "state";
    folders.TempBase = "/tmp";
    folders.TrustBoundary = root;
    std::filesystem::create_directories(folders.System);
    std::filesystem::create_directories(folders.State);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    win32::ActivateBackend(host::MakeHostBackend(host::MakeLinuxSystemCalls(), "/sys", folders));
}

void PrintPosition(ZrzDriver& driver, int position) {
    const DriveRecord& record = *driver.DriveRecordAt(position);
    std::printf("%d \"%s\" \"%s\" \"%s\"\n", position, Trimmed(record.VendorId).c_str(),
                Trimmed(record.ProductId).c_str(), Trimmed(record.Revision).c_str());
}

int List(ZrzDriver& driver) {
    for (int position = 0; position < 8; ++position) {
        if (driver.PositionPresent[position] != 0) {
            PrintPosition(driver, position);
        }
    }
    return 0;
}

int Flash(ZrzDriver& driver, int position, std::size_t size) {
    if (position < 0 || position > 7 || driver.PositionPresent[position] == 0) {
        std::fprintf(stderr, "varnex-guest-port-probe: no drive at position %d\n", position);
        return 2;
    }
    const DriveRecord& record = *driver.DriveRecordAt(position);
    std::vector<std::uint8_t> image =
        firmware::MakeSampleImage({Field(record.VendorId), Field(record.ProductId), "RI02"}, size);
    _ZRZFLASH_PARAMETER request;
    request.Data = image.data();
    request.Length = static_cast<std::uint32_t>(image.size());
    request.WriteFlag = 1;
    driver.SelectDrive(position);
    driver.SetFlashRequest(request);
    driver.UpdateFirmware();
    std::printf("flash result %u\n", driver.FlashResult);
    // The drive must still answer as itself.
    driver.PositionPresent[position] = 0;
    driver.RefreshSelectedDrive();
    if (driver.PositionPresent[position] == 0) {
        std::printf("after: no answer\n");
        return 0;
    }
    std::printf("after: ");
    PrintPosition(driver, position);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "list" && argc == 2) || (command == "flash" && argc == 4))) {
        std::fprintf(stderr, "usage: varnex-guest-port-probe list | flash POSITION SIZE\n");
        return 2;
    }
    UseHostWithFoldersUnderTmp();
    ZrzDriver driver;
    if (!driver.Install()) {
        std::fprintf(stderr, "varnex-guest-port-probe: the driver did not install (error %u)\n",
                     driver.LastError);
        return 2;
    }
    if (command == "list") {
        return List(driver);
    }
    return Flash(driver, std::atoi(argv[2]), std::strtoul(argv[3], nullptr, 10));
}
