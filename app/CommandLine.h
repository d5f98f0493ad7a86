#pragma once

// The program's own command line. Without arguments, or with the wizard
// edition's `/QKCHECK index revision` (or anything else that is not one of
// the options below, such as the toolkit's own options), the program opens
// its window as always. When the first argument is one of
//
//   --help, -h          what the options are
//   --version           the program's version and the title of this copy
//   --list [--json]     the drives and this copy's verdict on each, found by
//                       INQUIRY alone; no window, nothing else is sent
//   --history [--json]  the updates this machine has recorded
//
// the whole command line is read as options, and anything else on it is
// refused with a message.

#include <string>
#include <vector>

enum class CommandKind { Window, Help, Version, List, History, Refused };

struct CommandRequest {
    CommandKind Kind = CommandKind::Window;
    bool Json = false;
    // The help text, or why the command line was refused.
    std::string Text;
};

// `args` without the program's name.
CommandRequest ParseCommandLine(const std::vector<std::string>& args);

// Status of a refused command line, as for the project's other tools.
inline constexpr int UsageStatus = 2;
// Status of a command that could not do its job (a history that cannot be
// read, a machine that cannot be reached).
inline constexpr int CommandFailedStatus = 1;
