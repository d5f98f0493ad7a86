// machine.json: every mistake gets one message naming the field; what the
// tool writes reads back the same.

#include "SimTestSupport.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace simtest;

// Checks that opening a machine directory turns each malformed machine.json or damaged state file
// into one sim::MachineError whose message names the field or file at fault. It also checks that
// text written by MachineConfigText parses back to the same text. The table-driven cases pair a
// JSON body with a message fragment; each body is written into a fresh MachineDir, and
// sim::Machine::Open must throw. The remaining tests cover concurrent restart recording, files
// that are not regular or are symbolic links, writes stopped by a file-size limit, what Create may
// remove, and the format of the per-command trace.
struct BadFile {
    // Also used as the instance name in INSTANTIATE_TEST_SUITE_P, so each must be unique and made
    // only of letters, digits and underscores.
    const char* Name;
    const char* Json;
    const char* Message; // what() must contain this
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.Name;
}

// Messages are matched as substrings, so FaultKindUnknown and both battery cases check only the
// field path and not the rest of the wording. ImageLargerThanFlash shows that the firmware size
// range ends at the flash size: a 65536-byte flash gives 1024..65536, and 131072 falls outside it.
// KeyGivenTwice needs duplicate keys to be rejected rather than letting the later key win. A
// number such as 1E400, which overflows a double, counts as invalid JSON rather than as an
// out-of-range value.
const BadFile BadFiles[] = {
    {"NotJson", "{\"family\": ", "machine.json: not valid JSON"},
    {"NotAnObject", "[1, 2]", "machine.json: expected an object"},
    {"FamilyMissing", R"({"drives": []})", "machine.json: family: missing"},
    {"FamilyUnknown", R"({"family": "NT4", "drives": []})",
     "machine.json: family: expected one of \"NT\", \"9x\""},
    {"DrivesMissing", R"({"family": "NT"})", "machine.json: drives: missing"},
    {"DrivesNotAList", R"({"family": "NT", "drives": {}})", "machine.json: drives: expected a list"},
    {"LetterMissing", R"({"family": "NT", "drives": [{}]})", "machine.json: drives[0].letter: missing"},
    {"LetterTwice", R"({"family": "NT", "drives": [{"letter": "D"}, {"letter": "D"}]})",
     "machine.json: drives[1].letter: drive letter D is used twice"},
    {"TargetOutOfRange",
     R"({"family": "NT", "drives": [{"letter": "D"}, {"letter": "E", "scsi": {"target": 300}}]})",
     "machine.json: drives[1].scsi.target: expected an integer 0..255"},
    {"TargetWrongType",
     R"({"family": "NT", "drives": [{"letter": "D"}, {"letter": "E", "scsi": {"target": "1"}}]})",
     "machine.json: drives[1].scsi.target: expected an integer 0..255"},
    {"AdministratorWrongType", R"({"family": "NT", "administrator": 1, "drives": []})",
     "machine.json: administrator: expected true or false"},
    {"VendorTooLong", R"({"family": "NT", "drives": [{"letter": "D", "vendor": "TOO LONG VENDOR"}]})",
     "machine.json: drives[0].vendor: expected 1 to 8 printable ASCII characters"},
    {"FlashIdentityShort", R"({"family": "NT", "drives": [{"letter": "D", "flash": {"identity": "DA C8"}}]})",
     "machine.json: drives[0].flash.identity: expected 4 hex bytes"},
    {"ImageLargerThanFlash",
     R"({"family": "NT", "drives": [{"letter": "D", "flash": {"size": 65536}, "firmware": {"size": 131072}}]})",
     "machine.json: drives[0].firmware.size: expected an integer 1024..65536"},
    {"NegativeDelay", R"({"family": "NT", "drives": [{"letter": "D", "readiness": {"restart_ms": -5}}]})",
     "machine.json: drives[0].readiness.restart_ms: expected an integer 0..3600000"},
    {"MisspeltField", R"({"family": "NT", "drives": [{"letter": "D", "tray": {"opne": true}}]})",
     "machine.json: drives[0].tray.opne: unknown field"},
    {"FaultKindUnknown", R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "fire"}]}]})",
     "machine.json: drives[0].faults[0].kind: expected one of"},
    {"FaultSenseMalformed",
     R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "sense", "sense": "3-0C-00"}]}]})",
     "machine.json: drives[0].faults[0].sense: expected a sense key"},
    {"FaultSenseMissing", R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "sense"}]}]})",
     "machine.json: drives[0].faults[0].sense: missing"},
    {"FaultNthWithChunk",
     R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "disappear", "nth": 2, "chunk": 1}]}]})",
     "machine.json: drives[0].faults[0].nth: cannot be combined with pass or chunk"},
    {"FaultCommandNotHex",
     R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "stall", "command": "3G", "seconds": 1}]}]})",
     "machine.json: drives[0].faults[0].command: expected 0 to 12 hex bytes"},
    {"MountedNotFromTheRoot", R"({"family": "NT", "drives": [{"letter": "D", "mounted": "media/cdrom"}]})",
     "machine.json: drives[0].mounted: expected a folder from the root"},
    {"OnBatteryWithoutCharge", R"({"family": "NT", "drives": [], "power": {"source": "battery"}})",
     "machine.json: power.battery_percent"},
    {"BatteryAboveFull",
     R"({"family": "NT", "drives": [], "power": {"source": "battery", "battery_percent": 101}})",
     "machine.json: power.battery_percent"},
    {"KeyGivenTwice", R"({"family": "NT", "drives": [], "family": "9x"})",
     "machine.json: \"family\" appears twice"},
    {"NestedTooDeep",
     R"({"family": "NT", "drives": [{"letter": "D", "faults": [[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]}]})",
     "machine.json: nested deeper than 16 levels"},
    {"NumberTooLargeForADouble",
     R"({"family": "NT", "drives": [{"letter": "D", "faults": [{"kind": "stall", "seconds": 1E400}]}]})",
     "machine.json: not valid JSON"},
};

