#pragma once

// The texts of the checks made before an update sends anything to a drive:
// the warning of a machine on a low battery and the refusal of a drive that
// another program uses, one row per language. %1 and %2 are filled in where
// the text is shown.

#include "app/Language.h"

#include <array>

struct UpdateSafetyTexts {
    // Yes/No warning; %1: the battery's charge in per cent.
    const char* LowBattery;
    // Error box; %1: the drive ("D:"), %2: the folders its disc is mounted on.
    const char* DriveMounted;
    // Error box; %1: the drive.
    const char* DriveInUse;
};

extern const std::array<UpdateSafetyTexts, LanguageCount> UpdateSafetyTextTable;

inline const UpdateSafetyTexts& UpdateSafetyTextsFor(std::int32_t language) {
    return UpdateSafetyTextTable[TextIndex(language)];
}
