#pragma once

// The texts of an update: the status line and warning boxes of the disc and
// tray check, and the status line and boxes of the completion, one row per
// language.

#include "app/Language.h"

#include <array>

struct UpdateTexts {
    // Status line while the drive is brought into a flashable state.
    const char* CheckDiscAndTray;
    const char* TrayOut;
    const char* TrayIn;
    const char* WaitingReady;
    // Warning boxes of the disc and tray check.
    const char* RemoveDisc;
    const char* EjectRefused;
    const char* PushTrayIn;
    // Completion.
    const char* Inquiry;
    const char* Failure;
    const char* Done;
    const char* Success;
};

extern const std::array<UpdateTexts, LanguageCount> UpdateTextTable;

inline const UpdateTexts& UpdateTextsFor(std::int32_t language) {
    return UpdateTextTable[TextIndex(language)];
}
