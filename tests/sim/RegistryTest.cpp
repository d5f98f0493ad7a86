// The simulated registry: values set read back, keys without regard to case,
// and a text the file cannot hold refused without touching what it holds.

#include "sim/Registry.h"
#include "SimTestSupport.h"

#include <fstream>
#include <iterator>

namespace {

using namespace simtest;

const std::string RunOnce = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The machine's state folder, made as Machine::Create makes it.
std::filesystem::path StateFolder(const MachineDir& dir) {
    std::filesystem::create_directories(dir.Path());
    return dir.Path();
}

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Registry, ValuesReadBackUnderAKeyOfAnyCase) {
    MachineDir dir;
    sim::Registry registry(StateFolder(dir));
    registry.SetString(RunOnce, "QKFWUpdate", "\"/opt/varnex/varnex\" /QKCHECK 0 RI02");
    EXPECT_EQ(sim::Registry(dir.Path())
                  .GetString("hkey_local_machine\\software\\microsoft\\windows\\"
                             "currentversion\\runonce",
                             "QKFWUpdate"),
              "\"/opt/varnex/varnex\" /QKCHECK 0 RI02");
}

// A program path on Linux may hold any bytes; the file keeps UTF-8 texts
// only, so such a value is refused by name instead of escaping as some
// other error, and what the registry held stays.
TEST(Registry, TextThatIsNotUtf8IsRefusedAndChangesNothing) {
    const struct {
        const char* Name;
        std::string Key, ValueName, Value;
    } cases[] = {
        {"value", RunOnce, "QKFWUpdate", "\"/home/j\xF6rg/varnex\" /QKCHECK 0 RI02"},
        {"value name", RunOnce, "QK\x90", "x"},
        {"key", RunOnce + "\xC3", "QKFWUpdate", "x"},
    };
    for (const auto& c : cases) {
        MachineDir dir;
        sim::Registry registry(StateFolder(dir));
        registry.SetString(RunOnce, "Kept", "1");
        const std::string before = FileText(sim::Registry::File(dir.Path()));
        try {
            registry.SetString(c.Key, c.ValueName, c.Value);
            ADD_FAILURE() << c.Name << ": accepted";
        } catch (const sim::MachineError& e) {
            EXPECT_NE(std::string(e.what()).find("not UTF-8"), std::string::npos)
                << c.Name << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Name << ": " << e.what();
        }
        EXPECT_EQ(FileText(sim::Registry::File(dir.Path())), before) << c.Name;
        EXPECT_EQ(registry.GetString(RunOnce, "Kept"), "1") << c.Name;
    }
}
