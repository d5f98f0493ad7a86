#pragma once

// Golden wire traces: the command sequence a drive must receive, written by
// hand as data, and a comparer that holds a machine's trace against it and
// names the first difference.
//
// Golden file format (plain text, one command per line, '#' starts a
// comment, blank lines are ignored):
//
//   <gap> <12 CDB bytes in hex> <direction> <length> <outcome>
//
//   gap        seconds the host stayed idle between the end of the drive's
//              previous command and the start of this one ("+3.000000"), or
//              "*" where the idle time is not part of what is stated (the
//              first command of a run). For the first command of a
//              comparison the previous end is not known, so its gap is
//              never compared.
//   direction  none, in (drive to host) or out (host to drive)
//   length     data bytes the host offered or accepted, decimal
//   outcome    GOOD, or CHECK k/aa/qq with the sense the drive answered
//              (hex key, code and qualifier), or * for any outcome
//
//   repeat <count> [bytes <first>-<last> step <hex>]
//     ...lines...
//   end
//              the lines between repeat and end, <count> times; in the i-th
//              repetition (from 0) the big-endian number in CDB bytes
//              first..last of every line grows by i × step (a chunk
//              address). Repeats do not nest.
//
//   include <file>
//              the lines of another golden file in the same folder, in place.
//
// Only the drive's commands are compared, in order and all of them: the
// file says nothing of the simulator's inner workings (command durations,
// virtual start times), so the same file holds for the same download run
// through any host that records what the drive received with its idle
// times. A host that adds commands of its own (a kernel polling the drive)
// filters them out before comparing.
//
// Machine trace lines, as the simulated machine writes them:
//   <start s> <letter>: <CDB hex> <dir> <length> -> <outcome> <transferred> <duration>s

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace golden {

struct ExpectedCommand {
    bool AnyGap = false;
    double Gap = 0;
    std::array<std::uint8_t, 12> Cdb{};
    std::string Direction;
    std::uint32_t Length = 0;
    std::string Outcome; // "GOOD", "CHECK 2/3A/01" or "*"
    std::string Where;   // file:line, and the repetition
};

struct ReceivedCommand {
    double Start = 0;
    double Duration = 0;
    std::vector<std::uint8_t> Cdb;
    std::string Direction;
    std::uint32_t Length = 0;
    std::string Outcome;
    std::string Line;
};

namespace detail {

inline std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

inline std::string WithoutComment(const std::string& line) {
    return Trim(line.substr(0, line.find('#')));
}

[[noreturn]] inline void Malformed(const std::string& where, const std::string& why) {
    throw std::runtime_error(where + ": " + why);
}

inline ExpectedCommand ParseCommand(const std::string& text, const std::string& where) {
    std::istringstream fields(text);
    ExpectedCommand command;
    command.Where = where;
    std::string gap;
    fields >> gap;
    if (gap == "*") {
        command.AnyGap = true;
    } else if (gap.size() > 1 && gap[0] == '+') {
        command.Gap = std::stod(gap.substr(1));
    } else {
        Malformed(where, "a gap is +seconds or *: " + gap);
    }
    for (auto& byte : command.Cdb) {
        std::string hex;
        if (!(fields >> hex) || hex.size() != 2) {
            Malformed(where, "12 CDB bytes in hex expected");
        }
        byte = static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16));
    }
    if (!(fields >> command.Direction >> command.Length) ||
        (command.Direction != "none" && command.Direction != "in" && command.Direction != "out")) {
        Malformed(where, "direction (none, in, out) and length expected");
    }
    std::string outcome;
    fields >> outcome;
    if (outcome == "CHECK") {
        std::string sense;
        fields >> sense;
        outcome += " " + sense;
    } else if (outcome != "GOOD" && outcome != "*") {
        Malformed(where, "outcome GOOD, CHECK k/aa/qq or * expected");
    }
    command.Outcome = outcome;
    std::string extra;
    if (fields >> extra) {
        Malformed(where, "unexpected text: " + extra);
    }
    return command;
}

struct Repeat {
    int Count = 0;
    int First = 0; // CDB byte range of the stepped field; First > Last: none
    int Last = -1;
    std::uint64_t Step = 0;
    std::vector<ExpectedCommand> Body;
};

inline void Expand(const Repeat& repeat, std::vector<ExpectedCommand>& out) {
    for (int i = 0; i < repeat.Count; ++i) {
        for (ExpectedCommand command : repeat.Body) {
            if (repeat.First <= repeat.Last) {
                std::uint64_t value = 0;
                for (int b = repeat.First; b <= repeat.Last; ++b) {
                    value = value << 8 | command.Cdb[b];
                }
                value += static_cast<std::uint64_t>(i) * repeat.Step;
                for (int b = repeat.Last; b >= repeat.First; --b) {
                    command.Cdb[b] = static_cast<std::uint8_t>(value);
                    value >>= 8;
                }
            }
            command.Where += " (repetition " + std::to_string(i) + ")";
            out.push_back(command);
        }
    }
}

