#include "ShowMachine.h"

#include <cstdio>
#include <string>

namespace machine_tool {
namespace {

const char* FamilyName(sim::PlatformFamily family) {
    switch (family) {
    case sim::PlatformFamily::NT:
        return "NT";
    case sim::PlatformFamily::Win9x:
        return "9x";
    }
    return "?";
}

const char* FormatName(sim::BackgroundFormat format) {
    switch (format) {
    case sim::BackgroundFormat::None:
        return "none";
    case sim::BackgroundFormat::Suspended:
        return "suspended";
    case sim::BackgroundFormat::InProgress:
        return "in progress";
    case sim::BackgroundFormat::Completed:
        return "completed";
    }
    return "?";
}

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

std::string Hex(const std::array<std::uint8_t, 4>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

} // namespace

void ShowMachine(sim::Machine& machine, std::ostream& out) {
    const sim::MachineConfig& config = machine.Config();
    out << "machine " << machine.Directory().string() << "\n";
    out << "  family " << FamilyName(config.Family) << ", administrator " << YesNo(config.Administrator)
        << ", shutdown privilege " << YesNo(config.ShutdownPrivilege) << "\n";
    out << "  missing modules:";
    for (const std::string& module : config.MissingModules) {
        out << " " << module;
    }
    out << (config.MissingModules.empty() ? " none\n" : "\n");
    const auto restarts = machine.Restarts();
    out << "  restarts requested: " << restarts.size();
    for (unsigned flags : restarts) {
        char text[16];
        std::snprintf(text, sizeof text, " 0x%X", flags);
        out << text;
    }
    out << "\n";
    for (std::size_t i = 0; i < machine.OpticalDriveCount(); ++i) {
        sim::OpticalDrive& drive = machine.OpticalDriveAt(i);
        const sim::DriveConfig& cfg = drive.Config();
        const sim::DriveStatus status = drive.Status();
        char address[48];
        std::snprintf(address, sizeof address, "%u-%u-%u-%u", cfg.Scsi.Port, cfg.Scsi.Path, cfg.Scsi.Target,
                      cfg.Scsi.Lun);
        out << "drive " << cfg.Letter << ": at " << address << "\n";
        out << "  identity \"" << status.Vendor << "\" \"" << status.Product << "\" \"" << status.Revision
            << "\"" << (status.Recovery ? " (recovery: no valid firmware)" : "") << "\n";
        out << "  flash " << Hex(cfg.FlashIdentity) << " " << cfg.FlashPart << ", holds "
            << status.FlashLength << " bytes (" << status.FlashCheck << "), " << status.Commits
            << " commits, " << status.BootBlockWrites << " with boot block, " << status.HandshakesAccepted
            << " handshakes\n";
        out << "  disc " << (status.DiscPresent ? "present" : "absent") << ", tray "
            << (status.TrayOpen ? "open" : "closed") << (status.TrayLocked ? " (locked)" : "")
            << ", background format " << FormatName(status.Format) << ", " << cfg.Faults.size()
            << " faults\n";
    }
}

} // namespace machine_tool
