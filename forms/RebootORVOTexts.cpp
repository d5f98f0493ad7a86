#include "forms/RebootORVOTexts.h"

// Chinese and Japanese texts are UTF-8 here; the form hands them to Qt as
// such.
const std::array<RebootORVOTexts, LanguageCount> RebootORVOTextTable = {{
    // English
    {
        .Caption = "Reboot Warning",
        .Label1 = "FW updating is completely successful.",
        .Label2 = "After reboot, updated program will be available.\nPlease shutdown Windows and reboot.",
        .cmdRebootORVONow = "Reboot",
    },
    // Chinese
    {
        .Caption = "重新啟動警告",
        .Label1 = "韌體更新已經完全成功 !",
        .Label2 = "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動.",
        .cmdRebootORVONow = "重新啟動",
    },
    // Japanese
    {
        .Caption = "再起動警告",
        .Label1 = "ファームウェアのアップデートは、正常に終了しました。",
        .Label2 = "更新された内容は、コンピュータの再起動後有効になります。\n"
                  "Windowsを終了し、コンピュータを再起動してください。",
        .cmdRebootORVONow = "再起動",
    },
}};
