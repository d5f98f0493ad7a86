#pragma once

// The texts of the notebook edition's restart notice, one row per language.

#include "app/Language.h"

#include <array>

struct RebootORVOTexts {
    const char* Caption;
    const char* Label1;
    const char* Label2; // two lines
    const char* cmdRebootORVONow;
};

extern const std::array<RebootORVOTexts, LanguageCount> RebootORVOTextTable;

inline const RebootORVOTexts& RebootORVOTextsFor(std::int32_t language) {
    return RebootORVOTextTable[TextIndex(language)];
}
