/*
 * Converts the IDE and PCI settings of the machine file between JSON and the configuration
 * structs. The readers fetch each value through ObjectReader, giving a fallback of the current or
 * default value and a range or list of names, and they call Finish on each object once its keys
 * are read. The writers emit a key only when its value differs from the default, and they use the
 * same name tables, so written files read back the same. ReadIdeAndPci needs the drives already
 * read, because their ATAPI positions seed the set of occupied places that disks are checked
 * against.
 */
#include "sim/ide/IdeMachineFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace sim::ide {
namespace {

using nlohmann::json;

// SET FEATURES 03h values of the modes a drive may have selected at boot.
constexpr Choice<std::uint8_t> TransferModes[] = {
    {"none", 0x00},  {"mwdma0", 0x20}, {"mwdma1", 0x21}, {"mwdma2", 0x22}, {"udma0", 0x40},
    {"udma1", 0x41}, {"udma2", 0x42},  {"udma3", 0x43},  {"udma4", 0x44},  {"udma5", 0x45},
};
// Used for both Pick and NameOf, so position names round-trip between the reader and the writer.
constexpr Choice<IdePosition> Positions[] = {{"master", IdePosition::Master}, {"slave", IdePosition::Slave}};

// Highest channel index a disk or the "channels" list may name.
constexpr std::uint32_t MaxChannel = 3;
constexpr std::uint32_t MaxPeriodMs = 86'400'000; // a day of virtual time

// Returns `fallback` when the key is absent. Otherwise the text must be exactly four hex digits,
// in either case; "1a2B" reads as 0x1A2B.
std::uint16_t HexId(ObjectReader& in, const char* key, std::uint16_t fallback) {
    if (!in.Has(key)) {
        return fallback;
    }
    const std::string text = in.Text(key, 4, 4, "");
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        in.Fail(key, "expected 4 hex digits, like \"1039\"");
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// Inverse of HexId: always four upper-case digits, so 0x1a2b is written as "1A2B".
std::string HexText(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

BusyPeriod ReadBusyPeriod(ObjectReader& in) {
    BusyPeriod period;
    period.AtMs = in.Integer("at_ms", 0, MaxPeriodMs, 0);
    // Integer's fallback of 1 would quietly accept a missing for_ms, so its absence is refused
    // here first.
    if (!in.Has("for_ms")) {
        in.Fail("for_ms", "missing");
    }
    period.ForMs = in.Integer("for_ms", 1, MaxPeriodMs, 1);
    period.EveryMs = in.Integer("every_ms", 0, MaxPeriodMs, 0);
    // An every_ms of 0 means the busy period happens once. Otherwise the repeat must exceed its
    // length: with for_ms 50, an every_ms of 50 is refused and 51 is accepted.
    if (period.EveryMs != 0 && period.EveryMs <= period.ForMs) {
        in.Fail("every_ms", "must be longer than for_ms (or 0: once)");
    }
    in.Finish();
    return period;
}

AtaDiskConfig ReadDisk(ObjectReader& in) {
    AtaDiskConfig disk;
    // Each key left out keeps the AtaDiskConfig's own initial value.
    disk.Channel = static_cast<std::uint8_t>(in.Integer("channel", 0, MaxChannel, disk.Channel));
    disk.Position = in.Pick("position", Positions, disk.Position);
    disk.Model = in.Text("model", 1, 40, disk.Model);
    // Each element of the "busy" array is read as its own object, in order.
    in.ForEach("busy", [&](ObjectReader& period) { disk.Busy.push_back(ReadBusyPeriod(period)); });
    in.Finish();
    return disk;
}

using Place = std::pair<std::uint8_t, IdePosition>;

// Gives text for error messages, such as "channel 1 slave".
std::string PlaceText(const Place& place) {
    return "channel " + std::to_string(place.first) + " " + NameOf(Positions, place.second);
}

} // namespace

void ReadDriveTransferMode(ObjectReader& ide, DriveConfig& drive) {
    // A missing key keeps the drive's current mode.
    drive.AtaTransferMode = ide.Pick("transfer_mode", TransferModes, drive.AtaTransferMode);
}

void ReadChipFaults(ObjectReader& flash, DriveConfig& drive) {
    auto faults = flash.OptionalObject("chip_faults");
    // Without "chip_faults", every fault field keeps its current value.
    if (!faults) {
        return;
    }
    FlashChipFaults& f = drive.ChipFaults;
    f.ToggleBitStuck = faults->Bool("toggle_bit_stuck", f.ToggleBitStuck);
    // The byte offsets may be anything from 0 to FFFFFh; the chip reduces them modulo its own
    // size.
    if (faults->Has("bad_byte")) {
        f.BadByte = faults->Integer("bad_byte", 0, 0xFFFFF, 0);
    }
    f.AlternateAddressingOnly = faults->Bool("alternate_addressing_only", f.AlternateAddressingOnly);
    f.EraseNeverEnds = faults->Bool("erase_never_ends", f.EraseNeverEnds);
    if (faults->Has("flaky_byte")) {
        f.FlakyByte = faults->Integer("flaky_byte", 0, 0xFFFFF, 0);
        // flaky_reads is only read together with flaky_byte, and it defaults to one wrong read.
        f.FlakyReads = faults->Integer("flaky_reads", 1, 1000, 1);
    }
    faults->Finish();
}

void ReadIdeAndPci(ObjectReader& machine, MachineConfig& config) {
    // Seeded with the places of ATAPI drives, so a disk may not sit on a drive's channel and
    // position.
    std::set<Place> taken;
    for (const DriveConfig& drive : config.Drives) {
        if (drive.Bus == BusKind::Atapi) {
            taken.insert({drive.IdeChannel, drive.IdeDevice});
        }
    }
    if (auto ide = machine.OptionalObject("ide")) {
        if (ide->Has("channels")) {
            // Up to four channel bytes. Each must be 3 or less, and none may repeat: "00 01 01"
            // gives a set of 2 for 3 bytes and is refused.
            const auto channels = ide->HexBytes("channels", 0, 4, {});
            if (std::any_of(channels.begin(), channels.end(),
                            [](std::uint8_t c) { return c > MaxChannel; }) ||
                std::set<std::uint8_t>(channels.begin(), channels.end()).size() != channels.size()) {
                ide->Fail("channels", "expected channel numbers 00 to 03, each once");
            }
            // The list is replaced only when the key is given, so an empty string leaves no
            // channel decoded.
            config.Ide.Channels = channels;
        }
        ide->ForEach("disks", [&](ObjectReader& in) {
            AtaDiskConfig disk = ReadDisk(in);
            // insert reports false for a place already held. This catches both a disk on a drive's
            // place and two disks on the same place.
            if (!taken.insert({disk.Channel, disk.Position}).second) {
                in.Fail("position", PlaceText({disk.Channel, disk.Position}) + " already holds a device");
            }
            config.Ide.Disks.push_back(std::move(disk));
        });
        ide->Finish();
    }
    if (auto pci = machine.OptionalObject("pci")) {
        if (auto host = pci->OptionalObject("host_bridge")) {
            config.Pci.HostVendor = HexId(*host, "vendor", config.Pci.HostVendor);
            config.Pci.HostDevice = HexId(*host, "device", config.Pci.HostDevice);
            host->Finish();
        }
        // A missing key keeps the current setting.
        config.Pci.Sis5513 = pci->Bool("sis5513", config.Pci.Sis5513);
        pci->Finish();
    }
}

void WriteDriveTransferMode(json& ide, const DriveConfig& drive) {
    // Mode 0 ("none") is left out of the file.
    if (drive.AtaTransferMode != 0) {
        ide["transfer_mode"] = NameOf(TransferModes, drive.AtaTransferMode);
    }
}

void WriteChipFaults(json& flash, const DriveConfig& drive) {
    const FlashChipFaults& f = drive.ChipFaults;
    // With no fault set, no "chip_faults" key is written.
    if (!f.Any()) {
        return;
    }
    json faults = json::object();
    if (f.ToggleBitStuck) {
        faults["toggle_bit_stuck"] = true;
    }
    if (f.BadByte) {
        faults["bad_byte"] = *f.BadByte;
    }
    if (f.AlternateAddressingOnly) {
        faults["alternate_addressing_only"] = true;
    }
    if (f.EraseNeverEnds) {
        faults["erase_never_ends"] = true;
    }
    if (f.FlakyByte) {
        faults["flaky_byte"] = *f.FlakyByte;
        // flaky_reads is written only beside flaky_byte, matching the reader.
        faults["flaky_reads"] = f.FlakyReads;
    }
    flash["chip_faults"] = faults;
}

void WriteIdeAndPci(json& machine, const MachineConfig& config) {
    // A default-constructed IdeBusConfig supplies the values the writer compares against.
    const IdeBusConfig defaultIde;
    if (config.Ide.Channels != defaultIde.Channels || !config.Ide.Disks.empty()) {
        std::string channels;
        for (std::uint8_t channel : config.Ide.Channels) {
            // Each channel is written as "0" followed by its digit, so {0, 1} becomes "00 01",
            // which HexBytes reads back. This holds for the single-digit channels the reader
            // allows.
            channels += (channels.empty() ? "" : " ") + std::string("0") + std::to_string(channel);
        }
        json disks = json::array();
        for (const AtaDiskConfig& disk : config.Ide.Disks) {
            json busy = json::array();
            for (const BusyPeriod& period : disk.Busy) {
                // Every field is written, every_ms included even when 0.
                busy.push_back(
                    {{"at_ms", period.AtMs}, {"for_ms", period.ForMs}, {"every_ms", period.EveryMs}});
            }
            disks.push_back({{"channel", disk.Channel},
                             {"position", NameOf(Positions, disk.Position)},
                             {"model", disk.Model},
                             {"busy", busy}});
        }
        // Once written, "ide" carries both keys, even an empty disk list.
        machine["ide"] = {{"channels", channels}, {"disks", disks}};
    }
    const PciBusConfig defaultPci;
    // If any PCI field differs from the default, the whole "pci" object is written with all of its
    // fields.
    if (config.Pci.HostVendor != defaultPci.HostVendor || config.Pci.HostDevice != defaultPci.HostDevice ||
        config.Pci.Sis5513 != defaultPci.Sis5513) {
        machine["pci"] = {
            {"host_bridge",
             {{"vendor", HexText(config.Pci.HostVendor)}, {"device", HexText(config.Pci.HostDevice)}}},
            {"sis5513", config.Pci.Sis5513}};
    }
}

} // namespace sim::ide
