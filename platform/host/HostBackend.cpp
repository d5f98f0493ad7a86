#include "platform/host/HostBackend.h"

#include "platform/host/AutostartEntry.h"
#include "platform/host/BlockDeviceUse.h"
#include "platform/host/HistoryFolder.h"
#include "platform/host/HostPorts.h"
#include "platform/host/PowerSupplies.h"
#include "platform/host/SgIo.h"
#include "platform/host/SysfsScan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>

namespace host {
namespace {

constexpr char FirstLetter = 'D';
constexpr char LastLetter = 'Z';

// What the lock against sleep keeps off while the drives are flashed: a
// suspend, a shutdown or reboot by another user, the idle action and the lid
// switch.
constexpr const char* InhibitWhat = "sleep:shutdown:idle:handle-lid-switch";

class HostChannel final : public win32::DriveChannel {
public:
    HostChannel(std::shared_ptr<SystemCalls> calls, int fd, OpticalDevice device)
        : Calls(std::move(calls)), Fd(fd), Device(std::move(device)) {}
    ~HostChannel() override {
        UnlockVolume();
        Calls->Close(Fd);
    }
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

    // The commands go to the generic node; the block node, held open with
    // O_EXCL, is what keeps the desktop's automounter (and every other
    // exclusive user, such as a burning program) off the drive: the kernel
    // refuses to mount a block device someone holds exclusively, and refuses
    // the exclusive open while it is mounted.
    DWORD LockVolume() override {
        if (HoldFd >= 0) {
            return ERROR_SUCCESS;
        }
        const std::string path = "/dev/" + Device.BlockName;
        const int fd = Calls->Open(path, O_RDONLY | O_NONBLOCK | O_EXCL);
        if (fd >= 0) {
            HoldFd = fd;
            return ERROR_SUCCESS;
        }
        std::fprintf(stderr, "varnex: %s cannot be held for the update: %s\n", path.c_str(),
                     std::strerror(-fd));
        switch (-fd) {
        case EBUSY:
            return ERROR_ACCESS_DENIED; // in use, as Windows reports a volume it cannot lock
        case EACCES:
        case EPERM:
            return ERROR_PRIVILEGE_NOT_HELD;
        default:
            return ErrorFromErrno(-fd);
        }
    }

    void UnlockVolume() override {
        if (HoldFd >= 0) {
            Calls->Close(HoldFd);
            HoldFd = -1;
        }
    }

private:
    std::shared_ptr<SystemCalls> Calls;
    int Fd;
    OpticalDevice Device;
    int HoldFd = -1;
};

// A drive letter and the SCSI device it was given to. A letter stays with
// its device for the life of the process: when a drive goes away (a USB
// drive re-enumerates after a firmware commit), its letter goes with it and
// is not handed to another drive, so a table entry made from an earlier scan
// can never open a different drive under the same letter.
struct LetterEntry {
    char Letter = 0;
    OpticalDevice Device;
    bool Present = false; // seen by the latest scan
};

// Two scans describe the same drive when sysfs puts it at the same place.
// A device without a sysfs directory is known by its block node only.
bool SameDrive(const OpticalDevice& a, const OpticalDevice& b) {
    if (a.DevicePath.empty() || b.DevicePath.empty()) {
        return a.DevicePath.empty() && b.DevicePath.empty() && a.BlockName == b.BlockName;
    }
    return a.DevicePath == b.DevicePath;
}

bool IsRunOnceKey(const std::string& keyPath) {
    std::string folded = keyPath;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return folded == "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE";
}

class HostBackend final : public win32::Backend {
public:
    HostBackend(std::shared_ptr<SystemCalls> calls, std::filesystem::path sysRoot, HostFolders folders)
        : Calls(std::move(calls)), SysRoot(std::move(sysRoot)), ProcRoot(folders.Proc),
          StateRoot(folders.State), Extras(MakeHostServices(Calls, SysRoot, std::move(folders))) {}
    ~HostBackend() override { ReleaseAwake(); }
    HostBackend(const HostBackend&) = delete;
    HostBackend& operator=(const HostBackend&) = delete;

    win32::MachineServices* Services() override { return Extras.get(); }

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

    // Listing the roots is where a scan of the drives begins, so it reads
    // sysfs afresh; the letters, types and opens that follow use what it saw.
    std::vector<char> DriveLetters() override {
        std::lock_guard lock(Lock);
        Rescan();
        std::vector<char> letters;
        for (const LetterEntry& entry : Letters) {
            if (entry.Present) {
                letters.push_back(entry.Letter);
            }
        }
        return letters;
    }

