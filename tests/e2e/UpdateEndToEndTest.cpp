// The whole job from outside: packaged copies of the utility run as
// processes against simulated machines. What counts is what the machine
// holds and received afterwards (varnex-machine show, the trace), and what
// the process showed.

#include "tests/e2e/ProcessRun.h"
#include "tests/e2e/TraceReader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_e2e::ProcessRun;
using testing_e2e::RunProcess;
using namespace testing_e2e;

// Folder of the built programs, set at compile time by VARNEX_BIN_DIR; every program these tests
// run, the packed copies' source programs included, is found under it.
const QString Bin = QStringLiteral(VARNEX_BIN_DIR);

// What varnex-machine show says of each drive and of the restarts.
struct ShownMachine {
    // Keyed by drive letter, holding the text after "  identity " exactly as printed, quotes and
    // padding included, so it is compared whole against OldIdentity, NewIdentity or OtherIdentity.
    std::map<char, std::string> Identity;
    // Stays -1 when the output has no restarts line, so a test that expects 0 or 1 fails instead
    // of passing on a missing line.
    int Restarts = -1;
};

// Runs varnex-machine show and reads its output line by line. A "drive X" header sets the current
// letter, and the indented lines after it are filed under that letter, so the result depends on
// the headers coming before their lines.
ShownMachine Show(const QString& machine) {
    const ProcessRun shown = RunProcess(Bin + "/varnex-machine", {"show", machine});
    EXPECT_EQ(shown.ExitCode, 0) << shown.Errors.toStdString();
    ShownMachine result;
    char drive = '?';
    for (const QString& raw : shown.Output.split('\n')) {
        const std::string line = raw.toStdString();
        if (line.starts_with("drive ")) {
            // Index 6 is the first character after "drive ", which is six characters long: the
            // drive's letter.
            drive = line[6];
        } else if (line.starts_with("  identity ")) {
            // Eleven characters: two spaces, "identity" and one space.
            result.Identity[drive] = line.substr(11);
        } else if (line.starts_with("  restarts requested: ")) {
            // Twenty-two characters are dropped: two spaces, "restarts requested:" and one space.
            // std::stoi throws if what follows is not a number.
            result.Restarts = std::stoi(line.substr(22));
        }
    }
    return result;
}

// The identity a drive has before any update: the vendor padded to 8 characters, the product
// padded to 16 and the revision, each quoted the way show prints them. Its revision, BY01, lies
// inside the copy's accepted range.
const std::string OldIdentity = "\"TAVO    \" \"DVD RW PZK-356C \" \"BY01\"";
// The same drive after a good update: the revision is the RI02 that Pack gives the image.
const std::string NewIdentity = "\"TAVO    \" \"DVD RW PZK-356C \" \"RI02\"";
// The identity of a drive built with OtherModel.
const std::string OtherIdentity = "\"MURO    \" \"DVDR MX-880A    \" \"1.11\"";

// Every drive sits on SCSI port 1, path 0, lun 0, and `target` tells drives apart; lists show it
// as 1-0-target-0. update() replaces top-level keys, so `extra` adds firmware, flash or faults,
// and a "scsi" key in it would replace the whole address.
nlohmann::json Drive(const char* letter, int target, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json drive = {{"letter", letter},
                            {"scsi", {{"port", 1}, {"path", 0}, {"target", target}, {"lun", 0}}}};
    drive.update(extra);
    return drive;
}

// Another vendor and product, outside the copy's accept list, so such a drive must never receive
// any download commands.
const nlohmann::json OtherModel = {
    {"vendor", "MURO"}, {"product", "DVDR MX-880A"}, {"firmware", {{"revision", "1.11"}}}};

