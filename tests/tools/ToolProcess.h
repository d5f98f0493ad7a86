#pragma once

// Runs a built tool as a user runs it: its exit status and what it printed.

#include <string>
#include <vector>

namespace tooltest {

struct Result {
    int ExitCode = -1; // -1 when it crashed or did not finish
    std::string Out;
    std::string Err;
};

// Waits at most two minutes: a tool that blocks (on a FIFO, say) is killed
// and the run fails.
Result RunProgram(const std::string& program, const std::vector<std::string>& args);

// The same with writes limited to `maxFileBytes` per file (the shell's
// `ulimit -f`), the signal that limit raises ignored: every write past it
// fails with EFBIG, as on a full disk.
Result RunWithFileSizeLimit(std::size_t maxFileBytes, const std::string& program,
                            const std::vector<std::string>& args);

// Lines a message takes: the number of line feeds in it.
long LineCount(const std::string& text);

} // namespace tooltest
