#pragma once

// What a simulated machine is: the facts machine.json declares. The file
// format (field names, defaults, checks) lives in MachineFile.cpp; this is
// the parsed form the rest of the simulator and the platform layer read.

#include "sim/ScsiCommand.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class PlatformFamily {
    NT,    // VER_PLATFORM_WIN32_NT: SPTI, ZRZ.SYS
    Win9x, // VER_PLATFORM_WIN32_WINDOWS: ASPI, ZRZVXD.VXD
};

// How IOCTL_SCSI_GET_ADDRESS answers for a drive.
enum class AddressQuery {
    Answers, // the drive's SCSI address
    Fails,   // the call fails
    Empty,   // the call succeeds with Length 0
};

// The bus a drive sits on, as IOCTL_STORAGE_QUERY_PROPERTY reports it.
enum class BusKind {
    Atapi,
    Scsi,
    Usb,
    Ieee1394,
};

enum class IdePosition {
    Master,
    Slave,
};

// Bits 0-1 of READ DISC INFORMATION byte 7.
enum class BackgroundFormat : std::uint8_t {
    None = 0,
    Suspended = 1,
    InProgress = 2,
    Completed = 3,
};

enum class FaultKind {
    Sense,            // the command ends in CHECK CONDITION with `Sense`
    TransportError,   // the command does not complete on the bus (once per trigger)
    CorruptReadBack,  // READ BUFFER returns the staged bytes with one byte inverted
    Stall,            // the command takes `Seconds` of virtual time
    Disappear,        // from this command on, every command fails on the bus
    NeverReady,       // not ready (2/04/01) without end: from the start, or after the next restart
    TrayStaysLocked,  // medium removal stays prevented whatever the host asks
    FormatNeverStops, // CLOSE TRACK/SESSION does not stop a background format
};

// When a fault applies, among the commands whose CDB starts with the
// fault's prefix. With neither `Nth` nor `Pass`/`Chunk` it applies every time.
struct FaultTrigger {
    std::optional<std::uint32_t> Nth;   // only the n-th matching command (1-based)
    std::optional<std::uint32_t> Pass;  // only during download pass p (1-based)
    std::optional<std::uint32_t> Chunk; // only for chunk j (0-based; 2048-byte chunks for
                                        // WRITE/READ BUFFER, 4096-byte chunks for the loader)
};

struct FaultConfig {
    FaultKind Kind = FaultKind::Sense;
    std::vector<std::uint8_t> CdbPrefix; // empty: every command
    FaultTrigger When;
    SenseCode Sense{};             // Sense
    double Seconds = 0;            // Stall
    std::uint32_t ByteInChunk = 0; // CorruptReadBack: which byte of the chunk changes
    bool AfterRestart = false;     // NeverReady, Disappear: only once the drive has restarted after a
                                   // commit (a Disappear counts its commands from there)
};

struct ScsiAddress {
    std::uint8_t Port = 0;   // PortNumber / ASPI host adapter
    std::uint8_t Path = 0;   // PathId
    std::uint8_t Target = 0; // TargetId
    std::uint8_t Lun = 0;
};

struct ReadinessDelays {
    std::uint32_t PowerOnMs = 0;    // not ready this long after the machine is opened; 0 = ready, no
                                    // UNIT ATTENTION (the system took the power-on one at boot)
    std::uint32_t SpinUpMs = 2500;  // after a disc is loaded
    std::uint32_t RestartMs = 6000; // after a commit, while the drive programs its flash and restarts
};

// Faults of a drive's flash chip, as the IDE side's flash-access mode sees
// them (the pass-through route never reaches the chip directly).
struct FlashChipFaults {
    bool ToggleBitStuck = false;          // DQ6 does not toggle while the chip is busy
    std::optional<std::uint32_t> BadByte; // this chip address programs wrong: never reads back as written
    bool AlternateAddressingOnly = false; // the chip decodes only the unlock addresses AAAAh/5555h
    bool EraseNeverEnds = false;          // an erase keeps the chip busy until the drive is reset
    // This chip address reads back wrong at the first FlakyReads reads after
    // it is first programmed (a cell that settles late), right from then on.
    std::optional<std::uint32_t> FlakyByte;
    std::uint32_t FlakyReads = 1;

    bool Any() const {
        return ToggleBitStuck || BadByte || AlternateAddressingOnly || EraseNeverEnds || FlakyByte;
    }
};

