/*
 * Formats one line per traced command and appends it, along with free-form notes, to a file opened
 * at construction and closed at destruction. Record and Note both go through Append, which
 * serialises writers on Lock so that lines from concurrent drives never interleave.
 */
#include "sim/Trace.h"

#include "sim/MachineError.h"
#include "sim/fileio/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <stdio.h>
#include <unistd.h>

namespace sim {
namespace {

const char* DirectionName(Direction dir) {
    switch (dir) {
    case Direction::None:
        return "none";
    case Direction::In:
        return "in";
    case Direction::Out:
        return "out";
    }
    return "?";
}

} // namespace

Trace::Trace(const std::filesystem::path& file) : Path(file) {
    // Never through a link: whoever can write the machine's folder could
    // otherwise make the trace append to any file the program may write.
    std::string problem;
    const int fd = fileio::OpenRegularFileForAppend(file, problem);
    if (fd < 0) {
        throw MachineError(file.string() + " " + problem);
    }
    Out = ::fdopen(fd, "a");
    if (!Out) {
        // errno is saved before close, which may change it; the descriptor is closed here because
        // no FILE owns it yet.
        const int error = errno;
        ::close(fd);
        throw MachineError(file.string() + " cannot be opened for appending (" + std::strerror(error) + ")");
    }
}

Trace::~Trace() {
    if (Out) {
        std::fclose(Out);
    }
}

std::string Trace::FormatLine(const TraceRecord& record) {
    std::string line;
    char buf[64];
    // For example, StartNs 1500000000 and drive E give "      1.500000 E:", with the seconds
    // right-aligned in 14 columns.
    std::snprintf(buf, sizeof buf, "%14.6f %c:", static_cast<double>(record.StartNs) / 1e9, record.Letter);
    line += buf;
    for (std::uint8_t byte : record.Cdb) {
        std::snprintf(buf, sizeof buf, " %02X", byte);
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " %-4s %6u -> ", DirectionName(record.Dir), record.Length);
    line += buf;
    const ScsiResult& r = record.Result;
    // TimedOut is tested before Delivered because a command aborted on its time-out is also not
    // delivered, and it must show as TIMEOUT.
    if (r.TimedOut) {
        line += "TIMEOUT     ";
    } else if (!r.Delivered) {
        line += "NO-DEVICE   ";
    } else if (r.Status == StatusGood) {
        line += "GOOD        ";
    } else {
        // The sense key is one hex digit and ASC and ASCQ are two each, for example CHECK 5/24/00.
        std::snprintf(buf, sizeof buf, "CHECK %X/%02X/%02X", r.SenseKey(), r.Asc(), r.Ascq());
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " %6u %.6fs", r.Transferred, static_cast<double>(record.DurationNs) / 1e9);
    line += buf;
    return line;
}

void Trace::Record(const TraceRecord& record) {
    Append(FormatLine(record));
}

void Trace::Note(std::string_view line) {
    Append(line);
}

void Trace::Append(std::string_view line) {
    std::lock_guard guard(Lock);
    std::fwrite(line.data(), 1, line.size(), Out);
    std::fputc('\n', Out);
    // Flushed per line: a test reads the trace of a program that may have
    // just crashed.
    std::fflush(Out);
}

} // namespace sim
