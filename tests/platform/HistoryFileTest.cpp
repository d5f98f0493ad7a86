// The history file on the simulated machine: kept in the machine's state
// folder, only ever appended to, one whole line per record.

#include "platform/win32/HistoryFile.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// Opens in binary mode so the bytes compare exactly as written; if the file is absent the stream
// reads nothing and the result is an empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A machine needs at least one drive, but nothing here depends on which, so a single drive at D
// with address 1 is enough.
sim::MachineConfig OneDrive() {
    sim::MachineConfig config;
    config.Drives = {MakeDrive('D', 1, 0, 0)};
    return config;
}

} // namespace

TEST(HistoryFile, LinesGoToTheMachinesStateFolderAfterWhatWasThere) {
    SimMachine machine(OneDrive());
    // The history lives inside this machine's own directory, so every SimMachine starts with no
    // history of its own.
    const std::filesystem::path file = machine.Directory() / "state" / "history.jsonl";
    EXPECT_EQ(win32::HistoryFilePath(), file);

    // Filled beforehand so the check below shows that ReadHistory clears the text rather than
    // leaving it untouched.
    std::string text = "not read yet";
    ASSERT_TRUE(win32::ReadHistory(text).Ok) << "no history yet reads as empty";
    EXPECT_EQ(text, "");

    std::filesystem::create_directories(file.parent_path());
    // A line written straight to disk first, so the appends must come after it and must not
    // truncate the file.
    std::ofstream(file, std::ios::binary) << "{\"before\":1}\n";
    ASSERT_TRUE(win32::AppendHistoryLine(R"({"first":1})").Ok);
    ASSERT_TRUE(win32::AppendHistoryLine(R"({"second":2})").Ok);
    EXPECT_EQ(ReadFile(file), "{\"before\":1}\n{\"first\":1}\n{\"second\":2}\n");

    ASSERT_TRUE(win32::ReadHistory(text).Ok);
    EXPECT_EQ(text, "{\"before\":1}\n{\"first\":1}\n{\"second\":2}\n");
}

TEST(HistoryFile, AHistoryFileThatIsALinkIsNeitherFollowedNorWritten) {
    SimMachine machine(OneDrive());
    const std::filesystem::path state = machine.Directory() / "state";
    std::filesystem::create_directories(state);
    const std::filesystem::path elsewhere = machine.Directory() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep\n";
    // The history name is a symbolic link to a file outside the state folder.
    std::filesystem::create_symlink(elsewhere, state / "history.jsonl");

    const win32::HistoryOutcome outcome = win32::AppendHistoryLine(R"({"line":1})");
    EXPECT_FALSE(outcome.Ok);
    EXPECT_NE(outcome.Problem.find("history.jsonl"), std::string::npos) << outcome.Problem;
    // The link's target keeps its one line: the append neither wrote through the link nor replaced
    // it.
    EXPECT_EQ(ReadFile(elsewhere), "keep\n");
}
