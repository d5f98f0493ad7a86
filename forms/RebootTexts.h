#pragma once

// The texts of the restart question, one row per language.

#include "app/Language.h"

#include <array>

struct RebootTexts {
    const char* Caption;
    const char* Label1;
    const char* cmdRebootLater;
    const char* cmdRebootNow;
};

extern const std::array<RebootTexts, LanguageCount> RebootTextTable;

inline const RebootTexts& RebootTextsFor(std::int32_t language) {
    return RebootTextTable[TextIndex(language)];
}
