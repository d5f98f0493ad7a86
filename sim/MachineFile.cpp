// machine.json: the machine description, read with a check of every field so
// that a mistake in a hand-written file gets one message naming the field.
//
// {
//   "family": "NT" | "9x",
//   "administrator": true, "shutdown_privilege": true,
//   "missing_modules": ["advapi32.dll!CheckTokenMembership", "WNASPI32"],
//   "aspi_support_status": 1,
//   "fixed_drives": "C",
//   "drives": [ {
//     "letter": "D",
//     "scsi": {"port": 1, "path": 0, "target": 0, "lun": 0},
//     "address_query": "answers" | "fails" | "empty",
//     "open_error": 0,
//     "bus": "atapi" | "scsi" | "usb" | "1394",
//     "ide": {"channel": 1, "position": "master" | "slave", "transfer_mode": "none"},
//     "vendor": "TAVO", "product": "DVD RW PZK-356C", "vendor_specific": "",
//     "firmware": {"revision": "BY01", "size": 1048576},
//     "flash": {"identity": "DA C8 00 00", "part": "W29C512A", "size": 2097152, "chip_faults": {...}},
//     "disc": {"present": false, "background_format": "none" | "suspended" | "in_progress" | "completed"},
//     "tray": {"open": false, "locked": false},
//     "operator_takes_disc": true,
//     "mounted": "/media/ann/DISC",
//     "readiness": {"power_on_ms": 0, "spin_up_ms": 2500, "restart_ms": 6000},
//     "faults": [ {"kind": "sense", "command": "3B 05", "sense": "3/0C/00", "nth": 3}, ... ]
//   } ],
//   "ide": {"channels": "00 01", "disks": [...]},
//   "pci": {"host_bridge": {"vendor": "8086", "device": "1237"}, "sis5513": false},
//   "power": {"source": "ac" | "battery", "battery_percent": 80}
// }
// (The IDE side's fields: sim/ide/IdeMachineFile.h.)
//
// Only "family", "drives" and each drive's "letter" are required.

