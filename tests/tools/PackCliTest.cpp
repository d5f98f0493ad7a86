// varnex-pack and varnex-mkfirmware run as a user runs them, on copies of an
// executable that links the patch area (the probe stands in for the generic
// utility). Running a packaged copy shows that the program reads the
// packaged bytes and nothing the compiler folded in.

#include "ToolProcess.h"

#include "app/Sha256.h"
#include "firmware/SampleFirmware.h"
#include "tools/pack/DigestSection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The executable that links the area and reports what it reads; the generic
// utility takes its place once it exists.
const char* const GenericProgram = VARNEX_PROBE;

using tooltest::Result;
using tooltest::RunProgram;

// A missing or unreadable file gives an empty vector instead of throwing, so a comparison against
// it fails with the differing contents shown.
std::vector<std::uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& file) {
    const auto bytes = ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// Gives the file's SHA-256 in hex, the form the probe and the --dump output report, so images can
// be matched to their source files.
std::string FileSha(const fs::path& file) {
    return patch::Sha256Hex(ReadAll(file));
}

// Declared ahead because DumpOfTheGenericBuildShowsTheShippedArea calls it before its definition
// further down.
void ExpectShippedDump(const json& dump);

// Each test gets its own temporary folder. It holds two firmware images made by the real
// mkfirmware tool and a private copy of the probe named "generic", so tests can damage, pack or
// replace files without touching the build's outputs.
class PackCli : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        dir_ = temp_.path().toStdString();
        // The images are 1 MiB and 128 KiB. The first one's size is the 1048576 start offset the
        // tests expect for image 2.
        MakeFirmware("RI03", 1048576, "ri03.bin");
        MakeFirmware("0Y08", 131072, "0y08.bin");
        fs::copy_file(GenericProgram, Path("generic"));
        // Sets mode 0750 (owner all, group read and execute) so the packaged copy's mode is
        // compared against a known value, not whatever mode the build tree gave the probe.
        fs::permissions(Path("generic"),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void MakeFirmware(const std::string& revision, std::size_t size, const std::string& name) {
        const Result r =
            RunProgram(VARNEX_MKFIRMWARE, {"--vendor", "TAVO", "--product", "DVD RW PZK-356C", "--revision",
                                           revision, "--size", std::to_string(size), "--output", Path(name)});
        // The tool's stderr is shown when image creation fails, since every later test depends on
        // these files.
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    // Switches that differ from the shipped ones, two images, the handshake.
    static json Profile() {
        // HOW_MANY_BIN is not given; the packaged copy reports 2, the number of images. NBWARNING
        // and USE_ZRZFLASH keep their shipped 0. There is no "version" key, so the generic build's
        // version survives packing. The first image accepts one vendor, product and revision
        // range; the second accepts any drive.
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

    // Rewrites profile.json on every call, then packs the fixture's "generic" copy into `output`.
    // The result is returned unchecked so that each caller chooses what to assert.
    Result Pack(const json& profile, const std::string& output = "packaged") {
        std::ofstream(Path("profile.json")) << profile.dump(2);
        return RunProgram(VARNEX_PACK, {"--profile", Path("profile.json"), "--input", Path("generic"),
                                        "--output", Path(output)});
    }

    // A profile file whose LANGUAGE switch is `languageValue` as raw JSON
    // text: what a JSON library would never write itself.
    std::string RawProfile(const std::string& languageValue) {
        json profile = Profile();
        profile["switches"]["LANGUAGE"] = "@LANGUAGE@";
        std::string text = profile.dump();
        // 12 is the length of "\"@LANGUAGE@\"" including both quotes. Replacing them too leaves
        // languageValue as bare JSON text: "1E400" gives "LANGUAGE":1E400, which no JSON library
        // would emit.
        text.replace(text.find("\"@LANGUAGE@\""), 12, languageValue);
        std::ofstream(Path("raw.json")) << text;
        return Path("raw.json");
    }

    // A non-zero exit is reported, but parsing is still tried. json::parse throws on output that
    // is not JSON, which fails the test.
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
    // The packaged copy takes the input's mode, 0750 from SetUp.
    EXPECT_EQ(fs::status(Path("packaged")).permissions(), fs::status(Path("generic")).permissions());

    // The unpacked probe reports the shipped defaults. That shows the values below come from the
    // packed bytes, not from constants built into the program.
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
    // HowManyBin follows the number of images in the profile.
    EXPECT_EQ(s["HowManyBin"], 2);
    EXPECT_EQ(s["VisualStyle"], 3);
    // StoredByteOffset adds the same distance to reach stored image bytes.
    EXPECT_EQ(s["ImageDataOffset"], 6275);
    EXPECT_EQ(copy["title"], "Flash Program for TAVO DVD RW PZK-356C (RI03)");
    EXPECT_EQ(copy["marker_star"], 1);
    ASSERT_EQ(copy["images"].size(), 2u);
    const json& first = copy["images"][0];
    // Images are stored back to back, so the second starts where the 1 MiB first one ends.
    EXPECT_EQ(first["start"], 0);
    EXPECT_EQ(first["size"], 1048576);
    EXPECT_EQ(first["new_fw"], "RI03");
    // Vendor and product come back space-padded to fixed widths of 8 and 16: "TAVO" gains four
    // spaces and the 15-character product gains one.
    EXPECT_EQ(first["entries"][0], json({"BY00", "RI02", "TAVO    ", "DVD RW PZK-356C "}));
    EXPECT_EQ(first["sha256"], FileSha(Path("ri03.bin")));
    const json& second = copy["images"][1];
    EXPECT_EQ(second["start"], 1048576);
    EXPECT_EQ(second["size"], 131072);
    EXPECT_EQ(second["new_fw_display"], "0Y08");
    // The revision's four character codes added: 48 + 89 + 48 + 56 = 241.
    EXPECT_EQ(second["new_fw_sum"], '0' + 'Y' + '0' + '8');
    // An "any" accept list is stored as an entry of '#' marks. This is why a profile may not name
    // a drive that begins with '#'.
    EXPECT_EQ(second["entries"][0], json({"#FLS", "#", "#", "#"}));
    EXPECT_EQ(second["sha256"], FileSha(Path("0y08.bin")));
}

TEST_F(PackCli, DumpOfTheGenericBuildShowsTheShippedArea) {
    // The probe is always checked. The real generic build is added only when the build defines
    // VARNEX_GENERIC.
    std::vector<std::string> generics = {GenericProgram};
#ifdef VARNEX_GENERIC
    generics.push_back(VARNEX_GENERIC);
#endif
    for (const auto& generic : generics) {
        SCOPED_TRACE(generic);
        ExpectShippedDump(RunJson(VARNEX_PACK, {"--dump", generic}));
    }
}

// The values are those built into the generic area. The image hash equals that of a sample image
// made with the shipped identity, so the build holds exactly that image.
void ExpectShippedDump(const json& dump) {
    EXPECT_EQ(dump["marker"], "[Programmed by Vesk]");
    EXPECT_EQ(dump["handshake"], false);
    EXPECT_EQ(dump["version"], "v2.1.6");
    EXPECT_EQ(dump["title"], "Flash Program for TAVO DVD RW PZK-356C");
    EXPECT_EQ(dump["model"], "TAVO DVD RW PZK-356C");
    // HOW_MANY_BIN appears in a dump as a switch, even though a profile never gives it.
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
              patch::Sha256Hex(firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 1048576)));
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
    // Packing the same profile and input twice must give identical bytes, and both copies must
    // differ from the input.
    EXPECT_EQ(ReadAll(Path("first")), ReadAll(Path("second")));
    EXPECT_NE(ReadAll(Path("first")), ReadAll(Path("generic")));
}

TEST_F(PackCli, BadInputIsRefusedWithOneLineAndNoOutput) {
    struct Case {
        const char* Name;
        // Change may edit the profile, the argument list or files in the fixture's folder. In the
        // list, index 1 is the profile path, 3 the input and 5 the output.
        std::function<void(json& profile, std::vector<std::string>& args, PackCli& t)> Change;
        const char* Reason; // part of the message that names the problem
    };
    const Case cases[] = {
        {"title longer than its slot", [](json& p, auto&, auto&) { p["title"] = std::string(64, 'T'); },
         "title is 64 bytes"},
        {"model longer than its slot", [](json& p, auto&, auto&) { p["model"] = std::string(65, 'M'); },
         "model is 65 bytes"},
        {"tag longer than its slot", [](json& p, auto&, auto&) { p["tag"] = std::string(32, 'g'); },
         "tag is 32 bytes"},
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
         "switch AUTOMODE is a text"},
        {"switch missing", [](json& p, auto&, auto&) { p["switches"].erase("REBOOT"); },
         "switch REBOOT is missing"},
        {"five images",
         [](json& p, auto&, auto&) {
             for (int i = 0; i < 3; ++i) {
                 // Three more copies of image 2 join the two existing images, making five.
                 p["images"].push_back(p["images"][1]);
             }
         },
         "5 images"},
        {"images that do not fit",
         [](json& p, auto&, auto&) {
             // Three 1 MiB images: 3 × 1048576 = 3145728 bytes, the figure the message must state.
             p["images"][1] = p["images"][0];
             p["images"].push_back(p["images"][0]);
         },
         "take 3145728 bytes"},
        {"image under 1024 bytes",
         [](json& p, auto&, PackCli& t) {
             // The 1000-byte file is under the 1024-byte floor the case name gives.
             std::ofstream(t.Path("tiny.bin")) << std::string(1000, 'x');
             p["images"][1]["firmware"] = "tiny.bin";
         },
         "is 1000 bytes"},
        {"missing firmware file", [](json& p, auto&, auto&) { p["images"][1]["firmware"] = "absent.bin"; },
         "absent.bin is missing"},
        {"missing profile", [](json&, auto& a, auto&) { a[1] = "absent.json"; }, "absent.json is missing"},
        {"profile not JSON",
         [](json&, auto& a, PackCli& t) {
             // An unterminated object makes the file invalid JSON.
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
             // Appending the marker text after the linked one gives a file with two markers.
             std::ofstream(t.Path("twice"), std::ios::app) << "[Programmed by Vesk]";
             a[3] = t.Path("twice");
         },
         "marker 2 times"},
        {"output equal to the input", [](json&, auto& a, PackCli& t) { a[5] = t.Path("./generic"); },
         "is the input executable"},
        {"firmware named by an absolute path",
         [](json& p, auto&, auto&) { p["images"][1]["firmware"] = "/etc/passwd"; },
         "must be a path inside the profile's folder"},
        {"firmware path climbing out with ..",
         [](json& p, auto&, PackCli& t) {
             // The path leaves the folder and comes back into it, reaching the same file. It is
             // still refused, so the rule is on how the path is written, not only on where it
             // ends.
             p["images"][1]["firmware"] = "../" + t.dir_.filename().string() + "/0y08.bin";
         },
         "must be a path inside the profile's folder"},
        {"firmware link leading out of the profile's folder",
         [](json& p, auto&, PackCli& t) {
             // The link's own name lies inside the folder. Only a check on where the link resolves
             // can tell that it leads out.
             fs::create_symlink(fs::absolute(VARNEX_MKFIRMWARE), t.Path("escape.bin"));
             p["images"][1]["firmware"] = "escape.bin";
         },
         "leads outside the profile's folder"},
        {"accepted drive spelling the unused-entry mark",
         [](json& p, auto&, auto&) {
             // "#" and "#FLS" are the unused-entry marks a stored "any" entry holds. A drive
             // spelled that way could not be told apart from an unused entry.
             p["images"][0]["accept"][0] = {{"vendor", "#"}, {"from", "#FLS"}};
         },
         "vendor \"#\" begins with '#'"},
        {"revision range running backwards",
         [](json& p, auto&, auto&) {
             // "RI02" sorts above "BY00" byte by byte, so the range runs backwards.
             p["images"][0]["accept"][0]["from"] = "RI02";
             p["images"][0]["accept"][0]["to"] = "BY00";
         },
         "from \"RI02\" is above to \"BY00\""},
        {"image the pass-through route cannot send whole",
         [](json& p, auto&, PackCli& t) {
             // 3 × 2048 + 100 = 6244 bytes is above the 1024 floor but not a multiple of 2048.
             std::ofstream(t.Path("odd.bin")) << std::string(2048 * 3 + 100, 'x');
             p["images"][1]["firmware"] = "odd.bin";
         },
         "not a multiple of 2048"},
        {"new_fw of 4 bytes but 3 characters",
         [](json& p, auto&, auto&) {
             // The two middle bytes form a single UTF-8 character. The value is therefore four
             // bytes long but three characters, so a check on byte length alone would pass it.
             p["images"][1]["new_fw"] = "R\xC3\x8F"
                                        "0";
         },
         "new_fw holds a character that is not printable ASCII"},
        {"key given twice", [](json&, auto& a, PackCli& t) { a[1] = t.RawProfile("2, \"LANGUAGE\": 1"); },
         "\"LANGUAGE\" appears twice"},
        {"switch nested 100,000 levels deep",
         [](json&, auto& a, PackCli& t) {
             // The case requires the tool to stop at a nesting limit and name it, instead of
             // descending all 200,000 brackets.
             a[1] = t.RawProfile(std::string(100000, '[') + std::string(100000, ']'));
         },
         "nested deeper than"},
        {"switch holding a long list",
         [](json& p, auto&, auto&) { p["switches"]["LANGUAGE"] = std::vector<int>(20000, 7); },
         "switch LANGUAGE is a list"},
        {"number too large for a double", [](json&, auto& a, PackCli& t) { a[1] = t.RawProfile("1E400"); },
         "not valid JSON"},
        {"unknown key holding a line feed", [](json& p, auto&, auto&) { p["ti\ntle"] = "x"; },
         "unknown entry \"ti\\ntle\""},
    };
    // Kept so that every case can confirm the input executable was not changed.
    const auto genericBytes = ReadAll(Path("generic"));
    for (const auto& c : cases) {
        // Each case starts from the full profile and a fresh argument list, so changes do not
        // carry over between cases.
        json profile = Profile();
        std::vector<std::string> args = {"--profile",     Path("profile.json"), "--input",
                                         Path("generic"), "--output",           Path("out")};
        c.Change(profile, args, *this);
        // The profile is written after Change runs. Cases that replace args[1] leave this file
        // unused.
        std::ofstream(Path("profile.json")) << profile.dump(2);
        const Result r = RunProgram(VARNEX_PACK, args);
        EXPECT_EQ(r.ExitCode, 2) << c.Name << ": " << r.Err;
        EXPECT_EQ(tooltest::LineCount(r.Err), 1) << c.Name << ": " << r.Err;
        EXPECT_TRUE(r.Err.starts_with("varnex-pack: ")) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << c.Name << ": " << r.Err;
        // A message names the problem; it never dumps a value or the
        // library's own wording.
        EXPECT_LT(r.Err.size(), 400u) << c.Name;
        // nlohmann's exceptions begin their what() text with "[json.exception."; finding that text
        // would mean a library message reached the user.
        EXPECT_EQ(r.Err.find("json.exception"), std::string::npos) << c.Name << ": " << r.Err;
        // A refused run creates no output file at all, not even an empty or partial one.
        EXPECT_FALSE(fs::exists(Path("out"))) << c.Name;
        EXPECT_EQ(ReadAll(Path("generic")), genericBytes) << c.Name;
    }
    // No leftover temporary file may remain. The fixture's own file names, such as tiny.bin and
    // raw.json, do not contain "tmp".
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(PackCli, OutputThatIsAnInputOrNotAPlainFileIsRefusedAndLeftAlone) {
    std::ofstream(Path("victim")) << "not to be touched";
    struct Case {
        const char* Name;
        // Cases with a target of "target" create it; the others aim the output at an existing
        // input file.
        std::function<void(PackCli& t)> Prepare; // makes Path("target") when it is new
        const char* Target;
        const char* Reason;
    };
    const Case cases[] = {
        {"the profile", [](PackCli&) {}, "profile.json", "is the profile"},
        {"a firmware file", [](PackCli&) {}, "0y08.bin", "is the firmware file of image 2"},
        {"a hard link to the input executable",
         [](PackCli& t) { fs::create_hard_link(t.Path("generic"), t.Path("target")); }, "target",
         "is the input executable"},
        {"a link to the input executable",
         [](PackCli& t) { fs::create_symlink(t.Path("generic"), t.Path("target")); }, "target",
         "exists and is not a regular file"},
        {"a link to another file", [](PackCli& t) { fs::create_symlink(t.Path("victim"), t.Path("target")); },
         "target", "exists and is not a regular file"},
        {"a FIFO", [](PackCli& t) { ASSERT_EQ(::mkfifo(t.Path("target").c_str(), 0600), 0); }, "target",
         "exists and is not a regular file"},
        {"a folder", [](PackCli& t) { fs::create_directory(t.Path("target")); }, "target",
         "exists and is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ignored;
        // Removes the previous case's target. The error_code overload keeps a missing file from
        // throwing.
        fs::remove(Path("target"), ignored);
        // A hard link shares the input's file, so it is refused as the input itself. A symbolic
        // link is refused earlier, because the output name is not a regular file.
        c.Prepare(*this);
        std::ofstream(Path("profile.json")) << Profile().dump(2);
        // symlink_status records the link's own type, not its target's.
        const fs::file_type typeBefore = fs::symlink_status(Path(c.Target)).type();
        const bool regular = typeBefore == fs::file_type::regular;
        // Bytes are read only from regular files; opening a FIFO for reading with no writer would
        // block.
        const auto bytesBefore = regular ? ReadAll(Path(c.Target)) : std::vector<std::uint8_t>();
        const auto victimBefore = ReadAll(Path("victim"));
        const Result r = RunProgram(VARNEX_PACK, {"--profile", Path("profile.json"), "--input",
                                                  Path("generic"), "--output", Path(c.Target)});
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_EQ(tooltest::LineCount(r.Err), 1) << r.Err;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << r.Err;
        // The target keeps its type: a link stays a link and a FIFO stays a FIFO.
        EXPECT_EQ(fs::symlink_status(Path(c.Target)).type(), typeBefore);
        // The victim file, reachable through one of the links, keeps its contents.
        EXPECT_EQ(ReadAll(Path("victim")), victimBefore);
        if (regular) {
            EXPECT_EQ(ReadAll(Path(c.Target)), bytesBefore);
        }
    }
}

TEST_F(PackCli, PackagedCopyKeepsOnlyThePermissionBits) {
    // Root packing a user's setuid, setgid, sticky file must not make a
    // setuid-root program of it.
    fs::permissions(Path("generic"), fs::perms(07755), fs::perm_options::replace);
    // Confirms the special bits were really set, so the check below tests something.
    ASSERT_EQ(fs::status(Path("generic")).permissions(), fs::perms(07755));
    const Result packed = Pack(Profile());
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // 07755 without setuid, setgid and sticky leaves 0755.
    EXPECT_EQ(fs::status(Path("packaged")).permissions(), fs::perms(0755));
}

TEST_F(PackCli, NameBesideTheOutputIsNeitherFollowedNorTakenFromTheInput) {
    // A link planted where a fixed temporary name would go...
    std::ofstream(Path("victim")) << "not to be touched";
    fs::permissions(Path("victim"), fs::perms(0600), fs::perm_options::replace);
    // A link at the output name plus ".varnex-pack-tmp" would redirect a tool that writes through
    // that fixed name into victim.
    fs::create_symlink(Path("victim"), Path("packaged.varnex-pack-tmp"));
    const Result packed = Pack(Profile());
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    EXPECT_EQ(ReadText(Path("victim")), "not to be touched");
    EXPECT_EQ(fs::status(Path("victim")).permissions(), fs::perms(0600));
    EXPECT_TRUE(fs::is_symlink(Path("packaged.varnex-pack-tmp")));
    // Packing still succeeds with the planted link in place.
    EXPECT_EQ(RunJson(Path("packaged"))["settings"]["HowManyBin"], 2);

    // ...and an input that happens to carry such a name stay as they were.
    fs::copy_file(Path("generic"), Path("x.varnex-pack-tmp"));
    // The input's bytes are kept to confirm the input file is not changed.
    const auto input = ReadAll(Path("x.varnex-pack-tmp"));
    const Result again = RunProgram(VARNEX_PACK, {"--profile", Path("profile.json"), "--input",
                                                  Path("x.varnex-pack-tmp"), "--output", Path("x")});
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(ReadAll(Path("x.varnex-pack-tmp")), input);
    // The same profile and input bytes give the same output as "packaged", whatever the input is
    // called.
    EXPECT_EQ(ReadAll(Path("x")), ReadAll(Path("packaged")));
}

TEST_F(PackCli, FailedWriteLeavesNoFileAndSaysWhy) {
    // Writes stop at 64 KiB, as on a full disk: the packaged executable and
    // a 1 MiB image do not fit.
    constexpr std::size_t Limit = 65536;
    // A write past the file size limit fails with EFBIG. Each tool's one-line message must carry
    // the system's own text for that error.
    const std::string reason = std::strerror(EFBIG);
    std::ofstream(Path("profile.json")) << Profile().dump(2);
    const Result packed = tooltest::RunWithFileSizeLimit(
        Limit, VARNEX_PACK,
        {"--profile", Path("profile.json"), "--input", Path("generic"), "--output", Path("packaged")});
    // No --size is given, so mkfirmware writes its default size. The comment above states that
    // image does not fit under the limit.
    const Result made = tooltest::RunWithFileSizeLimit(
        Limit, VARNEX_MKFIRMWARE,
        {"--vendor", "TAVO", "--product", "X", "--revision", "RI04", "--output", Path("ri04.bin")});
    // Both tools must fail with status 2, print one line and leave no output file.
    for (const auto& [name, r] : {std::pair{"packaged", packed}, std::pair{"ri04.bin", made}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_EQ(tooltest::LineCount(r.Err), 1) << r.Err;
        EXPECT_NE(r.Err.find(reason), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Path(name)));
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(PackCli, MkfirmwareRefusesAnOutputThatIsALink) {
    std::ofstream(Path("victim")) << "not to be touched";
    // The output name is a link to victim.
    fs::create_symlink(Path("victim"), Path("link.bin"));
    const Result r = RunProgram(VARNEX_MKFIRMWARE, {"--vendor", "TAVO", "--product", "X", "--revision",
                                                    "RI04", "--size", "4096", "--output", Path("link.bin")});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("exists and is not a regular file"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadText(Path("victim")), "not to be touched");
    // The link itself stays in place and victim stays unchanged.
    EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
}

TEST_F(PackCli, MkfirmwareWritesAValidImageAndRefusesABadRevision) {
    const auto image = ReadAll(Path("0y08.bin"));
    // The image made in SetUp passes the sample format's own check, and its header holds the
    // requested revision.
    EXPECT_EQ(firmware::CheckSampleImage(image), firmware::ImageCheck::Valid);
    EXPECT_EQ(firmware::ReadSampleHeader(image)->Identity.Revision, "0Y08");
    // A three-character revision is refused and no file is written.
    const Result r = RunProgram(VARNEX_MKFIRMWARE, {"--vendor", "TAVO", "--product", "X", "--revision", "RI0",
                                                    "--output", Path("bad.bin")});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_FALSE(fs::exists(Path("bad.bin")));
}

} // namespace

int main(int argc, char** argv) {
    // The Qt application object exists for the whole run, before any test starts a tool.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The file offset of the packaged copy's stored image byte `index` (image
// 1 starts the image area, 6,275 bytes after the patch marker).
std::size_t StoredByteOffset(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    // Views the bytes as text, without copying them, so string_view::find can search them.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t marker = text.find("[Programmed by Vesk");
    EXPECT_NE(marker, std::string_view::npos);
    // The stored image area begins 6275 bytes after the marker; `index` counts bytes from the
    // start of image 1.
    return marker + 6275 + index;
}

} // namespace

TEST_F(PackCli, CopyWithoutADigestSectionIsPackedWithANoteAndDumpsNoDigests) {
    // The probe links the patch area only, as a generic build from before
    // the digest section did.
    const Result packed = Pack(Profile());
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // A copy without a digest section is still packed, with exit 0; the note goes to stderr.
    EXPECT_NE(packed.Err.find("has no digest section"), std::string::npos) << packed.Err;
    const json dump = RunJson(VARNEX_PACK, {"--dump", Path("packaged")});
    // Every image reports "not recorded" and no recorded hash.
    for (const json& image : dump["images"]) {
        EXPECT_EQ(image["digest"], "not recorded");
        EXPECT_TRUE(image["recorded_sha256"].is_null());
    }
}

#ifdef VARNEX_GENERIC
TEST_F(PackCli, PackingRecordsEachImagesDigestAndTheDumpTellsAnAlteredImage) {
    // The generic build: one digest section, nothing recorded in it.
    const std::vector<std::uint8_t> generic = ReadAll(VARNEX_GENERIC);
    // The real generic build must have a digest section.
    const std::optional<std::size_t> section = pack::LocateDigestSection(generic, "varnex");
    ASSERT_TRUE(section.has_value());
    // Bytes 32 up to 192 past the section's start are all zero in the unpacked build.
    EXPECT_TRUE(std::all_of(generic.begin() + std::ptrdiff_t(*section + 32),
                            generic.begin() + std::ptrdiff_t(*section + 192),
                            [](std::uint8_t b) { return b == 0; }));
    const json genericDump = RunJson(VARNEX_PACK, {"--dump", VARNEX_GENERIC});
    EXPECT_EQ(genericDump["images"][0]["digest"], "not recorded");

    fs::remove(Path("generic"));
    // Replaces the probe copy with the real generic build, so this packing goes through the digest
    // section.
    fs::copy_file(VARNEX_GENERIC, Path("generic"));
    const Result packed = Pack(Profile());
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // With a digest section present, packing prints no note at all.
    EXPECT_EQ(packed.Err, "");
    const json dump = RunJson(VARNEX_PACK, {"--dump", Path("packaged")});
    ASSERT_EQ(dump["images"].size(), 2u);
    EXPECT_EQ(dump["images"][0]["recorded_sha256"], FileSha(Path("ri03.bin")));
    EXPECT_EQ(dump["images"][1]["recorded_sha256"], FileSha(Path("0y08.bin")));
    EXPECT_EQ(dump["images"][0]["digest"], "matches");
    EXPECT_EQ(dump["images"][1]["digest"], "matches");

    // One bit of image 2's stored bytes (it starts 1 MiB into the area).
    std::vector<std::uint8_t> bytes = ReadAll(Path("packaged"));
    // Image 2 starts 1 MiB into the area, so this is its byte 4096. XOR 0x80 flips that byte's top
    // bit.
    bytes[StoredByteOffset(bytes, 1048576 + 4096)] ^= 0x80;
    std::ofstream(Path("altered"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const json altered = RunJson(VARNEX_PACK, {"--dump", Path("altered")});
    // Image 1 still matches, so each image's digest is checked on its own.
    EXPECT_EQ(altered["images"][0]["digest"], "matches");
    EXPECT_EQ(altered["images"][1]["digest"], "differs");
    // The recorded digest is still the original file's, while the hash of the stored bytes no
    // longer matches it.
    EXPECT_EQ(altered["images"][1]["recorded_sha256"], FileSha(Path("0y08.bin")));
    EXPECT_NE(altered["images"][1]["sha256"], FileSha(Path("0y08.bin")));
}
#endif
