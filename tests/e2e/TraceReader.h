#pragma once

// The simulated machine's trace read back: one entry per command block a
// drive received, with its virtual time and CDB bytes, and the command
// kinds the update tests look for.

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace testing_e2e {

// One command block the machine received, from a trace line.
struct TracedCommand {
    double Time = 0;
    char Drive = '?';
    std::vector<int> Cdb;
    std::string Line;
};

inline std::vector<TracedCommand> ReadTrace(const std::string& file) {
    std::vector<TracedCommand> commands;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TracedCommand command;
        std::string drive;
        if (!(fields >> command.Time >> drive) || drive.size() != 2 || drive[1] != ':') {
            continue; // a note, not a command
        }
        command.Drive = drive[0];
        std::string byte;
        for (int i = 0; i < 12 && fields >> byte; ++i) {
            command.Cdb.push_back(std::stoi(byte, nullptr, 16));
        }
        command.Line = line;
        commands.push_back(command);
    }
    return commands;
}

inline bool Starts(const TracedCommand& command, std::initializer_list<int> prefix) {
    return command.Cdb.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), command.Cdb.begin());
}

// A 2,048-byte chunk of the image (the flash profile goes by WRITE BUFFER
// too, with another length and offset).
inline bool IsChunkWrite(const TracedCommand& c) {
    return Starts(c, {0x3B, 0x05, 0x01}) && c.Cdb[6] == 0x00 && c.Cdb[7] == 0x08 && c.Cdb[8] == 0x00 &&
           c.Cdb[9] == 0x00;
}
inline bool IsCommit(const TracedCommand& c) {
    return Starts(c, {0x3B, 0x05, 0x01}) && (c.Cdb[9] == 0x80 || c.Cdb[9] == 0xA0);
}
inline bool IsLoader(const TracedCommand& c) {
    return Starts(c, {0xF2});
}
inline bool IsHandshake(const TracedCommand& c) {
    return Starts(c, {0xDF, 0x89}) || Starts(c, {0xDF, 0x00, 0x0A});
}

template <typename Predicate>
std::vector<TracedCommand> Select(const std::vector<TracedCommand>& trace, char drive, Predicate match) {
    std::vector<TracedCommand> chosen;
    for (const TracedCommand& c : trace) {
        if (c.Drive == drive && match(c)) {
            chosen.push_back(c);
        }
    }
    return chosen;
}

} // namespace testing_e2e
