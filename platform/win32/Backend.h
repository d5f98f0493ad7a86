#pragma once

// What the Windows calls of this layer need from the machine underneath.
// Two machines implement it: the simulated machine (VARNEX_MACHINE names its
// directory) and the real Linux system (platform/host). The Windows-shaped
// calls in Api.h translate their arguments to these few operations and back,
// so both machines answer the program in the same way.

#include "platform/win32/Structures.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {
class PortIo;
}

namespace win32 {

enum class PlatformFamily { Nt, Windows9x };

// A drive's SCSI address as its port driver reports it.
struct DriveAddress {
    UCHAR Port = 0;
    UCHAR Path = 0;
    UCHAR Target = 0;
    UCHAR Lun = 0;
    friend bool operator==(const DriveAddress&, const DriveAddress&) = default;
};

enum class TransferDirection { ToDevice, FromDevice, None };

// One command block for a drive, with its data phase.
struct PassThroughCommand {
    const UCHAR* Cdb = nullptr;
    UCHAR CdbLength = 0;
    TransferDirection Direction = TransferDirection::None;
    void* Data = nullptr; // null when the command moves no data
    ULONG Length = 0;
    ULONG TimeoutSeconds = 0;
};

// As much sense data as a command's answer carries here: the Linux SCSI
// layer keeps up to 96 bytes of it.
inline constexpr std::size_t MaxSenseLength = 96;

// What came back. `Error` other than ERROR_SUCCESS means the command did not
// complete at the drive (the device went away, the transport failed or the
// time-out expired); the other fields are then meaningless. Otherwise the
// SCSI status, the fixed-format sense data (when the drive gave any) and the
// bytes actually moved.
struct PassThroughOutcome {
    DWORD Error = ERROR_SUCCESS;
    UCHAR ScsiStatus = 0;
    std::array<UCHAR, MaxSenseLength> Sense{};
    UCHAR SenseLength = 0;
    ULONG Transferred = 0;
};

// How the port driver answers the question where a drive sits.
enum class AddressReply {
    Answered, // `address` holds it
    Failed,   // the query fails
    Empty,    // the query succeeds but names no address (Length 0)
};

// An opened optical drive.
class DriveChannel {
public:
    virtual ~DriveChannel() = default;
    virtual PassThroughOutcome Execute(const PassThroughCommand& command) = 0;
    virtual AddressReply QueryAddress(DriveAddress& address) = 0;
    virtual STORAGE_BUS_TYPE BusType() = 0;
    // FSCTL_LOCK_VOLUME: keeps every other program off the drive's medium
    // (no mount, no other exclusive user) until UnlockVolume or until the
    // channel closes. Refused with ERROR_ACCESS_DENIED while the medium is
    // mounted or another program holds the drive so.
    virtual DWORD LockVolume() { return ERROR_NOT_SUPPORTED; }
    virtual void UnlockVolume() {}
};

namespace aspi {
class ManagerView;
}

class MachineServices;

class Backend {
public:
    virtual ~Backend() = default;

    // What the ASPI manager keeps of this machine from one inquiry of its
    // adapters to the next (the drives it found, the channels it opened to
    // them). It belongs to the machine and goes away with it.
    std::shared_ptr<aspi::ManagerView> AspiView;

    // The system itself.
    virtual PlatformFamily Family() = 0;
    virtual bool UserIsAdministrator() = 0;
    virtual bool HoldsShutdownPrivilege() = 0;
    // Ends the system with ExitWindowsEx flags; false when it refuses.
    virtual bool Restart(UINT flags) = 0;
    // Built-in modules ("advapi32", "wnaspi32", lower case and without
    // ".dll") and their entry points, as far as this machine has them.
    virtual bool HasModule(std::string_view module) = 0;
    virtual bool HasEntryPoint(std::string_view module, std::string_view entry) = 0;
    // The status byte that the ASPI manager's GetASPI32SupportInfo reports
    // on this machine (SS_COMP when it works).
    virtual BYTE AspiSupportStatus() = 0;

    // The clock. A frequency of 0 means there is no high-resolution counter.
    // With VirtualTime() a wait that nobody ends passes its whole time-out
    // at once instead of blocking.
    virtual LONGLONG CounterFrequency() = 0;
    virtual LONGLONG CounterNow() = 0;
    // The coarse millisecond clock that every machine has (GetTickCount).
    virtual DWORD TickMilliseconds() = 0;
    virtual void SleepMilliseconds(DWORD milliseconds) = 0;
    virtual bool VirtualTime() = 0;

    // Drives by letter (the pass-through route) ...
    virtual std::vector<char> DriveLetters() = 0;
    virtual UINT DriveTypeOf(char letter) = 0;
    // Opens the drive behind a letter; on failure returns the error code
    // and leaves `channel` empty.
    virtual DWORD OpenDrive(char letter, std::unique_ptr<DriveChannel>& channel) = 0;
    // ... and by SCSI address (the ASPI manager's view of the same drives).
    virtual std::vector<DriveAddress> OpticalDriveAddresses() = 0;
    virtual std::unique_ptr<DriveChannel> OpenAddress(const DriveAddress& address) = 0;

    // Folders, files, services and CD-ROM devices for installing the
    // direct-port driver (MachineServices.h); null on a machine that has
    // none, where those calls fail with ERROR_NOT_SUPPORTED.
    virtual MachineServices* Services() { return nullptr; }

    // The I/O ports, for the direct-port driver's port primitives
    // (platform/kernel); null on a machine without them, where port reads
    // float (all ones) and writes go nowhere.
    virtual kernel::PortIo* Ports() { return nullptr; }

    // Keeping the system from sleeping, shutting down or acting on its idle
    // time and lid switch (SetThreadExecutionState): true when the hold is
    // in place (one already held is kept as it is). `reason` names what
    // the program is doing, for whoever asks the system why it stays awake.
    virtual bool HoldAwake(const std::string& reason) {
        (void)reason;
        return false;
    }
    virtual void ReleaseAwake() {}
    virtual bool AwakeHeld() { return false; }

    // The power supply (GetSystemPowerStatus). A machine that cannot tell
    // says AC power and no battery, as a desktop computer does.
    virtual SYSTEM_POWER_STATUS PowerStatus() {
        return {AC_LINE_ONLINE,       BATTERY_FLAG_NO_BATTERY, BATTERY_PERCENTAGE_UNKNOWN, 0,
                BATTERY_LIFE_UNKNOWN, BATTERY_LIFE_UNKNOWN};
    }

    // Where the medium of the drive behind a letter is mounted; empty when
    // it is not. ERROR_SUCCESS, or why the machine cannot tell.
    virtual DWORD DriveMountPoints(char letter, std::vector<std::string>& points) {
        (void)letter;
        points.clear();
        return ERROR_NOT_SUPPORTED;
    }

    // The registry, as far as the program uses it: a key opened (created
    // when missing) by its full path ("HKEY_LOCAL_MACHINE\SOFTWARE\...")
    // and a string value written under it. ERROR_SUCCESS or the reason.
    // A machine without a registry refuses both.
    virtual DWORD RegistryOpenKey(const std::string& keyPath);
    virtual DWORD RegistrySetString(const std::string& keyPath, const std::string& name,
                                    const std::string& value);

    // The folder that holds the program's update history (HistoryFile.h);
    // empty on a machine that keeps none.
    virtual std::filesystem::path HistoryFolder() { return {}; }
};

// The machine the calls of this process go to: chosen once, on first use,
// from VARNEX_MACHINE.
Backend& ActiveBackend();

} // namespace win32