class BadMachineFile : public ::testing::TestWithParam<BadFile> {};

// The machine file is written directly, with no call to Create. If Open returns, FAIL() ends the
// test. An exception that is not a MachineError escapes the try and fails the test as uncaught.
TEST_P(BadMachineFile, NamesTheField) {
    MachineDir dir;
    std::filesystem::create_directories(dir.Path());
    // The temporary ofstream is flushed and closed at the end of this statement, so Open sees the
    // whole body.
    std::ofstream(sim::Machine::MachineFile(dir.Path())) << GetParam().Json;
    try {
        sim::Machine::Open(dir.Path());
        FAIL() << "opened";
    } catch (const sim::MachineError& error) {
        // what() is streamed with the failure so a wrong message shows in full.
        EXPECT_NE(std::string(error.what()).find(GetParam().Message), std::string::npos) << error.what();
    }
}

// The fourth argument names each instance after BadFile::Name instead of giving it a numeric
// index.
INSTANTIATE_TEST_SUITE_P(Cases, BadMachineFile, ::testing::ValuesIn(BadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.Name; });

// Every setting is given a value other than its default. A config serialized, parsed and
// serialized again must produce identical text, which shows that each written field is read back
// into the same value.
TEST(MachineFile, EveryFieldReadsBackAsWritten) {
    sim::MachineConfig config;
    config.Family = sim::PlatformFamily::Win9x;
    config.Administrator = false;
    config.ShutdownPrivilege = false;
    config.MissingModules = {"advapi32.dll!CheckTokenMembership", "WNASPI32"};
    config.AspiSupportStatus = 0xE3;
    config.FixedDrives = "CF";
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Letter = 'G';
    drive.Scsi = {2, 1, 3, 4};
    drive.AddressAnswer = sim::AddressQuery::Empty;
    drive.OpenError = 5;
    drive.Bus = sim::BusKind::Usb;
    drive.IdeChannel = 0;
    drive.IdeDevice = sim::IdePosition::Slave;
    drive.VendorSpecific = "2006/05/10";
    drive.FlashIdentity = {0xC2, 0x37, 0x00, 0x06};
    drive.DiscPresent = true;
    drive.Format = sim::BackgroundFormat::Completed;
    drive.TrayLocked = true;
    drive.OperatorTakesDisc = false;
    drive.Readiness = {100, 200, 300};
    drive.MountPoint = "/media/ann/TAVO DISC";
    config.Power.OnBattery = true;
    config.Power.BatteryPercent = 7;
    sim::FaultConfig fault;
    fault.Kind = sim::FaultKind::Sense;
    fault.CdbPrefix = {0x3B, 0x05};
    fault.When.Pass = 2;
    fault.When.Chunk = 7;
    fault.Sense = {0x3, 0x0C, 0x00};
    drive.Faults.push_back(fault);
    sim::FaultConfig gone;
    gone.Kind = sim::FaultKind::Disappear;
    gone.AfterRestart = true;
    drive.Faults.push_back(gone);
    config.Drives.push_back(drive);

    const std::string text = sim::MachineConfigText(config);
    // The second argument is the file name that parse errors are prefixed with.
    const sim::MachineConfig read = sim::ParseMachineConfig(text, "machine.json");
    EXPECT_EQ(sim::MachineConfigText(read), text);
    // Module names match without regard to case. An entry "module!function" marks only that
    // function as missing, so FreeSid stays present. A bare module name such as "WNASPI32" marks
    // every function in that module as missing.
    EXPECT_TRUE(read.IsMissing("ADVAPI32.DLL", "CheckTokenMembership"));
    EXPECT_FALSE(read.IsMissing("advapi32.dll", "FreeSid"));
    EXPECT_TRUE(read.IsMissing("wnaspi32", "SendASPI32Command"));
    // These direct checks catch a field that the writer and the reader would both drop the same
    // way, which the text comparison alone would let through.
    EXPECT_EQ(read.Drives[0].Faults[0].Sense, (sim::SenseCode{0x3, 0x0C, 0x00}));
    EXPECT_TRUE(read.Drives[0].Faults.at(1).AfterRestart);
    EXPECT_EQ(read.Drives[0].MountPoint, "/media/ann/TAVO DISC");
    EXPECT_TRUE(read.Power.OnBattery);
    EXPECT_EQ(read.Power.BatteryPercent, std::optional<std::uint8_t>(7));
}

