// The known folders and the file calls. A file name is a Windows name that
// the machine maps to a real file (FileNames.h). The program runs as root
// and writes into a temporary folder, so a file is only ever written as a
// regular file with one name: an existing link under the name is refused,
// never followed, and a FIFO or device is refused before anything is
// truncated.

#include "platform/win32/Files.h"
#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/FileApi.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/Objects.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using win32::detail::RealPathOf;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case EACCES:
    case EPERM:
    case ELOOP: // a link under the name: refused, not followed
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ENXIO: // a FIFO without a reader, a device without its driver
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

class FileObject final : public win32::detail::KernelObject {
public:
    FileObject(int fd, bool writable) : Fd(fd), Writable(writable) {}
    ~FileObject() override { ::close(Fd); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;
    const int Fd;
    const bool Writable;
};

win32::MachineServices* Services() {
    return win32::ActiveBackend().Services();
}

// The real path of a file name; on failure the error is set.
std::optional<std::filesystem::path> Resolve(LPCSTR name) {
    win32::MachineServices* services = Services();
    if (services == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return std::nullopt;
    }
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    auto real = RealPathOf(name, services->FileRoots());
    if (!real) {
        SetLastError(ERROR_PATH_NOT_FOUND);
    }
    return real;
}

// Windows names a missing file in a missing folder differently.
DWORD MissingError(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.parent_path().c_str(), &status) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool ReadOnly(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

struct OpenedFile {
    int Fd = -1;
    bool Existed = false;
};

// Opens `file` as a regular file for the given access and disposition. The
// name is first tried as a new file (so that Existed is known); an existing
// one is then opened without O_CREAT. O_NOFOLLOW refuses a link under the
// name, O_NONBLOCK keeps a FIFO from blocking the open, and the file is only
// truncated once fstat has shown it is a regular file with no other name.
OpenedFile OpenRegular(const std::filesystem::path& file, DWORD access, DWORD disposition, unsigned mode,
                       DWORD& error) {
    const bool write = (access & GENERIC_WRITE) != 0;
    const bool read = (access & GENERIC_READ) != 0 || !write;
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    const bool mayCreate =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    const bool mustExist = disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING;
    if (!mayCreate && !mustExist) {
        error = ERROR_INVALID_PARAMETER;
        return {};
    }

    OpenedFile opened;
    for (int attempt = 0; attempt < 3 && opened.Fd < 0; ++attempt) {
        if (mayCreate) {
            opened.Fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, mode);
            if (opened.Fd >= 0) {
                break;
            }
            if (errno != EEXIST) {
                error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
                return {};
            }
            if (disposition == CREATE_NEW) {
                error = ERROR_FILE_EXISTS;
                return {};
            }
        }
        opened.Fd = ::open(file.c_str(), flags);
        if (opened.Fd >= 0) {
            opened.Existed = true;
        } else if (errno != ENOENT || !mayCreate) {
            // (a name that vanished between the two opens is tried again)
            error = errno == ENOENT ? MissingError(file) : ErrorFromErrno(errno);
            return {};
        }
    }
    if (opened.Fd < 0) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }

