/*
 * Defines the start-up messages as rows commented English, Chinese and Japanese, and builds the
 * composite messages from them. Each composer picks its row through StartupTextsFor, which indexes
 * the table by TextIndex of the language switch. It then concatenates that row's pieces around the
 * model name or drive list it is given. NoMatchText chooses its form by the visual style.
 * ModelNoticeText adds its third notice line for one warning value only. ChecklistText joins all
 * fourteen checklist lines.
 */
#include "app/StartupTexts.h"

// Every row fills every field, with three NoticeLines and fourteen Checklist lines. Each of those
// lines ends with its own line break except the last checklist line, so the composers add no
// separators.
const std::array<StartupTexts, LanguageCount> StartupTextTable = {{
    // English
    {
        .NoFirmware = "No F/W in executable !",
        .DeviceObjectError = "Device object initialize failed !",
        .DeviceObjectCaption = "Error ...",
        .AccessDenied = "Access denied ! You must have administrator privilege to flash drives.",
        .AccessDeniedCaption = "Error ...",
        .NoMatchBeforeModel = "No matched drive detected !\nThis utility is only for ",
        .NoMatchAfterModel = " drive.\n\nDetected drives :\n",
        .NoMatchAlternative = "The DVD/CD Drive you use need not apply to this updating program.",
        .NoticeBeforeModel = "This flash utility only supports ",
        .NoticeAfterModel = " drive.\n\nNOTICE : \n\n",
        .NoticeLines = {"1> Please REMOVE disc and close all applications before running this utility !\n",
                        "2> Don't turn off the system while flash is in progress. \n",
                        "3> Don't remove the adapter and battery during F/W reflash processing. \n"},
        .NoticeQuestion = "\nDo you wish to continue ?",
        .Checklist = {"Please update FW after making sure you've done the following:\n\n", "Notice \n",
                      "1. Please close the all starting-up applications in Windows.\n",
                      "   (Close any anti-virus programs that may be running)\n",
                      "2. Please disable the screen saver function.\n",
                      "3. Please remove all peripherals connected to the computer.\n",
                      "4. Please remove all network cables.\n", "5. Please remove the PC card.\n",
                      "6. Please turn off stand-by and hibernation mode during updating.\n",
                      "7. Please don't shutdown during update.\n",
                      "8. Please log-on to windows with \"Administrator\".\n",
                      "   And the user name need be registered with half size and alphanumeric\n",
                      "characters. If the user name uses double-byte characters, please make a\n",
                      "new account with half size and alphanumeric characters."},
    },
    // Chinese
    {
        .NoFirmware = "執行檔並無韌體檔案存在 !",
        .DeviceObjectError = "初始化裝置物件失敗 !",
        .DeviceObjectCaption = "錯誤 ...",
        .AccessDenied = "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體",
        .AccessDeniedCaption = "錯誤 ...",
        .NoMatchBeforeModel = "找不到符合條件的光碟機 !\n這個更新程式只適用於 ",
        .NoMatchAfterModel = " 這個型號的光碟機.\n\nDetected drives :\n",
        .NoMatchAlternative = "您所使用的光碟機並不適用於這個韌體更新程式 !",
        .NoticeBeforeModel = "這個韌體更新程式只能適用於 ",
        .NoticeAfterModel = " 這個型號的光碟機.\n\n注意 : \n\n",
        .NoticeLines = {"1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n",
                        "2> 在韌體更新過程當中請勿關閉電源 ! \n",
                        "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n"},
        .NoticeQuestion = "\n您確定要繼續嗎 ?",
        .Checklist = {"請確定在更新韌體之前您已經完成下列步驟：\n\n", "注意事項 \n",
                      "1. 請關閉目前視窗作業系統裡面所有正在執行的應用程式。\n",
                      "   (關閉任何可能正在執行的防毒程式)\n", "2. 請關閉螢幕保護程式。\n",
                      "3. 請移除所有連接在電腦的外接裝置。\n", "4. 請移除所有網路線。\n",
                      "5. 請移除 PC Card 裝置。\n", "6. 在更新韌體過程當中請關閉待命以及休眠模式。\n",
                      "7. 在更新韌體過程當中請勿關閉電源。\n", "8. 請以 \"系統管理者\" 權限登入作業系統。\n",
                      "　　並且必須用半形字元或英文數字等字元註冊使用者名稱，如果\n",
                      "您的使用者名稱是全形字元，請用半形字元或英文數字等字元重新\n", "新增一個帳戶。"},
    },
    // Japanese
    {
        .NoFirmware = "EXE FILEにファムウェアが見つかりません。",
        .DeviceObjectError = "装置物件初期化が失敗しました。",
        .DeviceObjectCaption = "エラー",
        .AccessDenied =
            "アクセスが拒否されました。ファームウェアをアップデートするために、管理者の権限が必要です。",
        .AccessDeniedCaption = "エラー ...",
        .NoMatchBeforeModel = "正しいドライブが見つかりません。このアップデートプログラムは ",
        .NoMatchAfterModel = " ドライブにしか使用できません。\n\n下記のドライブが見付かりました。\n",
        .NoMatchAlternative =
            "お客様がご使用されているDVD/CDドライブは、本アップデートプログラムを適用しません。",
        .NoticeBeforeModel = "本アップデートプログラムは ",
        .NoticeAfterModel = " ドライブにしか適用しません。\n\n注意 :\n\n",
        .NoticeLines = {"1> "
                        "このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終"
                        "了して下さい。\n",
                        "2> アップデート中に、シャットダウンしないでください。\n",
                        "3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n"},
        .NoticeQuestion = "\n継続しますか？",
        .Checklist =
            {"下記の注意事項をご確認のうえ、アップデートを行ってください。\n\n", "「注意事項」\n",
             "・Windows 上で起動しているアプリケーションはすべて終了してください。\n",
             "（ウィルスチェックプログラムも終了させてください。）\n",
             "・スクリーンセーバーを無効にしてください。\n",
             "・アップデートの際には、周辺機器をすべて取りはずしACアダプタのみ接続してください。\n",
             "・アップデートの際には、ネットワークケーブルをはずしてください。\n",
             "PCカードをご使用の場合には、PCカードを取りはずしてください。\n",
             "・アップデート中に、スタンバイや休止状態に入れないでください。\n",
             "・アップデート中に、シャットダウンしないでください。\n",
             "・アップデートは、必ず「コンピュータの管理者」に所属する\n",
             "ユーザー名でログオンした後に行ってください。\n",
             "また、ユーザー名は、半角英数字で登録されている必要があります。ユーザー名に\n",
             "全角文字をご使用の場合は、半角英数字のユーザー名で新規のアカウントを作成してください。"},
    },
}};

