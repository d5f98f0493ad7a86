/*
 * Holds the damaged-image refusal in English, Traditional Chinese and Japanese, one row per
 * language. DigestTextsFor picks the row through TextIndex.
 */
#include "app/DigestTexts.h"

const std::array<DigestTexts, LanguageCount> DigestTextTable = {{
    {
        "The firmware image in this program is damaged: it does not match the image that was packed.\n\n"
        "No drive has been changed. Please get a new copy of this update program from your vendor !",
    },
    {
        "此程式內的韌體檔案已損毀 : 與封裝時的韌體檔案不符。\n\n"
        "光碟機並未被更改。請向您的經銷商索取新的更新程式 !",
    },
    {
        "このプログラムのファームウェアイメージが破損しています。パッケージ時のイメージと一致しません。\n\n"
        "ドライブは変更されていません。ベンダーから新しいアップデートプログラムを入手してください。",
    },
}};
