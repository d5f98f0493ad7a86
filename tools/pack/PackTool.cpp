#include "tools/pack/PackTool.h"

#include "tools/pack/AreaDump.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/ExecutableArea.h"
#include "tools/pack/PackError.h"
#include "tools/pack/ProfileReader.h"

#include <cstdio>
#include <fstream>
#include <limits>

namespace pack {
namespace {

namespace fs = std::filesystem;

// Executables larger than this are not generic Varnex builds.
constexpr std::uintmax_t ExecutableLimit = std::uintmax_t{1} << 30;

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !error;
}

// Writes beside the target and renames, so that a failure never leaves a
// half-written executable under the output name.
void WriteExecutable(const fs::path& output, const std::vector<std::uint8_t>& bytes, fs::perms mode) {
    fs::path temporary = output;
    temporary += ".varnex-pack-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw PackError("cannot write " + output.string());
        }
    }
    std::error_code error;
    fs::permissions(temporary, mode, fs::perm_options::replace, error);
    if (!error) {
        fs::rename(temporary, output, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw PackError("cannot write " + output.string() + ": " + error.message());
    }
}

} // namespace

void PackExecutable(const fs::path& profilePath, const fs::path& generic, const fs::path& output) {
    if (SameFile(generic, output)) {
        throw PackError("the output " + output.string() + " is the input executable; choose another path");
    }
    const PackProfile profile = ReadProfile(profilePath);
    ValidateProfile(profile);
    std::vector<std::uint8_t> bytes = ReadFileBytes(generic, "executable", ExecutableLimit);
    const std::size_t offset = LocatePatchArea(bytes, generic.string());
    WriteProfile(patch::MutableAreaView(bytes.data() + offset, patch::AreaSize), profile);
    WriteExecutable(output, bytes, fs::status(generic).permissions());
}

std::string DumpExecutable(const fs::path& executable) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(executable, "executable", ExecutableLimit);
    const std::size_t offset = LocatePatchArea(bytes, executable.string());
    return DumpArea(patch::AreaView(bytes.data() + offset, patch::AreaSize))
        .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace pack