std::string NoMatchText(std::int32_t visualStyle, std::int32_t language, std::string_view modelName,
                        std::string_view detectedDrives) {
    const StartupTexts& texts = StartupTextsFor(language);
    // Styles 0 and 2 give the full message. With model "DVD-X", the English row reads "No matched
    // drive detected !\nThis utility is only for DVD-X drive.\n\nDetected drives :\n", followed by
    // the detected-drive text unchanged.
    if (visualStyle == 0 || visualStyle == 2) {
        std::string text = texts.NoMatchBeforeModel;
        text += modelName;
        text += texts.NoMatchAfterModel;
        text += detectedDrives;
        return text;
    }
    // Style 1 ignores both the model name and the drive list.
    if (visualStyle == 1) {
        return texts.NoMatchAlternative;
    }
    // Any other style, such as 3 or -1, yields an empty string.
    return {};
}

std::string ModelNoticeText(std::int32_t language, std::int32_t warning, std::string_view modelName) {
    const StartupTexts& texts = StartupTextsFor(language);
    std::string text = texts.NoticeBeforeModel;
    text += modelName;
    text += texts.NoticeAfterModel;
    text += texts.NoticeLines[0];
    text += texts.NoticeLines[1];
    // Only a warning value of exactly 2 adds the third line; 0, 1 or 3 leave it out.
    if (warning == 2) {
        text += texts.NoticeLines[2];
    }
    text += texts.NoticeQuestion;
    return text;
}

std::string ChecklistText(std::int32_t language) {
    std::string text;
    // The lines are joined as they are, because each carries its own line end.
    for (const char* line : StartupTextsFor(language).Checklist) {
        text += line;
    }
    return text;
}
