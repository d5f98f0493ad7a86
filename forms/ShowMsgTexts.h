#pragma once

// The texts of the notice for a drive that already has the newest firmware,
// one row per language.

#include "app/Language.h"

#include <array>

struct ShowMsgTexts {
    const char* Caption;
    const char* lblShowMsg; // two lines: the notice and the question
    const char* cmdYes;
    const char* cmdNo;
};

extern const std::array<ShowMsgTexts, LanguageCount> ShowMsgTextTable;

inline const ShowMsgTexts& ShowMsgTextsFor(std::int32_t language) {
    return ShowMsgTextTable[TextIndex(language)];
}
