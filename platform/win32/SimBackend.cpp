/*
 * Implements the Backend over a simulated machine: each query is answered from the machine's
 * configuration, clock, optical drives, port space and registry instead of the host system. An
 * opened drive becomes a SimChannel, which turns pass-through commands into requests to one
 * sim::OpticalDrive and records volume holds in the machine's trace. SimPorts hands the kernel
 * side's port cycles to the machine's port space. The backend and every channel share the machine
 * through a shared_ptr, so a channel stays usable after the backend is gone. Backend members are
 * built in declaration order, with Machine first, because Keys, Extras and PortAccess all read it.
 */
#include "platform/win32/SimBackend.h"

#include "platform/kernel/PortIo.h"
#include "platform/win32/PowerStatus.h"
#include "platform/win32/SimServices.h"
#include "sim/Machine.h"
#include "sim/PortSpace.h"
#include "sim/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace win32 {
namespace {

sim::Direction ToSim(TransferDirection direction) {
    switch (direction) {
    case TransferDirection::ToDevice:
        return sim::Direction::Out;
    case TransferDirection::FromDevice:
        return sim::Direction::In;
    case TransferDirection::None:
        return sim::Direction::None;
    }
    // Reached only for a value outside the enumeration, which then moves no data.
    return sim::Direction::None;
}

STORAGE_BUS_TYPE ToBusType(sim::BusKind bus) {
    switch (bus) {
    case sim::BusKind::Atapi:
        return BusTypeAtapi;
    case sim::BusKind::Scsi:
        return BusTypeScsi;
    case sim::BusKind::Usb:
        return BusTypeUsb;
    case sim::BusKind::Ieee1394:
        return BusType1394;
    }
    // Reached only for a bus kind outside the enumeration.
    return BusTypeUnknown;
}

// The four fields map one to one, in the same order.
DriveAddress ToAddress(const sim::ScsiAddress& scsi) {
    return {scsi.Port, scsi.Path, scsi.Target, scsi.Lun};
}

// A line of the machine's trace at the calling thread's virtual time.
void Note(sim::Machine& machine, const std::string& text) {
    // "%14.6f " right-aligns the seconds in 14 columns so trace lines line up; for example, 2.5 s
    // becomes "      2.500000 ". The 32-byte buffer holds that with room to spare, and snprintf
    // truncates anything longer.
    char head[32];
    std::snprintf(head, sizeof head, "%14.6f ", machine.Clock().NowSeconds());
    machine.CommandTrace().Note(head + text);
}

class SimChannel final : public DriveChannel {
public:
    SimChannel(std::shared_ptr<sim::Machine> machine, sim::OpticalDrive& drive)
        : Machine(std::move(machine)), Drive(drive) {}
    // Destruction releases any hold still taken, so a channel closed while locked still leaves a
    // release line in the trace.
    ~SimChannel() override { UnlockVolume(); }
    SimChannel(const SimChannel&) = delete;
    SimChannel& operator=(const SimChannel&) = delete;

    PassThroughOutcome Execute(const PassThroughCommand& command) override {
        sim::ScsiRequest request;
        // The request borrows the command's CDB and data buffers without copying them.
        request.Cdb = std::span<const std::uint8_t>(command.Cdb, command.CdbLength);
        request.Dir = ToSim(command.Direction);
        request.Data = static_cast<std::uint8_t*>(command.Data);
        request.Length = command.Length;
        request.TimeoutSeconds = command.TimeoutSeconds;
        const sim::ScsiResult result = Drive.Execute(request);

        PassThroughOutcome outcome;
        if (!result.Delivered) {
            // An expired time-out is reported the way the port driver
            // reports it; anything else that kept the command off the bus
            // means the device is no longer there.
            outcome.Error = result.TimedOut ? ERROR_SEM_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED;
            return outcome;
        }
        outcome.ScsiStatus = result.Status;
        // The count is clamped to the caller's buffer length, so a drive reporting more than was
        // asked never overstates the transfer.
        outcome.Transferred = std::min(result.Transferred, command.Length);
        // Sense data is passed on only with a check-condition status; otherwise SenseLength keeps
        // the outcome's default.
        if (result.Status == sim::StatusCheckCondition) {
            std::copy(result.Sense.begin(), result.Sense.end(), outcome.Sense.begin());
            outcome.SenseLength = static_cast<UCHAR>(result.Sense.size());
        }
        return outcome;
    }

