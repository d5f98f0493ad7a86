#include "forms/UpdateCfmTexts.h"

// Chinese and Japanese texts are UTF-8 here; the form hands them to Qt as
// such.
const std::array<UpdateCfmTexts, LanguageCount> UpdateCfmTextTable = {{
    // English
    {
        .Caption = "Update Confirm ...",
        .Label1 = "After you click the Update button, target drive will ejected then this program starts FW "
                  "updating.",
        .Label2 = "FW Information",
        .Label3 = "Current",
        .Label4 = "After Updating",
        .Label5 = "Version",
        .cmdOK = "Update",
        .cmdCancel = "Cancel",
    },
    // Chinese
    {
        .Caption = "更新確認 ...",
        .Label1 = "您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體",
        .Label2 = "韌體資訊",
        .Label3 = "目前",
        .Label4 = "更新後",
        .Label5 = "版本",
        .cmdOK = "更新",
        .cmdCancel = "取消",
    },
    // Japanese
    {
        .Caption = "ファームウェアの確認",
        .Label1 = "ファームウェアのアップデートを行います。\n"
                  "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされアップデートが開始されま"
                  "す。",
        .Label2 = "ファームウェアの確認",
        .Label3 = "現在",
        .Label4 = "アップデート",
        .Label5 = "Version",
        .cmdOK = "アップデート",
        .cmdCancel = "キャンセル",
    },
}};
