/*
 * Turns the list of implemented operation codes into a 256-row table, built once when the program
 * starts, so FindCommand answers any opcode with one index. Opcodes absent from the list keep a
 * default row with a null Name and handler.
 */
#include "sim/DriveCommandTable.h"

#include "sim/DriveModel.h"

#include <array>

namespace sim {
namespace {

// Used only for the constant list; the lookup table keeps just the rows.
struct Entry {
    std::uint8_t Opcode;
    CommandRow Row;
};

// The operation codes this drive implements. Everything else answers
// 5/20/00 (invalid command operation code) before any data phase.
constexpr Entry Implemented[] = {
    {0x00, {"TEST UNIT READY", &DriveModel::TestUnitReady, NeedsMedium | AllowedInRecovery}},
    {0x03,
     {"REQUEST SENSE", &DriveModel::RequestSense,
      AllowedDuringUnitAttention | AllowedInRecovery | AnswersWhileBooting}},
    {0x12, {"INQUIRY", &DriveModel::Inquiry, AllowedDuringUnitAttention | AllowedInRecovery}},
    {0x1B, {"START STOP UNIT", &DriveModel::StartStopUnit, 0}},
    {0x1E, {"PREVENT ALLOW MEDIUM REMOVAL", &DriveModel::PreventAllowMediumRemoval, 0}},
    {0x25, {"READ CAPACITY", &DriveModel::ReadCapacity, NeedsMedium}},
    {0x3B, {"WRITE BUFFER", &DriveModel::WriteBuffer, AllowedInRecovery}},
    {0x3C, {"READ BUFFER", &DriveModel::ReadBuffer, AllowedInRecovery}},
    {0x4A,
     {"GET EVENT STATUS NOTIFICATION", &DriveModel::GetEventStatusNotification, AllowedDuringUnitAttention}},
    {0x51, {"READ DISC INFORMATION", &DriveModel::ReadDiscInformation, NeedsMedium}},
    {0x5A, {"MODE SENSE(10)", &DriveModel::ModeSense10, 0}},
    {0x5B, {"CLOSE TRACK/SESSION", &DriveModel::CloseTrackSession, NeedsMedium}},
    {0xDF, {"VENDOR DIAGNOSTIC", &DriveModel::VendorDiagnostic, AllowedInRecovery}},
    {0xF2, {"VENDOR LOADER", &DriveModel::VendorLoader, AllowedInRecovery}},
};

// If an opcode were listed twice, the later entry would overwrite the earlier row.
std::array<CommandRow, 256> BuildTable() {
    std::array<CommandRow, 256> table{};
    for (const Entry& entry : Implemented) {
        table[entry.Opcode] = entry.Row;
    }
    return table;
}

const std::array<CommandRow, 256> Table = BuildTable();

} // namespace

// A uint8_t opcode is 0 to 255, so the index never leaves the table; e.g. 0x5A gives the MODE
// SENSE(10) row, 0x28 an empty one.
const CommandRow& FindCommand(std::uint8_t opcode) {
    return Table[opcode];
}

} // namespace sim
