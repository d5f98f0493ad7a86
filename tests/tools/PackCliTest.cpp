// varnex-pack and varnex-mkfirmware run as a user runs them, on copies of an
// executable that links the patch area (the probe stands in for the generic
// utility). Running a packaged copy shows that the program reads the
// packaged bytes and nothing the compiler folded in.

#include "firmware/SampleFirmware.h"
#include "tools/pack/Sha256.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The executable that links the area and reports what it reads; the generic
// utility takes its place once it exists.
const char* const GenericProgram = VARNEX_PROBE;

struct Result {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
    QProcess process;
    QStringList list;
    for (const auto& a : args) {
        list << QString::fromStdString(a);
    }
    process.start(QString::fromStdString(program), list);
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << program;
    Result r;
    r.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.Out = process.readAllStandardOutput().toStdString();
    r.Err = process.readAllStandardError().toStdString();
    return r;
}

std::vector<std::uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FileSha(const fs::path& file) {
    return pack::Sha256Hex(ReadAll(file));
}

void ExpectShippedDump(const json& dump);

class PackCli : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        dir_ = temp_.path().toStdString();
        MakeFirmware("RI03", 1048576, "ri03.bin");
        MakeFirmware("0Y08", 131072, "0y08.bin");
        fs::copy_file(GenericProgram, Path("generic"));
        fs::permissions(Path("generic"),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void MakeFirmware(const std::string& revision, std::size_t size, const std::string& name) {
        const Result r =
            RunProgram(VARNEX_MKFIRMWARE, {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision",
                                           revision, "--size", std::to_string(size), "--output", Path(name)});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    // Switches that differ from the shipped ones, two images, the handshake.
    static json Profile() {
        return json{
            {"title", "Flash Program for TAVO DVD RW PZK-356C (RI03)"},
            {"model", "TAVO DVD RW PZK-356C"},
            {"date", "2024/05/02"},
            {"handshake", true},
            {"switches",
             {{"HIDDEN_DRIVES", 1},
              {"LANGUAGE", 2},
              {"N2OMESSAGE", 0},
              {"CHKDISC", 0},
              {"BOOTCODE", 1},
              {"REBOOT", 0},
              {"AUTOMODE", 1},
              {"CLOSEAP", 1},
              {"WARNING", 2},
              {"NBWARNING", 0},
              {"USE_ZRZFLASH", 0},
              {"VISUAL_STYLE", 3}}},
            {"images",
             {{{"firmware", "ri03.bin"},
               {"new_fw", "RI03"},
               {"accept",
                {{{"vendor", "TAVO"}, {"product", "DVD RW PZK-356C"}, {"from", "BY00"}, {"to", "RI02"}}}}},
              {{"firmware", "0y08.bin"}, {"new_fw", "0Y08"}, {"accept", "any"}}}},
        };
    }

    Result Pack(const json& profile, const std::string& output = "packaged") {
        std::ofstream(Path("profile.json")) << profile.dump(2);
        return RunProgram(VARNEX_PACK, {"--profile", Path("profile.json"), "--input", Path("generic"),
                                        "--output", Path(output)});
    }

    json RunJson(const std::string& program, const std::vector<std::string>& args = {}) {
        const Result r = RunProgram(program, args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return json::parse(r.Out);
    }

    QTemporaryDir temp_;
    fs::path dir_;
};

TEST_F(PackCli, PackagedCopyRunsWithThePackagedSettingsAndImages) {
    const Result packed = Pack(Profile());
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    EXPECT_EQ(fs::status(Path("packaged")).permissions(), fs::status(Path("generic")).permissions());

    const json generic = RunJson(Path("generic"));
    EXPECT_EQ(generic["settings"]["Language"], 0);
    EXPECT_EQ(generic["settings"]["HowManyBin"], 1);

    const json copy = RunJson(Path("packaged"));
    const json& s = copy["settings"];
    EXPECT_EQ(s["HiddenDrives"], 1);
    EXPECT_EQ(s["Language"], 2);
    EXPECT_EQ(s["N2oMessage"], 0);
    EXPECT_EQ(s["ChkDisc"], 0);
    EXPECT_EQ(s["BootCode"], 1);
    EXPECT_EQ(s["Reboot"], 0);
    EXPECT_EQ(s["AutoMode"], 1);
    EXPECT_EQ(s["CloseAp"], 1);
    EXPECT_EQ(s["Warning"], 2);
    EXPECT_EQ(s["HowManyBin"], 2);
    EXPECT_EQ(s["VisualStyle"], 3);
    EXPECT_EQ(s["ImageDataOffset"], 6275);
    EXPECT_EQ(copy["title"], "Flash Program for TAVO DVD RW PZK-356C (RI03)");
    EXPECT_EQ(copy["marker_star"], 1);
    ASSERT_EQ(copy["images"].size(), 2u);
    const json& first = copy["images"][0];
    EXPECT_EQ(first["start"], 0);
    EXPECT_EQ(first["size"], 1048576);
    EXPECT_EQ(first["new_fw"], "RI03");
    EXPECT_EQ(first["entries"][0], json({"BY00", "RI02", "TAVO    ", "DVD RW PZK-356C "}));
    EXPECT_EQ(first["sha256"], FileSha(Path("ri03.bin")));
    const json& second = copy["images"][1];
    EXPECT_EQ(second["start"], 1048576);
    EXPECT_EQ(second["size"], 131072);
    EXPECT_EQ(second["new_fw_display"], "0Y08");
    EXPECT_EQ(second["new_fw_sum"], '0' + 'Y' + '0' + '8');
    EXPECT_EQ(second["entries"][0], json({"#FLS", "#", "#", "#"}));
    EXPECT_EQ(second["sha256"], FileSha(Path("0y08.bin")));
}

TEST_F(PackCli, DumpOfTheGenericBuildShowsTheShippedArea) {
    std::vector<std::string> generics = {GenericProgram};
#ifdef VARNEX_GENERIC
    generics.push_back(VARNEX_GENERIC);
#endif
    for (const auto& generic : generics) {
        SCOPED_TRACE(generic);
        ExpectShippedDump(RunJson(VARNEX_PACK, {"--dump", generic}));
    }
}

void ExpectShippedDump(const json& dump) {
    EXPECT_EQ(dump["marker"], "[Programmed by Vesk]");
    EXPECT_EQ(dump["handshake"], false);
    EXPECT_EQ(dump["version"], "v2.1.6");
    EXPECT_EQ(dump["title"], "Flash Program for TAVO DVD RW PZK-356C");
    EXPECT_EQ(dump["model"], "TAVO DVD RW PZK-356C");
    EXPECT_EQ(dump["switches"], json::parse(R"({"HIDDEN_DRIVES":0,"LANGUAGE":0,"N2OMESSAGE":1,"CHKDISC":1,
        "BOOTCODE":0,"REBOOT":1,"AUTOMODE":0,"CLOSEAP":0,"WARNING":1,"NBWARNING":0,"USE_ZRZFLASH":0,
        "HOW_MANY_BIN":1,"VISUAL_STYLE":0})"));
    ASSERT_EQ(dump["images"].size(), 1u);
    const json& image = dump["images"][0];
    EXPECT_EQ(image["new_fw"], "RI02");
    EXPECT_EQ(image["start"], 0);
    EXPECT_EQ(image["size"], 1048576);
    EXPECT_EQ(image["accept"], json::parse(R"([
        {"vendor":"TAVO    ","product":"DVD RW PZK-356C ","from":"BY00","to":"BYZZ"},
        {"vendor":"TAVO    ","product":"DVD RW PZK-356C ","from":"0Y07","to":"0Y07"}])"));
    EXPECT_EQ(image["sha256"],
              pack::Sha256Hex(firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 1048576)));
}

TEST_F(PackCli, DumpOfAPackagedCopyShowsTheProfile) {
    ASSERT_EQ(Pack(Profile()).ExitCode, 0);
    const json dump = RunJson(VARNEX_PACK, {"--dump", Path("packaged")});
    EXPECT_EQ(dump["handshake"], true);
    EXPECT_EQ(dump["title"], "Flash Program for TAVO DVD RW PZK-356C (RI03)");
    EXPECT_EQ(dump["date"], "2024/05/02");
    EXPECT_EQ(dump["version"], "v2.1.6") << "left out of the profile, kept from the generic build";
    EXPECT_EQ(dump["switches"]["LANGUAGE"], 2);
    EXPECT_EQ(dump["switches"]["HOW_MANY_BIN"], 2);
    ASSERT_EQ(dump["images"].size(), 2u);
    EXPECT_EQ(
        dump["images"][0]["accept"],
        json::parse(R"([{"vendor":"TAVO    ","product":"DVD RW PZK-356C ","from":"BY00","to":"RI02"}])"));
    EXPECT_EQ(dump["images"][0]["sha256"], FileSha(Path("ri03.bin")));
    EXPECT_EQ(dump["images"][1]["accept"], "any");
    EXPECT_EQ(dump["images"][1]["new_fw"], "0Y08");
    EXPECT_EQ(dump["images"][1]["sha256"], FileSha(Path("0y08.bin")));
}

TEST_F(PackCli, SameInputGivesTheSameExecutable) {
    ASSERT_EQ(Pack(Profile(), "first").ExitCode, 0);
    ASSERT_EQ(Pack(Profile(), "second").ExitCode, 0);
    EXPECT_EQ(ReadAll(Path("first")), ReadAll(Path("second")));
    EXPECT_NE(ReadAll(Path("first")), ReadAll(Path("generic")));
}

TEST_F(PackCli, BadInputIsRefusedWithOneLineAndNoOutput) {
    struct Case {
        const char* Name;
        std::function<void(json& profile, std::vector<std::string>& args, PackCli& t)> Change;
        const char* Reason; // part of the message that names the problem
    };
    const Case cases[] = {
        {"title longer than its slot", [](json& p, auto&, auto&) { p["title"] = std::string(64, 'T'); },
         "title is 64 characters"},
        {"model longer than its slot", [](json& p, auto&, auto&) { p["model"] = std::string(65, 'M'); },
         "model is 65 characters"},
        {"tag longer than its slot", [](json& p, auto&, auto&) { p["tag"] = std::string(32, 'g'); },
         "tag is 32 characters"},
        {"revision of 3 characters",
         [](json& p, auto&, auto&) { p["images"][0]["accept"][0]["from"] = "BY0"; },
         "\"BY0\" is not 4 characters"},
        {"new_fw of 5 characters", [](json& p, auto&, auto&) { p["images"][1]["new_fw"] = "0Y08A"; },
         "\"0Y08A\" is not 4 characters"},
        {"vendor longer than 8",
         [](json& p, auto&, auto&) { p["images"][0]["accept"][0]["vendor"] = "TAVOTAVOX"; },
         "vendor is 9 characters"},
        {"switch of two digits", [](json& p, auto&, auto&) { p["switches"]["LANGUAGE"] = 10; },
         "switch LANGUAGE is 10"},
        {"switch given as a letter", [](json& p, auto&, auto&) { p["switches"]["AUTOMODE"] = "a"; },
         "switch AUTOMODE is \"a\""},
        {"switch missing", [](json& p, auto&, auto&) { p["switches"].erase("REBOOT"); },
         "switch REBOOT is missing"},
        {"five images",
         [](json& p, auto&, auto&) {
             for (int i = 0; i < 3; ++i) {
                 p["images"].push_back(p["images"][1]);
             }
         },
         "5 images"},
        {"images that do not fit",
         [](json& p, auto&, auto&) {
             p["images"][1] = p["images"][0];
             p["images"].push_back(p["images"][0]);
         },
         "take 3145728 bytes"},
        {"image under 1024 bytes",
         [](json& p, auto&, PackCli& t) {
             std::ofstream(t.Path("tiny.bin")) << std::string(1000, 'x');
             p["images"][1]["firmware"] = "tiny.bin";
         },
         "is 1000 bytes"},
        {"missing firmware file", [](json& p, auto&, auto&) { p["images"][1]["firmware"] = "absent.bin"; },
         "absent.bin is missing"},
        {"missing profile", [](json&, auto& a, auto&) { a[1] = "absent.json"; }, "absent.json is missing"},
        {"profile not JSON",
         [](json&, auto& a, PackCli& t) {
             std::ofstream(t.Path("broken.json")) << "{\"title\": ";
             a[1] = t.Path("broken.json");
         },
         "not valid JSON"},
        {"input not an executable", [](json&, auto& a, PackCli& t) { a[3] = t.Path("ri03.bin"); },
         "not a 64-bit little-endian ELF executable"},
        {"input without a patch area", [](json&, auto& a, auto&) { a[3] = VARNEX_MKFIRMWARE; },
         "no patch area"},
        {"input with a second marker",
         [](json&, auto& a, PackCli& t) {
             fs::copy_file(t.Path("generic"), t.Path("twice"));
             std::ofstream(t.Path("twice"), std::ios::app) << "[Programmed by Vesk]";
             a[3] = t.Path("twice");
         },
         "marker 2 times"},
        {"output equal to the input", [](json&, auto& a, PackCli& t) { a[5] = t.Path("./generic"); },
         "is the input executable"},
    };
    const auto genericBytes = ReadAll(Path("generic"));
    for (const auto& c : cases) {
        json profile = Profile();
        std::vector<std::string> args = {"--profile",     Path("profile.json"), "--input",
                                         Path("generic"), "--output",           Path("out")};
        c.Change(profile, args, *this);
        std::ofstream(Path("profile.json")) << profile.dump(2);
        const Result r = RunProgram(VARNEX_PACK, args);
        EXPECT_EQ(r.ExitCode, 2) << c.Name << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Name << ": " << r.Err;
        EXPECT_TRUE(r.Err.starts_with("varnex-pack: ")) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_FALSE(fs::exists(Path("out"))) << c.Name;
        EXPECT_EQ(ReadAll(Path("generic")), genericBytes) << c.Name;
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(PackCli, MkfirmwareWritesAValidImageAndRefusesABadRevision) {
    const auto image = ReadAll(Path("0y08.bin"));
    EXPECT_EQ(firmware::CheckSampleImage(image), firmware::ImageCheck::Valid);
    EXPECT_EQ(firmware::ReadSampleHeader(image)->Identity.Revision, "0Y08");
    const Result r = RunProgram(VARNEX_MKFIRMWARE, {"--vendor", "TAVO", "--product", "X", "--revision", "RI0",
                                                    "--output", Path("bad.bin")});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_FALSE(fs::exists(Path("bad.bin")));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
