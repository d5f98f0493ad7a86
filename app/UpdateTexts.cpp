#include "app/UpdateTexts.h"

// Japanese texts made of two pieces are shown joined; they are kept joined.
const std::array<UpdateTexts, LanguageCount> UpdateTextTable = {{
    {
        "Check Disc & Tray Status...",
        "Tray Out ...",
        "Tray In ...",
        "Waiting Drive Ready ...",
        "Please remove the disc.",
        "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\n"
        "Please remove the disc manually.",
        "Please push the tray in.",
        "Inquiry ...",
        "Unable to flash firmware. Please contact with your vendor !",
        "Done.",
        "Firmware has been updated successfully !",
    },
    {
        "檢查碟片與托盤狀態...",
        "退片中 ...",
        "關閉托盤中 ...",
        "等待光碟機就緒 ...",
        "請將光碟片取出 !",
        "偵測到光碟機內含有光碟片 ! 但無法自動退片 , 可能被其他程式鎖住\n\n請手動移除光碟片.",
        "請關閉托盤 !",
        "查詢中 ...",
        "無法更新韌體 ! 請與您的經銷商連絡 !",
        "完成",
        "韌體已經更新成功 !",
    },
    {
        "ディスクとトレーの状態を確認中 ...",
        "トレイアウト ...",
        "トレイイン ...",
        "ドライブが用意できるまで暫くお待ちください。 ...",
        "ディスクを取り外してください。",
        "ディスクが見つけましたが、イジェクトができません。ほかのプログラムにロックされる可能性があります。\n"
        "\n"
        "マニュアルでディスクを取り外してください。",
        "トレイをプッシュしてください。",
        "ID Stringを確認中 ...",
        "ファームウェアアップデートができません。ベンダーにご連絡ください。",
        "終了しました。",
        "ファームウェアのアップデートが正常に終了しました。",
    },
}};
