#pragma once

// What keeps an update safe beyond the transfer itself: before anything is
// sent, the power supply is checked and each drive to update is held
// against every other program (refused when its disc is mounted or another
// program holds it); from the start of the first worker until the last one
// has ended, the machine is kept from sleeping. The window owns one; what it
// holds is given back at the end of the update, or when it goes.

#include "drive/DriveRecord.h"
#include "platform/win32/Types.h"

#include <cstdint>
#include <string>
#include <vector>

// Below this charge, an update on battery power is not started without
// asking: a drive whose flash is cut off halfway does not start again.
inline constexpr int LowBatteryPercent = 25;

class UpdateSafety {
public:
    UpdateSafety() = default;
    ~UpdateSafety();
    UpdateSafety(const UpdateSafety&) = delete;
    UpdateSafety& operator=(const UpdateSafety&) = delete;

    // On a low battery: in automatic mode false at once, otherwise the
    // warning asks whether to go on. True on AC power, on a battery at or
    // above the bound, or when the machine cannot tell.
    static bool PowerAllowsUpdate(std::int32_t language, bool automatic);

    // Holds each drive that has a root ("D:\"), all or none: a drive whose
    // disc is mounted or that another program holds gets the error box that
    // names it (and its mount points), and nothing is held. The holds also
    // name the drives in the reason given for keeping the machine awake.
    bool HoldDrives(const std::vector<const DriveRecord*>& drives, std::int32_t language);

    // Before the first worker starts. Where the system cannot give the
    // hold, the update goes on (the layer says why on the log).
    void KeepMachineAwake();

    // The end of the update: the machine may sleep again, the drives are
    // free. Nothing happens when nothing is held.
    void Release();

private:
    std::vector<HANDLE> Holds;
    std::string Reason;
};
