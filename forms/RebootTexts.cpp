#include "forms/RebootTexts.h"

// Chinese and Japanese texts are UTF-8 here; the form hands them to Qt as
// such. The localised buttons carry no accelerator.
const std::array<RebootTexts, LanguageCount> RebootTextTable = {{
    // English
    {
        .Caption = "Reboot Warning",
        .Label1 = "Your computer needs to be rebooted.",
        .cmdRebootLater = "Later",
        .cmdRebootNow = "Now",
    },
    // Chinese
    {
        .Caption = "重新啟動警告",
        .Label1 = "您的電腦必須重新啟動 !",
        .cmdRebootLater = "稍後",
        .cmdRebootNow = "立即",
    },
    // Japanese
    {
        .Caption = "再起動警告",
        .Label1 = "システムを再起動する必要があります。 !",
        .cmdRebootLater = "あとで",
        .cmdRebootNow = "いま",
    },
}};