inline void LoadInto(const std::filesystem::path& file, std::vector<ExpectedCommand>& out, int depth) {
    if (depth > 8) {
        Malformed(file.string(), "includes nest too deep");
    }
    std::ifstream in(file);
    if (!in) {
        Malformed(file.string(), "cannot be read");
    }
    std::string raw;
    int number = 0;
    bool inRepeat = false;
    Repeat repeat;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = WithoutComment(raw);
        const std::string where = file.filename().string() + ":" + std::to_string(number);
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "include") {
            std::string name;
            fields >> name;
            if (inRepeat || name.empty()) {
                Malformed(where, "include needs a file name, outside a repeat");
            }
            LoadInto(file.parent_path() / name, out, depth + 1);
        } else if (word == "repeat") {
            if (inRepeat) {
                Malformed(where, "repeats do not nest");
            }
            repeat = Repeat{};
            std::string bytesWord, range, stepWord, step;
            if (!(fields >> repeat.Count) || repeat.Count < 1) {
                Malformed(where, "repeat needs a count");
            }
            if (fields >> bytesWord) {
                if (bytesWord != "bytes" || !(fields >> range >> stepWord >> step) || stepWord != "step" ||
                    std::sscanf(range.c_str(), "%d-%d", &repeat.First, &repeat.Last) != 2 ||
                    repeat.First < 0 || repeat.Last > 11 || repeat.First > repeat.Last) {
                    Malformed(where, "repeat <count> [bytes <first>-<last> step <hex>]");
                }
                repeat.Step = std::stoull(step, nullptr, 16);
            }
            inRepeat = true;
        } else if (word == "end") {
            if (!inRepeat || repeat.Body.empty()) {
                Malformed(where, "end without a repeat that has lines");
            }
            Expand(repeat, out);
            inRepeat = false;
        } else {
            (inRepeat ? repeat.Body : out).push_back(ParseCommand(line, where));
        }
    }
    if (inRepeat) {
        Malformed(file.string(), "repeat without end");
    }
}

inline std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char buf[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buf;
    }
    return text;
}

inline std::string Describe(const ExpectedCommand& c) {
    char gap[32];
    std::snprintf(gap, sizeof gap, "+%.6f", c.Gap);
    return (c.AnyGap ? std::string("*") : std::string(gap)) + " " + Hex(c.Cdb.data(), c.Cdb.size()) + " " +
           c.Direction + " " + std::to_string(c.Length) + " " + c.Outcome + "   (" + c.Where + ")";
}

} // namespace detail

// The expected commands of a golden file, includes and repeats expanded.
// Throws std::runtime_error on a malformed file.
inline std::vector<ExpectedCommand> LoadGolden(const std::filesystem::path& file) {
    std::vector<ExpectedCommand> commands;
    detail::LoadInto(file, commands, 0);
    return commands;
}

// The commands drive `letter` received, from a machine's trace file.
inline std::vector<ReceivedCommand> ReadDriveTrace(const std::filesystem::path& traceFile, char letter) {
    std::vector<ReceivedCommand> commands;
    std::ifstream in(traceFile);
    std::string line;
    const std::string tag = std::string(1, letter) + ":";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReceivedCommand command;
        std::string drive;
        if (!(fields >> command.Start >> drive) || drive != tag) {
            continue; // a note, or another drive
        }
        std::string word;
        while (fields >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
               std::isxdigit(static_cast<unsigned char>(word[1]))) {
            command.Cdb.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
        }
        if (command.Cdb.empty() || (word != "none" && word != "in" && word != "out")) {
            continue; // a note about the drive, not a command
        }
        command.Direction = word;
        std::string arrow;
        fields >> command.Length >> arrow >> command.Outcome;
        if (command.Outcome == "CHECK") {
            std::string sense;
            fields >> sense;
            command.Outcome += " " + sense;
        }
        std::uint32_t transferred = 0;
        std::string duration;
        fields >> transferred >> duration;
        command.Duration = duration.empty() ? 0 : std::stod(duration);
        command.Line = line;
        commands.push_back(command);
    }
    return commands;
}

// Empty when `received` is exactly `expected`; else the first difference,
// with the expected line, where it is written and the trace line received.
// Gaps agree within `gapTolerance` seconds: the trace keeps microseconds,
// and a host spends some time of its own on each command, which is not the
// protocol's; a caller states how much it allows.
inline std::string FirstDifference(const std::vector<ExpectedCommand>& expected,
                                   const std::vector<ReceivedCommand>& received, double gapTolerance = 2e-6) {
    const std::size_t common = std::min(expected.size(), received.size());
    for (std::size_t i = 0; i < common; ++i) {
        const ExpectedCommand& e = expected[i];
        const ReceivedCommand& r = received[i];
        std::string what;
        if (r.Cdb.size() != e.Cdb.size() || !std::equal(e.Cdb.begin(), e.Cdb.end(), r.Cdb.begin())) {
            what = "command block";
        } else if (r.Direction != e.Direction) {
            what = "direction";
        } else if (r.Length != e.Length) {
            what = "length";
        } else if (e.Outcome != "*" && r.Outcome != e.Outcome) {
            what = "outcome";
        } else if (i > 0 && !e.AnyGap) {
            const double gap = r.Start - (received[i - 1].Start + received[i - 1].Duration);
            if (std::fabs(gap - e.Gap) > gapTolerance) {
                char text[64];
                std::snprintf(text, sizeof text, "gap (received +%.6f)", gap);
                what = text;
            }
        }
        if (!what.empty()) {
            return "command " + std::to_string(i) + " differs in its " + what + "\n  expected " +
                   detail::Describe(e) + "\n  received " + r.Line +
                   (i > 0 ? "\n  after    " + received[i - 1].Line : std::string());
        }
    }
    if (expected.size() > received.size()) {
        return "the drive received " + std::to_string(received.size()) + " commands, " +
               std::to_string(expected.size()) + " expected; the first missing:\n  expected " +
               detail::Describe(expected[received.size()]);
    }
    if (received.size() > expected.size()) {
        return "the drive received " + std::to_string(received.size()) + " commands, only " +
               std::to_string(expected.size()) + " expected; the first extra:\n  received " +
               received[expected.size()].Line;
    }
    return {};
}

} // namespace golden
