#pragma once

// PatchSettings: the run-time form of the patch area's switches. One record
// for the process, zero until start-up converts the switches, read-only
// afterwards except for the three image fields, which the update procedure
// sets for each drive it prepares.

#include "app/PatchLayout.h"

#include <cstdint>

struct PatchSettingsRecord {
    std::int32_t Language = 0;
    std::uint8_t ChkDisc = 0;
    std::uint8_t N2oMessage = 0;
    std::uint8_t BootCode = 0;
    std::int32_t Warning = 0;
    std::uint8_t Reboot = 0;
    std::uint8_t AutoMode = 0;
    std::uint8_t CloseAp = 0;
    std::uint16_t HowManyBin = 0;
    std::int32_t VisualStyle = 0;
    std::uint8_t HiddenDrives = 0;
    std::uint8_t UseZrzFlash = 0;
    const std::uint8_t* ImageData = nullptr;
    std::int32_t ImageSize = 0;
    std::int32_t ImageStart = 0;
};

extern PatchSettingsRecord PatchSettings;

// Start-up's conversion: every switch into `settings` (each value stored
// truncated to its field's width, NBWARNING read and dropped), ImageData at
// the start of the image area, ImageStart and ImageSize 0.
void ConvertSwitches(patch::AreaView area, PatchSettingsRecord& settings);
