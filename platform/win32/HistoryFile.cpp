/*
 * Appends lines to, and reads back, the active machine's history file, which lives in the folder
 * the active backend names. Both public calls first resolve the path with HistoryFilePath and fail
 * with a fixed message when it is empty. Appending then makes the folder through MakeFolder, opens
 * the file for appending and writes the line with a single write call. Every failure is returned
 * as text in the outcome's Problem rather than thrown.
 */
#include "platform/win32/HistoryFile.h"

#include "platform/win32/Backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

namespace fs = std::filesystem;

// Builds messages of the form "<path>: <what>: <system text for error>", so every problem names
// the file it concerns.
std::string Failure(const fs::path& path, const std::string& what, int error) {
    return path.string() + ": " + what + ": " + std::strerror(error);
}

// Makes the parents as the system's defaults have them and the history
// folder itself with `mode`; an existing folder is left as it is.
bool MakeFolder(const fs::path& folder, mode_t mode, std::string& problem) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return true;
    }
    fs::create_directories(folder.parent_path(), error);
    if (error) {
        problem = Failure(folder.parent_path(), "cannot make the folder", error.value());
        return false;
    }
    // EEXIST counts as success because another run may make the folder between the is_directory
    // check and this call.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        problem = Failure(folder, "cannot make the folder", errno);
        return false;
    }
    // The umask may have taken bits the folder should have.
    ::chmod(folder.c_str(), mode);
    return true;
}

} // namespace

fs::path HistoryFilePath() {
    const fs::path folder = ActiveBackend().HistoryFolder();
    return folder.empty() ? fs::path() : folder / HistoryFileName;
}

HistoryOutcome AppendHistoryLine(const std::string& line) {
    HistoryOutcome outcome;
    const fs::path file = HistoryFilePath();
    if (file.empty()) {
        outcome.Problem = "this machine keeps no history";
        return outcome;
    }
    const mode_t folderMode = ActiveBackend().UserIsAdministrator() ? 0755 : 0700;
    if (!MakeFolder(file.parent_path(), folderMode, outcome.Problem)) {
        return outcome;
    }
    // O_APPEND puts each write at the current end even with several writers, and O_NOFOLLOW makes
    // the open fail when the file is a symbolic link. The 0644 mode applies only when the file is
    // created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        outcome.Problem = Failure(file, "cannot open", errno);
        return outcome;
    }
    const std::string text = line + '\n';
    ssize_t written;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    // Saved before close, which may change errno.
    const int writeError = errno;
    ::close(fd);
    if (written < 0) {
        outcome.Problem = Failure(file, "cannot write", writeError);
        return outcome;
    }
    if (static_cast<std::size_t>(written) != text.size()) {
        outcome.Problem = file.string() + ": the line was written only in part (the disk may be full)";
        return outcome;
    }
    outcome.Ok = true;
    return outcome;
}

HistoryOutcome ReadHistory(std::string& text) {
    HistoryOutcome outcome;
    text.clear();
    const fs::path file = HistoryFilePath();
    if (file.empty()) {
        outcome.Problem = "this machine keeps no history";
        return outcome;
    }
    std::error_code error;
    // A missing file is not an error: Ok is true and text stays empty. Only a failure to check
    // whether the file exists reports a problem.
    if (!fs::exists(file, error)) {
        outcome.Ok = !error;
        if (error) {
            outcome.Problem = Failure(file, "cannot read", error.value());
        }
        return outcome;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        outcome.Problem = Failure(file, "cannot read", errno);
        return outcome;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    outcome.Ok = true;
    return outcome;
}

} // namespace win32
