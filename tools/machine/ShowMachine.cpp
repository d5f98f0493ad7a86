/*
 * Writes a text listing of a simulated machine: its platform family, rights, missing modules,
 * power and requested restarts, then one block per optical drive with its address, the identity it
 * reports now, its flash state, disc, tray and format. The whole listing is first built in a
 * string stream and only written to `shown` in one go at the end, so an exception thrown while
 * reading leaves `shown` untouched. The small helpers turn enum values, flags and identity bytes
 * into words and hex text. Texts that come from files or from the drive go through
 * EscapeForMessage.
 */
#include "ShowMachine.h"

#include "sim/fileio/MessageText.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace machine_tool {
namespace {

// A value outside the enumerators named in the switch prints as "?".
const char* FamilyName(sim::PlatformFamily family) {
    switch (family) {
    case sim::PlatformFamily::NT:
        return "NT";
    case sim::PlatformFamily::Win9x:
        return "9x";
    }
    return "?";
}

// A value outside the four formats named in the switch prints as "?".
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

// Gives four two-digit upper-case hex bytes separated by spaces; those 11 characters and the
// terminator fit in the 16-byte buffer.
std::string Hex(const std::array<std::uint8_t, 4>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

} // namespace

void ShowMachine(sim::Machine& machine, std::ostream& shown) {
    // Everything is read before anything is printed, so that a damaged state
    // file gives its one message and no half listing.
    const auto restarts = machine.Restarts();
    // Every line goes to this buffer first; `shown` gets it only at the end.
    std::ostringstream out;
    const sim::MachineConfig& config = machine.Config();
    out << "machine " << fileio::EscapeForMessage(machine.Directory().string()) << "\n";
    out << "  family " << FamilyName(config.Family) << ", administrator " << YesNo(config.Administrator)
        << ", shutdown privilege " << YesNo(config.ShutdownPrivilege) << "\n";
    out << "  missing modules:";
    for (const std::string& module : config.MissingModules) {
        out << " " << fileio::EscapeForMessage(module);
    }
    // An empty module list prints " none"; otherwise the line ends after the last name.
    out << (config.MissingModules.empty() ? " none\n" : "\n");
    const sim::PowerConfig& power = config.Power;
    out << "  power " << (power.OnBattery ? "battery" : "AC");
    // The battery level appears only when one is set, cast so that it prints as a number.
    if (power.BatteryPercent) {
        out << ", battery " << static_cast<unsigned>(*power.BatteryPercent) << " %";
    }
    out << "\n";
    out << "  restarts requested: " << restarts.size();
    // Each requested restart is shown by its flags in hex after the count, e.g. "restarts
    // requested: 2 0x1 0x4".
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
        // The drive address reads as port-path-target-lun.
        char address[48];
        std::snprintf(address, sizeof address, "%u-%u-%u-%u", cfg.Scsi.Port, cfg.Scsi.Path, cfg.Scsi.Target,
                      cfg.Scsi.Lun);
        out << "drive " << cfg.Letter << ": at " << address << "\n";
        // The identity comes from the firmware in flash, which may hold any
        // bytes at all.
        out << "  identity \"" << fileio::EscapeForMessage(status.Vendor) << "\" \""
            << fileio::EscapeForMessage(status.Product) << "\" \""
            << fileio::EscapeForMessage(status.Revision) << "\""
            << (status.Recovery ? " (recovery: no valid firmware)" : "") << "\n";
        out << "  flash " << Hex(cfg.FlashIdentity) << " " << cfg.FlashPart << ", holds "
            << status.FlashLength << " bytes (" << status.FlashCheck << "), " << status.Commits
            << " commits, " << status.BootBlockWrites << " with boot block, " << status.HandshakesAccepted
            << " handshakes\n";
        out << "  disc " << (status.DiscPresent ? "present" : "absent") << ", tray "
            << (status.TrayOpen ? "open" : "closed") << (status.TrayLocked ? " (locked)" : "")
            << ", background format " << FormatName(status.Format) << ", " << cfg.Faults.size()
            << " faults\n";
        // The mount line appears only for a drive that has a mount folder set.
        if (!cfg.MountPoint.empty()) {
            out << "  mounted on " << fileio::EscapeForMessage(cfg.MountPoint) << "\n";
        }
    }
    // The single write: everything above has already been read without error.
    shown << out.str();
}

} // namespace machine_tool