    UINT DriveTypeOf(char letter) override {
        std::lock_guard lock(Lock);
        const LetterEntry* entry = Lettered(letter);
        return entry != nullptr && entry->Present ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
    }

    DWORD OpenDrive(char letter, std::unique_ptr<win32::DriveChannel>& channel) override {
        std::lock_guard lock(Lock);
        const LetterEntry* entry = Lettered(letter);
        if (entry == nullptr || !entry->Present) {
            return ERROR_FILE_NOT_FOUND;
        }
        return Open(entry->Device, channel);
    }

    // The ASPI manager's inquiry of its adapters reads sysfs afresh; the
    // addresses it opens afterwards are those of that scan.
    std::vector<win32::DriveAddress> OpticalDriveAddresses() override {
        std::lock_guard lock(Lock);
        Rescan();
        std::vector<win32::DriveAddress> addresses;
        for (const OpticalDevice& device : Latest) {
            if (device.HasAddress) {
                addresses.push_back(device.Address);
            }
        }
        return addresses;
    }

    std::unique_ptr<win32::DriveChannel> OpenAddress(const win32::DriveAddress& address) override {
        std::lock_guard lock(Lock);
        if (!Scanned) {
            Rescan();
        }
        for (const OpticalDevice& device : Latest) {
            if (device.HasAddress && device.Address == address) {
                std::unique_ptr<win32::DriveChannel> channel;
                Open(device, channel);
                return channel;
            }
        }
        return nullptr;
    }

    // Created on first use: a program that never loads the driver never
    // asks for port access. An IDE channel it reaches is handed over from
    // the kernel's driver and given back when the port access goes with the
    // backend, at the end of the process (HostPorts.h).
    kernel::PortIo* Ports() override {
        std::call_once(PortsMade, [this] { PortAccess = MakeHostPorts(Calls, SysRoot, ProcRoot); });
        return PortAccess.get();
    }

