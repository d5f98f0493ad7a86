#pragma once

// The texts of the main window: its controls, the drive verdict and the
// progress line, one row per language.

#include "app/Language.h"

#include <array>

struct VarnexMainTexts {
    const char* Label1;
    const char* lblUpdateMsg;
    const char* lblTo;
    const char* lblMsg;
    const char* cmdUpdate;
    const char* cmdClose;
    const char* EligibleText;  // lblUpdateMsg for a drive that may be updated
    const char* RefusalText;   // lblUpdateMsg for one that may not
    const char* RunningPrefix; // lblMsg while the timer runs, before its dots
    const char* FinalText;     // lblMsg once the bar is full
};

extern const std::array<VarnexMainTexts, LanguageCount> VarnexMainTextTable;

inline const VarnexMainTexts& VarnexMainTextsFor(std::int32_t language) {
    return VarnexMainTextTable[TextIndex(language)];
}