#include "sim/Machine.h"
#include "sim/MachineFileFields.h"
#include "sim/fileio/SafeFile.h"
#include "sim/fileio/StrictJson.h"
#include "sim/ide/IdeMachineFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace sim {
namespace {

using nlohmann::json;

// Each table pairs the names machine.json uses with their values; Pick reads through it and NameOf
// writes through it, so one table serves both directions.
constexpr Choice<PlatformFamily> Families[] = {{"NT", PlatformFamily::NT}, {"9x", PlatformFamily::Win9x}};
constexpr Choice<AddressQuery> AddressAnswers[] = {
    {"answers", AddressQuery::Answers}, {"fails", AddressQuery::Fails}, {"empty", AddressQuery::Empty}};
constexpr Choice<BusKind> Buses[] = {
    {"atapi", BusKind::Atapi}, {"scsi", BusKind::Scsi}, {"usb", BusKind::Usb}, {"1394", BusKind::Ieee1394}};
constexpr Choice<IdePosition> IdePositions[] = {{"master", IdePosition::Master},
                                                {"slave", IdePosition::Slave}};
constexpr Choice<BackgroundFormat> Formats[] = {{"none", BackgroundFormat::None},
                                                {"suspended", BackgroundFormat::Suspended},
                                                {"in_progress", BackgroundFormat::InProgress},
                                                {"completed", BackgroundFormat::Completed}};
constexpr Choice<FaultKind> FaultKinds[] = {{"sense", FaultKind::Sense},
                                            {"transport_error", FaultKind::TransportError},
                                            {"corrupt_read_back", FaultKind::CorruptReadBack},
                                            {"stall", FaultKind::Stall},
                                            {"disappear", FaultKind::Disappear},
                                            {"never_ready", FaultKind::NeverReady},
                                            {"tray_stays_locked", FaultKind::TrayStaysLocked},
                                            {"format_never_stops", FaultKind::FormatNeverStops}};
// The "after" field of never_ready and disappear faults: "open" clears AfterRestart, "restart"
// sets it.
constexpr Choice<bool> NeverReadyStarts[] = {{"open", false}, {"restart", true}};
// The power "source" field: "battery" sets OnBattery, "ac" clears it.
constexpr Choice<bool> PowerSources[] = {{"ac", false}, {"battery", true}};
// Linux limits a path to 4,096 bytes.
constexpr std::size_t MaxMountPointLength = 4096;

// 3,600,000 ms is one hour, the longest readiness delay accepted.
constexpr std::uint32_t MaxDelayMs = 3'600'000;
// 16 << 20 is 16 MiB, 2^24 bytes, the span a 24-bit offset can address.
constexpr std::uint32_t MaxFlashSize = 16u << 20; // WRITE BUFFER offsets have 24 bits
// A description of 26 drives with their faults is a few dozen kilobytes.
constexpr std::uintmax_t MaxMachineFileSize = 1u << 20;

// Reads one element of a drive's "faults" list. The kind comes first because it decides which
// further field is read; a field of another kind, such as "seconds" on a sense fault, is never
// taken, so Finish rejects it as an unknown field.
FaultConfig ReadFault(ObjectReader& in) {
    FaultConfig fault;
    fault.Kind = in.Pick("kind", FaultKinds);
    // Up to 12 CDB bytes matched as a prefix; absent, the prefix stays empty and the fault matches
    // every command.
    fault.CdbPrefix = in.HexBytes("command", 0, 12, {});
    if (fault.Kind == FaultKind::CorruptReadBack && fault.CdbPrefix.empty()) {
        fault.CdbPrefix = {0x3C}; // READ BUFFER is the only command it can alter
    }
    // Has guards each trigger so an absent one stays empty; an Integer call alone would set it to
    // its fallback and narrow the fault.
    if (in.Has("nth")) {
        fault.When.Nth = in.Integer("nth", 1, 0xFFFFFFFFu, 1);
    }
    if (in.Has("pass")) {
        fault.When.Pass = in.Integer("pass", 1, 0xFFFFFFFFu, 1);
    }
    if (in.Has("chunk")) {
        fault.When.Chunk = in.Integer("chunk", 0, 0xFFFFFFFFu, 0);
    }
    // For example {"nth": 2, "chunk": 0} fails here, and the message names the nth field.
    if (fault.When.Nth && (fault.When.Pass || fault.When.Chunk)) {
        in.Fail("nth", "cannot be combined with pass or chunk");
    }
    switch (fault.Kind) {
    case FaultKind::Sense:
        // Sense and Number go through Require, so a sense fault without "sense" and a stall
        // without "seconds" fail as missing.
        fault.Sense = in.Sense("sense");
        break;
    case FaultKind::Stall:
        fault.Seconds = in.Number("seconds", 0, 1e6);
        break;
    case FaultKind::CorruptReadBack:
        // 0..2047 keeps the byte inside one 2048-byte READ BUFFER chunk.
        fault.ByteInChunk = in.Integer("byte", 0, 2047, 0);
        break;
    case FaultKind::NeverReady:
    case FaultKind::Disappear:
        // Without "after" the fault applies from the start; with it the name must be "open" or
        // "restart".
        fault.AfterRestart = in.Has("after") ? in.Pick("after", NeverReadyStarts) : false;
        break;
    case FaultKind::TransportError:
    case FaultKind::TrayStaysLocked:
    case FaultKind::FormatNeverStops:
        break;
    }
    in.Finish();
    return fault;
}

// Reads one drive object. Each field falls back to the DriveConfig default, so omitted fields keep
// the shipped drive's values; every nested object is optional and checks its own fields with
// Finish.
DriveConfig ReadDrive(ObjectReader& in) {
    DriveConfig drive;
    drive.Letter = in.Letter("letter");
    // Inside a given "scsi" object each missing part falls back to 0 rather than to the default
    // address, so "scsi": {} yields port 0, not 1.
    if (auto scsi = in.OptionalObject("scsi")) {
        drive.Scsi.Port = scsi->Integer("port", 0, 255, 0);
        drive.Scsi.Path = scsi->Integer("path", 0, 255, 0);
        drive.Scsi.Target = scsi->Integer("target", 0, 255, 0);
        drive.Scsi.Lun = scsi->Integer("lun", 0, 255, 0);
        scsi->Finish();
    }
    drive.AddressAnswer = in.Pick("address_query", AddressAnswers, AddressQuery::Answers);
    drive.OpenError = in.Integer("open_error", 0, 0xFFFFFFFFu, 0);
    drive.Bus = in.Pick("bus", Buses, BusKind::Atapi);
    if (auto ide = in.OptionalObject("ide")) {
        // The ide fields fall back to the drive's current values, channel 1 and master.
        drive.IdeChannel = ide->Integer("channel", 0, 3, drive.IdeChannel);
        drive.IdeDevice = ide->Pick("position", IdePositions, drive.IdeDevice);
        ide::ReadDriveTransferMode(*ide, drive);
        ide->Finish();
    }
    // The limits follow the INQUIRY field widths: 8 vendor, 16 product, 20 vendor-specific
    // characters.
    drive.Vendor = in.Text("vendor", 1, 8, drive.Vendor);
    drive.Product = in.Text("product", 1, 16, drive.Product);
    drive.VendorSpecific = in.Text("vendor_specific", 0, 20, drive.VendorSpecific);
    // The flash is read before the firmware because the firmware size is bounded by FlashSize.
    if (auto flash = in.OptionalObject("flash")) {
        const auto identity = flash->HexBytes("identity", 4, 4, {0xDA, 0xC8, 0x00, 0x00});
        std::copy(identity.begin(), identity.end(), drive.FlashIdentity.begin());
        drive.FlashPart = flash->Text("part", 0, 40, drive.FlashPart);
        drive.FlashSize = flash->Integer("size", 1024, MaxFlashSize, drive.FlashSize);
        ide::ReadChipFaults(*flash, drive);
        flash->Finish();
    }
    // A flash smaller than the default image holds an image that fills it.
    drive.FirmwareSize = std::min(drive.FirmwareSize, drive.FlashSize);
    if (auto image = in.OptionalObject("firmware")) {
        drive.FirmwareRevision = image->Text("revision", 1, 4, drive.FirmwareRevision);
        // An explicit size must lie between 1024 and the flash size.
        drive.FirmwareSize = image->Integer("size", 1024, drive.FlashSize, drive.FirmwareSize);
        image->Finish();
    }
    if (auto disc = in.OptionalObject("disc")) {
        drive.DiscPresent = disc->Bool("present", drive.DiscPresent);
        drive.Format = disc->Pick("background_format", Formats, drive.Format);
        disc->Finish();
    }
    if (auto tray = in.OptionalObject("tray")) {
        drive.TrayOpen = tray->Bool("open", drive.TrayOpen);
        drive.TrayLocked = tray->Bool("locked", drive.TrayLocked);
        tray->Finish();
    }
    drive.OperatorTakesDisc = in.Bool("operator_takes_disc", drive.OperatorTakesDisc);
    // The minimum length of 1 rejects ""; an absent field keeps the empty default, which means not
    // mounted.
    drive.MountPoint = in.Text("mounted", 1, MaxMountPointLength, drive.MountPoint);
    // Only an absolute path is taken; "media/cdrom" fails.
    if (!drive.MountPoint.empty() && drive.MountPoint[0] != '/') {
        in.Fail("mounted", "expected a folder from the root, like /media/cdrom");
    }
    if (auto ready = in.OptionalObject("readiness")) {
        drive.Readiness.PowerOnMs = ready->Integer("power_on_ms", 0, MaxDelayMs, drive.Readiness.PowerOnMs);
        drive.Readiness.SpinUpMs = ready->Integer("spin_up_ms", 0, MaxDelayMs, drive.Readiness.SpinUpMs);
        drive.Readiness.RestartMs = ready->Integer("restart_ms", 0, MaxDelayMs, drive.Readiness.RestartMs);
        ready->Finish();
    }
    // Optional; each element gets its own reader with a path like drives[0].faults[2], so messages
    // point at the fault.
    in.ForEach("faults", [&](ObjectReader& fault) { drive.Faults.push_back(ReadFault(fault)); });
    in.Finish();
    return drive;
}

// Reads the top-level object; "family" and "drives" are required, the rest keep MachineConfig's
// defaults.
MachineConfig ReadMachine(ObjectReader& in) {
    MachineConfig machine;
    machine.Family = in.Pick("family", Families);
    machine.Administrator = in.Bool("administrator", machine.Administrator);
    machine.ShutdownPrivilege = in.Bool("shutdown_privilege", machine.ShutdownPrivilege);
    machine.MissingModules = in.TextList("missing_modules");
    machine.AspiSupportStatus = in.Integer("aspi_support_status", 0, 255, machine.AspiSupportStatus);
    machine.FixedDrives = in.Letters("fixed_drives", machine.FixedDrives);
    // Drive letters must differ from each other and from the fixed roots: with fixed_drives "CD",
    // a first drive with letter "D" fails at drives[0].letter.
    std::set<char> letters(machine.FixedDrives.begin(), machine.FixedDrives.end());
    in.ForEach(
        "drives",
        [&](ObjectReader& drive) {
            DriveConfig config = ReadDrive(drive);
            if (!letters.insert(config.Letter).second) {
                drive.Fail("letter", std::string("drive letter ") + config.Letter + " is used twice");
            }
            machine.Drives.push_back(std::move(config));
        },
        /*required=*/true);
    // Reads the ide and pci parts from the same reader, before in.Finish() checks the top-level
    // keys.
    ide::ReadIdeAndPci(in, machine);
    if (auto power = in.OptionalObject("power")) {
        // An absent source means AC.
        machine.Power.OnBattery = power->Pick("source", PowerSources, false);
        if (power->Has("battery_percent")) {
            // The 0..100 range lets the value fit the uint8_t field.
            machine.Power.BatteryPercent =
                static_cast<std::uint8_t>(power->Integer("battery_percent", 0, 100, 0));
        } else if (machine.Power.OnBattery) {
            power->Fail("battery_percent", "a machine that runs on its battery has one: give its charge");
        }
        power->Finish();
    }
    in.Finish();
    return machine;
}

// Formats bytes as uppercase two-digit hex separated by single blanks, e.g. {0xDA, 0xC8} as "DA
// C8", the form HexBytes reads; no bytes give an empty text.
std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += buf;
    }
    return text;
}

