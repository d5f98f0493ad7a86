/*
 * Puts one DriveModel behind a mutex, turning its replies into the results a host sees and
 * charging each command a duration on the drive's own time. Execute and ExecutePacket both go
 * through Run under Lock; Execute then marks the sense as delivered and moves the calling thread's
 * clock to the command's end, while ExecutePacket returns that end instead. Run starts a command
 * at the later of the clock and the drive's time, turns a model exception into a hardware-error
 * check condition, and cuts the duration at the request's time-out. The other calls on Model also
 * take Lock.
 */
#include "sim/OpticalDrive.h"

#include "sim/DriveModel.h"
#include "sim/DriveTiming.h"
#include "sim/FlashStore.h"
#include "sim/Trace.h"
#include "sim/VirtualClock.h"

#include <algorithm>

namespace sim {
namespace {

// A hardware error the drive reports when the machine could not keep what
// it programmed (the state directory is not writable): internal target
// failure.
constexpr SenseCode StateWriteFailed{0x4, 0x44, 0x00};

ScsiResult ResultOf(const DriveReply& reply) {
    ScsiResult result;
    result.Delivered = reply.Delivered;
    // Sense is attached only to a delivered check condition, and an undelivered reply reports zero
    // bytes whatever the model counted.
    if (reply.Delivered && reply.Check) {
        result.Status = StatusCheckCondition;
        result.Sense = FixedSense(reply.Sense);
    }
    result.Transferred = reply.Delivered ? reply.Transferred : 0;
    return result;
}

} // namespace

OpticalDrive::OpticalDrive(const DriveConfig& config, VirtualClock& clock, Trace& trace,
                           const std::filesystem::path& stateDirectory)
    : Cfg(config), Clock(clock), Log(trace), Model(std::make_unique<DriveModel>(config, stateDirectory)) {}

OpticalDrive::~OpticalDrive() = default;

ScsiResult OpticalDrive::Execute(const ScsiRequest& request) {
    std::uint64_t end = 0;
    ScsiResult result;
    {
        std::lock_guard guard(Lock);
        result = Run(request);
        if (result.Delivered && result.Status == StatusCheckCondition) {
            // A pass-through host gets the sense with the check condition:
            // its adapter (or the kernel's ATAPI layer) fetched it from the
            // drive with REQUEST SENSE, which consumed it.
            Model->SenseDelivered();
        }
        end = Time;
    }
    // The thread's clock only moves forward to the drive's end time.
    Clock.AdvanceTo(end);
    return result;
}

ScsiResult OpticalDrive::ExecutePacket(const ScsiRequest& request, std::uint64_t& endNs) {
    std::lock_guard guard(Lock);
    ScsiResult result = Run(request);
    endNs = Time;
    return result;
}

// The caller holds Lock.
ScsiResult OpticalDrive::Run(const ScsiRequest& request) {
    // Example: clock at 5 ms and the drive's last command ending at 8 ms, so this one starts at 8
    // ms.
    const std::uint64_t start = std::max(Clock.NowNanoseconds(), Time);
    const DriveCommand command(request);

    DriveReply reply;
    // Any std::exception from the model, such as a failed state write, becomes sense 4/44/00
    // instead of reaching the host.
    try {
        reply = Model->Execute(command, start);
    } catch (const std::exception& error) {
        Log.Note(std::string("# drive ") + Cfg.Letter + ": " + error.what());
        reply = DriveReply::CheckCondition(StateWriteFailed);
    }
    ScsiResult result = ResultOf(reply);

    // Fixed overhead, plus the model's busy time, plus a per-byte charge on the bytes actually
    // transferred.
    std::uint64_t duration =
        timing::CommandOverheadNs + reply.BusyNs + result.Transferred * timing::NsPerDataByte;
    const std::uint64_t limit = std::uint64_t{request.TimeoutSeconds} * 1'000'000'000;
    // A TimeoutSeconds of 0 means no limit. With 10 s, a longer command is cleared to an empty
    // result marked TimedOut and charged exactly 10'000'000'000 ns.
    if (request.TimeoutSeconds != 0 && duration > limit) {
        // The host adapter aborts the command when its time-out expires;
        // the abort ends the drive's work on it too.
        result = ScsiResult{};
        result.TimedOut = true;
        duration = limit;
    }
    Time = start + duration;
    Log.Record({start, Cfg.Letter, request.Cdb, request.Dir, request.Length, result, duration});
    return result;
}

void OpticalDrive::ResetFromAta(std::optional<std::vector<std::uint8_t>> chipImage) {
    std::lock_guard guard(Lock);
    // The restart happens at the later of the two times, as a command would.
    Time = std::max(Clock.NowNanoseconds(), Time);
    if (chipImage) {
        Model->TakeChipImage(std::move(*chipImage));
    }
    Model->ResetFromHost(Time);
}

void OpticalDrive::KeepChipImage(std::vector<std::uint8_t> chipImage) {
    std::lock_guard guard(Lock);
    Model->TakeChipImage(std::move(chipImage));
}

std::uint64_t OpticalDrive::FlashGeneration() const {
    std::lock_guard guard(Lock);
    return Model->FlashGeneration();
}

DriveStatus OpticalDrive::Status() const {
    std::lock_guard guard(Lock);
    // The look takes no time but still brings the thread and the drive to the same point.
    Time = std::max(Clock.NowNanoseconds(), Time);
    Clock.AdvanceTo(Time);
    return Model->Status(Time);
}

std::vector<std::uint8_t> OpticalDrive::FlashContents() const {
    std::lock_guard guard(Lock);
    return Model->Flash();
}

void OpticalDrive::OperatorRemovesDisc() {
    std::lock_guard guard(Lock);
    Model->OperatorRemovesDisc();
}

bool OpticalDrive::Gone() const {
    std::lock_guard guard(Lock);
    return Model->Gone();
}

std::filesystem::path OpticalDrive::FlashFile(const std::filesystem::path& stateDirectory, char letter) {
    return FlashStore::ImagePath(stateDirectory, letter);
}

std::filesystem::path OpticalDrive::CounterFile(const std::filesystem::path& stateDirectory, char letter) {
    return FlashStore::CounterPath(stateDirectory, letter);
}

} // namespace sim
