/*
 * Reads, writes, appends to and copies files through descriptors, so that each check of type, size
 * and identity looks at the file actually opened and not at a name that could change between two
 * calls. Descriptor closes what was opened on every early return. Failed and FailedOpen turn errno
 * values into FileContents whose Problem follows the file's name. Every read ends in ReadOpened,
 * which checks fstat before reading; ReadRegularFileBeneath first checks the path with
 * IsPlainRelativePath and then opens it inside a folder descriptor. WriteFileSafely consults
 * ExaminePath, writes a temporary file and renames it over the target.
 */
#include "sim/fileio/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fileio {
namespace {

namespace fs = std::filesystem;

// Longest part of the target's name that goes into a temporary name, so that
// a long target name cannot push the temporary one past the name limit.
constexpr std::size_t TemporaryStemLength = 40;

// Text of an errno value through the generic category, used for the parenthesised reasons in
// Problem strings.
std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Owns one descriptor and closes it when it leaves scope, so every early return below closes what
// was opened. Copying is deleted so no descriptor is closed twice, and the negative result of a
// failed open is never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : Fd(fd) {}
    ~Descriptor() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return Fd; }
    // Hands the descriptor to the caller and keeps -1, so the destructor no longer closes it.
    int Release() { return std::exchange(Fd, -1); }

private:
    int Fd;
};

FileContents Failed(ReadFailure failure, std::string problem) {
    FileContents contents;
    contents.Failure = failure;
    contents.Problem = std::move(problem);
    return contents;
}

// Maps the errno of a failed open to a ReadFailure: ELOOP comes from O_NOFOLLOW and EXDEV from
// RESOLVE_BENEATH when the path would leave the folder. Anything else becomes CannotRead with the
// system's reason.
FileContents FailedOpen(int error) {
    switch (error) {
    case ENOENT:
        return Failed(ReadFailure::Missing, "is missing");
    case ELOOP: // O_NOFOLLOW met a link
        return Failed(ReadFailure::NotRegularFile, "is a symbolic link");
    case EXDEV:
        return Failed(ReadFailure::OutsideFolder, "leads outside its folder");
    default:
        return Failed(ReadFailure::CannotRead, "cannot be read (" + Reason(error) + ")");
    }
}

// Reads an open descriptor to its end when it is a regular file of at most
// `limit` bytes. A file that grows while it is read is caught by the limit.
FileContents ReadOpened(int fd, std::uintmax_t limit) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return Failed(ReadFailure::CannotRead, "cannot be read (" + Reason(errno) + ")");
    }
    if (!S_ISREG(status.st_mode)) {
        return Failed(ReadFailure::NotRegularFile, "is not a regular file");
    }
    const auto tooLarge = [&](std::uintmax_t size) {
        return Failed(ReadFailure::TooLarge,
                      "is " + std::to_string(size) + " bytes; at most " + std::to_string(limit) + " fit");
    };
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > limit) {
        return tooLarge(size);
    }
    FileContents contents;
    // Identity and mode come from fstat on the open descriptor, so they describe the bytes read
    // even if the name is replaced meanwhile.
    contents.Id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    contents.Permissions = status.st_mode & 07777;
    std::vector<std::uint8_t>& bytes = contents.Bytes;
    // One byte more than the reported size. If the file has not grown, the last read returns zero
    // before the buffer fills; if it has, the extra byte shows it. Example: size 100 and limit
    // 1000 give a buffer of 101; if 150 bytes arrive, it fills at 101 and grows to min(1001, 202)
    // = 202.
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // A full buffer larger than the limit can only be the limit + 1 buffer, so the file
            // holds at least one byte too many.
            if (got > limit) {
                return tooLarge(got);
            }
            // Doubles, but never past limit + 1, which is just enough to see that a file went over
            // the limit.
            bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(limit + 1, got * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Failed(ReadFailure::CannotRead, "cannot be read (" + Reason(errno) + ")");
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        return tooLarge(got);
    }
    // Drops the spare byte and any unused growth.
    bytes.resize(got);
    return contents;
}

// Non-blocking, so that opening a FIFO returns at once instead of waiting for
// a writer; the type check then refuses it.
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Opens relative under folderFd with openat2. RESOLVE_BENEATH fails with EXDEV for a path or link
// that would leave the folder, and RESOLVE_NO_MAGICLINKS refuses magic links. The raw syscall is
// used, and only ENOSYS selects the fallback.
int OpenBeneath(int folderFd, const fs::path& relative) {
    open_how how{};
    how.flags = ReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
        return static_cast<int>(fd);
    }
    // Kernels before 5.6: the path was checked to stay inside; the file
    // itself must not be a link.
    return ::openat(folderFd, relative.c_str(), ReadFlags | O_NOFOLLOW);
}

// Writes every byte, repeating after short writes and after writes interrupted by a signal.
// Returns 0, or the errno of the first failure.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

WriteOutcome WriteFailed(int error) {
    return {"cannot be written (" + Reason(error) + ")"};
}