// Writes the key as one hex digit and the codes as two, e.g. {3, 0x0C, 0x00} as "3/0C/00", the
// form Sense reads.
std::string SenseText(SenseCode code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X/%02X/%02X", code.Key, code.Asc, code.Ascq);
    return buf;
}

// Writes a fault with only the fields its kind reads, so ReadFault's Finish accepts the output;
// absent trigger parts and an empty prefix are left out.
json FaultJson(const FaultConfig& fault) {
    json out;
    out["kind"] = NameOf(FaultKinds, fault.Kind);
    // A CorruptReadBack fault read without a command already holds the prefix 3C, so it is written
    // as "3C".
    if (!fault.CdbPrefix.empty()) {
        out["command"] = HexText(fault.CdbPrefix);
    }
    if (fault.When.Nth) {
        out["nth"] = *fault.When.Nth;
    }
    if (fault.When.Pass) {
        out["pass"] = *fault.When.Pass;
    }
    if (fault.When.Chunk) {
        out["chunk"] = *fault.When.Chunk;
    }
    switch (fault.Kind) {
    case FaultKind::Sense:
        out["sense"] = SenseText(fault.Sense);
        break;
    case FaultKind::Stall:
        out["seconds"] = fault.Seconds;
        break;
    case FaultKind::CorruptReadBack:
        out["byte"] = fault.ByteInChunk;
        break;
    // NeverReady always writes "after"; Disappear writes it only when set. Both read back the
    // same, since an absent "after" leaves AfterRestart false.
    case FaultKind::NeverReady:
        out["after"] = NameOf(NeverReadyStarts, fault.AfterRestart);
        break;
    case FaultKind::Disappear:
        if (fault.AfterRestart) {
            out["after"] = NameOf(NeverReadyStarts, fault.AfterRestart);
        }
        break;
    case FaultKind::TransportError:
    case FaultKind::TrayStaysLocked:
    case FaultKind::FormatNeverStops:
        break;
    }
    return out;
}

