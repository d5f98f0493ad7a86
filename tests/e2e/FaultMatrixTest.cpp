// The fault matrix: packaged automatic copies of the utility against
// simulated machines, one row per injected fault. Each row states what must
// follow - whether the update succeeds (no box) or fails (one error box and
// the end of the program), whether a commit reached the drive, what the
// drive holds afterwards, that no restart was asked for, that the drive's
// virtual time stayed within the waits the protocol prescribes - and a
// failed drive must take a clean update afterwards. The table is printed.

#include "tests/e2e/ProcessRun.h"
#include "tests/e2e/TraceReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace testing_e2e;
using nlohmann::json;

const QString Bin = QStringLiteral(VARNEX_BIN_DIR);

enum class Outcome { Success, Failure };

struct Row {
    const char* Name;
    json Faults; // of drive D
    int ImageSize = 1048576;
    bool Handshake = false;
    json Switches = json::object();
    json DiscAndTray = json::object(); // extra fields of drive D
    Outcome Expected = Outcome::Success;
    int Commits = 1;                // commits drive D received
    const char* Revision = "RI02";  // what D reports afterwards
    double MaxVirtualSeconds = 120; // from D's first command to its last
    std::size_t FileSizeLimit = 0;  // bytes per file written, 0 = none
    bool SecondDriveFails = false;  // a drive E whose every chunk 5 fails
    // The direct-port route: D carries this flash part with these chip
    // faults, and a 512 KiB image goes to it through the IDE ports.
    const char* DirectPart = nullptr;
    json ChipFaults = json::object();
    // With faults, D's chip answers the identification with these bytes and
    // matches no part the program knows.
    const char* UnknownChipIdentity = nullptr;
};

// What D may hold after a failed direct-port flash: the old image if the
// chip was not yet changed, or a partly written one (the recovery state).
const char* const OldOrRecovery = "old-or-recovery";

Row Direct(const char* name, const char* part, json chipFaults, Outcome expected, const char* revision,
           double maxVirtualSeconds = 120) {
    Row row{name, json::array()};
    row.ImageSize = 524288;
    row.Switches = {{"USE_ZRZFLASH", 1}};
    row.Expected = expected;
    row.Commits = 0;
    row.Revision = revision;
    row.DirectPart = part;
    row.ChipFaults = std::move(chipFaults);
    row.MaxVirtualSeconds = maxVirtualSeconds;
    return row;
}

// A chip that no row of the program's table names: the route stops before
// anything is erased, so D keeps its old image.
Row UnknownChip() {
    Row row = Direct("direct route, an unknown chip", "W29C040", json::object(), Outcome::Failure, "BY01");
    row.UnknownChipIdentity = "12 34 00 00";
    return row;
}

json Fault(const char* kind, const char* command, json extra = json::object()) {
    json fault = {{"kind", kind}, {"command", command}};
    fault.update(extra);
    return fault;
}

const char* const Chunk = "3B 05 01";
const char* const ReadBack = "3C 01 01";
const char* const Commit = "3B 05 01 00 00 00 00 00 00 80";
// The shipped drive's flash profile: 318 bytes at 80000h (chunk 256 of the
// image goes to the same offset, with 2,048 bytes).
const char* const Profile = "3B 05 01 08 00 00 00 01 3E";

// A stall longer than the 108,000-second time-out of a download command.
const json Stall = {{"seconds", 200000}};
constexpr double TimeOut = 108000;

