#include "forms/ShowMsgTexts.h"

// Chinese and Japanese texts are UTF-8 here; the form hands them to Qt as
// such.
const std::array<ShowMsgTexts, LanguageCount> ShowMsgTextTable = {{
    // English
    {
        .Caption = "Warning",
        .lblShowMsg = "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
        .cmdYes = "&Yes",
        .cmdNo = "&No",
    },
    // Chinese
    {
        .Caption = "Warning",
        .lblShowMsg = "您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?",
        .cmdYes = "確定",
        .cmdNo = "取消",
    },
    // Japanese
    {
        .Caption = "Warning",
        .lblShowMsg =
            "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？",
        .cmdYes = "はい",
        .cmdNo = "いいえ",
    },
}};
