/*
 * Checks the language text tables and the builders that join their pieces with a model name and a
 * detected-drive list. The table test walks every language row for missing or empty texts and
 * checklist line endings, checks that non-English rows differ from row 0, and checks that
 * StartupTextsFor falls back to row 0 for unknown language values. The other tests compare the
 * built no-match, model-notice and checklist texts with literal strings for each style, language
 * and warning level.
 */
#include "app/StartupTexts.h"
#include "app/VarnexMainTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Model = "TAVO DVD RW PZK-356C";
// One detected-drive line with its line feed; styles 0 and 2 of NoMatchText append it unchanged
// after their header, as the expected strings show.
const std::string Detected = " 1-0-0-0 E:TAVO    DVD RW PZK-356C  BY01\n";

TEST(StartupTexts, EveryRowHasEveryTextAndTheLanguagesDiffer) {
    for (std::size_t lang = 0; lang < LanguageCount; ++lang) {
        const StartupTexts& t = StartupTextTable[lang];
        for (const char* text :
             {t.NoFirmware, t.DeviceObjectError, t.DeviceObjectCaption, t.AccessDenied, t.AccessDeniedCaption,
              t.NoMatchBeforeModel, t.NoMatchAfterModel, t.NoMatchAlternative, t.NoticeBeforeModel,
              t.NoticeAfterModel, t.NoticeQuestion}) {
            // ASSERT rather than EXPECT: building a std::string from a null pointer on the next
            // line is undefined, so the test must stop here.
            ASSERT_NE(text, nullptr);
            EXPECT_GT(std::string(text).size(), 0u) << "language " << lang;
        }
        // The checklist's lines end in a line feed, all but the last.
        for (std::size_t i = 0; i + 1 < t.Checklist.size(); ++i) {
            EXPECT_TRUE(std::string(t.Checklist[i]).ends_with('\n'))
                << "language " << lang << " line " << i + 1;
        }
        EXPECT_FALSE(std::string(t.Checklist.back()).ends_with('\n'));
        // Row 0 is the reference, so every other row must differ from it in two sample texts,
        // which catches a row that repeats the English.
        if (lang > 0) {
            EXPECT_STRNE(t.NoFirmware, StartupTextTable[0].NoFirmware);
            EXPECT_STRNE(VarnexMainTextTable[lang].Label1, VarnexMainTextTable[0].Label1);
        }
        // The progress line's final text is its running text with ten dots.
        const std::string final = VarnexMainTextTable[lang].FinalText;
        EXPECT_TRUE(final.ends_with(" ..........")) << final;
        EXPECT_TRUE(final.starts_with(VarnexMainTextTable[lang].RunningPrefix)) << final;
    }
    // Any language value other than 1 and 2 is English.
    EXPECT_EQ(&StartupTextsFor(0), &StartupTextTable[0]);
    EXPECT_EQ(&StartupTextsFor(7), &StartupTextTable[0]);
    EXPECT_EQ(&StartupTextsFor(-1), &StartupTextTable[0]);
    EXPECT_EQ(&StartupTextsFor(1), &StartupTextTable[1]);
    EXPECT_EQ(&StartupTextsFor(2), &StartupTextTable[2]);
}

// One expected NoMatchText result for a style and language pair.
struct NoMatchCase {
    int Style;
    int Language;
    std::string Expected;
};

