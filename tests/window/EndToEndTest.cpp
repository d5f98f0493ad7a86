// End to end: simulated machines made with varnex-machine, copies of the
// window's entry packed with varnex-pack, run as processes with
// VARNEX_MACHINE on the offscreen platform. What the process prints (its
// messages, the shown window's list and verdict) and the screenshot it saves
// are checked.

#include "tests/e2e/ProcessRun.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The build directory holding the tools and the window program, given by the build.
const QString Bin = QStringLiteral(VARNEX_BIN_DIR);

using testing_e2e::ProcessRun;
using testing_e2e::RunProcess;

class EndToEnd : public ::testing::Test {
protected:
    // Every file lives in the fixture's temporary directory, which QTemporaryDir removes when the
    // fixture is destroyed.
    QString Path(const QString& name) const { return Dir.path() + "/" + name; }

    // A failed tool run is reported with EXPECT, so the test goes on and the path is still
    // returned.
    QString NewMachine(const QString& name, const QStringList& options) {
        const ProcessRun made = RunProcess(Bin + "/varnex-machine", QStringList{"new", Path(name)} + options);
        EXPECT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
        return Path(name);
    }

    // A copy of the window's entry packed with the shipped drive's table, the
    // shipped switches and `changes` to them.
    QString Pack(const QString& name, const nlohmann::json& changes) {
        // The firmware image is 1048576 bytes (1024 x 1024) and reports revision RI02; the profile
        // refers to it by the bare file name RI02.bin.
        const ProcessRun image = RunProcess(Bin + "/varnex-mkfirmware",
                                            {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision",
                                             "RI02", "--size", "1048576", "--output", Path("RI02.bin")});
        EXPECT_EQ(image.ExitCode, 0) << image.Errors.toStdString();
        nlohmann::json switches = {{"HIDDEN_DRIVES", 0}, {"LANGUAGE", 0},     {"N2OMESSAGE", 1},
                                   {"CHKDISC", 1},       {"BOOTCODE", 0},     {"REBOOT", 1},
                                   {"AUTOMODE", 0},      {"CLOSEAP", 0},      {"WARNING", 1},
                                   {"NBWARNING", 0},     {"USE_ZRZFLASH", 0}, {"VISUAL_STYLE", 0}};
        // update overwrites the defaults with each key given in changes and keeps the rest.
        switches.update(changes);
        // The accepted revisions repeat the shipped table: the range BY00 to BYZZ, and 0Y07 alone.
        const nlohmann::json accept = nlohmann::json::array(
            {{{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "BY00"}, {"to", "BYZZ"}},
             {{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "0Y07"}, {"to", "0Y07"}}});
        const nlohmann::json profile = {
            {"title", "Flash Program for TAVO DVD RW PZK-356C"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"date", "2024/05/02"},
            {"handshake", false},
            {"switches", switches},
            {"images",
             nlohmann::json::array({{{"firmware", "RI02.bin"}, {"new_fw", "RI02"}, {"accept", accept}}})}};
        // The temporary stream is destroyed at the end of this statement, so the profile is
        // flushed and closed before varnex-pack reads it.
        std::ofstream(Path(name + ".json").toStdString()) << profile.dump(2);
        // varnex-pack writes the packed copy of the window program to Path(name), which the test
        // then runs directly.
        const ProcessRun packed =
            RunProcess(Bin + "/varnex-pack", {"--profile", Path(name + ".json"), "--input",
                                              Bin + "/varnex-window-shot", "--output", Path(name)});
        EXPECT_EQ(packed.ExitCode, 0) << packed.Errors.toStdString();
        return Path(name);
    }

    QTemporaryDir Dir;
};

// These are the lines a machine made with one extra drive lists: the shipped drive at D and the
// --drive one at E.
const std::string ShippedLine = " 1-0-0-0 D:TAVO    DVD RW PZK-356C  BY01";
const std::string OtherLine = " 1-0-1-0 E:MURO    DVDR MX-880A     1.11";
const QString OtherDrive = "E:vendor=MURO,product=DVDR MX-880A,revision=1.11";