// Each test gets its own temporary folder, which holds every machine, image, profile and packed
// copy the test makes and is removed with the fixture.
class UpdateEndToEnd : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.path() + "/" + name; }

    // The returned folder is the one RunProcess passes as VARNEX_MACHINE. The simulator's
    // trace.log and state/ folder are written into it.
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
        // The image carries revision RI02 and `imageSize` bytes. Its file, name.bin, is kept,
        // because the history test hashes it.
        const ProcessRun image =
            RunProcess(Bin + "/varnex-mkfirmware",
                       {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision", "RI02", "--size",
                        QString::number(imageSize), "--output", Path(name + ".bin")});
        EXPECT_EQ(image.ExitCode, 0) << image.Errors.toStdString();
        // The automatic switches every copy starts from. AUTOMODE 1 makes a plain run update by
        // itself, and CLOSEAP 1 lets the program end on its own.
        nlohmann::json switches = {{"HIDDEN_DRIVES", 0}, {"LANGUAGE", 0},     {"N2OMESSAGE", 1},
                                   {"CHKDISC", 1},       {"BOOTCODE", 0},     {"REBOOT", 0},
                                   {"AUTOMODE", 1},      {"CLOSEAP", 1},      {"WARNING", 0},
                                   {"NBWARNING", 0},     {"USE_ZRZFLASH", 0}, {"VISUAL_STYLE", 3}};
        // Only an object is merged, and its keys overwrite the same-named switches. For example,
        // {"CLOSEAP", 0} leaves eleven switches as they are.
        if (changes.is_object()) {
            switches.update(changes);
        }
        // The one revision range the copy accepts, BY00 to BYZZ. Drives at BY01 are eligible, and
        // a drive already at RI02 falls outside the range.
        const nlohmann::json accept = nlohmann::json::array(
            {{{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "BY00"}, {"to", "BYZZ"}}});
        // The image is named by file name alone, the file that lies beside the profile in the
        // temporary folder.
        const nlohmann::json profile = {
            {"title", "Flash Program for TAVO DVD RW PZK-356C"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"handshake", handshake},
            {"switches", switches},
            {"images",
             nlohmann::json::array(
                 {{{"firmware", (name + ".bin").toStdString()}, {"new_fw", "RI02"}, {"accept", accept}}})}};
        std::ofstream(Path(name + ".json").toStdString()) << profile.dump(2);
        // Binds `program`, the profile and the image into one runnable copy at Path(name); tests
        // then run that copy as a user would.
        const ProcessRun packed =
            RunProcess(Bin + "/varnex-pack",
                       {"--profile", Path(name + ".json"), "--input", program, "--output", Path(name)});
        // EXPECT, not ASSERT: a failed pack does not end the test here, and running the missing
        // copy then fails the test's own checks.
        EXPECT_EQ(packed.ExitCode, 0) << packed.Errors.toStdString();
        return Path(name);
    }

    QTemporaryDir Dir;
};

TEST_F(UpdateEndToEnd, AutomaticCopyFlashesEveryEligibleDriveAtOnceAndEndsByItself) {
    // Two drives of the shipped model on targets 0 and 1, and one drive of another model on target
    // 2.
    const QString machine =
        NewMachine("three", nlohmann::json::array({Drive("D", 0), Drive("E", 1), Drive("F", 2, OtherModel)}));
    // The plain program with no arguments: AUTOMODE alone makes it update and end.
    const QString copy = Pack("auto", Bin + "/varnex", {});
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();

    const ShownMachine shown = Show(machine);
    EXPECT_EQ(shown.Identity.at('D'), NewIdentity);
    EXPECT_EQ(shown.Identity.at('E'), NewIdentity);
    EXPECT_EQ(shown.Identity.at('F'), OtherIdentity);
    // REBOOT is 0, so a good update must not request a restart.
    EXPECT_EQ(shown.Restarts, 0);

    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    // 512 chunks of 2,048 bytes per drive, one commit each, nothing to the
    // drive of another model.
    for (char drive : {'D', 'E'}) {
        // A 1,048,576-byte image in 2,048-byte chunks makes 1,048,576 / 2,048 = 512 chunk writes,
        // then one commit.
        EXPECT_EQ(Select(trace, drive, IsChunkWrite).size(), 512u) << drive;
        EXPECT_EQ(Select(trace, drive, IsCommit).size(), 1u) << drive;
    }
    // Any WRITE BUFFER (0x3B) or loader command to F would mean that the other model was taken for
    // an eligible drive.
    EXPECT_TRUE(
        Select(trace, 'F', [](const TracedCommand& c) { return Starts(c, {0x3B}) || IsLoader(c); }).empty());
    // Each drive by its own worker, at the same time: each drive's transfer
    // began before the other's ended.
    const auto d = Select(trace, 'D', IsChunkWrite);
    const auto e = Select(trace, 'E', IsChunkWrite);
    // Crossed comparisons: D's first chunk came before E's last, and E's first before D's last.
    // Transfers run one after the other would fail one of the two.
    EXPECT_LT(d.front().Time, e.back().Time);
    EXPECT_LT(e.front().Time, d.back().Time);
}