// Writes every drive field, defaults included, so the saved file shows the whole drive.
json DriveJson(const DriveConfig& d) {
    json faults = json::array();
    for (const FaultConfig& fault : d.Faults) {
        faults.push_back(FaultJson(fault));
    }
    json drive{
        {"letter", std::string(1, d.Letter)},
        {"scsi",
         {{"port", d.Scsi.Port}, {"path", d.Scsi.Path}, {"target", d.Scsi.Target}, {"lun", d.Scsi.Lun}}},
        {"address_query", NameOf(AddressAnswers, d.AddressAnswer)},
        {"open_error", d.OpenError},
        {"bus", NameOf(Buses, d.Bus)},
        {"ide", {{"channel", d.IdeChannel}, {"position", NameOf(IdePositions, d.IdeDevice)}}},
        {"vendor", d.Vendor},
        {"product", d.Product},
        {"vendor_specific", d.VendorSpecific},
        {"firmware", {{"revision", d.FirmwareRevision}, {"size", d.FirmwareSize}}},
        {"flash", {{"identity", HexText(d.FlashIdentity)}, {"part", d.FlashPart}, {"size", d.FlashSize}}},
        {"disc", {{"present", d.DiscPresent}, {"background_format", NameOf(Formats, d.Format)}}},
        {"tray", {{"open", d.TrayOpen}, {"locked", d.TrayLocked}}},
        {"operator_takes_disc", d.OperatorTakesDisc},
        {"readiness",
         {{"power_on_ms", d.Readiness.PowerOnMs},
          {"spin_up_ms", d.Readiness.SpinUpMs},
          {"restart_ms", d.Readiness.RestartMs}}},
        {"faults", faults},
    };
    // Left out when empty, because reading rejects a "mounted" text shorter than one character.
    if (!d.MountPoint.empty()) {
        drive["mounted"] = d.MountPoint;
    }
    // drive["ide"] and drive["flash"] refer to the objects built above, so the transfer mode and
    // chip faults are added inside them.
    ide::WriteDriveTransferMode(drive["ide"], d);
    ide::WriteChipFaults(drive["flash"], d);
    return drive;
}

} // namespace

