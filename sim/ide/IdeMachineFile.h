#pragma once

// The IDE side's fields of machine.json, read and written for MachineFile.cpp:
//
// per drive:
//   "ide": {..., "transfer_mode": "none" | "mwdma0".."mwdma2" | "udma0".."udma5"},
//   "flash": {..., "chip_faults": {"toggle_bit_stuck": true, "bad_byte": 4660,
//                                  "alternate_addressing_only": true, "erase_never_ends": true,
//                                  "flaky_byte": 4660, "flaky_reads": 1}}
// per machine:
//   "ide": {"channels": "00 01",
//           "disks": [{"channel": 0, "position": "master", "model": "VARNEX SIM DISK",
//                      "busy": [{"at_ms": 0, "for_ms": 50, "every_ms": 0}]}]},
//   "pci": {"host_bridge": {"vendor": "8086", "device": "1237"}, "sis5513": false}
//
// All optional; what is left out keeps the defaults (a drive at its IDE
// position with no DMA mode selected and a sound chip, the PIIX's two
// channels decoded, no disks, an Intel host bridge and PIIX3 IDE). The
// writer leaves out what is at its default, so older machines' files stay
// as they were.

#include "sim/MachineConfig.h"
#include "sim/MachineFileFields.h"

#include <nlohmann/json.hpp>

namespace sim::ide {

// Reads "transfer_mode" of a drive's "ide" object.
void ReadDriveTransferMode(ObjectReader& ide, DriveConfig& drive);
// Reads "chip_faults" of a drive's "flash" object.
void ReadChipFaults(ObjectReader& flash, DriveConfig& drive);
// Reads the machine's "ide" and "pci"; the drives are read already, so a disk
// on a drive's position can be refused.
void ReadIdeAndPci(ObjectReader& machine, MachineConfig& config);

void WriteDriveTransferMode(nlohmann::json& ide, const DriveConfig& drive);
void WriteChipFaults(nlohmann::json& flash, const DriveConfig& drive);
void WriteIdeAndPci(nlohmann::json& machine, const MachineConfig& config);

} // namespace sim::ide