// Turns O_NONBLOCK off again on a descriptor that was opened non-blocking only so that the open
// itself could not wait.
bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

FileContents ReadRegularFile(const fs::path& file, std::uintmax_t limit, Links links) {
    // Links::Refuse adds O_NOFOLLOW, so a link under the file's own name fails with ELOOP;
    // O_NOFOLLOW affects only the last component.
    const Descriptor fd(::open(file.c_str(), ReadFlags | (links == Links::Refuse ? O_NOFOLLOW : 0)));
    if (fd.Get() < 0) {
        return FailedOpen(errno);
    }
    return ReadOpened(fd.Get(), limit);
}

FileContents ReadRegularFileBeneath(const fs::path& folder, const fs::path& relative, std::uintmax_t limit) {
    // Checked before any open, so an absolute path or a .. component gets the same OutsideFolder
    // result on either kernel path.
    if (!IsPlainRelativePath(relative)) {
        return Failed(ReadFailure::OutsideFolder, "leads outside its folder");
    }
    const Descriptor folderFd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0) {
        return FailedOpen(errno);
    }
    const Descriptor fd(OpenBeneath(folderFd.Get(), relative));
    if (fd.Get() < 0) {
        return FailedOpen(errno);
    }
    return ReadOpened(fd.Get(), limit);
}

bool IsPlainRelativePath(const fs::path& relative) {
    // "." components pass. Example: "a/./b" is plain, "a/../b" is not.
    if (relative.empty() || relative.is_absolute() || relative.has_root_path()) {
        return false;
    }
    return std::none_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
}

PathState ExaminePath(const fs::path& file) {
    PathState state;
    struct stat status {};
    // lstat, so a link is described as itself: Exists is true and RegularFile false. A missing
    // name is no problem: Exists stays false and Problem stays empty.
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            state.Problem = "cannot be examined (" + Reason(errno) + ")";
        }
        return state;
    }
    state.Exists = true;
    state.RegularFile = S_ISREG(status.st_mode);
    state.Id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return state;
}

WriteOutcome WriteFileSafely(const fs::path& file, std::span<const std::uint8_t> bytes,
                             unsigned permissions) {
    const PathState target = ExaminePath(file);
    if (!target.Problem.empty()) {
        return {target.Problem};
    }
    // A link, folder or FIFO under the target name is refused here. A missing target is accepted
    // and is created by the rename.
    if (target.Exists && !target.RegularFile) {
        return {"exists and is not a regular file"};
    }
    // The temporary file sits in the target's own folder, so the rename replaces the target in one
    // step. Example: "/etc/app.json" gives "/etc/.app.json.tmp-XXXXXX".
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string stem = file.filename().string().substr(0, TemporaryStemLength);
    std::string name = (folder / ("." + stem + ".tmp-XXXXXX")).string();
    // mkostemp adds O_CREAT | O_EXCL and a random suffix: a name nobody can
    // have prepared, and never a link.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return WriteFailed(errno);
    }
    int error = WriteAll(fd, bytes);
    // Permissions are set on the descriptor before the rename, so the target never appears under
    // its name with other bits.
    if (error == 0 && ::fchmod(fd, permissions & 0777) != 0) {
        error = errno;
    }
    // fsync comes before rename, so the name switches to the new file only after its bytes are on
    // the disk.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // The descriptor is closed in every case. A close error counts only when nothing failed
    // earlier, so the first error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(name.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    // Any failure removes the temporary file. Before a successful rename the target has not been
    // touched.
    if (error != 0) {
        ::unlink(name.c_str());
        return WriteFailed(error);
    }
    return {};
}

// O_NONBLOCK keeps the open from waiting on a FIFO with no reader. The type is then checked on the
// descriptor, and blocking mode is restored before the caller gets it. Ownership passes through
// Release; every failure path closes the descriptor.
int OpenRegularFileForAppend(const fs::path& file, std::string& problem) {
    Descriptor fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        // O_NOFOLLOW refuses a link with ELOOP; a FIFO without a reader
        // refuses a non-blocking writer with ENXIO.
        problem = errno == ELOOP   ? "is a symbolic link"
                  : errno == ENXIO ? "is not a regular file"
                                   : "cannot be opened for appending (" + Reason(errno) + ")";
        return -1;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) || !ClearNonBlocking(fd.Get())) {
        problem = "is not a regular file";
        return -1;
    }
    return fd.Release();
}

// Streams the file in 64 KiB reads, so no size limit applies. An empty result means the end was
// reached without error.
std::string CopyRegularFile(const fs::path& file, std::ostream& out) {
    const Descriptor fd(::open(file.c_str(), ReadFlags | O_NOFOLLOW));
    if (fd.Get() < 0) {
        return FailedOpen(errno).Problem;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return "is not a regular file";
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return "cannot be read (" + Reason(errno) + ")";
        }
        if (n == 0) {
            return {};
        }
        out.write(buffer.data(), n);
    }
}

} // namespace fileio