    AddressReply QueryAddress(DriveAddress& address) override {
        // The drive's configuration picks the answer, so a test can make the address query answer,
        // fail or come back empty.
        switch (Drive.Config().AddressAnswer) {
        case sim::AddressQuery::Answers:
            address = ToAddress(Drive.Config().Scsi);
            return AddressReply::Answered;
        case sim::AddressQuery::Fails:
            return AddressReply::Failed;
        case sim::AddressQuery::Empty:
            return AddressReply::Empty;
        }
        return AddressReply::Failed;
    }

    STORAGE_BUS_TYPE BusType() override { return ToBusType(Drive.Config().Bus); }

    // The system gives nobody a drive whose disc it has mounted. (The notes
    // keep the letter off the second field, where a command line has it.)
    DWORD LockVolume() override {
        // Example: for drive E the prefix is "hold of E: ", and a refusal note reads "hold of E:
        // refused, mounted on " followed by the mount point.
        const std::string drive = std::string("hold of ") + Drive.Letter() + ": ";
        if (!Drive.Config().MountPoint.empty()) {
            Note(*Machine, drive + "refused, mounted on " + Drive.Config().MountPoint);
            return ERROR_ACCESS_DENIED;
        }
        // A second lock on a held channel succeeds without a second trace line.
        if (!Locked) {
            Locked = true;
            Note(*Machine, drive + "taken (exclusive)");
        }
        return ERROR_SUCCESS;
    }

    void UnlockVolume() override {
        if (Locked) {
            Locked = false;
            Note(*Machine, std::string("hold of ") + Drive.Letter() + ": released");
        }
    }

private:
    std::shared_ptr<sim::Machine> Machine; // keeps the drive alive while the handle is open
    sim::OpticalDrive& Drive;
    bool Locked = false;
};

// The machine's I/O ports as the driver's port primitives reach them. The
// simulated machine has no interrupts to mask: nothing else on it drives
// the IDE channels between two port cycles of a driver request.
class SimPorts final : public kernel::PortIo {
public:
    explicit SimPorts(sim::PortSpace& space) : Space(space) {}

    std::uint8_t In8(std::uint16_t port) override { return Space.In8(port); }
    std::uint16_t In16(std::uint16_t port) override { return Space.In16(port); }
    std::uint32_t In32(std::uint16_t port) override { return Space.In32(port); }
    void Out8(std::uint16_t port, std::uint8_t value) override { Space.Out8(port, value); }
    void Out16(std::uint16_t port, std::uint16_t value) override { Space.Out16(port, value); }
    void Out32(std::uint16_t port, std::uint32_t value) override { Space.Out32(port, value); }
    void DisableInterrupts() override {}
    void EnableInterrupts() override {}

private:
    sim::PortSpace& Space;
};

class SimBackend final : public Backend {
public:
    // The registry lives in the machine's state directory, the same folder HistoryFolder returns.
    explicit SimBackend(std::shared_ptr<sim::Machine> machine)
        : Machine(std::move(machine)), Keys(sim::Machine::StateDirectory(Machine->Directory())) {}

    PlatformFamily Family() override {
        switch (Machine->Config().Family) {
        case sim::PlatformFamily::NT:
            return PlatformFamily::Nt;
        case sim::PlatformFamily::Win9x:
            return PlatformFamily::Windows9x;
        }
        // An unknown family value is treated as NT.
        return PlatformFamily::Nt;
    }
    bool UserIsAdministrator() override { return Machine->Config().Administrator; }
    bool HoldsShutdownPrivilege() override { return Machine->Config().ShutdownPrivilege; }
    // Only records the flags in the machine; nothing restarts, and the call always reports
    // success.
    bool Restart(UINT flags) override {
        Machine->RecordRestart(flags);
        return true;
    }
    // The ASPI manager belongs to the 9x family's machines; the NT family
    // reaches its drives through the pass-through interface.
    bool HasModule(std::string_view module) override {
        if (module == "wnaspi32" && Family() == PlatformFamily::Nt) {
            return false;
        }
        // An empty entry asks whether the module as a whole is missing.
        return !Missing(module, {});
    }
    bool HasEntryPoint(std::string_view module, std::string_view entry) override {
        return !Missing(module, entry);
    }
    BYTE AspiSupportStatus() override { return Machine->Config().AspiSupportStatus; }

