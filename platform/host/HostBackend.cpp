#include "platform/host/HostBackend.h"

#include "platform/host/SgIo.h"
#include "platform/host/SysfsScan.h"

#include <cstdio>
#include <fcntl.h>
#include <string>

namespace host {
namespace {

constexpr char FirstLetter = 'D';
constexpr std::size_t MaxLetters = 'Z' - FirstLetter + 1;

class HostChannel final : public win32::DriveChannel {
public:
    HostChannel(std::shared_ptr<SystemCalls> calls, int fd, OpticalDevice device)
        : Calls(std::move(calls)), Fd(fd), Device(std::move(device)) {}
    ~HostChannel() override { Calls->Close(Fd); }
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    win32::PassThroughOutcome Execute(const win32::PassThroughCommand& command) override {
        sg_io_hdr header;
        SgSenseBuffer sense;
        BuildSgIoHeader(command, header, sense);
        const int result = Calls->SgIo(Fd, header);
        return ReadSgIoResult(header, result, sense);
    }

    win32::AddressReply QueryAddress(win32::DriveAddress& address) override {
        if (!Device.HasAddress) {
            return win32::AddressReply::Failed;
        }
        address = Device.Address;
        return win32::AddressReply::Answered;
    }

    STORAGE_BUS_TYPE BusType() override { return Device.Bus; }

private:
    std::shared_ptr<SystemCalls> Calls;
    int Fd;
    OpticalDevice Device;
};

class HostBackend final : public win32::Backend {
public:
    HostBackend(std::shared_ptr<SystemCalls> calls, std::filesystem::path sysRoot)
        : Calls(std::move(calls)), SysRoot(std::move(sysRoot)) {}

    win32::PlatformFamily Family() override { return win32::PlatformFamily::Nt; }
    // Rewriting device firmware is a task for root, as for every such tool.
    bool UserIsAdministrator() override { return Calls->EffectiveUserId() == 0; }
    bool HoldsShutdownPrivilege() override { return Calls->HasRebootCapability(); }
    bool Restart(UINT flags) override {
        const bool powerOff = (flags & (EWX_SHUTDOWN | EWX_POWEROFF)) != 0;
        if ((flags & EWX_REBOOT) == 0 && !powerOff) {
            return false; // logging off has no meaning for this program here
        }
        if (!Calls->HasRebootCapability()) {
            std::fputs("varnex: restart refused: the process lacks CAP_SYS_BOOT\n", stderr);
            return false;
        }
        return Calls->RequestRestart(powerOff && (flags & EWX_REBOOT) == 0);
    }
    bool HasModule(std::string_view) override { return true; }
    bool HasEntryPoint(std::string_view, std::string_view) override { return true; }
    BYTE AspiSupportStatus() override { return 0x01; }

    LONGLONG CounterFrequency() override { return 1'000'000'000; }
    LONGLONG CounterNow() override { return Calls->MonotonicNanoseconds(); }
    DWORD TickMilliseconds() override {
        return static_cast<DWORD>(Calls->MonotonicNanoseconds() / 1'000'000);
    }
    void SleepMilliseconds(DWORD milliseconds) override { Calls->SleepMilliseconds(milliseconds); }
    bool VirtualTime() override { return false; }

    std::vector<char> DriveLetters() override {
        std::vector<char> letters;
        const std::size_t count = std::min(ScanOpticalDevices(SysRoot).size(), MaxLetters);
        for (std::size_t i = 0; i < count; ++i) {
            letters.push_back(static_cast<char>(FirstLetter + i));
        }
        return letters;
    }

    UINT DriveTypeOf(char letter) override {
        const std::size_t count = std::min(ScanOpticalDevices(SysRoot).size(), MaxLetters);
        return letter >= FirstLetter && static_cast<std::size_t>(letter - FirstLetter) < count
                   ? DRIVE_CDROM
                   : DRIVE_NO_ROOT_DIR;
    }

    DWORD OpenDrive(char letter, std::unique_ptr<win32::DriveChannel>& channel) override {
        const std::vector<OpticalDevice> devices = ScanOpticalDevices(SysRoot);
        if (letter < FirstLetter || static_cast<std::size_t>(letter - FirstLetter) >= devices.size()) {
            return ERROR_FILE_NOT_FOUND;
        }
        return Open(devices[static_cast<std::size_t>(letter - FirstLetter)], channel);
    }

    std::vector<win32::DriveAddress> OpticalDriveAddresses() override {
        std::vector<win32::DriveAddress> addresses;
        for (const OpticalDevice& device : ScanOpticalDevices(SysRoot)) {
            if (device.HasAddress) {
                addresses.push_back(device.Address);
            }
        }
        return addresses;
    }

    std::unique_ptr<win32::DriveChannel> OpenAddress(const win32::DriveAddress& address) override {
        for (const OpticalDevice& device : ScanOpticalDevices(SysRoot)) {
            if (device.HasAddress && device.Address == address) {
                std::unique_ptr<win32::DriveChannel> channel;
                Open(device, channel);
                return channel;
            }
        }
        return nullptr;
    }

private:
    // The generic node lets a member of the cdrom group send WRITE BUFFER and
    // vendor commands; the block node needs CAP_SYS_RAWIO for them, so it is
    // only the fallback when the sg driver is absent.
    DWORD Open(const OpticalDevice& device, std::unique_ptr<win32::DriveChannel>& channel) {
        const std::string path =
            "/dev/" + (device.GenericName.empty() ? device.BlockName : device.GenericName);
        const int fd = Calls->Open(path, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            const DWORD error = ErrorFromErrno(-fd);
            if (error == ERROR_ACCESS_DENIED) {
                const std::string why = device.GenericName.empty()
                                            ? "needs read-write access and CAP_SYS_RAWIO"
                                            : "needs read-write access (root or the cdrom group)";
                std::fprintf(stderr, "varnex: %s: permission denied: %s\n", path.c_str(), why.c_str());
            }
            return error;
        }
        channel = std::make_unique<HostChannel>(Calls, fd, device);
        return ERROR_SUCCESS;
    }

    std::shared_ptr<SystemCalls> Calls;
    std::filesystem::path SysRoot;
};

} // namespace

std::unique_ptr<win32::Backend> MakeHostBackend() {
    return MakeHostBackend(MakeLinuxSystemCalls(), "/sys");
}

std::unique_ptr<win32::Backend> MakeHostBackend(std::shared_ptr<SystemCalls> calls,
                                                std::filesystem::path sysRoot) {
    return std::make_unique<HostBackend>(std::move(calls), std::move(sysRoot));
}

} // namespace host
