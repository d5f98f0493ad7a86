#include "tools/machine/iscsi/LogicalUnits.h"

#include <algorithm>
#include <span>

namespace iscsi {
namespace {

constexpr std::uint8_t OpInquiry = 0x12;
constexpr std::uint8_t OpRequestSense = 0x03;
constexpr std::uint8_t OpReportLuns = 0xA0;
constexpr std::uint8_t StatusCheckCondition = 0x02;

// The drives are ATAPI devices: every command reaches one as a 12-byte
// packet, shorter command blocks padded with zeros as a bridge pads them.
// Only the 16-byte commands (group 4, 80h..9Fh) are longer.
std::size_t PacketLength(std::uint8_t opcode) {
    return opcode >= 0x80 && opcode <= 0x9F ? 16 : 12;
}

std::uint32_t Be32(const std::array<std::uint8_t, 16>& cdb, std::size_t at) {
    return std::uint32_t{cdb[at]} << 24 | std::uint32_t{cdb[at + 1]} << 16 | std::uint32_t{cdb[at + 2]} << 8 |
           cdb[at + 3];
}

CommandOutcome Check(sim::SenseCode code) {
    const auto sense = sim::FixedSense(code);
    CommandOutcome outcome;
    outcome.Status = StatusCheckCondition;
    outcome.Sense.assign(sense.begin(), sense.end());
    return outcome;
}

void Give(std::vector<std::uint8_t>& data, std::span<const std::uint8_t> reply) {
    std::copy_n(reply.begin(), std::min(reply.size(), data.size()), data.begin());
}

// 5/25/00: logical unit not supported.
constexpr sim::SenseCode UnitNotSupported{0x5, 0x25, 0x00};
// 5/24/00: invalid field in CDB.
constexpr sim::SenseCode InvalidField{0x5, 0x24, 0x00};

} // namespace

LogicalUnits::LogicalUnits(sim::Machine& machine)
    : Machine(machine), Started(std::chrono::steady_clock::now()) {}

std::uint64_t LogicalUnits::EncodeLun(unsigned lun) {
    const std::uint64_t first = lun < 256 ? lun : (0x4000u | (lun & 0x3FFFu));
    return first << 48;
}

bool LogicalUnits::DecodeLun(std::uint64_t field, unsigned& lun) {
    const auto first = static_cast<unsigned>(field >> 48);
    if ((field & 0x0000FFFFFFFFFFFFull) != 0) {
        return false; // a second level: this target has no hierarchy
    }
    switch (first >> 14) {
    case 0: // peripheral device addressing, bus 0
        if ((first & 0x3F00) != 0) {
            return false;
        }
        lun = first & 0xFF;
        return true;
    case 1: // flat space
        lun = first & 0x3FFF;
        return true;
    default:
        return false;
    }
}

void LogicalUnits::FollowRealTime() {
    const auto elapsed = std::chrono::steady_clock::now() - Started;
    Machine.Clock().AdvanceTo(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
}

CommandOutcome LogicalUnits::Execute(std::uint64_t lunField, const std::array<std::uint8_t, 16>& cdb,
                                     sim::Direction dir, std::vector<std::uint8_t>& data) {
    // REPORT LUNS is the target's, whichever LUN it is addressed to.
    if (cdb[0] == OpReportLuns) {
        return ReportLuns(cdb, data);
    }
    unsigned lun = 0;
    if (!DecodeLun(lunField, lun) || lun >= Machine.OpticalDriveCount()) {
        return NoSuchUnit(cdb, data);
    }
    FollowRealTime();
    sim::ScsiRequest request;
    request.Cdb = std::span<const std::uint8_t>(cdb.data(), PacketLength(cdb[0]));
    request.Dir = dir;
    request.Data = data.data();
    request.Length = static_cast<std::uint32_t>(data.size());
    // The initiator keeps its own time-out and aborts the task itself.
    request.TimeoutSeconds = 0;
    const sim::ScsiResult result = Machine.OpticalDriveAt(lun).Execute(request);

    CommandOutcome outcome;
    outcome.Delivered = result.Delivered;
    outcome.Status = result.Status;
    if (result.Delivered && result.Status == StatusCheckCondition) {
        outcome.Sense.assign(result.Sense.begin(), result.Sense.end());
    }
    if (dir == sim::Direction::In) {
        // Whatever the drive did not fill stays zero: an initiator that
        // reads the whole buffer (QEMU's pass-through reports no residual)
        // sees no stale bytes.
        std::fill(data.begin() + std::min<std::size_t>(result.Transferred, data.size()), data.end(), 0);
    }
    return outcome;
}

CommandOutcome LogicalUnits::ReportLuns(const std::array<std::uint8_t, 16>& cdb,
                                        std::vector<std::uint8_t>& data) const {
    const std::uint32_t allocation = Be32(cdb, 6);
    if (allocation < 16) {
        return Check(InvalidField); // the minimum allocation length of REPORT LUNS
    }
    const std::size_t count = Machine.OpticalDriveCount();
    std::vector<std::uint8_t> reply(8 + 8 * count, 0);
    const auto listLength = static_cast<std::uint32_t>(8 * count);
    reply[0] = static_cast<std::uint8_t>(listLength >> 24);
    reply[1] = static_cast<std::uint8_t>(listLength >> 16);
    reply[2] = static_cast<std::uint8_t>(listLength >> 8);
    reply[3] = static_cast<std::uint8_t>(listLength);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t field = EncodeLun(static_cast<unsigned>(i));
        for (std::size_t b = 0; b < 8; ++b) {
            reply[8 + 8 * i + b] = static_cast<std::uint8_t>(field >> (56 - 8 * b));
        }
    }
    Give(data, reply);
    return {};
}

// A LUN where no drive is: INQUIRY says so (peripheral qualifier 3, type
// 1Fh), REQUEST SENSE gives the reason, anything else is refused with it.
CommandOutcome LogicalUnits::NoSuchUnit(const std::array<std::uint8_t, 16>& cdb,
                                        std::vector<std::uint8_t>& data) {
    if (cdb[0] == OpInquiry && (cdb[1] & 0x01) == 0) {
        std::array<std::uint8_t, 36> reply{};
        reply[0] = 0x7F;
        reply[2] = 0x05; // SPC-3
        reply[3] = 0x02;
        reply[4] = 31;
        Give(data, reply);
        return {};
    }
    if (cdb[0] == OpRequestSense) {
        Give(data, sim::FixedSense(UnitNotSupported));
        return {};
    }
    return Check(UnitNotSupported);
}

} // namespace iscsi