// Only the flash size is given, 524288 bytes, smaller than the default image. The image then fills
// that flash exactly, and the revision reported by the drive is still "BY01".
TEST(MachineFile, FlashSmallerThanTheDefaultImageHoldsAnImageThatFillsIt) {
    MachineDir dir;
    std::filesystem::create_directories(dir.Path());
    std::ofstream(sim::Machine::MachineFile(dir.Path()))
        << R"({"family": "NT", "drives": [{"letter": "D", "flash": {"size": 524288}}]})";
    auto machine = sim::Machine::Open(dir.Path());
    EXPECT_EQ(machine->OpticalDriveAt(0).FlashContents().size(), 524288u);
    EXPECT_EQ(Revision(machine->OpticalDriveAt(0)), "BY01");
}

// Two threads each record 40 restarts on the same machine at once, so 2 × 40 = 80 entries must
// survive their interleaving.
TEST(MachineFile, RestartsRequestedAtOnceAreAllKept) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    std::thread workers[2];
    for (auto& worker : workers) {
        // The lambda captures machine by reference; both threads are joined before machine goes
        // out of scope.
        worker = std::thread([&] {
            for (int i = 0; i < 40; ++i) {
                machine->RecordRestart(0x6);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(machine->Restarts().size(), 80u);
}

// The machine is valid until drive D's counter file is overwritten with a non-numeric commits
// value. Open must then name both the file, relative to the machine directory, and the field.
TEST(MachineFile, DamagedDriveStateIsNamed) {
    MachineDir dir;
    sim::Machine::Create(dir.Path(), OneDrive());
    std::ofstream(sim::OpticalDrive::CounterFile(sim::Machine::StateDirectory(dir.Path()), 'D'))
        << R"({"commits": "x"})";
    try {
        sim::Machine::Open(dir.Path());
        FAIL() << "opened";
    } catch (const sim::MachineError& error) {
        EXPECT_NE(std::string(error.what()).find("state/drive-D.json: commits"), std::string::npos)
            << error.what();
    }
}

// Reads the whole file as raw bytes, so the content comparisons below see exactly what is on disk.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each case starts from a freshly created one-drive machine, damages one path, and then expects
// Open or the following Restarts() call to throw with the given message.
TEST(MachineFile, FilesThatAreNotRegularFilesAreRefusedUnread) {
    namespace fs = std::filesystem;
    // Each puts something else where the machine keeps a file: a FIFO would
    // block a read, /dev/zero never ends, a link would send a write
    // anywhere.
    struct Case {
        const char* Name;
        // Receives the machine directory and its state directory, in that order.
        std::function<void(const fs::path& dir, const fs::path& state)> Damage;
        const char* Message;
    };
    // Replaces the file with a FIFO. A failed ASSERT here returns only from this lambda, so the
    // test goes on to the next case.
    const auto fifo = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    };
    const Case cases[] = {
        {"machine.json a folder",
         [](const fs::path& dir, const fs::path&) {
             // The file is removed first because create_directory does not replace an existing
             // file.
             fs::remove(sim::Machine::MachineFile(dir));
             fs::create_directory(sim::Machine::MachineFile(dir));
         },
         "machine.json is not a regular file"},
        {"machine.json a FIFO",
         [&](const fs::path& dir, const fs::path&) { fifo(sim::Machine::MachineFile(dir)); },
         "machine.json is not a regular file"},
        {"machine.json a link to /dev/zero",
         [](const fs::path& dir, const fs::path&) {
             fs::remove(sim::Machine::MachineFile(dir));
             // For machine.json, a link to a device is expected to be reported as "not a regular
             // file"; the flash case below expects "is a symbolic link" instead.
             fs::create_symlink("/dev/zero", sim::Machine::MachineFile(dir));
         },
         "machine.json is not a regular file"},
        {"flash a folder",
         [](const fs::path&, const fs::path& state) {
             fs::remove(sim::OpticalDrive::FlashFile(state, 'D'));
             fs::create_directory(sim::OpticalDrive::FlashFile(state, 'D'));
         },
         "drive-D.flash is not a regular file"},
        {"flash a link",
         [](const fs::path& dir, const fs::path& state) {
             const auto flash = sim::OpticalDrive::FlashFile(state, 'D');
             // The link points at a real regular file, so the link itself is the only reason for
             // the refusal.
             fs::rename(flash, dir / "elsewhere.flash");
             fs::create_symlink(dir / "elsewhere.flash", flash);
         },
         "drive-D.flash is a symbolic link"},
        {"drive counters a FIFO",
         [&](const fs::path&, const fs::path& state) { fifo(sim::OpticalDrive::CounterFile(state, 'D')); },
         "state/drive-D.json is not a regular file"},
        {"restart log a FIFO", [&](const fs::path&, const fs::path& state) { fifo(state / "restarts.json"); },
         "state/restarts.json is not a regular file"},
        {"trace a link",
         [](const fs::path& dir, const fs::path&) {
             // Gives the trace link a target whose content can be checked after the open fails.
             std::ofstream(dir / "victim") << "not to be touched";
             fs::create_symlink(dir / "victim", sim::Machine::TraceFile(dir));
         },
         "trace.log is a symbolic link"},
    };
    for (const auto& c : cases) {
        // Labels every failure inside this iteration with the case name.
        SCOPED_TRACE(c.Name);
        MachineDir dir;
        sim::Machine::Create(dir.Path(), OneDrive());
        c.Damage(dir.Path(), sim::Machine::StateDirectory(dir.Path()));
        try {
            auto machine = sim::Machine::Open(dir.Path());
            machine->Restarts();
            ADD_FAILURE() << "opened";
        } catch (const sim::MachineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
        }
        // Only the trace case creates victim; its content must be unchanged, showing that nothing
        // was written through the link.
        if (fs::exists(dir.Path() / "victim")) {
            EXPECT_EQ(ReadText(dir.Path() / "victim"), "not to be touched");
        }
    }
}

// A link to victim is planted under the name restarts.json.tmp followed by this process's id.
// Recording a restart must still work, leave victim untouched, and leave restarts.json a plain
// file rather than the link.
TEST(MachineFile, StateWritesNeverFollowALinkPlantedBesideThem) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    const auto victim = dir.Path() / "victim";
    std::ofstream(victim) << "not to be touched";
    // Where a temporary file of predictable name would go.
    std::filesystem::create_symlink(victim, sim::Machine::StateDirectory(dir.Path()) /
                                                ("restarts.json.tmp" + std::to_string(::getpid())));
    machine->RecordRestart(0x6);
    EXPECT_EQ(machine->Restarts(), std::vector<unsigned>{0x6});
    EXPECT_EQ(ReadText(victim), "not to be touched");
    EXPECT_FALSE(std::filesystem::is_symlink(sim::Machine::StateDirectory(dir.Path()) / "restarts.json"));
}

// Writes limited to `bytes` per file for the life of the object, as on a
// nearly full disk; the signal that the limit raises is ignored, so a write
// past it fails with EFBIG.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored, in the member initializer, before the limit is lowered. Only the soft
    // limit is changed; the hard limit keeps its saved value.
    explicit FileSizeLimit(rlim_t bytes) : OldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        rlimit limited = Old;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is restored before the handler, so no write can still exceed the lowered limit
    // once the default action, which ends the process, is back in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    // The limits in force before construction, put back by the destructor.
    rlimit Old{};
    // The SIGXFSZ handler that std::signal returned, put back by the destructor.
    void (*OldHandler)(int);
};

