// Whole downloads against their golden traces: a packaged automatic copy
// updates one drive of a simulated machine, and everything the drive
// received, with the host's pauses, must be exactly what the hand-written
// golden file says.

#include "tests/e2e/GoldenTrace.h"
#include "tests/e2e/ProcessRun.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace {

using testing_e2e::ProcessRun;
using testing_e2e::RunProcess;

const QString Bin = QStringLiteral(VARNEX_BIN_DIR);
const std::filesystem::path GoldenDir = VARNEX_GOLDEN_DIR;

struct GoldenCase {
    const char* Name;
    const char* Golden;
    const char* FlashIdentity; // the drive's flash chip
    int ImageSize;
    bool BootCode;
    bool Handshake;     // the marker asks for the post-download handshake
    const char* Faults; // JSON array of the drive's faults
    bool Fails;         // the update fails: the copy shows its error box
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.Name;
}

const GoldenCase Cases[] = {
    {"ProfileAtTheHighWindow", "profile-high-window.golden", "DA C8 00 00", 1048576, false, false, "[]",
     false},
    {"ProfileShortTransferWithBootCode", "profile-short-transfer.golden", "BF B6 00 01", 1048576, true, false,
     "[]", false},
    {"ProfileFullHeaderThenHandshake", "profile-full-header-handshake.golden", "BF D7 00 03", 1048576, false,
     true, "[]", false},
    {"ReadBackMismatchRestartsFromChunk0", "read-back-retry.golden", "C2 37 00 06", 1048576, false, false,
     R"([{"kind": "corrupt_read_back", "command": "3C", "pass": 1, "chunk": 5, "byte": 100}])", false},
    {"LoaderRoute", "loader.golden", "DA C8 00 00", 131072, false, true, "[]", false},
    {"LoaderChunkRefusedInEveryPass", "loader-retries.golden", "DA C8 00 00", 131072, false, false,
     R"([{"kind": "sense", "command": "F2 03", "chunk": 3, "sense": "3/0C/00"}])", true},
};

class GoldenDownload : public ::testing::TestWithParam<GoldenCase> {
protected:
    QString Path(const QString& name) const { return Dir.path() + "/" + name; }

    // One drive of the shipped model on an NT machine; it restarts in 2.6 s
    // after its flash is programmed.
    QString NewMachine(const GoldenCase& c) {
        QDir().mkpath(Path("machine"));
        const nlohmann::json drive = {{"letter", "D"},
                                      {"scsi", {{"port", 1}, {"path", 0}, {"target", 0}, {"lun", 0}}},
                                      {"flash", {{"identity", c.FlashIdentity}}},
                                      {"readiness", {{"restart_ms", 2600}}},
                                      {"faults", nlohmann::json::parse(c.Faults)}};
        const nlohmann::json machine = {{"family", "NT"}, {"drives", nlohmann::json::array({drive})}};
        std::ofstream(Path("machine/machine.json").toStdString()) << machine.dump(2);
        return Path("machine");
    }

    // An automatic copy of `program` for the shipped drive, with one image.
    QString Pack(const GoldenCase& c, const QString& program) {
        const ProcessRun image =
            RunProcess(Bin + "/varnex-mkfirmware",
                       {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision", "RI02", "--size",
                        QString::number(c.ImageSize), "--output", Path("fw.bin")});
        EXPECT_EQ(image.ExitCode, 0) << image.Errors.toStdString();
        const nlohmann::json switches = {{"HIDDEN_DRIVES", 0},
                                         {"LANGUAGE", 0},
                                         {"N2OMESSAGE", 1},
                                         {"CHKDISC", 1},
                                         {"BOOTCODE", c.BootCode ? 1 : 0},
                                         {"REBOOT", 0},
                                         {"AUTOMODE", 1},
                                         {"CLOSEAP", 1},
                                         {"WARNING", 0},
                                         {"NBWARNING", 0},
                                         {"USE_ZRZFLASH", 0},
                                         {"VISUAL_STYLE", 3}};
        const nlohmann::json accept = nlohmann::json::array(
            {{{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "BY00"}, {"to", "BYZZ"}}});
        const nlohmann::json profile = {
            {"title", "Flash Program for TAVO DVD RW PZK-356C"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"handshake", c.Handshake},
            {"switches", switches},
            {"images",
             nlohmann::json::array({{{"firmware", "fw.bin"}, {"new_fw", "RI02"}, {"accept", accept}}})}};
        std::ofstream(Path("copy.json").toStdString()) << profile.dump(2);
        const ProcessRun packed = RunProcess(Bin + "/varnex-pack", {"--profile", Path("copy.json"), "--input",
                                                                    program, "--output", Path("copy")});
        EXPECT_EQ(packed.ExitCode, 0) << packed.Errors.toStdString();
        return Path("copy");
    }

    QTemporaryDir Dir;
};

TEST_P(GoldenDownload, DriveReceivesExactlyTheGoldenSequence) {
    const GoldenCase& c = GetParam();
    const std::vector<golden::ExpectedCommand> expected = golden::LoadGolden(GoldenDir / c.Golden);
    const QString machine = NewMachine(c);
    // The build that answers every message box, so that a download that
    // fails ends with its error box instead of waiting for a person.
    const QString copy = Pack(c, Bin + "/varnex-window-shot");
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    const bool errorBox = !run.Lines.empty() && run.Lines[0].value("type", "") == "Error";
    EXPECT_EQ(errorBox, c.Fails) << run.Output.toStdString();
    if (!c.Fails) {
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    }

    const auto received = golden::ReadDriveTrace((machine + "/trace.log").toStdString(), 'D');
    // The host's own time per command (well below a millisecond) and the
    // 1 ms steps of a pumping wait stay within 5 ms; every pause of the
    // protocol is 0.3 s or more.
    EXPECT_EQ(golden::FirstDifference(expected, received, 0.005), "");
}

INSTANTIATE_TEST_SUITE_P(Downloads, GoldenDownload, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.Name; });

} // namespace
