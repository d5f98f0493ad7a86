#pragma once

// The drive's command decoder: one row per operation code it implements,
// with the conditions under which the firmware runs the command, in the
// manner of an ATAPI command table.

#include "sim/DriveCommand.h"

#include <cstdint>

namespace sim {

class DriveModel;

enum CommandFlag : unsigned {
    // Runs while a UNIT ATTENTION is pending, without reporting or clearing it.
    AllowedDuringUnitAttention = 1u << 0,
    // Needs a ready unit with a disc: 2/04/01 while the disc spins up or the
    // unit never becomes ready, 2/3A/01 or 2/3A/02 without a disc.
    NeedsMedium = 1u << 1,
    // Known to the boot block's loader, so it runs in the recovery state.
    AllowedInRecovery = 1u << 2,
    // Answers while the firmware restarts (everything else: 2/04/01).
    AnswersWhileBooting = 1u << 3,
};

using CommandHandler = DriveReply (DriveModel::*)(const DriveCommand&);

struct CommandRow {
    const char* Name = nullptr; // null: the opcode is not implemented
    CommandHandler Run = nullptr;
    unsigned Flags = 0;
};

// The row for an operation code (Name null when the drive does not know it).
const CommandRow& FindCommand(std::uint8_t opcode);

} // namespace sim
