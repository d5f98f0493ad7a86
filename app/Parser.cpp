#include "app/Parser.h"

#include "app/ImageScrambler.h"
#include "app/VarnexMain.h"
#include "drive/AtapiDevice.h"
#include "platform/win32/Api.h"
#include "zrz/ZrzDriver.h"

#include <span>

namespace {

// The loader route takes images of exactly this size.
constexpr std::int32_t SmallImageSize = 131072;
// After a good download the drive restarts its firmware; give it a moment
// before anything else is asked of it.
constexpr DWORD PauseAfterDownloadMs = 1000;
// How long the drive may take to come back before the handshake.
constexpr int HandshakeReadySeconds = 60;

} // namespace

Parser::Parser(const _STRUCT_THREAD_PARAMETER* param) : Param(*param) {
    if (Param.UseZrz == 1) {
        Zrz = Param.Zrz;
    } else {
        Device = Param.Device;
    }
    FreeOnTerminate = true;
    TVarnexMain* owner = Param.Owner;
    OnTerminate = [owner](ui::Thread*) {
        if (owner != nullptr) {
            owner->FlashCompleted(nullptr);
        }
    };
    Start();
}

void Parser::Execute() {
    if (Zrz != nullptr) {
        Zrz->FlashResult = 0;
        if (!RestoreImage()) {
            Zrz->FlashResult = ImageNotRestoredResult;
            return;
        }
        _ZRZFLASH_PARAMETER request = Param.ZrzParam;
        request.Data = Param.Image;
        Zrz->SetFlashRequest(request);
        Zrz->UpdateFirmware();
        return;
    }
    if (Device == nullptr) {
        return;
    }
    Device->FlashFailed = 0;
    if (!RestoreImage() || !Download()) {
        Device->FlashFailed = FlashFailedMark;
    }
}

bool Parser::RestoreImage() {
    // An image the update could not copy, or whose key block points outside
    // it, is never sent: a wrongly restored image would be programmed into
    // the drive's flash as it stands.
    if (Param.Image == nullptr || Param.KeyBlock == nullptr || Param.ImageSize <= 0) {
        return false;
    }
    const std::span<std::uint8_t> image(Param.Image, static_cast<std::size_t>(Param.ImageSize));
    const patch::KeyBlockView keyBlock(Param.KeyBlock, patch::KeyBlockSize);
    return patch::RestoreImage(image, keyBlock, Param.NewFwSum) == patch::RestoreResult::Restored;
}

bool Parser::Download() {
    if (Param.ImageSize == SmallImageSize) {
        return Device->DownloadSmallImage(Param.Image, Param.ImageSize);
    }
    const bool ok = Device->DownloadImage(Param.Image, Param.ImageSize, Param.BootCode != 0);
    if (ok) {
        Sleep(PauseAfterDownloadMs);
        if (Param.MarkerStar == 1) {
            // Neither the wait nor the handshake decides the outcome: the new
            // firmware is in the drive's flash by now.
            Device->WaitReady(HandshakeReadySeconds);
            Device->PostFlashHandshake();
        }
    }
    return ok;
}
