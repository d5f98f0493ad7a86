/*
 * The texts shown by the checks made before an update writes to a drive, one row per language: the
 * low-battery question, the mounted-disc refusal and the drive-in-use refusal. A row is picked
 * through UpdateSafetyTextsFor, and the caller fills its %1 and %2 with QString::arg.
 */
#include "app/UpdateSafetyTexts.h"

// Each row lists its texts in the struct's field order, so a new field needs an entry in every
// row. In "%1 %", arg replaces only %1 and leaves the lone % as it is: a charge of 18 shows as "18
// % left".
const std::array<UpdateSafetyTexts, LanguageCount> UpdateSafetyTextTable = {{
    {
        "The computer is running on battery power, %1 % left. If the power fails while the firmware is "
        "being written, the drive may no longer work.\n\n"
        "Connect the power adapter first. Update the firmware anyway?",
        "The disc in drive %1 is mounted on %2. The firmware cannot be updated while another program "
        "uses the drive.\n\n"
        "Unmount the disc (or eject it in the file manager), then start the update again.",
        "Drive %1 is in use by another program. The firmware cannot be updated while another program "
        "uses the drive.\n\n"
        "Close that program, then start the update again.",
    },
    {
        "電腦目前使用電池供電，剩餘電量 %1 %。若在寫入韌體時斷電，光碟機可能無法再使用。\n\n"
        "請先接上電源變壓器。仍要更新韌體嗎？",
        "光碟機 %1 中的光碟已掛載於 %2。光碟機被其他程式使用時無法更新韌體。\n\n"
        "請先卸載光碟（或在檔案管理員中退出光碟），再重新開始更新。",
        "光碟機 %1 正被其他程式使用。光碟機被其他程式使用時無法更新韌體。\n\n"
        "請關閉該程式後，再重新開始更新。",
    },
    {
        "コンピューターはバッテリーで動作しています（残り %1 %）。ファームウェアの書き込み中に電源が"
        "切れると、ドライブが使用できなくなるおそれがあります。\n\n"
        "ACアダプターを接続してください。このままファームウェアをアップデートしますか？",
        "ドライブ %1 のディスクは %2 にマウントされています。ほかのプログラムがドライブを使用している"
        "間はファームウェアをアップデートできません。\n\n"
        "ディスクをアンマウント（またはファイルマネージャーで取り出し）してから、もう一度アップデートを"
        "開始してください。",
        "ドライブ %1 はほかのプログラムで使用中です。ほかのプログラムがドライブを使用している間は"
        "ファームウェアをアップデートできません。\n\n"
        "そのプログラムを終了してから、もう一度アップデートを開始してください。",
    },
}};