    // The calling thread's own virtual time: waits on different threads
    // overlap, as they do on a real machine.
    LONGLONG CounterFrequency() override { return Machine->Clock().PerformanceFrequency(); }
    LONGLONG CounterNow() override { return Machine->Clock().ReadPerformanceCounter(); }
    DWORD TickMilliseconds() override {
        // Converts virtual nanoseconds to whole milliseconds, truncated; the cast to DWORD wraps
        // the count.
        return static_cast<DWORD>(Machine->Clock().NowNanoseconds() / 1'000'000);
    }
    void SleepMilliseconds(DWORD milliseconds) override { Machine->Clock().Sleep(milliseconds); }
    bool VirtualTime() override { return true; }

    std::vector<char> DriveLetters() override {
        std::vector<char> letters;
        // Example: fixed drives "cd" and an optical drive at 'd' give C and D once each, since
        // letters are upper-cased, sorted and stripped of duplicates.
        for (const char c : Machine->Config().FixedDrives) {
            letters.push_back(Upper(c));
        }
        for (std::size_t i = 0; i < Machine->OpticalDriveCount(); ++i) {
            letters.push_back(Upper(Machine->OpticalDriveAt(i).Letter()));
        }
        std::sort(letters.begin(), letters.end());
        letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
        return letters;
    }

    UINT DriveTypeOf(char letter) override {
        // Optical drives are checked first, so a letter that is both fixed and optical reports
        // DRIVE_CDROM; a letter that is neither reports no root directory.
        if (Machine->OpticalDriveByLetter(letter) != nullptr) {
            return DRIVE_CDROM;
        }
        const std::string& fixed = Machine->Config().FixedDrives;
        const bool isFixed =
            std::any_of(fixed.begin(), fixed.end(), [&](char c) { return Upper(c) == Upper(letter); });
        return isFixed ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    }

    DWORD OpenDrive(char letter, std::unique_ptr<DriveChannel>& channel) override {
        sim::OpticalDrive* drive = Machine->OpticalDriveByLetter(letter);
        // A drive that has gone away looks like a missing file, the same as an unknown letter.
        if (drive == nullptr || drive->Gone()) {
            return ERROR_FILE_NOT_FOUND;
        }
        // A configured open error is returned as it stands, before any channel is made.
        if (drive->Config().OpenError != 0) {
            return drive->Config().OpenError;
        }
        channel = std::make_unique<SimChannel>(Machine, *drive);
        return ERROR_SUCCESS;
    }

    std::vector<DriveAddress> OpticalDriveAddresses() override {
        std::vector<DriveAddress> addresses;
        for (std::size_t i = 0; i < Machine->OpticalDriveCount(); ++i) {
            sim::OpticalDrive& drive = Machine->OpticalDriveAt(i);
            // Drives that have gone are left out, so OpenAddress can reach every address listed
            // here.
            if (!drive.Gone()) {
                addresses.push_back(ToAddress(drive.Config().Scsi));
            }
        }
        return addresses;
    }

    std::unique_ptr<DriveChannel> OpenAddress(const DriveAddress& address) override {
        for (std::size_t i = 0; i < Machine->OpticalDriveCount(); ++i) {
            sim::OpticalDrive& drive = Machine->OpticalDriveAt(i);
            // The first present drive whose SCSI address matches wins; null means none matched.
            if (!drive.Gone() && ToAddress(drive.Config().Scsi) == address) {
                return std::make_unique<SimChannel>(Machine, drive);
            }
        }
        return nullptr;
    }

