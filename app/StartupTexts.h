#pragma once

// The messages of the start-up sequence, one row per language, and the
// composition of the messages that carry the model name or the drive list.

#include "app/Language.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct StartupTexts {
    const char* NoFirmware;
    const char* DeviceObjectError;
    const char* DeviceObjectCaption;
    const char* AccessDenied;
    const char* AccessDeniedCaption;
    // No matching drive, standard styles: before + model + after + drive list.
    const char* NoMatchBeforeModel;
    const char* NoMatchAfterModel;
    // No matching drive, alternative style 1.
    const char* NoMatchAlternative;
    // The model notice: before + model + after + lines 1, 2 (and 3) + question.
    const char* NoticeBeforeModel;
    const char* NoticeAfterModel;
    std::array<const char*, 3> NoticeLines;
    const char* NoticeQuestion;
    // The checklist notice of style 1, each line with its own line end.
    std::array<const char*, 14> Checklist;
};

extern const std::array<StartupTexts, LanguageCount> StartupTextTable;

inline const StartupTexts& StartupTextsFor(std::int32_t language) {
    return StartupTextTable[TextIndex(language)];
}

// The no-match error for the visual style: the model and the detected drives
// for styles 0 and 2, a fixed text for style 1, and an empty text otherwise.
std::string NoMatchText(std::int32_t visualStyle, std::int32_t language, std::string_view modelName,
                        std::string_view detectedDrives);

// The model notice; its third line (adapter and battery) only with WARNING 2.
std::string ModelNoticeText(std::int32_t language, std::int32_t warning, std::string_view modelName);

std::string ChecklistText(std::int32_t language);
