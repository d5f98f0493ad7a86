#include "app/VarnexMainTexts.h"

// Chinese and Japanese texts are UTF-8 here; the window hands them to Qt as
// such.
const std::array<VarnexMainTexts, LanguageCount> VarnexMainTextTable = {{
    // English
    {
        .Label1 = "Please select target drive",
        .lblUpdateMsg = "it will be updated from",
        .lblTo = "To",
        .lblMsg = "Message",
        .cmdUpdate = "Update",
        .cmdClose = "Close",
        .EligibleText = "It will be updated from",
        .RefusalText = "This drive is not allowed to be updated.",
        .RunningPrefix = "Programming ",
        .FinalText = "Programming ..........",
    },
    // Chinese
    {
        .Label1 = "請選擇您要更新的光碟機",
        .lblUpdateMsg = "光碟機韌體將被更新 , 從",
        .lblTo = "到",
        .lblMsg = "狀態訊息",
        .cmdUpdate = "更新",
        .cmdClose = "關閉",
        .EligibleText = "光碟機韌體將被更新 , 從",
        .RefusalText = "您所選擇這台光碟機並不允許被更新韌體 !",
        .RunningPrefix = "寫入快閃記憶體 ",
        .FinalText = "寫入快閃記憶體 ..........",
    },
    // Japanese
    {
        .Label1 = "対象ドライブを選択して下さい。",
        .lblUpdateMsg = "ファームウェアをアップデートします。",
        .lblTo = "->",
        .lblMsg = "メッセージ",
        .cmdUpdate = "アップデート",
        .cmdClose = "クローズ",
        .EligibleText = "ファームウェアをアップデートします。",
        .RefusalText = "このドライブをアップデートすることができません。",
        .RunningPrefix = "ファームウェアのアップデートが実行中",
        .FinalText = "ファームウェアのアップデートが実行中 ..........",
    },
}};
