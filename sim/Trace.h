#pragma once

// The machine's protocol analyser: one line per command block a drive
// receives (and, later, per driver request), appended to <dir>/trace.log.
// People debugging the utility read it; end-to-end tests take it as the
// record of what the drives really received.
//
// Line format (fields separated by blanks):
//   <virtual seconds, 6 decimals> <drive letter>: <CDB bytes hex> <dir> <length>
//       -> <outcome> <transferred> <duration seconds, 6 decimals>
// where dir is none/in/out and outcome is GOOD, CHECK k/aa/qq, TIMEOUT or
// NO-DEVICE (the command did not complete on the bus).

#include "sim/ScsiCommand.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace sim {

struct TraceRecord {
    std::uint64_t StartNs = 0;
    char Letter = '?';
    std::span<const std::uint8_t> Cdb;
    Direction Dir = Direction::None;
    std::uint32_t Length = 0;
    ScsiResult Result;
    std::uint64_t DurationNs = 0;
};

class Trace {
public:
    // Opens (creates) the trace file for appending; a link or anything but a
    // regular file under its name is refused. Throws MachineError.
    explicit Trace(const std::filesystem::path& file);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void Record(const TraceRecord& record);
    // A free-form line (a driver request, a note); written as it stands.
    void Note(std::string_view line);

    const std::filesystem::path& File() const { return Path; }

    // The line Record writes, without its end of line.
    static std::string FormatLine(const TraceRecord& record);

private:
    void Append(std::string_view line);

    std::filesystem::path Path;
    std::FILE* Out = nullptr;
    std::mutex Lock;
};

} // namespace sim