std::vector<Row> Rows() {
    const json notFound = {{"sense", "3/0C/00"}};
    return {
        {"no fault", json::array()},
        {"sense on the flash profile", json::array({Fault("sense", Profile, {{"sense", "5/24/00"}})})},
        {"sense on the flash information", json::array({Fault("sense", "DF 11", {{"sense", "5/24/00"}})})},
        {"sense on chunk 5 of pass 1",
         json::array({Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"pass", 1}, {"chunk", 5}})})},
        {"sense on chunk 5 of passes 1 and 2",
         json::array({Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"pass", 1}, {"chunk", 5}}),
                      Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"pass", 2}, {"chunk", 5}})})},
        {"sense on chunk 5 of every pass",
         json::array({Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"chunk", 5}})}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"sense on chunk 511 of every pass",
         json::array({Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"chunk", 511}})}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"sense on read-back 7 of pass 1",
         json::array({Fault("sense", ReadBack, {{"sense", "3/11/00"}, {"pass", 1}, {"chunk", 7}})})},
        {"sense on read-back 7 of every pass",
         json::array({Fault("sense", ReadBack, {{"sense", "3/11/00"}, {"chunk", 7}})}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"corrupted read-back once", json::array({Fault("corrupt_read_back", ReadBack, {{"nth", 1}})})},
        {"corrupted read-back in passes 1 and 2",
         json::array({Fault("corrupt_read_back", ReadBack, {{"pass", 1}, {"chunk", 300}}),
                      Fault("corrupt_read_back", ReadBack, {{"pass", 2}, {"chunk", 0}, {"byte", 2047}})})},
        {"corrupted read-back always", json::array({Fault("corrupt_read_back", ReadBack)}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"transport error on one chunk", json::array({Fault("transport_error", Chunk, {{"nth", 10}})})},
        {"transport error on every read-back", json::array({Fault("transport_error", ReadBack)}), 1048576,
         false, json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"stall beyond the time-out in pass 1",
         json::array({Fault("stall", Chunk, json{{"pass", 1}, {"chunk", 3}, {"seconds", 200000}})}), 1048576,
         false, json::object(), json::object(), Outcome::Success, 1, "RI02", TimeOut + 120},
        {"stall beyond the time-out in every pass",
         json::array({Fault("stall", Chunk, json{{"chunk", 3}, {"seconds", 200000}})}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01", 3 * TimeOut + 120},
        {"drive disappears mid-transfer", json::array({Fault("disappear", Chunk, {{"nth", 100}})}), 1048576,
         false, json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        // The commit goes out, and the drive never takes it.
        {"drive disappears at the commit", json::array({Fault("disappear", Commit, {{"nth", 1}})}), 1048576,
         false, json::object(), json::object(), Outcome::Failure, 1, "BY01"},
        // The commit was taken: the drive holds the new image whether or not
        // it answers at its old address afterwards.
        {"drive disappears after the commit", json::array({Fault("disappear", "", {{"after", "restart"}})}),
         1048576, false, json::object(), json::object(), Outcome::Success, 1, "RI02"},
        {"commit refused", json::array({Fault("sense", Commit, notFound)}), 1048576, false, json::object(),
         json::object(), Outcome::Failure, 1, "BY01"},
        {"never ready after the commit", json::array({Fault("never_ready", "", {{"after", "restart"}})}),
         1048576, false, json::object(), json::object(), Outcome::Success, 1, "RI02", 240},
        {"background format that never stops",
         json::array({Fault("format_never_stops", "")}),
         1048576,
         false,
         json::object(),
         {{"disc", {{"present", true}, {"background_format", "in_progress"}}}}},
        {"loader route", json::array(), 131072},
        {"loader chunk refused once",
         json::array({Fault("sense", "F2 03", {{"sense", "5/26/00"}, {"nth", 5}})}), 131072},
        {"loader sum rejected", json::array({Fault("sense", "F2 03", {{"sense", "5/26/00"}})}), 131072, false,
         json::object(), json::object(), Outcome::Failure, 0, "BY01"},
        {"loader finish refused", json::array({Fault("sense", "F2 04", {{"sense", "5/26/00"}})}), 131072,
         false, json::object(), json::object(), Outcome::Failure, 1, "BY01"},
        {"handshake", json::array(), 1048576, true},
        {"handshake challenge refused", json::array({Fault("sense", "DF 89", {{"sense", "5/24/00"}})}),
         1048576, true},
        {"handshake answer refused", json::array({Fault("sense", "DF 00 0A 01", {{"sense", "5/24/00"}})}),
         1048576, true},
        {"commit with boot code", json::array(), 1048576, false, {{"BOOTCODE", 1}}},
        {"full disk under the machine's state", json::array(), 1048576, false, json::object(), json::object(),
         Outcome::Failure, 1, "BY01", 120, 512 * 1024},
        {"two drives, one fails", json::array(), 1048576, false, json::object(), json::object(),
         Outcome::Failure, 1, "RI02", 120, 0, true},
        {"transport error on the commit", json::array({Fault("transport_error", Commit)}), 1048576, false,
         json::object(), json::object(), Outcome::Failure, 1, "BY01"},
        {"corrupted read-back of the last chunk once",
         json::array({Fault("corrupt_read_back", ReadBack, {{"pass", 1}, {"chunk", 511}})})},
        {"stall within the time-out",
         json::array({Fault("stall", Chunk, json{{"nth", 1}, {"seconds", 100}})}), 1048576, false,
         json::object(), json::object(), Outcome::Success, 1, "RI02", 220},
        {"not ready on chunk 0 of pass 1",
         json::array({Fault("sense", Chunk, {{"sense", "2/04/01"}, {"pass", 1}, {"chunk", 0}})})},
        Direct("direct route", "W29C040", json::object(), Outcome::Success, "RI02"),
        Direct("direct route, chip answering the other unlock addresses only", "W29C040",
               {{"alternate_addressing_only", true}}, Outcome::Success, "RI02"),
        Direct("direct route, a byte that never programs", "W29C040", {{"bad_byte", 4096}}, Outcome::Failure,
               OldOrRecovery),
        Direct("direct route, the chip's first byte never programs", "W29C040", {{"bad_byte", 0}},
               Outcome::Failure, OldOrRecovery),
        // A toggle bit that never toggles reads as "ready" at once; the
        // byte-by-byte verification after each block is what decides.
        Direct("direct route, stuck toggle bit", "W29C040", {{"toggle_bit_stuck", true}}, Outcome::Success,
               "RI02"),
        Direct("direct route, a byte reading back wrong twice at first", "W29C040",
               {{"flaky_byte", 4096}, {"flaky_reads", 2}}, Outcome::Success, "RI02"),
        UnknownChip(),
        {"locked tray with a disc",
         json::array(),
         1048576,
         false,
         json::object(),
         {{"disc", {{"present", true}}}, {"tray", {{"locked", true}}}}},
    };
}

struct Observed {
    Outcome Result = Outcome::Success;
    std::size_t Boxes = 0;
    std::size_t Commits = 0;
    std::string Revision;
    int Restarts = -1;
    double VirtualSeconds = 0;
    bool Finished = false;
    bool Reflashed = true;
};

class FaultMatrix : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.path() + "/" + name; }

    void WriteMachine(const QString& dir, const Row& row, bool withFaults) {
        QDir().mkpath(dir);
        json d = {{"letter", "D"}, {"scsi", {{"port", 1}, {"target", 0}}}};
        d.update(row.DiscAndTray);
        if (row.DirectPart != nullptr) {
            d["firmware"] = {{"revision", "BY01"}, {"size", row.ImageSize}};
            d["flash"] = {{"part", row.DirectPart}, {"size", row.ImageSize}};
            if (withFaults && !row.ChipFaults.empty()) {
                d["flash"]["chip_faults"] = row.ChipFaults;
            }
            if (withFaults && row.UnknownChipIdentity != nullptr) {
                d["flash"]["part"] = "";
                d["flash"]["identity"] = row.UnknownChipIdentity;
            }
        }
        if (withFaults) {
            d["faults"] = row.Faults;
        }
        json drives = json::array({d});
        if (row.SecondDriveFails) {
            json e = {{"letter", "E"}, {"scsi", {{"port", 1}, {"target", 1}}}};
            if (withFaults) {
                e["faults"] = json::array({Fault("sense", Chunk, {{"sense", "3/0C/00"}, {"chunk", 5}})});
            }
            drives.push_back(e);
        }
        std::ofstream((dir + "/machine.json").toStdString())
            << json{{"family", "NT"}, {"drives", drives}}.dump(2);
    }

    // With `acceptAny` the copy's table takes any drive, the way a drive
    // left in its recovery state (no revision) is flashed again.
    QString Pack(const QString& name, const Row& row, bool acceptAny = false) {
        const QString image = Path(name + ".bin");
        const ProcessRun made =
            RunProcess(Bin + "/varnex-mkfirmware",
                       {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision", "RI02", "--size",
                        QString::number(row.ImageSize), "--output", image});
        EXPECT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
        json switches = {{"HIDDEN_DRIVES", 0}, {"LANGUAGE", 0},  {"N2OMESSAGE", 1},   {"CHKDISC", 1},
                         {"BOOTCODE", 0},      {"REBOOT", 0},    {"AUTOMODE", 1},     {"CLOSEAP", 1},
                         {"WARNING", 0},       {"NBWARNING", 0}, {"USE_ZRZFLASH", 0}, {"VISUAL_STYLE", 3}};
        switches.update(row.Switches);
        const json profile = {
            {"title", "Flash Program for TAVO DVD RW PZK-356C"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"handshake", row.Handshake},
            {"switches", switches},
            {"images", json::array({{{"firmware", (name + ".bin").toStdString()},
                                     {"new_fw", "RI02"},
                                     {"accept", acceptAny ? json("any")
                                                          : json::array({{{"vendor", "TAVO"},
                                                                          {"product", "DVD RW PZK-356C"},
                                                                          {"from", "BY00"},
                                                                          {"to", "BYZZ"}}})}}})}};
        std::ofstream(Path(name + ".json").toStdString()) << profile.dump(2);
        const ProcessRun packed =
            RunProcess(Bin + "/varnex-pack", {"--profile", Path(name + ".json"), "--input",
                                              Bin + "/varnex-window-shot", "--output", Path(name)});
        EXPECT_EQ(packed.ExitCode, 0) << packed.Errors.toStdString();
        return Path(name);
    }

    // Runs the copy to its end; with a file-size limit, every file the
    // program writes past it fails as on a full disk.
    ProcessRun Run(const QString& copy, const QString& machine, std::size_t fileSizeLimit) {
        if (fileSizeLimit == 0) {
            return RunProcess(copy, {"--run"}, machine);
        }
        return RunProcess(
            "/bin/sh",
            {"-c", QString("trap '' XFSZ; ulimit -f %1; exec \"$0\" --run").arg(fileSizeLimit / 1024), copy},
            machine);
    }

    std::pair<std::string, int> Shown(const QString& machine, char drive) {
        const ProcessRun shown = RunProcess(Bin + "/varnex-machine", {"show", machine});
        std::string identity;
        int restarts = -1;
        char current = '?';
        for (const QString& raw : shown.Output.split('\n')) {
            const std::string line = raw.toStdString();
            if (line.starts_with("drive ")) {
                current = line[6];
            } else if (current == drive && line.starts_with("  identity ")) {
                identity = line.substr(11);
            } else if (line.starts_with("  restarts requested: ")) {
                restarts = std::stoi(line.substr(22));
            }
        }
        return {identity, restarts};
    }

    Observed Observe(const Row& row, int index) {
        const QString name = QString("row%1").arg(index);
        const QString machine = Path(name + "-machine");
        WriteMachine(machine, row, true);
        // The machine's state made before the run: a limit on file sizes
        // then meets only what the update writes.
        Shown(machine, 'D');
        const QString copy = Pack(name, row);
        const ProcessRun run = Run(copy, machine, row.FileSizeLimit);
        Observed seen;
        seen.Finished = run.Finished && run.ExitCode == 0;
        for (const json& line : run.Lines) {
            if (line.contains("dialog") && line["type"] == "Error") {
                ++seen.Boxes;
            }
        }
        seen.Result = seen.Boxes > 0 ? Outcome::Failure : Outcome::Success;
        const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
        seen.Commits = Select(trace, 'D', [](const TracedCommand& c) {
                           return IsCommit(c) || Starts(c, {0xF2, 0x04});
                       }).size();
        std::vector<TracedCommand> own;
        for (const TracedCommand& c : trace) {
            if (c.Drive == 'D') {
                own.push_back(c);
            }
        }
        if (!own.empty()) {
            seen.VirtualSeconds = own.back().Time - own.front().Time;
        }
        const auto [identity, restarts] = Shown(machine, 'D');
        if (identity.find("(recovery") != std::string::npos) {
            seen.Revision = "recovery";
        } else {
            seen.Revision = identity.size() >= 6 ? identity.substr(identity.size() - 5, 4) : identity;
        }
        seen.Restarts = restarts;
        if (row.Expected == Outcome::Failure) {
            // A failed drive takes a clean update afterwards.
            WriteMachine(machine, row, false);
            Run(Pack(name + "-clean", row, true), machine, 0);
            seen.Reflashed = Shown(machine, 'D').first.ends_with("\"RI02\"");
        }
        return seen;
    }

    QTemporaryDir Dir;
};

const char* OutcomeName(Outcome outcome) {
    return outcome == Outcome::Success ? "success" : "failure";
}

TEST_F(FaultMatrix, EveryRowHolds) {
    const std::vector<Row> rows = Rows();
    std::printf("%-62s %-8s %-7s %-8s %-8s %-9s %s\n", "fault", "outcome", "commits", "rev", "restarts",
                "virtual s", "re-flash");
    int index = 0;
    for (const Row& row : rows) {
        const Observed seen = Observe(row, index++);
        std::printf("%-62s %-8s %-7zu %-8s %-8d %-9.1f %s\n", row.Name, OutcomeName(seen.Result),
                    seen.Commits, seen.Revision.c_str(), seen.Restarts, seen.VirtualSeconds,
                    row.Expected == Outcome::Failure ? (seen.Reflashed ? "yes" : "NO") : "-");
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(seen.Finished);
        EXPECT_EQ(OutcomeName(seen.Result), std::string(OutcomeName(row.Expected)));
        EXPECT_EQ(seen.Boxes, row.Expected == Outcome::Failure ? 1u : 0u);
        EXPECT_EQ(seen.Commits, static_cast<std::size_t>(row.Commits));
        if (std::string(row.Revision) == OldOrRecovery) {
            EXPECT_TRUE(seen.Revision == "BY01" || seen.Revision == "recovery") << seen.Revision;
        } else {
            EXPECT_EQ(seen.Revision, row.Revision);
        }
        EXPECT_EQ(seen.Restarts, 0);
        EXPECT_LE(seen.VirtualSeconds, row.MaxVirtualSeconds);
        EXPECT_TRUE(seen.Reflashed);
    }
}

} // namespace
