// The whole job from outside: packaged copies of the utility run as
// processes against simulated machines. What counts is what the machine
// holds and received afterwards (varnex-machine show, the trace), and what
// the process showed.

#include "tests/e2e/ProcessRun.h"
#include "tests/e2e/TraceReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_e2e::ProcessRun;
using testing_e2e::RunProcess;
using namespace testing_e2e;

const QString Bin = QStringLiteral(VARNEX_BIN_DIR);

// What varnex-machine show says of each drive and of the restarts.
struct ShownMachine {
    std::map<char, std::string> Identity;
    int Restarts = -1;
};

ShownMachine Show(const QString& machine) {
    const ProcessRun shown = RunProcess(Bin + "/varnex-machine", {"show", machine});
    EXPECT_EQ(shown.ExitCode, 0) << shown.Errors.toStdString();
    ShownMachine result;
    char drive = '?';
    for (const QString& raw : shown.Output.split('\n')) {
        const std::string line = raw.toStdString();
        if (line.starts_with("drive ")) {
            drive = line[6];
        } else if (line.starts_with("  identity ")) {
            result.Identity[drive] = line.substr(11);
        } else if (line.starts_with("  restarts requested: ")) {
            result.Restarts = std::stoi(line.substr(22));
        }
    }
    return result;
}

const std::string OldIdentity = "\"TAVO    \" \"DVD RW PZK-356C \" \"BY01\"";
const std::string NewIdentity = "\"TAVO    \" \"DVD RW PZK-356C \" \"RI02\"";
const std::string OtherIdentity = "\"MURO    \" \"DVDR MX-880A    \" \"1.11\"";

nlohmann::json Drive(const char* letter, int target, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json drive = {{"letter", letter},
                            {"scsi", {{"port", 1}, {"path", 0}, {"target", target}, {"lun", 0}}}};
    drive.update(extra);
    return drive;
}

const nlohmann::json OtherModel = {
    {"vendor", "MURO"}, {"product", "DVDR MX-880A"}, {"firmware", {{"revision", "1.11"}}}};

class UpdateEndToEnd : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.path() + "/" + name; }

    QString NewMachine(const QString& name, const nlohmann::json& drives) {
        QDir().mkpath(Path(name));
        const nlohmann::json machine = {{"family", "NT"}, {"drives", drives}};
        std::ofstream(Path(name + "/machine.json").toStdString()) << machine.dump(2);
        return Path(name);
    }

    // A copy of `program` packed with the shipped drive's table, an image of
    // `imageSize` bytes and the automatic switches changed by `changes`.
    QString Pack(const QString& name, const QString& program, const nlohmann::json& changes,
                 int imageSize = 1048576, bool handshake = false) {
        const ProcessRun image =
            RunProcess(Bin + "/varnex-mkfirmware",
                       {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision", "RI02", "--size",
                        QString::number(imageSize), "--output", Path(name + ".bin")});
        EXPECT_EQ(image.ExitCode, 0) << image.Errors.toStdString();
        nlohmann::json switches = {{"HIDDEN_DRIVES", 0}, {"LANGUAGE", 0},     {"N2OMESSAGE", 1},
                                   {"CHKDISC", 1},       {"BOOTCODE", 0},     {"REBOOT", 0},
                                   {"AUTOMODE", 1},      {"CLOSEAP", 1},      {"WARNING", 0},
                                   {"NBWARNING", 0},     {"USE_ZRZFLASH", 0}, {"VISUAL_STYLE", 3}};
        if (changes.is_object()) {
            switches.update(changes);
        }
        const nlohmann::json accept = nlohmann::json::array(
            {{{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "BY00"}, {"to", "BYZZ"}}});
        const nlohmann::json profile = {
            {"title", "Flash Program for TAVO DVD RW PZK-356C"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"handshake", handshake},
            {"switches", switches},
            {"images",
             nlohmann::json::array(
                 {{{"firmware", (name + ".bin").toStdString()}, {"new_fw", "RI02"}, {"accept", accept}}})}};
        std::ofstream(Path(name + ".json").toStdString()) << profile.dump(2);
        const ProcessRun packed =
            RunProcess(Bin + "/varnex-pack",
                       {"--profile", Path(name + ".json"), "--input", program, "--output", Path(name)});
        EXPECT_EQ(packed.ExitCode, 0) << packed.Errors.toStdString();
        return Path(name);
    }

    QTemporaryDir Dir;
};

TEST_F(UpdateEndToEnd, AutomaticCopyFlashesEveryEligibleDriveAtOnceAndEndsByItself) {
    const QString machine =
        NewMachine("three", nlohmann::json::array({Drive("D", 0), Drive("E", 1), Drive("F", 2, OtherModel)}));
    const QString copy = Pack("auto", Bin + "/varnex", {});
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();

    const ShownMachine shown = Show(machine);
    EXPECT_EQ(shown.Identity.at('D'), NewIdentity);
    EXPECT_EQ(shown.Identity.at('E'), NewIdentity);
    EXPECT_EQ(shown.Identity.at('F'), OtherIdentity);
    EXPECT_EQ(shown.Restarts, 0);

    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    // 512 chunks of 2,048 bytes per drive, one commit each, nothing to the
    // drive of another model.
    for (char drive : {'D', 'E'}) {
        EXPECT_EQ(Select(trace, drive, IsChunkWrite).size(), 512u) << drive;
        EXPECT_EQ(Select(trace, drive, IsCommit).size(), 1u) << drive;
    }
    EXPECT_TRUE(
        Select(trace, 'F', [](const TracedCommand& c) { return Starts(c, {0x3B}) || IsLoader(c); }).empty());
    // Each drive by its own worker, at the same time: each drive's transfer
    // began before the other's ended.
    const auto d = Select(trace, 'D', IsChunkWrite);
    const auto e = Select(trace, 'E', IsChunkWrite);
    EXPECT_LT(d.front().Time, e.back().Time);
    EXPECT_LT(e.front().Time, d.back().Time);
}

