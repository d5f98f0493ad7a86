// varnex-machine run as a user runs it, on arguments and machine folders
// damaged the ways a hand-edited or hostile folder can be: every failure is
// one escaped line and status 2, never an abort, and `show` prints nothing
// before it knows it can finish.

#include "ToolProcess.h"

#include "firmware/SampleFirmware.h"
#include "sim/Machine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using tooltest::Result;
using tooltest::RunProgram;

class MachineCli : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        dir_ = temp_.path().toStdString();
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // A fresh machine with the shipped drive D.
    std::string NewMachine(const std::string& name) {
        sim::MachineConfig config;
        config.Drives.push_back(sim::DefaultDrive());
        sim::Machine::Create(Path(name), config);
        return Path(name);
    }

    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    QTemporaryDir temp_;
    fs::path dir_;
};

// True when `text` holds no control byte but the line feeds and no byte
// that is not UTF-8 (0xFF never is).
bool Clean(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b == 0x7F || b == 0xFF;
    });
}

TEST_F(MachineCli, FailuresAreOneEscapedLineAndPrintNothingElse) {
    struct Case {
        const char* Name;
        // Damages the machine folder it is given and returns the arguments.
        std::function<std::vector<std::string>(const fs::path& machine)> Prepare;
        const char* Reason;
    };
    const Case cases[] = {
        {"drive option that is not UTF-8",
         [](const fs::path& m) {
             // Through the shell: a byte that is not UTF-8 cannot pass
             // through a process library's Unicode arguments.
             return std::vector<std::string>{"/bin/sh", "-c",
                                             "exec \"$0\" new \"$1\" --drive \"$(printf 'E:vendor=\\377')\"",
                                             VARNEX_MACHINE_TOOL, (m.parent_path() / "other").string()};
         },
         "vendor=\\xFF: expected 1 to 8 printable ASCII characters"},
        {"number too large in machine.json",
         [](const fs::path& m) {
             Write(sim::Machine::MachineFile(m),
                   R"({"family": "NT", "drives": [{"letter": "D", "open_error": 1E400}]})");
             return std::vector<std::string>{VARNEX_MACHINE_TOOL, "show", m.string()};
         },
         "machine.json: not valid JSON"},
        {"number too large in a drive's state",
         [](const fs::path& m) {
             Write(sim::OpticalDrive::CounterFile(sim::Machine::StateDirectory(m), 'D'),
                   R"({"commits": 1E400})");
             return std::vector<std::string>{VARNEX_MACHINE_TOOL, "show", m.string()};
         },
         "state/drive-D.json: not valid JSON"},
        {"key holding a line feed",
         [](const fs::path& m) {
             Write(sim::Machine::MachineFile(m), "{\"family\": \"NT\", \"drives\": [], \"a\\nb\": 1}");
             return std::vector<std::string>{VARNEX_MACHINE_TOOL, "show", m.string()};
         },
         "machine.json: a\\nb: unknown field"},
        {"restart log damaged",
         [](const fs::path& m) {
             Write(sim::Machine::StateDirectory(m) / "restarts.json", R"({"restarts": ["x"]})");
             return std::vector<std::string>{VARNEX_MACHINE_TOOL, "show", m.string()};
         },
         "state/restarts.json: restarts: expected a list of exit flags"},
        {"trace that is a FIFO",
         [](const fs::path& m) {
             fs::remove(sim::Machine::TraceFile(m));
             EXPECT_EQ(::mkfifo(sim::Machine::TraceFile(m).c_str(), 0600), 0);
             return std::vector<std::string>{VARNEX_MACHINE_TOOL, "trace", m.string()};
         },
         "trace.log is not a regular file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path machine = NewMachine("m" + std::to_string(++n));
        {
            // The trace exists once the machine has run.
            auto opened = sim::Machine::Open(machine);
        }
        std::vector<std::string> args = c.Prepare(machine);
        const std::string program = args.front();
        args.erase(args.begin());
        const Result r = RunProgram(program, args);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_EQ(tooltest::LineCount(r.Err), 1) << r.Err;
        EXPECT_TRUE(r.Err.starts_with("varnex-machine: ")) << r.Err;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << r.Err;
        EXPECT_TRUE(Clean(r.Err)) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}

TEST_F(MachineCli, ShowEscapesTheIdentityTheFlashHolds) {
    const fs::path machine = NewMachine("m");
    // Firmware is any bytes its maker chose; these would retitle the
    // terminal window, clear the screen and ring the bell.
    const auto image = firmware::MakeSampleImage({"\x1B]2;", "DVD\x1B[2J\x07", "BY01"}, 1048576);
    std::ofstream(sim::OpticalDrive::FlashFile(sim::Machine::StateDirectory(machine), 'D'),
                  std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const Result r = RunProgram(VARNEX_MACHINE_TOOL, {"show", machine.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Clean(r.Out)) << r.Out;
    EXPECT_NE(r.Out.find("identity \"\\x1B]2;    \" \"DVD\\x1B[2J\\x07"), std::string::npos) << r.Out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