    // Of the registry only RunOnce has a meaning here: its values become
    // autostart entries of the desktop user (AutostartEntry.h).
    DWORD RegistryOpenKey(const std::string& keyPath) override {
        return IsRunOnceKey(keyPath) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    DWORD RegistrySetString(const std::string& keyPath, const std::string& name,
                            const std::string& value) override {
        if (!IsRunOnceKey(keyPath)) {
            return ERROR_ACCESS_DENIED;
        }
        unsigned uid = Calls->EffectiveUserId();
        for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
            const std::string text = Calls->EnvironmentValue(variable);
            if (!text.empty()) {
                unsigned parsed = 0;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
                if (error != std::errc() || end != text.data() + text.size()) {
                    return ERROR_INVALID_PARAMETER;
                }
                uid = parsed;
                break;
            }
        }
        std::string home;
        unsigned gid = 0;
        if (!Calls->LookUpUser(uid, home, gid) || home.empty() || home[0] != '/') {
            return ERROR_ACCESS_DENIED;
        }
        const std::string entry = home + "/.config/autostart/" + AutostartFileName(name);
        const std::string text = AutostartEntryText("Varnex " + name, entry, SplitCommandLine(value));
        return Calls->WriteFileAsUser(entry, text, uid, gid) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    std::filesystem::path HistoryFolder() override {
        const unsigned user = Calls->EffectiveUserId();
        std::string home = Calls->EnvironmentValue("HOME");
        unsigned gid = 0;
        if (home.empty() && user != 0) {
            Calls->LookUpUser(user, home, gid);
        }
        return HistoryFolderFor(user, Calls->EnvironmentValue("XDG_STATE_HOME"), home, StateRoot);
    }

    // logind's lock against sleep. Without one (no system bus, no logind,
    // a refusal) the update goes on, and the reason is written out.
    bool HoldAwake(const std::string& reason) override {
        std::lock_guard lock(AwakeLock);
        if (AwakeFd >= 0) {
            return true;
        }
        std::string problem;
        const int fd = Calls->InhibitSleep({InhibitWhat, "Varnex", reason, "block"}, problem);
        if (fd < 0) {
            std::fprintf(
                stderr,
                "varnex: no lock against sleep (%s): the system may sleep or shut down during the update\n",
                problem.c_str());
            return false;
        }
        AwakeFd = fd;
        return true;
    }

    void ReleaseAwake() override {
        std::lock_guard lock(AwakeLock);
        if (AwakeFd >= 0) {
            Calls->Close(AwakeFd);
            AwakeFd = -1;
        }
    }

    bool AwakeHeld() override {
        std::lock_guard lock(AwakeLock);
        return AwakeFd >= 0;
    }

    SYSTEM_POWER_STATUS PowerStatus() override { return ReadPowerStatus(SysRoot); }

    // The drive's block node by its device number, as the mount table names
    // it (the number also finds a mount made through a /dev/disk/by-label link).
    DWORD DriveMountPoints(char letter, std::vector<std::string>& points) override {
        points.clear();
        std::string block;
        {
            std::lock_guard lock(Lock);
            const LetterEntry* entry = Lettered(letter);
            if (entry == nullptr || !entry->Present) {
                return ERROR_FILE_NOT_FOUND;
            }
            block = entry->Device.BlockName;
        }
        std::ifstream numberFile(SysRoot / "block" / block / "dev");
        std::string number;
        std::getline(numberFile, number);
        points = MountPointsOf(ProcRoot, number, "/dev/" + block);
        return ERROR_SUCCESS;
    }

private:
    std::mutex AwakeLock;
    int AwakeFd = -1;
    std::once_flag PortsMade;
    std::unique_ptr<HostPortAccess> PortAccess;

    void Rescan() {
        Latest = ScanOpticalDevices(SysRoot);
        Scanned = true;
        for (LetterEntry& entry : Letters) {
            entry.Present = false;
        }
        for (const OpticalDevice& device : Latest) {
            const auto known = std::find_if(Letters.begin(), Letters.end(), [&](const LetterEntry& e) {
                return SameDrive(e.Device, device);
            });
            if (known != Letters.end()) {
                known->Device = device; // its port may have moved with the other hosts
                known->Present = true;
            } else if (NextLetter <= LastLetter) {
                Letters.push_back({NextLetter++, device, true});
            }
        }
    }

    // A program may open a device path without listing the roots first.
    const LetterEntry* Lettered(char letter) {
        if (!Scanned) {
            Rescan();
        }
        const auto it = std::find_if(Letters.begin(), Letters.end(),
                                     [&](const LetterEntry& e) { return e.Letter == letter; });
        return it == Letters.end() ? nullptr : &*it;
    }

    // The generic node lets a member of the cdrom group send WRITE BUFFER and
    // vendor commands; the block node needs CAP_SYS_RAWIO for them, so it is
    // only the fallback when the sg driver is absent.
    DWORD Open(const OpticalDevice& device, std::unique_ptr<win32::DriveChannel>& channel) {
        const std::string node = device.GenericName.empty() ? device.BlockName : device.GenericName;
        const std::string path = "/dev/" + node;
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
        // Node numbers are handed out again when devices come and go: the
        // node must still lead to the drive the scan saw (checked after the
        // open, so that the descriptor cannot be a newer device's either).
        if (device.DevicePath.empty() || DevicePathOfNode(SysRoot, node) != device.DevicePath) {
            Calls->Close(fd);
            std::fprintf(stderr, "varnex: %s no longer belongs to the drive at %s\n", path.c_str(),
                         device.DevicePath.filename().c_str());
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        channel = std::make_unique<HostChannel>(Calls, fd, device);
        return ERROR_SUCCESS;
    }

    std::shared_ptr<SystemCalls> Calls;
    std::filesystem::path SysRoot;
    std::filesystem::path ProcRoot;
    std::filesystem::path StateRoot;
    std::mutex Lock;
    bool Scanned = false;
    std::vector<OpticalDevice> Latest; // the last scan, in kernel order
    std::vector<LetterEntry> Letters;  // in the order of their letters
    char NextLetter = FirstLetter;
    std::unique_ptr<win32::MachineServices> Extras;
};

} // namespace

std::unique_ptr<win32::Backend> MakeHostBackend() {
    return MakeHostBackend(MakeLinuxSystemCalls(), "/sys");
}

std::unique_ptr<win32::Backend> MakeHostBackend(std::shared_ptr<SystemCalls> calls,
                                                std::filesystem::path sysRoot) {
    return MakeHostBackend(std::move(calls), std::move(sysRoot), HostFolders{});
}

std::unique_ptr<win32::Backend> MakeHostBackend(std::shared_ptr<SystemCalls> calls,
                                                std::filesystem::path sysRoot, HostFolders folders) {
    return std::make_unique<HostBackend>(std::move(calls), std::move(sysRoot), std::move(folders));
}

} // namespace host