TEST_F(UpdateEndToEnd, OneFailingDriveOfTwoGivesOneErrorBoxAfterBothEndedAndTheProgramEnds) {
    const nlohmann::json failing = {
        {"faults", nlohmann::json::array({{{"kind", "sense"}, {"command", "3B 05"}, {"sense", "3/0C/00"}}})}};
    const QString machine = NewMachine("two", nlohmann::json::array({Drive("D", 0), Drive("E", 1, failing)}));
    const QString copy = Pack("auto-shot", Bin + "/varnex-window-shot", {{"CLOSEAP", 0}});
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    ASSERT_EQ(run.Lines.size(), 2u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Error");
    EXPECT_EQ(run.Lines[0]["text"], "Unable to flash firmware. Please contact with your vendor !");
    // The box came after both workers: the list was re-read and shows the
    // good drive's new revision (the program ends although CLOSEAP is 0).
    EXPECT_EQ(run.Lines[1]["drives"], nlohmann::json::array({" 1-0-0-0 D:TAVO    DVD RW PZK-356C  RI02",
                                                             " 1-0-1-0 E:TAVO    DVD RW PZK-356C  BY01"}));

    const ShownMachine shown = Show(machine);
    EXPECT_EQ(shown.Identity.at('D'), NewIdentity);
    EXPECT_EQ(shown.Identity.at('E'), OldIdentity);
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    EXPECT_EQ(Select(trace, 'D', IsCommit).size(), 1u);
    EXPECT_TRUE(Select(trace, 'E', IsCommit).empty());
}

TEST_F(UpdateEndToEnd, ALoaderSizedImageTakesTheLoaderAndNeverTheHandshake) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    const QString copy = Pack("small", Bin + "/varnex", {}, 131072, /*handshake=*/true);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();

    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    EXPECT_FALSE(Select(trace, 'D', IsLoader).empty());
    EXPECT_TRUE(Select(trace, 'D', IsHandshake).empty());
    EXPECT_TRUE(Select(trace, 'D', [](const TracedCommand& c) { return Starts(c, {0x3B}); }).empty());
}

TEST_F(UpdateEndToEnd, HandshakeFollowsAGoodDownloadWhenTheMarkerAsksForIt) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    const QString copy = Pack("star", Bin + "/varnex", {}, 1048576, /*handshake=*/true);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();

    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    const auto commits = Select(trace, 'D', IsCommit);
    const auto handshakes = Select(trace, 'D', IsHandshake);
    ASSERT_EQ(commits.size(), 1u);
    ASSERT_FALSE(handshakes.empty());
    // One second's pause after the download, then the wait for the drive.
    EXPECT_GE(handshakes.front().Time - commits.front().Time, 1.0);
}

TEST_F(UpdateEndToEnd, RestartAfterSuccessRecordsOneRequest) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    const QString copy =
        Pack("reboot", Bin + "/varnex-window-shot", {{"VISUAL_STYLE", 0}, {"REBOOT", 1}, {"CLOSEAP", 0}});
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    ASSERT_GE(run.Lines.size(), 3u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Information");
    EXPECT_EQ(run.Lines[0]["text"], "Firmware has been updated successfully !");
    EXPECT_EQ(run.Lines[1]["form"], "Reboot");
    EXPECT_EQ(run.Lines[1]["caption"], "Reboot Warning");
    EXPECT_EQ(Show(machine).Restarts, 1);
    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
}

// The direct-port route: the program installs its driver on the machine
// and programs the drive's flash chip through the IDE ports. A 512 KiB
// page-write chip keeps the run short.
nlohmann::json DirectDrive(nlohmann::json chipFaults = nlohmann::json::object()) {
    nlohmann::json flash = {{"part", "W29C040"}, {"size", 524288}};
    if (!chipFaults.empty()) {
        flash["chip_faults"] = chipFaults;
    }
    return Drive("D", 0, {{"firmware", {{"revision", "BY01"}, {"size", 524288}}}, {"flash", flash}});
}

TEST_F(UpdateEndToEnd, DirectPortRouteProgramsTheChipAndTheDriveRestartsWithTheNewRevision) {
    const QString machine = NewMachine("direct-machine", nlohmann::json::array({DirectDrive()}));
    const QString copy = Pack("direct", Bin + "/varnex", {{"USE_ZRZFLASH", 1}}, 524288);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
    // Nothing went by the pass-through download.
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    EXPECT_TRUE(
        Select(trace, 'D', [](const TracedCommand& c) { return Starts(c, {0x3B}) || IsLoader(c); }).empty());
}

TEST_F(UpdateEndToEnd, DirectPortRouteWithAByteThatNeverProgramsFailsWithOneBox) {
    const QString machine =
        NewMachine("direct-bad-machine", nlohmann::json::array({DirectDrive({{"bad_byte", 4096}})}));
    const QString copy = Pack("direct-bad", Bin + "/varnex-window-shot", {{"USE_ZRZFLASH", 1}}, 524288);
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    ASSERT_GE(run.Lines.size(), 1u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Error");
    EXPECT_EQ(run.Lines[0]["text"], "Unable to flash firmware. Please contact with your vendor !");
    EXPECT_NE(Show(machine).Identity.at('D'), NewIdentity);
}

} // namespace