// Parses the text as strict JSON and reads it as a machine, with name prefixing every message. The
// root reader has an empty path, so a top-level field appears bare, as in "machine.json: family:
// ...".
MachineConfig ParseMachineConfig(std::string_view text, const std::string& name) {
    const fileio::JsonDocument document = fileio::ParseStrictJson(text);
    if (!document) {
        throw MachineError(name + ": " + document.Problem);
    }
    ObjectReader reader(document.Value, "", name);
    return ReadMachine(reader);
}

// Reads at most MaxMachineFileSize bytes, 1 MiB. Messages from parsing carry only the file name,
// not the full path; the string_view over the bytes lives until parsing has returned.
MachineConfig ReadMachineConfig(const std::filesystem::path& file) {
    const fileio::FileContents contents = fileio::ReadRegularFile(file, MaxMachineFileSize);
    if (!contents) {
        throw MachineError(file.string() + " " + contents.Problem);
    }
    return ParseMachineConfig(
        std::string_view(reinterpret_cast<const char*>(contents.Bytes.data()), contents.Bytes.size()),
        file.filename().string());
}

// The text is built completely first, so a description that is not valid UTF-8 throws before the
// file is touched.
void WriteMachineConfig(const std::filesystem::path& file, const MachineConfig& config) {
    WriteFileAtomically(file, MachineConfigText(config));
}

// Builds the file text. nlohmann::json's default object keeps keys sorted, so fields come out in
// alphabetical order, not in the order listed here.
std::string MachineConfigText(const MachineConfig& config) {
    json drives = json::array();
    for (const DriveConfig& drive : config.Drives) {
        drives.push_back(DriveJson(drive));
    }
    json document{
        {"family", NameOf(Families, config.Family)},
        {"administrator", config.Administrator},
        {"shutdown_privilege", config.ShutdownPrivilege},
        {"missing_modules", config.MissingModules},
        {"aspi_support_status", config.AspiSupportStatus},
        {"fixed_drives", config.FixedDrives},
        {"drives", drives},
    };
    ide::WriteIdeAndPci(document, config);
    json power{{"source", NameOf(PowerSources, config.Power.OnBattery)}};
    if (config.Power.BatteryPercent) {
        power["battery_percent"] = *config.Power.BatteryPercent;
    }
    document["power"] = power;
    try {
        // Indents by two spaces and ends the file with a newline.
        return document.dump(2) + "\n";
    } catch (const json::type_error&) {
        // The writer refuses a text that is not UTF-8.
        throw MachineError("machine.json: a text of the description is not valid UTF-8");
    }
}

} // namespace sim