// Create must fail with a message containing the text for EFBIG, and no file whose name contains
// "tmp" may remain anywhere under the directory.
TEST(MachineFile, StateThatCannotBeWrittenLeavesNoTemporaryAndSaysWhy) {
    MachineDir dir;
    {
        const FileSizeLimit limit(65536); // machine.json fits, a 1 MiB flash image does not
        try {
            sim::Machine::Create(dir.Path(), OneDrive());
            ADD_FAILURE() << "created";
        } catch (const sim::MachineError& error) {
            EXPECT_NE(std::string(error.what()).find(std::strerror(EFBIG)), std::string::npos)
                << error.what();
        }
    }
    // The inner block has ended and the size limit is lifted before the directory walk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

// A directory holding files but no machine.json must be refused with every file left as it was. A
// directory that already holds a machine is replaced, and its trace and restart log are cleared.
TEST(MachineFile, NewMachineNeverRemovesWhatItDidNotMake) {
    MachineDir dir;
    const auto state = sim::Machine::StateDirectory(dir.Path());
    std::filesystem::create_directories(state);
    const std::filesystem::path kept[] = {state / "notes", sim::Machine::TraceFile(dir.Path()),
                                          dir.Path() / "readme"};
    for (const auto& file : kept) {
        std::ofstream(file) << "mine";
    }
    try {
        sim::Machine::Create(dir.Path(), OneDrive());
        ADD_FAILURE() << "created";
    } catch (const sim::MachineError& error) {
        EXPECT_NE(std::string(error.what()).find("is not empty and holds no machine.json"), std::string::npos)
            << error.what();
    }
    for (const auto& file : kept) {
        EXPECT_EQ(ReadText(file), "mine") << file;
    }

    // A machine made earlier is replaced, its state and trace cleared.
    MachineDir earlier;
    {
        // The block scope closes this machine before Create replaces it.
        auto machine = OpenMachine(earlier.Path(), OneDrive());
        // Leaves one trace line and one restart entry for Create to clear.
        NoData(machine->OpticalDriveAt(0), {0x00});
        machine->RecordRestart(0x6);
    }
    sim::Machine::Create(earlier.Path(), OneDrive());
    EXPECT_FALSE(std::filesystem::exists(sim::Machine::TraceFile(earlier.Path())));
    EXPECT_TRUE(sim::Machine::Open(earlier.Path())->Restarts().empty());
}

// Two commands must give exactly two trace lines. Each line holds the drive letter, the CDB padded
// to 12 bytes in hex, the direction, the length, and the outcome after "->". For the second
// command the length is 96, sent as 0x60 in the CDB.
TEST(MachineTrace, OneLinePerCommandWithOutcome) {
    MachineDir dir;
    {
        auto machine = OpenMachine(dir.Path(), OneDrive());
        NoData(machine->OpticalDriveAt(0), {0x00});
        In(machine->OpticalDriveAt(0), {0x12, 0, 0, 0, 96}, 96);
    }
    std::ifstream in(sim::Machine::TraceFile(dir.Path()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("D: 00 00 00 00 00 00 00 00 00 00 00 00 none      0 -> CHECK 2/3A/01"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("D: 12 00 00 00 60 00 00 00 00 00 00 00 in       96 -> GOOD"), std::string::npos)
        << lines[1];
    // After the outcome the line carries the transferred count, 96, followed by a value with three
    // decimals, here 0.000.
    EXPECT_NE(lines[1].find("     96 0.000"), std::string::npos) << lines[1];
}

} // namespace
