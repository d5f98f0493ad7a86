#pragma once

// The flash worker: one per drive of an update. It restores its own copy of
// the image from its stored form and transfers it to its drive, leaving the
// outcome in the drive's device object; the main window's FlashCompleted then
// runs on the main thread, and the worker frees itself.

#include "app/ThreadParameter.h"
#include "platform/ui/Thread.h"

class Parser : public ui::Thread {
public:
    // Copies the record, takes the owner's FlashCompleted as the end handler
    // and starts the worker; the object frees itself when its run is over.
    explicit Parser(const _STRUCT_THREAD_PARAMETER* param);
    ~Parser() override = default;

    _STRUCT_THREAD_PARAMETER Param;
    AtapiDevice* Device = nullptr;
    ZrzDriver* Zrz = nullptr;

protected:
    void Execute() override;

private:
    bool RestoreImage();
    bool Download();
};

// Outcome mark of a pass-through transfer that failed.
inline constexpr std::uint8_t FlashFailedMark = 42;
// The direct-port outcome when the image could not be restored and nothing
// was sent: a code of its own, beside the flash procedure's.
inline constexpr std::uint8_t ImageNotRestoredResult = 99;
