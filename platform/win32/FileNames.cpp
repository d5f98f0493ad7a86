/*
 * Maps Windows names to real paths and checks that a module file and its folders could only have
 * been written by a trusted owner. RealPathOf splits a name into lower-cased components and
 * refuses any name that is not absolute or that has ".", ".." or a colon. It joins the rest onto
 * the root with the longest matching Windows prefix. ModuleFileTrusted examines with lstat, so
 * links are never followed, and walks upward from the file's folder to the trust boundary or the
 * filesystem root.
 */
#include "platform/win32/FileNames.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>

namespace win32::detail {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// "C:\WINDOWS\\system32\" -> {"c:", "windows", "system32"}; empty
// components (doubled or trailing separators) fall away as Windows lets them.
std::vector<std::string> Components(std::string_view name) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                parts.push_back(Lower(part));
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(Lower(part));
    }
    return parts;
}

bool IsDriveComponent(const std::string& part) {
    return part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

bool IsPlainComponent(const std::string& part) {
    if (part == "." || part == "..") {
        return false;
    }
    // A colon past the drive component and an embedded NUL are both refused along with "." and
    // "..".
    return std::none_of(part.begin(), part.end(), [](char c) { return c == ':' || c == '\0'; });
}

bool StartsWith(const std::vector<std::string>& name, const std::vector<std::string>& prefix) {
    return prefix.size() <= name.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

// "/a/b/" and "/a/b" name the same folder.
std::filesystem::path Trimmed(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // lexically_normal leaves "/a/b/" with an empty filename. Dropping it gives "/a/b", so
    // parent_path and the boundary comparison work on the folder itself. "/" has no relative path
    // and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

bool WritableByOthers(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

std::optional<std::filesystem::path> RealPathOf(std::string_view windowsName,
                                                const std::vector<FileRoot>& roots) {
    const std::vector<std::string> name = Components(windowsName);
    if (name.empty() || !IsDriveComponent(name[0])) {
        return std::nullopt;
    }
    if (!std::all_of(name.begin() + 1, name.end(), IsPlainComponent)) {
        return std::nullopt;
    }
    const FileRoot* best = nullptr;
    std::size_t bestLength = 0;
    for (const FileRoot& root : roots) {
        const std::vector<std::string> prefix = Components(root.WindowsName);
        // Components are compared whole and in lower case, so root "C:\WIN" is no prefix of
        // "C:\WINDOWS\X". With roots "C:" and "C:\TEMP", "C:\TEMP\A" picks the second, since two
        // components beat one.
        if (!prefix.empty() && StartsWith(name, prefix) && (best == nullptr || prefix.size() > bestLength)) {
            best = &root;
            bestLength = prefix.size();
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path real = best->RealPath;
    // Only components past the root prefix are appended: "C:\TEMP\ZRZ.SYS" under root "C:\TEMP"
    // gives RealPath/"zrz.sys".
    for (std::size_t i = bestLength; i < name.size(); ++i) {
        real /= name[i];
    }
    return real;
}

bool ModuleFileTrusted(const std::filesystem::path& file, const ModuleTrust& trust, std::string& problem) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        problem = file.string() + " cannot be examined";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = file.string() + " is not a regular file";
        return false;
    }
    if (status.st_uid != trust.Owner || WritableByOthers(status)) {
        problem = file.string() + " may have been written by another user";
        return false;
    }
    const std::filesystem::path boundary = Trimmed(trust.Boundary);
    std::filesystem::path folder = Trimmed(file).parent_path();
    for (;;) {
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            problem = folder.string() + " is not a folder";
            return false;
        }
        // A folder owned by root passes as well as one owned by the trusted owner. Group or other
        // write access passes only with the sticky bit set.
        const bool ownerOk = status.st_uid == trust.Owner || status.st_uid == 0;
        const bool sticky = (status.st_mode & S_ISVTX) != 0;
        if (!ownerOk || (WritableByOthers(status) && !sticky)) {
            problem = folder.string() + " can be written by another user";
            return false;
        }
        // The walk stops at the boundary, at the root, or when no relative path is left. If the
        // boundary is never met, every folder up to "/" must pass.
        if (folder == boundary || folder == folder.root_path() || !folder.has_relative_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return true;
}

} // namespace win32::detail
