#include "platform/win32/aspi/AspiManager.h"

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace win32::aspi {
namespace {

constexpr BYTE HostAdapterScsiId = 7;
// HaStat when the target did not answer selection.
constexpr BYTE HASTAT_SEL_TO = 0x11;

BYTE AdapterCount(const std::vector<DriveAddress>& drives) {
    // Every machine with the manager has at least its first adapter.
    BYTE count = 1;
    for (const DriveAddress& address : drives) {
        count = std::max<BYTE>(count, static_cast<BYTE>(address.Port + 1));
    }
    return count;
}

const DriveAddress* FindDrive(const std::vector<DriveAddress>& drives, BYTE adapter, BYTE target, BYTE lun) {
    const auto it = std::find_if(drives.begin(), drives.end(), [&](const DriveAddress& a) {
        return a.Port == adapter && a.Target == target && a.Lun == lun;
    });
    return it == drives.end() ? nullptr : &*it;
}

void CopyText(BYTE (&field)[16], const char* text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

DWORD HostAdapterInquiry(SRB_HAInquiry& srb) {
    const std::vector<DriveAddress> drives = ActiveBackend().OpticalDriveAddresses();
    const BYTE count = AdapterCount(drives);
    if (srb.SRB_HaId >= count) {
        srb.SRB_Status = SS_INVALID_HA;
        return srb.SRB_Status;
    }
    srb.HA_Count = count;
    srb.HA_SCSI_ID = HostAdapterScsiId;
    CopyText(srb.HA_ManagerId, "ASPI for WIN32");
    CopyText(srb.HA_Identifier, "ATAPI");
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    srb.SRB_Status = SS_COMP;
    return srb.SRB_Status;
}

DWORD GetDeviceType(SRB_GDEVBlock& srb) {
    const std::vector<DriveAddress> drives = ActiveBackend().OpticalDriveAddresses();
    if (srb.SRB_HaId >= AdapterCount(drives)) {
        srb.SRB_Status = SS_INVALID_HA;
    } else if (FindDrive(drives, srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun) == nullptr) {
        srb.SRB_Status = SS_NO_DEVICE;
    } else {
        srb.SRB_DeviceType = DTYPE_CDROM;
        srb.SRB_Status = SS_COMP;
    }
    return srb.SRB_Status;
}

TransferDirection DirectionOf(BYTE flags) {
    if ((flags & SRB_DIR_IN) != 0) {
        return TransferDirection::FromDevice;
    }
    if ((flags & SRB_DIR_OUT) != 0) {
        return TransferDirection::ToDevice;
    }
    return TransferDirection::None;
}

void Complete(SRB_ExecSCSICmd& srb, BYTE status) {
    srb.SRB_Status = status;
    if ((srb.SRB_Flags & SRB_EVENT_NOTIFY) != 0 && srb.SRB_PostProc != nullptr) {
        SetEvent(srb.SRB_PostProc);
    }
}

DWORD ExecuteScsiCommand(SRB_ExecSCSICmd& srb) {
    Backend& backend = ActiveBackend();
    const std::vector<DriveAddress> drives = backend.OpticalDriveAddresses();
    const DriveAddress* address = FindDrive(drives, srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (address == nullptr || srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > 16) {
        Complete(srb, address == nullptr ? SS_NO_DEVICE : SS_INVALID_SRB);
        return srb.SRB_Status;
    }
    const std::unique_ptr<DriveChannel> channel = backend.OpenAddress(*address);
    if (!channel) {
        srb.SRB_HaStat = HASTAT_SEL_TO;
        Complete(srb, SS_ERR);
        return srb.SRB_Status;
    }

    PassThroughCommand command;
    command.Cdb = srb.CDBByte;
    command.CdbLength = srb.SRB_CDBLen;
    command.Direction = srb.SRB_BufLen != 0 && srb.SRB_BufPointer != nullptr ? DirectionOf(srb.SRB_Flags)
                                                                             : TransferDirection::None;
    command.Data = command.Direction == TransferDirection::None ? nullptr : srb.SRB_BufPointer;
    command.Length = command.Data == nullptr ? 0 : srb.SRB_BufLen;
    // ASPI blocks carry no time-out; the manager gives the drive as long as
    // the longest command of the MMC set may take.
    command.TimeoutSeconds = 108000;

    const PassThroughOutcome outcome = channel->Execute(command);
    if (outcome.Error == ERROR_SEM_TIMEOUT) {
        // The drive never answered: the request stays pending.
        srb.SRB_Status = SS_PENDING;
        return SS_PENDING;
    }
    if (outcome.Error != ERROR_SUCCESS) {
        srb.SRB_HaStat = HASTAT_SEL_TO;
        Complete(srb, SS_ERR);
        return srb.SRB_Status;
    }
    srb.SRB_HaStat = 0;
    srb.SRB_TargStat = outcome.ScsiStatus;
    const std::size_t senseLength =
        std::min<std::size_t>({srb.SRB_SenseLen, sizeof srb.SenseArea, std::size_t{outcome.SenseLength}});
    std::memcpy(srb.SenseArea, outcome.Sense.data(), senseLength);
    Complete(srb, outcome.ScsiStatus == 0 ? SS_COMP : SS_ERR);
    return srb.SRB_Status;
}

} // namespace

DWORD GetASPI32SupportInfo() {
    Backend& backend = ActiveBackend();
    const BYTE status = backend.AspiSupportStatus();
    const BYTE adapters = status == SS_COMP ? AdapterCount(backend.OpticalDriveAddresses()) : 0;
    return (DWORD{status} << 8) | adapters;
}

DWORD SendASPI32Command(void* srb) {
    if (srb == nullptr) {
        return SS_INVALID_SRB;
    }
    auto* header = static_cast<SRB_Header*>(srb);
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return HostAdapterInquiry(*static_cast<SRB_HAInquiry*>(srb));
    case SC_GET_DEV_TYPE:
        return GetDeviceType(*static_cast<SRB_GDEVBlock*>(srb));
    case SC_EXEC_SCSI_CMD:
        return ExecuteScsiCommand(*static_cast<SRB_ExecSCSICmd*>(srb));
    }
    header->SRB_Status = SS_INVALID_CMD;
    return SS_INVALID_CMD;
}

} // namespace win32::aspi
