#pragma once

// The update history of the active machine: one file of JSON lines in the
// machine's history folder (Backend::HistoryFolder). Lines are only ever
// appended, each by one write to a file opened for appending, so that two
// runs that end at the same moment never interleave or lose a line and
// nothing written before is ever cut off.

#include <filesystem>
#include <string>

namespace win32 {

inline constexpr const char* HistoryFileName = "history.jsonl";

// Empty when the machine keeps no history.
std::filesystem::path HistoryFilePath();

struct HistoryOutcome {
    bool Ok = false;
    std::string Problem; // why not, when !Ok
};

// Appends `line` and a line feed. Makes the folder when it is missing
// (0755 for root, whose history others may read; 0700 for a user's own).
// A history file that is a symbolic link is refused.
HistoryOutcome AppendHistoryLine(const std::string& line);

// The whole file into `text`; a history not yet written reads as empty.
HistoryOutcome ReadHistory(std::string& text);

} // namespace win32
