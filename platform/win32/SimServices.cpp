/*
 * Presents a shared simulated machine as Windows folders, services and CD-ROM devices. Folder
 * names and the single drive root come from the sandbox under the machine's state directory, whose
 * folders are made once, on the first folder query. The service list is loaded from and saved to
 * the service database, and its errors become Windows error codes. Starting or stopping a CD-ROM
 * only adds a line to the machine's command trace, stamped with virtual time.
 */
#include "platform/win32/SimServices.h"

#include "platform/win32/SetupApi.h"

#include "sim/Machine.h"
#include "sim/SandboxFiles.h"
#include "sim/ServiceDatabase.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace win32 {
namespace {

class SimServices final : public MachineServices {
public:
    explicit SimServices(std::shared_ptr<sim::Machine> machine)
        : Machine(std::move(machine)), Database(sim::Machine::StateDirectory(Machine->Directory())) {}

    std::string FolderName(KnownFolder folder) override {
        Prepare();
        switch (folder) {
        case KnownFolder::Windows:
            return sim::SandboxFiles::WindowsName;
        case KnownFolder::System:
            return sim::SandboxFiles::SystemName;
        case KnownFolder::Temp:
            return sim::SandboxFiles::TempName;
        }
        // Reached only for a folder value outside the three cases, which gets an empty name.
        return {};
    }

    std::vector<FileRoot> FileRoots() override {
        Prepare();
        return {{sim::SandboxFiles::DriveName, sim::SandboxFiles::Root(StateDirectory())}};
    }

    // The sandbox belongs to whoever runs the simulation; nobody else may
    // have written a module that is loaded from it.
    ModuleTrust DriverTrust() override {
        return {static_cast<unsigned>(::geteuid()), sim::SandboxFiles::Root(StateDirectory())};
    }

    DWORD ReadServices(std::vector<ServiceRecord>& services) override {
        try {
            // Cleared first, so that a failed load does not hand back records from an earlier
            // call.
            services.clear();
            for (const sim::ServiceEntry& e : Database.Load()) {
                services.push_back({e.Name, e.DisplayName, e.Type, e.Start, e.ErrorControl, e.BinaryPath});
            }
            return ERROR_SUCCESS;
        } catch (const sim::MachineError& e) {
            std::fprintf(stderr, "varnex: %s\n", e.what());
            return ERROR_INVALID_DATA;
        }
    }

    DWORD WriteServices(const std::vector<ServiceRecord>& services) override {
        std::vector<sim::ServiceEntry> entries;
        for (const ServiceRecord& s : services) {
            entries.push_back(
                {s.Name, s.DisplayName, s.ServiceType, s.StartType, s.ErrorControl, s.BinaryPath});
        }
        // Converting the records happens outside the try, so only a failed save is reported, as
        // ERROR_ACCESS_DENIED.
        try {
            Database.Save(entries);
            return ERROR_SUCCESS;
        } catch (const sim::MachineError& e) {
            std::fprintf(stderr, "varnex: %s\n", e.what());
            return ERROR_ACCESS_DENIED;
        }
    }

    // The machine's optical drives, by their letters ("D:").
    std::vector<std::string> CdromDevices() override {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < Machine->OpticalDriveCount(); ++i) {
            sim::OpticalDrive& drive = Machine->OpticalDriveAt(i);
            // Drives that are gone are skipped, so a drive's index does not give its place in this
            // list.
            if (!drive.Gone()) {
                ids.push_back(std::string(1, drive.Letter()) + ":");
            }
        }
        return ids;
    }

    DWORD ChangeCdromDevice(const std::string& id, bool start) override {
        // Only the first character is used to look up the drive.
        if (id.size() != 2 || Machine->OpticalDriveByLetter(id[0]) == nullptr) {
            return ERROR_NO_SUCH_DEVINST;
        }
        char line[96];
        // At 12.5 s of virtual time this gives "     12.500000 cdrom D: started", with the time
        // padded to 14 characters.
        std::snprintf(line, sizeof line, "%14.6f cdrom %s %s", Machine->Clock().NowSeconds(), id.c_str(),
                      start ? "started" : "stopped");
        Machine->CommandTrace().Note(line);
        return ERROR_SUCCESS;
    }

private:
    // The folders a machine's Windows has, made on first use.
    void Prepare() {
        // call_once runs the preparation once even under concurrent calls; if it throws, the flag
        // stays unset and the next call tries again.
        std::call_once(Prepared, [this] { sim::SandboxFiles::Prepare(StateDirectory()); });
    }
    std::filesystem::path StateDirectory() const {
        return sim::Machine::StateDirectory(Machine->Directory());
    }

    std::shared_ptr<sim::Machine> Machine;
    sim::ServiceDatabase Database;
    std::once_flag Prepared;
};

} // namespace

std::unique_ptr<MachineServices> MakeSimServices(std::shared_ptr<sim::Machine> machine) {
    return std::make_unique<SimServices>(std::move(machine));
}

} // namespace win32
