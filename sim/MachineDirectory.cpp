/*
 * Decides what a would-be machine folder gets from what already sits at its path. It uses the
 * error_code overloads of std::filesystem so that each failure becomes a MachineError naming the
 * folder.
 */
#include "sim/MachineDirectory.h"

#include "sim/Machine.h"

namespace sim {

namespace fs = std::filesystem;

void PrepareNewMachineDirectory(const fs::path& dir) {
    std::error_code error;
    const fs::file_status status = fs::status(dir, error);
    if (!fs::exists(status)) {
        fs::create_directories(dir, error);
        if (error) {
            throw MachineError(dir.string() + " cannot be created (" + error.message() + ")");
        }
        return;
    }
    if (!fs::is_directory(status)) {
        throw MachineError(dir.string() + " is not a folder");
    }
    // symlink_status keeps a machine.json that is a link from counting as a machine, so such a
    // folder falls to the emptiness test below.
    if (!fs::is_regular_file(fs::symlink_status(Machine::MachineFile(dir), error))) {
        const bool empty = fs::is_empty(dir, error);
        if (error) {
            throw MachineError(dir.string() + " cannot be examined (" + error.message() + ")");
        }
        if (!empty) {
            throw MachineError(dir.string() +
                               " is not empty and holds no machine.json; give a new or empty folder");
        }
        return;
    }
    // What the earlier machine and its runs made. A link among them is
    // removed, never what it points at.
    fs::remove_all(Machine::StateDirectory(dir), error);
    // The trace file is removed only if the state folder was removed without error, so the message
    // reports the first failure; a missing folder or file is no error to either call.
    if (!error) {
        fs::remove(Machine::TraceFile(dir), error);
    }
    if (error) {
        throw MachineError(dir.string() + ": the earlier machine's state cannot be removed (" +
                           error.message() + ")");
    }
}

} // namespace sim
