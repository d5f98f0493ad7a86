/*
 * Builds a simulated machine for one test: it writes the description into a new temporary
 * directory, opens it, and makes it the active Windows backend, in that order. The destructor
 * removes the directory. Trace() reparses the machine's trace file each time it is called and
 * drops the first Skip parsed lines, which MarkTrace moves forward.
 */
#include "tests/platform/SimMachine.h"

#include "platform/win32/ActiveMachine.h"
#include "platform/win32/SimBackend.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {
namespace {

// The process id together with a process-wide counter gives every machine its own name. Any
// leftover directory of that name is removed first.
std::filesystem::path FreshDirectory() {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("varnex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    return dir;
}

// Reads a line such as "t E: 12 00 00 00 60 00 in 96 -> GOOD 36": hex CDB bytes up to the
// direction word, then the length, the arrow, the outcome and the transferred count. Lines without
// CDB bytes are refused, so CountOpcode may read Cdb[0].
bool ParseLine(const std::string& text, TraceLine& line) {
    std::istringstream in(text);
    std::string time, letter;
    if (!(in >> time >> letter) || letter.size() != 2 || letter[1] != ':') {
        return false;
    }
    line.Letter = letter[0];
    std::string token;
    while (in >> token && token != "none" && token != "in" && token != "out") {
        line.Cdb.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    line.Dir = token;
    std::string arrow;
    if (!(in >> line.Length >> arrow >> line.Outcome) || arrow != "->") {
        return false;
    }
    // A CHECK outcome carries its key/ASC/ASCQ as a second token, which is joined to it here.
    if (line.Outcome == "CHECK") {
        std::string sense;
        in >> sense;
        line.Outcome += " " + sense;
    }
    in >> line.Transferred;
    return !line.Cdb.empty();
}

} // namespace

SimMachine::SimMachine(const sim::MachineConfig& config) : Dir(FreshDirectory()) {
    sim::Machine::Create(Dir, config);
    Opened = std::shared_ptr<sim::Machine>(sim::Machine::Open(Dir));
    win32::ActivateBackend(win32::MakeSimBackend(Opened));
}

SimMachine::~SimMachine() {
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
}

std::vector<TraceLine> SimMachine::Trace() const {
    std::vector<TraceLine> lines;
    std::ifstream in(sim::Machine::TraceFile(Dir));
    std::string text;
    std::size_t index = 0;
    while (std::getline(in, text)) {
        TraceLine line;
        // Because of the short-circuit, index counts only lines ParseLine accepted, which is the
        // same count MarkTrace adds to Skip.
        if (ParseLine(text, line) && index++ >= Skip) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Trace() already leaves out the first Skip lines, so adding its size moves the mark to the
// current end.
void SimMachine::MarkTrace() {
    Skip += Trace().size();
}

sim::DriveConfig MakeDrive(char letter, std::uint8_t port, std::uint8_t path, std::uint8_t target,
                           std::uint8_t lun) {
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Letter = letter;
    drive.Scsi = {port, path, target, lun};
    drive.Readiness.PowerOnMs = 0;
    return drive;
}

// Each line's Cdb is non-empty, because ParseLine refuses empty ones.
std::size_t CountOpcode(const std::vector<TraceLine>& lines, std::uint8_t opcode) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const TraceLine& l) { return l.Cdb[0] == opcode; }));
}

} // namespace testsupport
