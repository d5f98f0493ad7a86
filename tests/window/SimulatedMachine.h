#pragma once

// Simulated machines for the window tests: the shipped drive model, another
// model, and a directory that the system layer is pointed at.

#include "platform/win32/ActiveMachine.h"
#include "platform/win32/SimBackend.h"
#include "sim/Machine.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace testing_window {

inline sim::DriveConfig ShippedDrive(char letter, std::uint8_t port, std::uint8_t target,
                                     const std::string& revision = "BY01") {
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Letter = letter;
    drive.Scsi.Port = port;
    drive.Scsi.Target = target;
    drive.FirmwareRevision = revision;
    return drive;
}

inline sim::DriveConfig OtherDrive(char letter, std::uint8_t port, std::uint8_t target) {
    sim::DriveConfig drive = ShippedDrive(letter, port, target, "1.11");
    drive.Vendor = "MURO";
    drive.Product = "DVDR MX-880A";
    return drive;
}

// Makes the machine in a fresh directory and makes it the active machine of
// the process, as VARNEX_MACHINE does for the program.
class SimulatedMachine {
public:
    explicit SimulatedMachine(const sim::MachineConfig& config) {
        sim::Machine::Create(Dir.path().toStdString(), config);
        Live = sim::Machine::Open(Dir.path().toStdString());
        win32::ActivateBackend(win32::MakeSimBackend(Live));
    }

    std::string Path() const { return Dir.path().toStdString(); }
    // The machine the program talks to, for what a person at it does and
    // for what its drives hold now.
    sim::Machine& Machine() { return *Live; }
    std::string TracePath() const { return sim::Machine::TraceFile(Path()).string(); }

private:
    QTemporaryDir Dir;
    std::shared_ptr<sim::Machine> Live;
};

inline sim::MachineConfig MachineWith(std::vector<sim::DriveConfig> drives, bool nt = true,
                                      bool admin = true) {
    sim::MachineConfig config;
    config.Family = nt ? sim::PlatformFamily::NT : sim::PlatformFamily::Win9x;
    config.Administrator = admin;
    config.Drives = std::move(drives);
    return config;
}

} // namespace testing_window
