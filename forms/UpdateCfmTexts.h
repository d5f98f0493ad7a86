#pragma once

// The texts of the update confirmation, one row per language.

#include "app/Language.h"

#include <array>

struct UpdateCfmTexts {
    const char* Caption;
    const char* Label1; // the Japanese one is two lines
    const char* Label2;
    const char* Label3;
    const char* Label4;
    const char* Label5;
    const char* cmdOK;
    const char* cmdCancel;
};

extern const std::array<UpdateCfmTexts, LanguageCount> UpdateCfmTextTable;

inline const UpdateCfmTexts& UpdateCfmTextsFor(std::int32_t language) {
    return UpdateCfmTextTable[TextIndex(language)];
}
