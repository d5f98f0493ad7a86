#pragma once

// Every text of the program exists in three languages, chosen by the LANGUAGE
// switch: 1 Traditional Chinese, 2 Japanese, any other value English. Text
// tables are indexed by TextIndex(Language).

#include <cstddef>
#include <cstdint>

enum class TextLanguage : std::size_t { English = 0, Chinese = 1, Japanese = 2 };

inline constexpr std::size_t LanguageCount = 3;

constexpr TextLanguage LanguageOf(std::int32_t language) {
    return language == 1   ? TextLanguage::Chinese
           : language == 2 ? TextLanguage::Japanese
                           : TextLanguage::English;
}

constexpr std::size_t TextIndex(std::int32_t language) {
    return static_cast<std::size_t>(LanguageOf(language));
}