    MachineServices* Services() override { return Extras.get(); }
    kernel::PortIo* Ports() override { return &PortAccess; }

    // The machine records the hold against sleep and its release in its
    // trace, where a test sees both and what they came between.
    bool HoldAwake(const std::string& reason) override {
        std::lock_guard lock(AwakeLock);
        // Holding twice writes one trace line and releasing twice writes none, so the trace shows
        // only real changes.
        if (!Awake) {
            Awake = true;
            Note(*Machine, "inhibit taken: " + reason);
        }
        return true;
    }
    void ReleaseAwake() override {
        std::lock_guard lock(AwakeLock);
        if (Awake) {
            Awake = false;
            Note(*Machine, "inhibit released");
        }
    }
    bool AwakeHeld() override {
        std::lock_guard lock(AwakeLock);
        return Awake;
    }

    SYSTEM_POWER_STATUS PowerStatus() override {
        const sim::PowerConfig& power = Machine->Config().Power;
        std::optional<int> percent;
        // A missing battery percent stays unknown.
        if (power.BatteryPercent) {
            percent = *power.BatteryPercent;
        }
        // Charging means on AC with a known percent below 100. AC at 80% charges, battery at 80%
        // does not, and AC with no percent does not.
        const bool charging = !power.OnBattery && percent && *percent < 100;
        return MakePowerStatus(power.OnBattery ? AC_LINE_OFFLINE : AC_LINE_ONLINE, percent, charging);
    }

    DWORD DriveMountPoints(char letter, std::vector<std::string>& points) override {
        points.clear();
        const sim::OpticalDrive* drive = Machine->OpticalDriveByLetter(letter);
        if (drive == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // Each optical drive has at most one mount point, taken from its configuration; an empty
        // one means none.
        if (!drive->Config().MountPoint.empty()) {
            points.push_back(drive->Config().MountPoint);
        }
        return ERROR_SUCCESS;
    }

    // The machine's registry takes any key; it persists in the machine's
    // state, where a simulated restart finds the RunOnce value.
    DWORD RegistryOpenKey(const std::string&) override { return ERROR_SUCCESS; }
    DWORD RegistrySetString(const std::string& keyPath, const std::string& name,
                            const std::string& value) override {
        try {
            Keys.SetString(keyPath, name, value);
            return ERROR_SUCCESS;
        } catch (const std::exception&) {
            // An unwritable state directory: the value is not stored.
            return ERROR_ACCESS_DENIED;
        }
    }

    // The machine's state folder: a test's history stays with its machine
    // and never reaches the user's own folders.
    std::filesystem::path HistoryFolder() override {
        return sim::Machine::StateDirectory(Machine->Directory());
    }

private:
    // The cast to unsigned char keeps toupper defined for characters with the high bit set.
    static char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

    // Machines name modules as Windows does, with or without ".dll".
    bool Missing(std::string_view module, std::string_view entry) const {
        const std::string name(module);
        const std::string point(entry);
        // Each name is checked bare and with ".dll": "setupapi" counts as missing if either
        // "setupapi" or "setupapi.dll" is listed.
        return Machine->Config().IsMissing(name, point) || Machine->Config().IsMissing(name + ".dll", point);
    }

    std::shared_ptr<sim::Machine> Machine;
    sim::Registry Keys;
    // Extras and PortAccess are built from Machine, so they must stay declared after it.
    std::unique_ptr<MachineServices> Extras = MakeSimServices(Machine);
    SimPorts PortAccess{Machine->Ports()};
    std::mutex AwakeLock;
    bool Awake = false;
};

} // namespace

std::unique_ptr<Backend> MakeSimBackend(const std::filesystem::path& directory) {
    // The opened machine is put under shared ownership here, so channels can hold it too.
    return MakeSimBackend(std::shared_ptr<sim::Machine>(sim::Machine::Open(directory)));
}

// The machine is shared with every channel the backend opens.
std::unique_ptr<Backend> MakeSimBackend(std::shared_ptr<sim::Machine> machine) {
    return std::make_unique<SimBackend>(std::move(machine));
}

} // namespace win32
