#include "platform/win32/aspi/AspiManager.h"

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace win32::aspi {
namespace {

// A channel the manager keeps open; one command at a time on it, as the
// port driver serialises the requests of one device.
struct KeptChannel {
    std::mutex Lock;
    std::unique_ptr<DriveChannel> Channel;
};

std::uint32_t KeyOf(const DriveAddress& address) {
    return std::uint32_t{address.Port} << 16 | std::uint32_t{address.Target} << 8 | address.Lun;
}

} // namespace

// The drives the manager found at the last inquiry of its adapters and the
// channels it has opened to them since. Looking the drives up again, or
// opening a drive, for every request would cost a scan of the system per
// command; the list changes only when the adapters are asked again.
class ManagerView {
public:
    bool Scanned = false;
    std::vector<DriveAddress> Drives;
    std::map<std::uint32_t, std::shared_ptr<KeptChannel>> Channels;
};

namespace {

constexpr BYTE HostAdapterScsiId = 7;
// HaStat when the target did not answer selection.
constexpr BYTE HASTAT_SEL_TO = 0x11;

// Guards every machine's view; held for look-ups only, never while a
// command runs.
std::mutex& ViewLock() {
    static std::mutex lock;
    return lock;
}

// With ViewLock held.
ManagerView& ViewOf(Backend& backend) {
    if (!backend.AspiView) {
        backend.AspiView = std::make_shared<ManagerView>();
    }
    return *backend.AspiView;
}

// With ViewLock held. Channels of the previous view are let go: an address
// of the new list may name another drive. A command still running on one
// keeps it until it ends.
void Rescan(Backend& backend, ManagerView& view) {
    view.Drives = backend.OpticalDriveAddresses();
    view.Channels.clear();
    view.Scanned = true;
}

// With ViewLock held. A request that comes before any inquiry of the
// adapters looks the drives up once.
const std::vector<DriveAddress>& KnownDrives(Backend& backend, ManagerView& view) {
    if (!view.Scanned) {
        Rescan(backend, view);
    }
    return view.Drives;
}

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

// The channel to a drive of the view, opened on first use; null when the
// drive is not in the view (`known` false) or cannot be opened.
std::shared_ptr<KeptChannel> ChannelTo(BYTE adapter, BYTE target, BYTE lun, bool& known) {
    Backend& backend = ActiveBackend();
    std::lock_guard lock(ViewLock());
    ManagerView& view = ViewOf(backend);
    const DriveAddress* address = FindDrive(KnownDrives(backend, view), adapter, target, lun);
    known = address != nullptr;
    if (address == nullptr) {
        return nullptr;
    }
    std::shared_ptr<KeptChannel>& kept = view.Channels[KeyOf(*address)];
    if (!kept) {
        std::unique_ptr<DriveChannel> channel = backend.OpenAddress(*address);
        if (!channel) {
            view.Channels.erase(KeyOf(*address));
            return nullptr;
        }
        kept = std::make_shared<KeptChannel>();
        kept->Channel = std::move(channel);
    }
    return kept;
}

void CopyText(BYTE (&field)[16], const char* text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

DWORD HostAdapterInquiry(SRB_HAInquiry& srb) {
    Backend& backend = ActiveBackend();
    BYTE count = 0;
    {
        std::lock_guard lock(ViewLock());
        ManagerView& view = ViewOf(backend);
        Rescan(backend, view);
        count = AdapterCount(view.Drives);
    }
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
    Backend& backend = ActiveBackend();
    std::lock_guard lock(ViewLock());
    const std::vector<DriveAddress>& drives = KnownDrives(backend, ViewOf(backend));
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
    bool known = false;
    const std::shared_ptr<KeptChannel> kept = ChannelTo(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun, known);
    if (!known || srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > 16) {
        Complete(srb, !known ? SS_NO_DEVICE : SS_INVALID_SRB);
        return srb.SRB_Status;
    }
    if (!kept) {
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

    PassThroughOutcome outcome;
    {
        std::lock_guard lock(kept->Lock);
        outcome = kept->Channel->Execute(command);
    }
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
    BYTE adapters = 0;
    if (status == SS_COMP) {
        // Counting the adapters is an inquiry of them too.
        std::lock_guard lock(ViewLock());
        ManagerView& view = ViewOf(backend);
        Rescan(backend, view);
        adapters = AdapterCount(view.Drives);
    }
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
