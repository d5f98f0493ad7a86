#include "tools/pack/PackTool.h"

#include "sim/fileio/SafeFile.h"
#include "tools/pack/AreaDump.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/DigestSection.h"
#include "tools/pack/ExecutableArea.h"
#include "tools/pack/PackError.h"
#include "tools/pack/ProfileReader.h"

#include "app/ImageDigest.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

// Executables larger than this are not generic Varnex builds.
constexpr std::uintmax_t ExecutableLimit = std::uintmax_t{1} << 30;

// Only the permission bits pass to the copy: root packing a user's file that
// carries setuid or setgid must not make a setuid-root program of it.
constexpr unsigned PermissionBits = 0777;

// The output name as it stands before anything is read. Replacing a device
// node, a FIFO, a folder or a link (rather than writing a file) is never
// what the user meant, so anything but a regular file is refused.
fileio::PathState ExamineOutput(const fs::path& output) {
    fileio::PathState state = fileio::ExaminePath(output);
    if (!state.Problem.empty()) {
        throw PackError("the output " + output.string() + " " + state.Problem);
    }
    if (state.Exists && !state.RegularFile) {
        throw PackError("the output " + output.string() +
                        " exists and is not a regular file; choose another path");
    }
    return state;
}

// Packing over one of its own inputs would destroy it: the output may not
// be the same file by any name (a link, a path with "./", a hard link).
void RefuseInputAsOutput(const fileio::PathState& output, const fileio::FileId& input,
                         const fs::path& outputPath, const std::string& what) {
    if (output.Exists && output.Id == input) {
        throw PackError("the output " + outputPath.string() + " is " + what + "; choose another path");
    }
}

// Records the digest of each drive image, as the profile gave it, in the
// copy's digest section; the entries of unused images are cleared. The
// section is looked for only now, in the bytes as they will be written, so
// that a stored image that happens to hold the marker is refused rather
// than leaving a copy whose section cannot be found again.
bool RecordImageDigests(std::vector<std::uint8_t>& bytes, const PackProfile& profile,
                        const std::string& name) {
    std::optional<std::size_t> offset;
    try {
        offset = LocateDigestSection(bytes, name);
    } catch (const PackError& error) {
        throw PackError("the packed copy's digest section could not be found: " + std::string(error.what()));
    }
    if (!offset) {
        return false;
    }
    const patch::MutableDigestView digests(bytes.data() + *offset, patch::DigestSectionSize);
    std::fill(digests.begin() + patch::DigestMarkerSlot, digests.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < profile.Images.size(); ++i) {
        patch::RecordDigest(digests, int(i) + 1, patch::Sha256(profile.Images[i].Data));
    }
    return true;
}

} // namespace

bool PackExecutable(const fs::path& profilePath, const fs::path& generic, const fs::path& output) {
    const fileio::PathState target = ExamineOutput(output);
    const fileio::FileContents profileFile = ReadInputFile(profilePath, "profile", ProfileLimit);
    RefuseInputAsOutput(target, profileFile.Id, output, "the profile");
    const PackProfile profile = ParseProfile(std::string(profileFile.Bytes.begin(), profileFile.Bytes.end()),
                                             profilePath.parent_path());
    for (std::size_t i = 0; i < profile.Images.size(); ++i) {
        RefuseInputAsOutput(target, profile.Images[i].SourceId, output,
                            "the firmware file of image " + std::to_string(i + 1));
    }
    ValidateProfile(profile);
    fileio::FileContents executable = ReadInputFile(generic, "executable", ExecutableLimit);
    RefuseInputAsOutput(target, executable.Id, output, "the input executable");
    std::vector<std::uint8_t>& bytes = executable.Bytes;
    const std::size_t offset = LocatePatchArea(bytes, generic.string());
    WriteProfile(patch::MutableAreaView(bytes.data() + offset, patch::AreaSize), profile);
    // The copy is only of use when its area is found again where it was
    // written (an image that ends the image area with the first characters
    // of the marker could complete it with the executable's next bytes).
    try {
        if (LocatePatchArea(bytes, output.string()) != offset) {
            throw PackError("the area moved");
        }
    } catch (const PackError& error) {
        throw PackError("the packed copy's patch area could not be found again: " +
                        std::string(error.what()));
    }
    const bool digestsRecorded = RecordImageDigests(bytes, profile, output.string());
    const fileio::WriteOutcome written =
        fileio::WriteFileSafely(output, bytes, executable.Permissions & PermissionBits);
    if (!written) {
        throw PackError("the output " + output.string() + " " + written.Problem);
    }
    return digestsRecorded;
}

std::string DumpExecutable(const fs::path& executable) {
    const std::vector<std::uint8_t> bytes = ReadInputFile(executable, "executable", ExecutableLimit).Bytes;
    const std::size_t offset = LocatePatchArea(bytes, executable.string());
    const patch::AreaView area(bytes.data() + offset, patch::AreaSize);
    const std::optional<std::size_t> digestOffset = LocateDigestSection(bytes, executable.string());
    const patch::DigestView digests =
        digestOffset ? patch::DigestView(bytes.data() + *digestOffset, patch::DigestSectionSize)
                     : patch::NoDigests();
    return DumpArea(area, digests).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace pack
