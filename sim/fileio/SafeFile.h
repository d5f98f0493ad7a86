#pragma once

// Files read and written the way a tool that runs as root has to: a read
// takes only a regular file (never a FIFO that blocks or a device that never
// ends) and only up to a stated size; a write goes to a fresh temporary file
// of unpredictable name beside the target, created exclusively and never
// through a link, is flushed to the disk and renamed over the target, so the
// target holds the old bytes or the new ones and nothing else, and a link
// planted beside it is never followed.
//
// Failures come back as values whose Problem reads after the file's name:
// "<file> is not a regular file".

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace fileio {

// What identifies a file whatever name reaches it.
struct FileId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const FileId&) const = default;
};

enum class ReadFailure {
    None,
    Missing,
    NotRegularFile,
    TooLarge,
    OutsideFolder,
    CannotRead,
};

struct FileContents {
    ReadFailure Failure = ReadFailure::None;
    std::string Problem; // empty on success
    std::vector<std::uint8_t> Bytes;
    FileId Id;
    unsigned Permissions = 0; // the mode's permission bits (07777)
    explicit operator bool() const { return Failure == ReadFailure::None; }
};

// Whether a read goes through a link under the file's own name: yes for a
// file the user names, no for one that only a program ever writes (and
// replaces with a rename, so it is never a link).
enum class Links { Follow, Refuse };

// The whole of `file` when it is a regular file of at most `limit` bytes.
FileContents ReadRegularFile(const std::filesystem::path& file, std::uintmax_t limit,
                             Links links = Links::Follow);

// The same for `relative` resolved inside `folder`: neither the path nor any
// link on the way may lead out of the folder (OutsideFolder).
FileContents ReadRegularFileBeneath(const std::filesystem::path& folder,
                                    const std::filesystem::path& relative, std::uintmax_t limit);

// True when `relative` is a plain relative path: not absolute, not empty and
// without ".." components.
bool IsPlainRelativePath(const std::filesystem::path& relative);

// Identity of an existing file, and whether it is a regular file; the name
// itself is not followed when it is a link.
struct PathState {
    bool Exists = false;
    bool RegularFile = false; // false for links, folders, devices, FIFOs, sockets
    FileId Id;
    std::string Problem; // set when the name cannot be examined
};
PathState ExaminePath(const std::filesystem::path& file);

struct WriteOutcome {
    std::string Problem; // empty on success
    explicit operator bool() const { return Problem.empty(); }
};

// Replaces `file` with `bytes`, permission bits `permissions` (masked to
// 0777: never setuid, setgid or sticky). Refuses a target that exists and is
// not a regular file; a link under the target's name is refused, not
// followed. On any failure the target is unchanged and the temporary file is
// gone.
WriteOutcome WriteFileSafely(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                             unsigned permissions);

// A regular file opened for appending, created when missing, never through a
// link: the descriptor, or -1 and `problem` set.
int OpenRegularFileForAppend(const std::filesystem::path& file, std::string& problem);

// Copies a regular file to `out` in pieces, however long it is; the problem,
// or empty. Like a file only a program writes, it is never read through a
// link.
std::string CopyRegularFile(const std::filesystem::path& file, std::ostream& out);

} // namespace fileio
