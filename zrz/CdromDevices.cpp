// The system's CD-ROM devices are stopped while the driver works on a drive
// behind their back, and started again afterwards: on the NT family through
// setupapi's property change, on the 9x family by the VxD.

#include "zrz/ZrzDriver.h"

namespace {

constexpr int MaxCdromDevices = 8;

} // namespace

bool ZrzDriver::ListCdromDevices() {
    CdromDeviceSet = pSetupDiGetClassDevsA(&GUID_DEVINTERFACE_CDROM, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    if (CdromDeviceSet == INVALID_HANDLE_VALUE) {
        return false;
    }
    for (SP_DEVINFO_DATA& entry : CdromDevices) {
        entry.cbSize = sizeof(SP_DEVINFO_DATA);
    }
    CdromDeviceCount = 0;
    while (CdromDeviceCount < MaxCdromDevices &&
           pSetupDiEnumDeviceInfo(CdromDeviceSet, static_cast<DWORD>(CdromDeviceCount),
                                  &CdromDevices[CdromDeviceCount]) != FALSE) {
        ++CdromDeviceCount;
    }
    return true;
}

// The same property change for every listed device; false when any call
// fails or a device wants a restart of the system.
bool ZrzDriver::ChangeCdromDevices(DWORD stateChange) {
    bool ok = true;
    for (int i = 0; i < CdromDeviceCount; ++i) {
        SP_PROPCHANGE_PARAMS change{};
        change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
        change.StateChange = stateChange;
        change.Scope = DICS_FLAG_CONFIGSPECIFIC;
        change.HwProfile = 0;
        if (pSetupDiSetClassInstallParamsA(CdromDeviceSet, &CdromDevices[i], &change.ClassInstallHeader,
                                           sizeof change) == FALSE) {
            ok = false;
        }
        if (pSetupDiCallClassInstaller(DIF_PROPERTYCHANGE, CdromDeviceSet, &CdromDevices[i]) == FALSE) {
            ok = false;
        }
        SP_DEVINSTALL_PARAMS_A params{};
        params.cbSize = sizeof params;
        if (pSetupDiGetDeviceInstallParamsA(CdromDeviceSet, &CdromDevices[i], &params) == FALSE ||
            (params.Flags & DI_NEEDREBOOT) != 0) {
            ok = false;
        }
    }
    return ok;
}

bool ZrzDriver::StopCdromDevices() {
    if (!IsNt) {
        return SendControl(zrz::VxdStopCdrom, nullptr, 0, 0);
    }
    if (pSetupDiGetClassDevsA == nullptr || !ListCdromDevices()) {
        return false;
    }
    return ChangeCdromDevices(DICS_STOP);
}

bool ZrzDriver::RestartCdromDevices() {
    if (!IsNt) {
        return SendControl(zrz::VxdRestartCdrom, nullptr, 0, 0);
    }
    if (pSetupDiGetClassDevsA == nullptr) {
        return false;
    }
    return ChangeCdromDevices(DICS_START);
}