TEST_F(UpdateEndToEnd, OneFailingDriveOfTwoGivesOneErrorBoxAfterBothEndedAndTheProgramEnds) {
    // Drive E answers every WRITE BUFFER of mode 05 with sense 3/0C/00, so its download fails from
    // the first chunk while D's succeeds.
    const nlohmann::json failing = {
        {"faults", nlohmann::json::array({{{"kind", "sense"}, {"command", "3B 05"}, {"sense", "3/0C/00"}}})}};
    const QString machine = NewMachine("two", nlohmann::json::array({Drive("D", 0), Drive("E", 1, failing)}));
    // The box-answering build prints each box and form as a JSON line; CLOSEAP 0 checks that a
    // failure still ends the program.
    const QString copy = Pack("auto-shot", Bin + "/varnex-window-shot", {{"CLOSEAP", 0}});
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    // Exactly two lines: the error box, then the drive list as it reads after both drives ended.
    ASSERT_EQ(run.Lines.size(), 2u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Error");
    EXPECT_EQ(run.Lines[0]["text"], "Unable to flash firmware. Please contact with your vendor !");
    // The box came after both workers: the list was re-read and shows the
    // good drive's new revision (the program ends although CLOSEAP is 0).
    EXPECT_EQ(run.Lines[1]["drives"], nlohmann::json::array({" 1-0-0-0 D:TAVO    DVD RW PZK-356C  RI02",
                                                             " 1-0-1-0 E:TAVO    DVD RW PZK-356C  BY01"}));

    const ShownMachine shown = Show(machine);
    EXPECT_EQ(shown.Identity.at('D'), NewIdentity);
    // E keeps BY01, and the trace shows E never got a commit.
    EXPECT_EQ(shown.Identity.at('E'), OldIdentity);
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    EXPECT_EQ(Select(trace, 'D', IsCommit).size(), 1u);
    EXPECT_TRUE(Select(trace, 'E', IsCommit).empty());
}

TEST_F(UpdateEndToEnd, ALoaderSizedImageTakesTheLoaderAndNeverTheHandshake) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    // A 131,072-byte image with the handshake asked for: the size alone must send the download
    // through the loader (0xF2), and the handshake must be left out.
    const QString copy = Pack("small", Bin + "/varnex", {}, 131072, /*handshake=*/true);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();

    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    EXPECT_FALSE(Select(trace, 'D', IsLoader).empty());
    EXPECT_TRUE(Select(trace, 'D', IsHandshake).empty());
    // The loader route sends no WRITE BUFFER at all.
    EXPECT_TRUE(Select(trace, 'D', [](const TracedCommand& c) { return Starts(c, {0x3B}); }).empty());
}

TEST_F(UpdateEndToEnd, HandshakeFollowsAGoodDownloadWhenTheMarkerAsksForIt) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    // A full 1,048,576-byte image goes by WRITE BUFFER, so the handshake asked for here must
    // follow the commit.
    const QString copy = Pack("star", Bin + "/varnex", {}, 1048576, /*handshake=*/true);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();

    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    const auto commits = Select(trace, 'D', IsCommit);
    const auto handshakes = Select(trace, 'D', IsHandshake);
    // ASSERT, because front() below needs both selections to be non-empty.
    ASSERT_EQ(commits.size(), 1u);
    ASSERT_FALSE(handshakes.empty());
    // One second's pause after the download, then the wait for the drive.
    EXPECT_GE(handshakes.front().Time - commits.front().Time, 1.0);
}