TEST(StartupTexts, NoMatchTextByStyleAndLanguage) {
    // Styles 0 and 2 put a header around the model and then append the detected list; style 1 is
    // one fixed sentence per language with neither; the two styles above 2 tried, 3 and 9, give an
    // empty text.
    const NoMatchCase cases[] = {
        {0, 0,
         "No matched drive detected !\nThis utility is only for TAVO DVD RW PZK-356C drive.\n\nDetected "
         "drives :\n" +
             Detected},
        {2, 1,
         "找不到符合條件的光碟機 !\n這個更新程式只適用於 TAVO DVD RW PZK-356C 這個型號的光碟機.\n\nDetected "
         "drives :\n" +
             Detected},
        {0, 2,
         "正しいドライブが見つかりません。このアップデートプログラムは TAVO DVD RW PZK-356C "
         "ドライブにしか使用できません。\n\n下記のドライブが見付かりました。\n" +
             Detected},
        {1, 0, "The DVD/CD Drive you use need not apply to this updating program."},
        {1, 1, "您所使用的光碟機並不適用於這個韌體更新程式 !"},
        {1, 2, "お客様がご使用されているDVD/CDドライブは、本アップデートプログラムを適用しません。"},
        {3, 0, ""},
        {9, 2, ""},
    };
    for (const NoMatchCase& c : cases) {
        EXPECT_EQ(NoMatchText(c.Style, c.Language, Model, Detected), c.Expected)
            << "style " << c.Style << " language " << c.Language;
    }
}

// WARNING 2 inserts the third numbered line before the question and WARNING 1 leaves it out; the
// Chinese rows are checked with find, so only that line and the question after it are pinned.
TEST(StartupTexts, ModelNoticeHasTheThirdLineOnlyWithWarning2) {
    const std::string english1 = ModelNoticeText(0, 1, Model);
    EXPECT_EQ(english1, "This flash utility only supports TAVO DVD RW PZK-356C drive.\n\nNOTICE : \n\n"
                        "1> Please REMOVE disc and close all applications before running this utility !\n"
                        "2> Don't turn off the system while flash is in progress. \n"
                        "\nDo you wish to continue ?");
    const std::string english2 = ModelNoticeText(0, 2, Model);
    EXPECT_EQ(english2, "This flash utility only supports TAVO DVD RW PZK-356C drive.\n\nNOTICE : \n\n"
                        "1> Please REMOVE disc and close all applications before running this utility !\n"
                        "2> Don't turn off the system while flash is in progress. \n"
                        "3> Don't remove the adapter and battery during F/W reflash processing. \n"
                        "\nDo you wish to continue ?");
    EXPECT_EQ(
        ModelNoticeText(2, 2, Model),
        "本アップデートプログラムは TAVO DVD RW PZK-356C ドライブにしか適用しません。\n\n注意 :\n\n"
        "1> "
        "このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。\n"
        "2> アップデート中に、シャットダウンしないでください。\n"
        "3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n"
        "\n継続しますか？");
    const std::string chinese1 = ModelNoticeText(1, 1, Model);
    EXPECT_EQ(chinese1.find("3> "), std::string::npos);
    EXPECT_NE(ModelNoticeText(1, 2, Model)
                  .find("3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n\n您確定要繼續嗎 ?"),
              std::string::npos);
}

// The checklist lines are joined end to end; each carries its own line feed except the last, so
// the text ends without one, and the Chinese row indents its continuation with ideographic spaces.
TEST(StartupTexts, ChecklistJoinsItsLines) {
    const std::string english = ChecklistText(0);
    EXPECT_TRUE(
        english.starts_with("Please update FW after making sure you've done the following:\n\nNotice \n1. "));
    EXPECT_NE(english.find("8. Please log-on to windows with \"Administrator\".\n   And the user"),
              std::string::npos);
    EXPECT_TRUE(english.ends_with("please make a\nnew account with half size and alphanumeric characters."));
    EXPECT_NE(ChecklistText(1).find("權限登入作業系統。\n\u3000\u3000並且必須"), std::string::npos);
    const std::string japanese = ChecklistText(2);
    EXPECT_TRUE(japanese.starts_with(
        "下記の注意事項をご確認のうえ、アップデートを行ってください。\n\n「注意事項」\n"));
    EXPECT_TRUE(japanese.ends_with("ユーザー名に\n全角文字をご使用の場合は、半角英数字のユーザー名で新規のア"
                                   "カウントを作成してください。"));
}

} // namespace
