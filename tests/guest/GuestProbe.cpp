// Runs inside the guest, as root, on the guest's real kernel: the product's
// pass-through route (AtapiDevice over the host backend: sysfs, SG_IO on
// /dev/sgN) against whatever drives the guest has.
//   varnex-guest-probe list
//       one line per drive the route finds, in kernel order:
//       <index> <sysfs H:C:T:L> <port>:<path>:<target>:<lun> "<vendor>" "<product>" "<revision>"
//       or, for a drive that gave no identity (one restarting after a
//       commit answers 2/04/01 to INQUIRY as well):
//       <index> <sysfs H:C:T:L> <port>:<path>:<target>:<lun> no identity
//   varnex-guest-probe download INDEX SIZE REVISION
//       the download protocol with a sample image of SIZE bytes carrying
//       the drive's identity and REVISION; prints "download ok" or
//       "download failed", and the last command block sent.
// Exit status 0 when it ran (whatever the download's outcome), 2 otherwise.

#include "drive/AtapiDevice.h"
#include "firmware/SampleFirmware.h"
#include "platform/host/SysfsScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The record's identity fields are fixed-size and hold exactly what the
// drive sent: a field the drive filled to its last byte has no NUL.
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

int List() {
    AtapiDevice device;
    const std::vector<host::OpticalDevice> sysfs = host::ScanOpticalDevices("/sys");
    for (int i = 0; i < device.GetDriveCount(); ++i) {
        // The table keeps a drive whose identity could not be read, with its
        // address; the record accessor hides it.
        const DriveRecord& entry = device.Drives[i];
        const DriveRecord* record = device.GetDriveRecord(static_cast<std::uint32_t>(i));
        std::string hctl = "?";
        if (static_cast<std::size_t>(i) < sysfs.size() && sysfs[i].HasHctl) {
            const host::ScsiHctl& a = sysfs[i].Hctl;
            hctl = std::to_string(a.Host) + ":" + std::to_string(a.Channel) + ":" + std::to_string(a.Target) +
                   ":" + std::to_string(a.Lun);
        }
        std::printf("%d %s %d:%d:%d:%d ", i, hctl.c_str(), entry.HostAdapter, entry.PathId, entry.Target,
                    entry.Lun);
        if (record == nullptr) {
            std::printf("no identity\n");
            continue;
        }
        std::printf("\"%s\" \"%s\" \"%s\"\n", Trimmed(record->VendorId).c_str(),
                    Trimmed(record->ProductId).c_str(), Trimmed(record->Revision).c_str());
    }
    return 0;
}

int Download(int index, std::size_t size, const std::string& revision) {
    AtapiDevice device;
    if (!device.SelectDrive(static_cast<std::int16_t>(index))) {
        std::fprintf(stderr, "varnex-guest-probe: no drive %d\n", index);
        return 2;
    }
    const DriveRecord* record = device.GetDriveRecord(static_cast<std::uint32_t>(index));
    if (record == nullptr) {
        std::fprintf(stderr, "varnex-guest-probe: drive %d gave no identity\n", index);
        return 2;
    }
    const std::vector<std::uint8_t> image =
        firmware::MakeSampleImage({Field(record->VendorId), Field(record->ProductId), revision}, size);
    const bool ok = device.DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false);
    std::printf("download %s\nlast", ok ? "ok" : "failed");
    for (std::uint8_t byte : device.LastCdb) {
        std::printf(" %02X", byte);
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        return List();
    }
    if (command == "download" && argc == 5) {
        return Download(std::atoi(argv[2]), std::strtoul(argv[3], nullptr, 10), argv[4]);
    }
    std::fprintf(stderr, "usage: varnex-guest-probe list | download INDEX SIZE REVISION\n");
    return 2;
}