TEST_F(UpdateEndToEnd, RestartAfterSuccessRecordsOneRequest) {
    const QString machine = NewMachine("one", nlohmann::json::array({Drive("D", 0)}));
    // REBOOT 1 with CLOSEAP 0: after the success box, the program shows the reboot form and
    // records one restart request on the machine.
    const QString copy =
        Pack("reboot", Bin + "/varnex-window-shot", {{"VISUAL_STYLE", 0}, {"REBOOT", 1}, {"CLOSEAP", 0}});
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    ASSERT_GE(run.Lines.size(), 3u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Information");
    EXPECT_EQ(run.Lines[0]["text"], "Firmware has been updated successfully !");
    EXPECT_EQ(run.Lines[1]["form"], "Reboot");
    EXPECT_EQ(run.Lines[1]["caption"], "Reboot Warning");
    // Show runs varnex-machine again on each call; the two calls read the same machine state.
    EXPECT_EQ(Show(machine).Restarts, 1);
    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
}

// The direct-port route: the program installs its driver on the machine
// and programs the drive's flash chip through the IDE ports. A 512 KiB
// page-write chip keeps the run short.
nlohmann::json DirectDrive(nlohmann::json chipFaults = nlohmann::json::object()) {
    // A 524,288-byte (512 KiB) chip of a named part.
    nlohmann::json flash = {{"part", "W29C040"}, {"size", 524288}};
    // chip_faults is written only when faults are given, so a drive without them carries no such
    // key.
    if (!chipFaults.empty()) {
        flash["chip_faults"] = chipFaults;
    }
    // The drive's firmware is sized like the chip, and the image packed for it must be 524,288
    // bytes as well.
    return Drive("D", 0, {{"firmware", {{"revision", "BY01"}, {"size", 524288}}}, {"flash", flash}});
}

TEST_F(UpdateEndToEnd, DirectPortRouteProgramsTheChipAndTheDriveRestartsWithTheNewRevision) {
    const QString machine = NewMachine("direct-machine", nlohmann::json::array({DirectDrive()}));
    // USE_ZRZFLASH 1 selects the direct-port route, with an image the size of the chip.
    const QString copy = Pack("direct", Bin + "/varnex", {{"USE_ZRZFLASH", 1}}, 524288);
    const ProcessRun run = RunProcess(copy, {}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(Show(machine).Identity.at('D'), NewIdentity);
    // Nothing went by the pass-through download.
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    // The same check as for the other model: no WRITE BUFFER and no loader command. The chip was
    // programmed through the ports alone.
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
    // Only "not the new revision" is required; what the drive shows after a failed chip program is
    // left open.
    EXPECT_NE(Show(machine).Identity.at('D'), NewIdentity);
}

} // namespace

// The digest section, the history and the command line.

namespace {

// The file offset of the packaged copy's stored image byte `index` of
// image 1 (which the profile places at the start of the image area).
std::size_t StoredImageByte(const std::string& file, std::size_t index) {
    // Reads the whole packed copy into memory to search it.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t marker = bytes.find("[Programmed by Vesk");
    EXPECT_NE(marker, std::string::npos);
    // A fixed distance from the marker to image 1's first stored byte. For example, a marker at
    // offset 100,000 and index 300,000 give 100,000 + 6,275 + 300,000.
    constexpr std::size_t ImageAreaOffset = 6275;
    return marker + ImageAreaOffset + index;
}

void FlipByte(const QString& file, std::size_t offset) {
    std::fstream io(file.toStdString(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekg(std::streamoff(offset));
    // XOR with 0x01 flips the lowest bit only.
    const char byte = char(io.get() ^ 0x01);
    // get() moved the file position past the byte, so the position is set again before the byte is
    // written back in the same place.
    io.seekp(std::streamoff(offset));
    io.put(byte);
}

// In the order the fields were written.
std::vector<nlohmann::ordered_json> HistoryLines(const QString& machine) {
    // ordered_json keeps keys in file order, which the field-order check depends on. A missing
    // file gives no lines, and a line that is not JSON makes parse throw.
    std::vector<nlohmann::ordered_json> lines;
    std::ifstream in((machine + "/state/history.jsonl").toStdString());
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(nlohmann::ordered_json::parse(line));
    }
    return lines;
}

std::string FileSha256(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // The lowercase hex SHA-256 of the whole file, the form image_sha256 is compared in.
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

TEST_F(UpdateEndToEnd, AnImageAlteredAfterPackingIsRefusedBeforeAnyDriveIsTouched) {
    const QString machine =
        NewMachine("altered-machine", nlohmann::json::array({Drive("D", 0), Drive("E", 1)}));
    const QString copy = Pack("altered", Bin + "/varnex-window-shot", {});
    // One bit of the stored image: the restored image differs from the one
    // packed by that bit, wherever it lies.
    FlipByte(copy, StoredImageByte(copy.toStdString(), 300000));
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    // Exit status 5 is the automatic run's "nothing updated".
    EXPECT_EQ(run.ExitCode, 5) << "an automatic run says that it updated nothing";
    ASSERT_GE(run.Lines.size(), 1u) << run.Output.toStdString();
    EXPECT_EQ(run.Lines[0]["type"], "Error");
    EXPECT_EQ(
        run.Lines[0]["text"],
        "The firmware image in this program is damaged: it does not match the image that was packed.\n\n"
        "No drive has been changed. Please get a new copy of this update program from your vendor !");

    // Both drives saw the start-up scan and nothing after it: no tray
    // handling, no STOP, no WRITE BUFFER, no loader.
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    ASSERT_FALSE(trace.empty());
    for (const TracedCommand& c : trace) {
        // Only TEST UNIT READY (0x00), INQUIRY (0x12) and 0xDF may appear. START STOP, WRITE
        // BUFFER or a loader command would each fail here.
        const bool scan = Starts(c, {0x00}) || Starts(c, {0x12}) || Starts(c, {0xDF});
        EXPECT_TRUE(scan) << c.Line;
    }
    const ShownMachine shown = Show(machine);
    EXPECT_EQ(shown.Identity.at('D'), OldIdentity);
    EXPECT_EQ(shown.Identity.at('E'), OldIdentity);
    // No history file, or an empty one, both give no lines.
    EXPECT_TRUE(HistoryLines(machine).empty()) << "no update ran";
}

TEST_F(UpdateEndToEnd, EachDriveOfAnUpdateAppendsOneHistoryLineAndTheProgramShowsThem) {
    const nlohmann::json failing = {
        {"faults", nlohmann::json::array({{{"kind", "sense"}, {"command", "3B 05"}, {"sense", "3/0C/00"}}})}};
    const QString machine =
        NewMachine("history-machine", nlohmann::json::array({Drive("D", 0), Drive("E", 1, failing)}));
    // A line written before stays as it was: the history is appended to.
    QDir().mkpath(machine + "/state");
    // A JSON line that is not a history record, used to check that it is left as written and later
    // skipped with a message.
    const std::string earlier = R"({"earlier":"line"})";
    std::ofstream(machine.toStdString() + "/state/history.jsonl") << earlier << '\n';

    const QString copy = Pack("history", Bin + "/varnex-window-shot", {});
    const ProcessRun run = RunProcess(copy, {"--run"}, machine);
    ASSERT_TRUE(run.Finished) << run.Errors.toStdString();
    ASSERT_GE(run.Lines.size(), 1u);
    EXPECT_EQ(run.Lines[0]["text"], "Unable to flash firmware. Please contact with your vendor !");

    const std::vector<nlohmann::ordered_json> lines = HistoryLines(machine);
    // The earlier line, then one line per drive in address order: D on target 0, then E on target
    // 1.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].dump(), earlier);
    // The hash of name.bin, the image as packed, which is what both drives were sent.
    const std::string image = FileSha256(Path("history.bin"));
    struct Expected {
        const char* Address;
        const char* Letter;
        const char* After;
        const char* Outcome;
    };
    // D ends at the new revision and E keeps BY01, matching the fault on E's WRITE BUFFER.
    const Expected expected[] = {{"1:0:0:0", "D", "RI02", "succeeded"}, {"1:0:1:0", "E", "BY01", "failed"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const nlohmann::ordered_json& line = lines[i + 1];
        SCOPED_TRACE(line.dump());
        const std::vector<std::string> fields = {
            "time",           "route",        "address",         "letter",
            "vendor",         "product",      "revision_before", "revision_after",
            "image_revision", "image_sha256", "outcome",         "duration_seconds"};
        // Exactly twelve keys, so an added field fails here as well as a missing one.
        ASSERT_EQ(line.size(), fields.size());
        std::size_t f = 0;
        // ordered_json gives the keys in written order, which is compared position by position
        // with `fields`.
        for (auto it = line.begin(); it != line.end(); ++it, ++f) {
            EXPECT_EQ(it.key(), fields[f]) << "fields in their order";
        }
        EXPECT_TRUE(
            QDateTime::fromString(QString::fromStdString(line["time"].get<std::string>()), Qt::ISODate)
                .isValid());
        // The time must be valid ISO 8601 and must end in Z, a UTC time.
        EXPECT_TRUE(line["time"].get<std::string>().ends_with("Z"));
        EXPECT_EQ(line["route"], "pass-through");
        EXPECT_EQ(line["address"], expected[i].Address);
        EXPECT_EQ(line["letter"], expected[i].Letter);
        EXPECT_EQ(line["vendor"], "TAVO");
        EXPECT_EQ(line["product"], "DVD RW PZK-356C");
        EXPECT_EQ(line["revision_before"], "BY01");
        EXPECT_EQ(line["revision_after"], expected[i].After);
        EXPECT_EQ(line["image_revision"], "RI02");
        EXPECT_EQ(line["image_sha256"], image) << "the bytes the drive was sent";
        EXPECT_EQ(line["outcome"], expected[i].Outcome);
        // 512 chunks written and read back take virtual seconds, not none.
        EXPECT_GT(line["duration_seconds"].get<double>(), 1.0);
    }

    // The program reads it back: the earlier foreign line is left out (and
    // said so), the two records are shown as a table and as JSON.
    const ProcessRun json = RunProcess(Bin + "/varnex", {"--history", "--json"}, machine);
    ASSERT_EQ(json.ExitCode, 0) << json.Errors.toStdString();
    EXPECT_NE(json.Errors.indexOf("history.jsonl:1: not a history record"), -1) << json.Errors.toStdString();
    const nlohmann::ordered_json shown = nlohmann::ordered_json::parse(json.Output.toStdString());
    ASSERT_EQ(shown.size(), 2u);
    // The JSON output repeats the two records field for field, in order.
    EXPECT_EQ(shown[0], lines[1]);
    EXPECT_EQ(shown[1], lines[2]);
    const ProcessRun table = RunProcess(Bin + "/varnex", {"--history"}, machine);
    ASSERT_EQ(table.ExitCode, 0) << table.Errors.toStdString();
    // Empty parts are dropped, so a trailing newline adds no row: one header and two records.
    const QStringList rows = table.Output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].startsWith("TIME")) << rows[0].toStdString();
    for (int r = 1; r <= 2; ++r) {
        const QStringList cells = rows[r].split(' ', Qt::SkipEmptyParts);
        SCOPED_TRACE(rows[r].toStdString());
        // The table shows the first 12 hex digits of the image hash as a cell of its own.
        EXPECT_TRUE(cells.contains(QString::fromStdString(image.substr(0, 12))));
        EXPECT_TRUE(cells.contains(r == 1 ? "succeeded" : "failed"));
        EXPECT_TRUE(cells.contains(r == 1 ? "D:" : "E:"));
    }
}

TEST_F(UpdateEndToEnd, ListJsonGivesEachDriveAndTheCopysVerdictAfterInquiriesOnly) {
    // E: carries a revision past the accepted range.
    const nlohmann::json newer = {{"firmware", {{"revision", "RI02"}}}};
    const QString machine =
        NewMachine("list-machine",
                   nlohmann::json::array({Drive("D", 0), Drive("E", 1, newer), Drive("F", 2, OtherModel)}));
    const QString copy = Pack("list", Bin + "/varnex", {});
    const ProcessRun run = RunProcess(copy, {"--list", "--json"}, machine);
    ASSERT_TRUE(run.Finished);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const nlohmann::json list = nlohmann::json::parse(run.Output.toStdString());
    EXPECT_EQ(list["title"], "Flash Program for TAVO DVD RW PZK-356C");
    EXPECT_EQ(list["model"], "TAVO DVD RW PZK-356C");
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"address":"1:0:0:0","letter":"D","vendor":"TAVO","product":"DVD RW PZK-356C","revision":"BY01",
         "line":" 1-0-0-0 D:TAVO    DVD RW PZK-356C  BY01","route":"pass-through","eligible":true,
         "from":"BY01","to":"RI02","up_to_date":false},
        {"address":"1:0:1:0","letter":"E","vendor":"TAVO","product":"DVD RW PZK-356C","revision":"RI02",
         "line":" 1-0-1-0 E:TAVO    DVD RW PZK-356C  RI02","route":"pass-through","eligible":false,
         "reason":"This drive is not allowed to be updated."},
        {"address":"1:0:2:0","letter":"F","vendor":"MURO","product":"DVDR MX-880A","revision":"1.11",
         "line":" 1-0-2-0 F:MURO    DVDR MX-880A     1.11","route":"pass-through","eligible":false,
         "reason":"This drive is not allowed to be updated."}])");
    // Every expected key must match, and the equal sizes below rule out extra keys; eligible
    // drives carry from, to and up_to_date, and refused ones carry reason.
    ASSERT_EQ(list["drives"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (auto it = expected[i].begin(); it != expected[i].end(); ++it) {
            EXPECT_EQ(list["drives"][i][it.key()], it.value()) << "drive " << i << " field " << it.key();
        }
        EXPECT_EQ(list["drives"][i].size(), expected[i].size()) << list["drives"][i].dump();
    }

    // Nothing but INQUIRY reached any drive, and nothing was changed.
    const std::vector<TracedCommand> trace = ReadTrace((machine + "/trace.log").toStdString());
    // One INQUIRY per drive, three in all: listing sends nothing else.
    ASSERT_EQ(trace.size(), 3u);
    for (const TracedCommand& c : trace) {
        EXPECT_TRUE(Starts(c, {0x12})) << c.Line;
    }
    EXPECT_EQ(Show(machine).Identity.at('D'), OldIdentity);
}

TEST_F(UpdateEndToEnd, AnAutomaticCopyStartsNoUpdateOnALowBatteryOrAMountedDriveAndItsStatusSaysWhy) {
    struct Case {
        const char* Name;
        nlohmann::json Power;
        nlohmann::json SecondDrive;
        // The plain program must end with the right status and show no box at all; the
        // box-answering build is used only where a box is expected.
        bool ShowsBoxes; // the copy that prints its boxes, else the plain program (which must show none)
        int Status;
        const char* Box;
    };
    // A battery at 20 % gives status 3 and no box, and a mounted drive E gives status 4 with a box
    // that names the drive and its mount point.
    const Case cases[] = {
        {"on battery, 20 % left",
         {{"source", "battery"}, {"battery_percent", 20}},
         nlohmann::json::object(),
         false,
         3,
         nullptr},
        {"drive E mounted",
         {{"source", "ac"}},
         {{"mounted", "/media/cdrom1"}},
         true,
         4,
         "The disc in drive E: is mounted on /media/cdrom1. The firmware cannot be updated while another "
         "program uses the drive.\n\nUnmount the disc (or eject it in the file manager), then start the "
         "update "
         "again."},
    };
    for (const Case& c : cases) {
        // Each case has its own machine folder and copy name, so neither case reads the other's
        // trace.
        const QString name = QString::fromUtf8(c.ShowsBoxes ? "refused-shot" : "refused");
        QDir().mkpath(Path(name));
        // Written by hand rather than by NewMachine, because it adds the "power" key.
        const nlohmann::json machine = {
            {"family", "NT"},
            {"drives", nlohmann::json::array({Drive("D", 0), Drive("E", 1, c.SecondDrive)})},
            {"power", c.Power}};
        std::ofstream(Path(name + "/machine.json").toStdString()) << machine.dump(2);
        const QString copy = c.ShowsBoxes ? Pack("auto-shot", Bin + "/varnex-window-shot", {})
                                          : Pack("auto", Bin + "/varnex", {});
        // Only the box-answering build gets --run.
        const ProcessRun run =
            RunProcess(copy, c.ShowsBoxes ? QStringList{"--run"} : QStringList{}, Path(name));
        ASSERT_TRUE(run.Finished) << c.Name << run.Errors.toStdString();
        EXPECT_EQ(run.ExitCode, c.Status) << c.Name;
        if (c.Box != nullptr) {
            ASSERT_FALSE(run.Lines.empty()) << c.Name;
            EXPECT_EQ(run.Lines[0]["type"], "Error") << c.Name;
            EXPECT_EQ(run.Lines[0]["text"], c.Box) << c.Name;
        }
        // Nothing of an update reached either drive.
        const ShownMachine shown = Show(Path(name));
        EXPECT_EQ(shown.Identity.at('D'), OldIdentity) << c.Name;
        EXPECT_EQ(shown.Identity.at('E'), OldIdentity) << c.Name;
        const std::vector<TracedCommand> trace = ReadTrace(Path(name + "/trace.log").toStdString());
        for (char drive : {'D', 'E'}) {
            // START STOP UNIT (0x1B) or WRITE BUFFER (0x3B) on either drive would mean an update
            // began before the refusal.
            EXPECT_TRUE(Select(trace, drive,
                               [](const TracedCommand& t) { return Starts(t, {0x1B}) || Starts(t, {0x3B}); })
                            .empty())
                << c.Name << " " << drive;
        }
    }
}
