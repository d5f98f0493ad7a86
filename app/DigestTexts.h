#pragma once

// The refusal of an image that does not match the digest recorded for it
// when the copy was packed, one row per language.

#include "app/Language.h"

#include <array>

struct DigestTexts {
    const char* ImageDamaged; // error box; nothing has been sent to a drive
};

extern const std::array<DigestTexts, LanguageCount> DigestTextTable;

inline const DigestTexts& DigestTextsFor(std::int32_t language) {
    return DigestTextTable[TextIndex(language)];
}
