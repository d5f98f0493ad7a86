#pragma once

// What the direct-port route's installation asks of a machine beyond its
// drives: the Windows, system and temporary folders and where their files
// really are, the service database kept from one run to the next, which
// owner a driver module's folders must have before it is loaded, and the
// CD-ROM devices that are stopped around a flash. The simulated machine
// keeps all of it in its state directory; the real Linux system in folders
// that only root can write and in the `sr` driver's bindings.

#include "platform/win32/Types.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace win32 {

enum class KnownFolder { Windows, System, Temp };

// A folder as the program names it ("C:\WINDOWS\system32") and the real
// folder whose files it holds. Names below it map to lower-case names below
// the real folder, since Windows compares file names without regard to case.
struct FileRoot {
    std::string WindowsName;
    std::filesystem::path RealPath;
};

// One registered service, as CreateServiceA describes it.
struct ServiceRecord {
    std::string Name;
    std::string DisplayName;
    DWORD ServiceType = 0;
    DWORD StartType = 0;
    DWORD ErrorControl = 0;
    std::string BinaryPath; // as given: relative to the Windows folder, or a full Windows name
    friend bool operator==(const ServiceRecord&, const ServiceRecord&) = default;
};

// Who may have written a module file before it is loaded into the kernel
// side: the file and every folder from it up to `Boundary` (inclusive) must
// belong to `Owner` and be writable by nobody else.
struct ModuleTrust {
    unsigned Owner = 0;
    std::filesystem::path Boundary;
};

class MachineServices {
public:
    virtual ~MachineServices() = default;

    // The Windows name of a known folder without a trailing separator
    // ("C:\WINDOWS"); empty when the machine cannot tell (the call fails).
    virtual std::string FolderName(KnownFolder folder) = 0;
    // The folders that file names may reach; a name below none of them
    // names no file. Real folders exist by the time this returns.
    virtual std::vector<FileRoot> FileRoots() = 0;
    virtual ModuleTrust DriverTrust() = 0;

    // The whole service database, read and written as one: ERROR_SUCCESS or
    // the reason it could not be.
    virtual DWORD ReadServices(std::vector<ServiceRecord>& services) = 0;
    virtual DWORD WriteServices(const std::vector<ServiceRecord>& services) = 0;

    // The present devices of the CD-ROM interface class, by an id that
    // stays the same while the process runs, and stopping or starting one.
    virtual std::vector<std::string> CdromDevices() = 0;
    virtual DWORD ChangeCdromDevice(const std::string& id, bool start) = 0;

    // The driver services that this process started on this machine (their
    // modules stay loaded until stopped or until the process ends). Kept by
    // the service calls, under their lock.
    std::set<std::string> Running;
};

} // namespace win32
