/*
 * Gives the Windows driver installer this Linux host's answers: folder names, file roots, the
 * service database and the optical drives. FileRoots makes a private folder under the temp base on
 * first use and maps the Windows name onto it and the system name onto the installation's system
 * folder; the destructor removes that private folder. The service list is kept as JSON in the
 * state folder, read back only when this process's user owns it and nobody else can write it, and
 * replaced by a write to a side file followed by a rename. Drives are listed from sysfs and
 * stopped or started by writing their address to the `sr` driver's bind or unbind file.
 */
#include "platform/host/HostServices.h"

#include "platform/host/SysfsScan.h"
#include "platform/win32/FileApi.h"
#include "platform/win32/SetupApi.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// A few services take a few hundred bytes; a larger file is not ours.
constexpr off_t MaxDatabaseSize = 1 << 20;

// These names are what FolderName returns and what FileRoots maps onto host folders.
constexpr const char* WindowsName = "C:\\WINDOWS";
constexpr const char* SystemName = "C:\\WINDOWS\\system32";
constexpr const char* TempName = "C:\\WINDOWS\\TEMP";

void MakeFolder(const std::filesystem::path& folder, mode_t mode) {
    // Fails quietly for a user who may not make it: the file calls that
    // need it then fail with the reason.
    ::mkdir(folder.c_str(), mode);
}

bool ReadSmallFile(const std::filesystem::path& file, std::string& text, DWORD& error) {
    // O_NONBLOCK keeps the open from hanging if a FIFO sits under the database's name; the fstat
    // check below then turns it away as not a regular file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > MaxDatabaseSize ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        error = ERROR_ACCESS_DENIED; // not a database this process wrote
        return false;
    }
    // A single read must fill the whole size fstat gave; a short read counts as a failure, not as
    // a shorter database.
    text.resize(static_cast<std::size_t>(status.st_size));
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(text.size())) {
        error = ERROR_GEN_FAILURE;
        return false;
    }
    return true;
}

// Writes a fresh file beside the target and renames it over the target, so
// the database is the old one or the new one and a link planted under the
// temporary name is never followed.
DWORD ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    const std::string temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    // Mode 0600, owned by the effective user, is exactly what ReadSmallFile asks of the database,
    // so a file written here is accepted when it is read back.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return ERROR_ACCESS_DENIED;
    }
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the target is left as it was and only the side file is removed.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

class HostServices final : public win32::MachineServices {
public:
    HostServices(std::shared_ptr<SystemCalls> calls, std::filesystem::path sysRoot, HostFolders folders)
        : Calls(std::move(calls)), SysRoot(std::move(sysRoot)), Folders(std::move(folders)) {}