    struct stat status {};
    const bool regular = ::fstat(opened.Fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || (write && status.st_nlink != 1) || (opened.Existed && write && ReadOnly(status))) {
        // Windows refuses to write a read-only file, whoever asks.
        ::close(opened.Fd);
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    const bool truncate =
        opened.Existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if ((truncate && ::ftruncate(opened.Fd, 0) != 0) ||
        ::fcntl(opened.Fd, F_SETFL, ::fcntl(opened.Fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = ErrorFromErrno(errno);
        ::close(opened.Fd);
        return {};
    }
    error = ERROR_SUCCESS;
    return opened;
}

bool WriteAll(int fd, const BYTE* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The name of a known folder copied out as the three calls do.
DWORD CopyFolderName(const std::string& name, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size < name.size() + 1) {
        return static_cast<DWORD>(name.size() + 1);
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}

// A machine may lack a call of kernel32 (declared in its description); the
// call then fails as when the system cannot answer it.
DWORD FolderCall(const char* entry, win32::KnownFolder folder, bool withSeparator, LPSTR buffer, DWORD size) {
    win32::Backend& backend = win32::ActiveBackend();
    win32::MachineServices* services = backend.Services();
    if (services == nullptr || !backend.HasEntryPoint("kernel32", entry)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string name = services->FolderName(folder);
    if (name.empty()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (withSeparator) {
        name += '\\';
    }
    return CopyFolderName(name, buffer, size);
}

} // namespace

namespace win32::detail {

HANDLE CreateDiskFile(LPCSTR fileName, DWORD desiredAccess, DWORD creationDisposition) {
    const auto real = Resolve(fileName);
    if (!real) {
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    const OpenedFile opened = OpenRegular(*real, desiredAccess, creationDisposition, 0644, error);
    if (opened.Fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const bool reportsExisting =
        opened.Existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return InsertObject(std::make_shared<FileObject>(opened.Fd, (desiredAccess & GENERIC_WRITE) != 0));
}

} // namespace win32::detail

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    return FolderCall("GetTempPathA", win32::KnownFolder::Temp, true, buffer, bufferLength);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return FolderCall("GetWindowsDirectoryA", win32::KnownFolder::Windows, false, buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return FolderCall("GetSystemDirectoryA", win32::KnownFolder::System, false, buffer, size);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    const auto file = win32::detail::FindObjectOf<FileObject>(handle);
    if (!file) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!file->Writable) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!WriteAll(file->Fd, static_cast<const BYTE*>(buffer), bytesToWrite)) {
        return Fail(ErrorFromErrno(errno));
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = bytesToWrite;
    }
    return TRUE;
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    const auto source = Resolve(existingFileName);
    if (!source) {
        return FALSE;
    }
    const auto target = Resolve(newFileName);
    if (!target) {
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    const OpenedFile in = OpenRegular(*source, GENERIC_READ, OPEN_EXISTING, 0, error);
    if (in.Fd < 0) {
        return Fail(error);
    }
    struct stat status {};
    ::fstat(in.Fd, &status);
    // The copy keeps the read-only attribute and nothing that would let
    // another user write it.
    const unsigned mode = status.st_mode & 0755;
    const OpenedFile out =
        OpenRegular(*target, GENERIC_WRITE, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0600, error);
    if (out.Fd < 0) {
        ::close(in.Fd);
        return Fail(error);
    }
    bool copied = true;
    BYTE piece[65536];
    for (;;) {
        const ssize_t got = ::read(in.Fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!WriteAll(out.Fd, piece, static_cast<std::size_t>(got))) {
            copied = false;
            break;
        }
    }
    const int savedErrno = errno;
    copied = copied && ::fchmod(out.Fd, mode) == 0;
    ::close(in.Fd);
    ::close(out.Fd);
    if (!copied) {
        ::unlink(target->c_str());
        return Fail(ErrorFromErrno(savedErrno));
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    const auto real = Resolve(fileName);
    if (!real) {
        return FALSE;
    }
    struct stat status {};
    if (::lstat(real->c_str(), &status) != 0) {
        return Fail(errno == ENOENT ? MissingError(*real) : ErrorFromErrno(errno));
    }
    if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && ReadOnly(status))) {
        // Windows deletes no folder this way and no read-only file.
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (::unlink(real->c_str()) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    const auto real = Resolve(fileName);
    if (!real) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status {};
    if (::lstat(real->c_str(), &status) != 0) {
        SetLastError(errno == ENOENT ? MissingError(*real) : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
    if (S_ISLNK(status.st_mode)) {
        return FILE_ATTRIBUTE_REPARSE_POINT;
    }
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (ReadOnly(status)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    const auto real = Resolve(fileName);
    if (!real) {
        return FALSE;
    }
    // Opened without following a link, so that the mode changes on this
    // file and never on what a link points at.
    const int fd = ::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Fail(errno == ENOENT ? MissingError(*real) : ErrorFromErrno(errno));
    }
    struct stat status {};
    BOOL result = TRUE;
    if (::fstat(fd, &status) != 0) {
        result = Fail(ErrorFromErrno(errno));
    } else if (S_ISREG(status.st_mode)) {
        // Only the read-only bit has a meaning here; the others are kept by
        // Windows in places this machine has none of.
        const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                                ? (status.st_mode & 07777 & ~mode_t{0222})
                                : ((status.st_mode & 07777) | S_IWUSR);
        if (::fchmod(fd, mode) != 0) {
            result = Fail(ErrorFromErrno(errno));
        }
    } else if (!S_ISDIR(status.st_mode)) {
        result = Fail(ERROR_ACCESS_DENIED);
    }
    ::close(fd);
    return result;
}