struct DriveConfig {
    char Letter = 'D';
    ScsiAddress Scsi{1, 0, 0, 0}; // secondary channel, as the shipped drive usually sits
    AddressQuery AddressAnswer = AddressQuery::Answers;
    std::uint32_t OpenError = 0; // GetLastError of CreateFileA on \\.\X:, 0 = opens
    BusKind Bus = BusKind::Atapi;
    std::uint8_t IdeChannel = 1; // 0 primary, 1 secondary, 2 tertiary, 3 quaternary (ATAPI drives only)
    IdePosition IdeDevice = IdePosition::Master;
    // The transfer mode the system selected at boot, as SET FEATURES 03h
    // takes it: 0 none (PIO default), 20h+n multiword DMA n, 40h+n Ultra DMA n.
    std::uint8_t AtaTransferMode = 0x00;

    // The drive model. The INQUIRY identity comes from the firmware image the
    // drive holds; these are what a new machine's image is made for and what
    // the boot block reports in the recovery state.
    std::string Vendor = "TAVO";             // up to 8 characters
    std::string Product = "DVD RW PZK-356C"; // up to 16
    std::string VendorSpecific;              // up to 20 (INQUIRY bytes 36..55)
    std::string FirmwareRevision = "BY01";   // the image a new machine's drive holds
    std::uint32_t FirmwareSize = 1u << 20;   // its size

    std::array<std::uint8_t, 4> FlashIdentity{0xDA, 0xC8, 0x00, 0x00}; // flash information bytes 0..3
    std::string FlashPart = "W29C512A";
    std::uint32_t FlashSize = 2u << 20; // capacity: the largest image the drive takes
    FlashChipFaults ChipFaults;

    bool DiscPresent = false;
    BackgroundFormat Format = BackgroundFormat::None;
    bool TrayOpen = false;
    bool TrayLocked = false;       // medium removal prevented at start (PREVENT ALLOW can lift it)
    bool OperatorTakesDisc = true; // someone takes the disc when the tray opens
    // Where the system has the disc's file system mounted ("/media/ann/DISC");
    // empty when it is not. The system then refuses anyone the drive
    // exclusively.
    std::string MountPoint;
    ReadinessDelays Readiness;

    std::vector<FaultConfig> Faults;
};

// A period of virtual time during which an ATA disk is busy (BSY) with work
// of its own, from `AtMs` after the machine opens, for `ForMs`, again every
// `EveryMs` when that is not 0.
struct BusyPeriod {
    std::uint32_t AtMs = 0;
    std::uint32_t ForMs = 0;
    std::uint32_t EveryMs = 0;
};

struct AtaDiskConfig {
    std::uint8_t Channel = 0; // 0..3: 0x1F0, 0x170, 0x1E8, 0x168
    IdePosition Position = IdePosition::Master;
    std::string Model = "VARNEX SIM DISK"; // IDENTIFY DEVICE words 27..46
    std::vector<BusyPeriod> Busy;
};

struct IdeBusConfig {
    // Channels the controller decodes even with nothing attached: their
    // registers read 00h. Others float (FFh) unless a device sits there. A
    // PIIX has the primary and the secondary channel.
    std::vector<std::uint8_t> Channels{0, 1};
    std::vector<AtaDiskConfig> Disks;
};

struct PciBusConfig {
    // The host bridge at 0:0.0; by default an Intel 440FX, as QEMU's PC has.
    std::uint16_t HostVendor = 0x8086;
    std::uint16_t HostDevice = 0x1237;
    // The IDE function at 0:1.1 is a SiS 5513 (with its ISA bridge at 0:1.0)
    // instead of the PIIX3's.
    bool Sis5513 = false;
};

// The machine's power supply, as its battery reports it.
struct PowerConfig {
    bool OnBattery = false;                     // no AC power: the machine runs on its battery
    std::optional<std::uint8_t> BatteryPercent; // the charge left, 0..100; none: no battery
};

struct MachineConfig {
    PlatformFamily Family = PlatformFamily::NT;
    bool Administrator = true;
    bool ShutdownPrivilege = true;
    // Built-in modules or entry points that this machine lacks:
    // "WNASPI32" (a whole module, so no ASPI manager) or
    // "advapi32.dll!CheckTokenMembership".
    std::vector<std::string> MissingModules;
    // Status of the ASPI manager (bits 8-15 of GetASPI32SupportInfo): 01h
    // ready, E1h old manager, E2h real mode not supported, E3h no manager.
    std::uint8_t AspiSupportStatus = 0x01;
    std::string FixedDrives = "C"; // letters of the non-optical roots
    std::vector<DriveConfig> Drives;
    IdeBusConfig Ide;
    PciBusConfig Pci;
    PowerConfig Power;

    // True when `module` (or `module!entry`) is declared missing; module
    // names compare without regard to case, as Windows does.
    bool IsMissing(const std::string& module, const std::string& entryPoint = {}) const;
};

// The shipped drive a new machine holds by default.
DriveConfig DefaultDrive();

} // namespace sim