    ~HostServices() override {
        // Private stays empty until FileRoots succeeds, so an object that never handed out roots
        // deletes nothing.
        if (!Private.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Private, ignored);
        }
    }
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    std::string FolderName(win32::KnownFolder folder) override {
        switch (folder) {
        case win32::KnownFolder::Windows:
            return WindowsName;
        case win32::KnownFolder::System:
            return SystemName;
        case win32::KnownFolder::Temp:
            return TempName;
        }
        // An enumerator value outside the three cases gets an empty name.
        return {};
    }

    std::vector<win32::FileRoot> FileRoots() override {
        std::lock_guard lock(Lock);
        if (Private.empty()) {
            std::string pattern = (Folders.TempBase / "varnex-XXXXXX").string();
            // When mkdtemp fails, Private stays empty and the next call tries again.
            if (::mkdtemp(pattern.data()) == nullptr) {
                return {};
            }
            Private = pattern;
            MakeFolder(Private / "temp", 0700);
            MakeFolder(Folders.System, 0755);
            MakeFolder(Folders.System / "drivers", 0755);
        }
        // The Windows name maps to the per-process folder and the system name to the shared
        // installation folder.
        return {{WindowsName, Private}, {SystemName, Folders.System}};
    }

    win32::ModuleTrust DriverTrust() override { return {0, Folders.TrustBoundary}; }

    DWORD ReadServices(std::vector<win32::ServiceRecord>& services) override {
        services.clear();
        std::string text;
        DWORD error = ERROR_SUCCESS;
        if (!ReadSmallFile(DatabaseFile(), text, error)) {
            // A missing database is no error: the machine simply has no services yet, and the list
            // stays empty.
            return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
        }
        // With exceptions off, malformed JSON yields a discarded value, which the is_object test
        // rejects.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (!document.is_object() || !document.contains("services") || !document["services"].is_array()) {
            return ERROR_INVALID_DATA;
        }
        try {
            // An entry missing any of the six fields, or holding one of the wrong type, throws,
            // and the whole list is dropped so the caller never sees a partial database.
            for (const nlohmann::json& entry : document["services"]) {
                services.push_back(
                    {entry.at("name").get<std::string>(), entry.at("display_name").get<std::string>(),
                     entry.at("type").get<DWORD>(), entry.at("start").get<DWORD>(),
                     entry.at("error_control").get<DWORD>(), entry.at("binary_path").get<std::string>()});
            }
        } catch (const nlohmann::json::exception&) {
            services.clear();
            return ERROR_INVALID_DATA;
        }
        return ERROR_SUCCESS;
    }

    DWORD WriteServices(const std::vector<win32::ServiceRecord>& services) override {
        nlohmann::json list = nlohmann::json::array();
        for (const win32::ServiceRecord& s : services) {
            list.push_back({{"name", s.Name},
                            {"display_name", s.DisplayName},
                            {"type", s.ServiceType},
                            {"start", s.StartType},
                            {"error_control", s.ErrorControl},
                            {"binary_path", s.BinaryPath}});
        }
        // The state folder may not exist yet; if it cannot be made, ReplaceFile fails and reports
        // it.
        MakeFolder(Folders.State, 0700);
        const nlohmann::json document{{"services", list}};
        return ReplaceFile(DatabaseFile(), document.dump(2) + "\n");
    }

    // The drives of the `sr` driver by their SCSI address ("1:0:0:0"), the
    // name its bind and unbind files take.
    std::vector<std::string> CdromDevices() override {
        std::vector<std::string> ids;
        for (const OpticalDevice& device : ScanOpticalDevices(SysRoot)) {
            // Drives whose SCSI address could not be read are left out, since they have no name to
            // bind or unbind by.
            if (device.HasHctl) {
                ids.push_back(std::to_string(device.Hctl.Host) + ":" + std::to_string(device.Hctl.Channel) +
                              ":" + std::to_string(device.Hctl.Target) + ":" +
                              std::to_string(device.Hctl.Lun));
            }
        }
        return ids;
    }

    DWORD ChangeCdromDevice(const std::string& id, bool start) override {
        ScsiHctl hctl;
        // A malformed address is rejected before anything is written to sysfs.
        if (!ParseHctl(id, hctl)) {
            return ERROR_NO_SUCH_DEVINST;
        }
        const std::filesystem::path control = SysRoot / "bus/scsi/drivers/sr" / (start ? "bind" : "unbind");
        const int result = Calls->WriteSysfsAttribute(control.string(), id);
        // WriteSysfsAttribute returns a negated errno, so -ENODEV from a driver that does not hold
        // the drive becomes ERROR_NO_SUCH_DEVINST.
        switch (-result) {
        case 0:
            return ERROR_SUCCESS;
        case ENODEV:
        case ENOENT:
            return ERROR_NO_SUCH_DEVINST;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_GEN_FAILURE;
        }
    }

private:
    std::filesystem::path DatabaseFile() const { return Folders.State / "services.json"; }

    std::shared_ptr<SystemCalls> Calls;
    std::filesystem::path SysRoot;
    HostFolders Folders;
    // Serializes the first-use creation of Private in FileRoots.
    std::mutex Lock;
    std::filesystem::path Private; // made on first use
};

} // namespace

std::unique_ptr<win32::MachineServices> MakeHostServices(std::shared_ptr<SystemCalls> calls,
                                                         std::filesystem::path sysRoot, HostFolders folders) {
    return std::make_unique<HostServices>(std::move(calls), std::move(sysRoot), std::move(folders));
}

} // namespace host
