/*
 * Builds an OSInfo only for this one restart request.
 */
#include "forms/RestartRequest.h"

#include "drive/OSInfo.h"

void RequestRestart() {
    OSInfo osInfo;
    osInfo.Reboot();
}