TEST_F(EndToEnd, GenericBuildAsksTheNoticeThenShowsTheListAndTheVersions) {
    const QString machine = NewMachine("two", {"--drive", OtherDrive});
    // The third argument is the machine the process runs against. Each printed line is a JSON
    // object: the notice first, then the shown window.
    const ProcessRun run = RunProcess(Bin + "/varnex-window-shot", {Path("shot.png")}, machine);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    ASSERT_EQ(run.Lines.size(), 2u);
    EXPECT_EQ(run.Lines[0]["type"], "Warning");
    EXPECT_EQ(run.Lines[0]["buttons"], "YesNo");
    EXPECT_TRUE(run.Lines[0]["text"].get<std::string>().starts_with(
        "This flash utility only supports TAVO DVD RW PZK-356C drive.\n\nNOTICE : \n\n"));
    const nlohmann::json& window = run.Lines[1];
    EXPECT_EQ(window["title"], "Flash Program for TAVO DVD RW PZK-356C");
    EXPECT_EQ(window["drives"], nlohmann::json::array({ShippedLine, OtherLine}));
    EXPECT_EQ(window["selected"], 0);
    EXPECT_EQ(window["verdict"], "It will be updated from");
    EXPECT_EQ(window["from"], "BY01");
    EXPECT_EQ(window["to"], "RI02");
    // The screenshot has the window's fixed size of 472 x 140.
    EXPECT_EQ(QImage(Path("shot.png")).size(), QSize(472, 140));
}

TEST_F(EndToEnd, PackagedJapaneseCopyReadsItsOwnSwitches) {
    const QString machine = NewMachine("two", {"--drive", OtherDrive});
    // HIDDEN_DRIVES 1 leaves the other model out of the list, so only the shipped line remains.
    const QString copy = Pack("japanese", {{"LANGUAGE", 2}, {"WARNING", 2}, {"HIDDEN_DRIVES", 1}});
    const ProcessRun run = RunProcess(copy, {Path("shot.png")}, machine);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    ASSERT_EQ(run.Lines.size(), 2u);
    const std::string notice = run.Lines[0]["text"];
    EXPECT_TRUE(
        notice.starts_with("本アップデートプログラムは TAVO DVD RW PZK-356C ドライブにしか適用しません。"));
    EXPECT_NE(notice.find("3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n"),
              std::string::npos);
    EXPECT_EQ(run.Lines[1]["drives"], nlohmann::json::array({ShippedLine}));
    EXPECT_EQ(run.Lines[1]["verdict"], "ファームウェアをアップデートします。");
}

TEST_F(EndToEnd, RefusedStartUpsShowOneMessageAndNoWindow) {
    const QString otherOnly =
        NewMachine("other", {"--drive", "D:vendor=MURO,product=DVDR MX-880A,revision=1.11"});
    const QString copy = Pack("chinese", {{"LANGUAGE", 1}});
    const ProcessRun noMatch = RunProcess(copy, {Path("none.png")}, otherOnly);
    // Refused starts end with exit code 3 after one message.
    EXPECT_EQ(noMatch.ExitCode, 3);
    ASSERT_EQ(noMatch.Lines.size(), 1u);
    EXPECT_EQ(noMatch.Lines[0]["type"], "Error");
    EXPECT_EQ(noMatch.Lines[0]["text"],
              "找不到符合條件的光碟機 !\n這個更新程式只適用於 TAVO DVD RW PZK-356C 這個型號的光碟機.\n\n"
              "Detected drives :\n 1-0-0-0 D:MURO    DVDR MX-880A     1.11\n");

    // On a machine without administrator rights the program stops at one message box, before any
    // window is shown, so no screenshot is written.
    const QString notAdmin = NewMachine("user", {"--no-admin"});
    const ProcessRun denied = RunProcess(Bin + "/varnex-window-shot", {Path("none.png")}, notAdmin);
    EXPECT_EQ(denied.ExitCode, 3);
    ASSERT_EQ(denied.Lines.size(), 1u);
    EXPECT_EQ(denied.Lines[0]["dialog"], "MessageBox");
    EXPECT_EQ(denied.Lines[0]["caption"], "Error ...");
    EXPECT_FALSE(QFile::exists(Path("none.png")));
}

} // namespace
