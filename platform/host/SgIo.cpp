#include "platform/host/SgIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace host {
namespace {

// Host (transport) status values of the SCSI midlayer.
constexpr unsigned short DidOk = 0x00;
constexpr unsigned short DidNoConnect = 0x01;
constexpr unsigned short DidTimeOut = 0x03;
// Driver status values; DRIVER_SENSE only says that sense is present.
constexpr unsigned short DriverTimeout = 0x06;
constexpr unsigned short DriverSense = 0x08;

// SCSI status codes.
constexpr unsigned char StatusGood = 0x00;
constexpr unsigned char StatusBusy = 0x08;
constexpr unsigned char StatusReservationConflict = 0x18;
constexpr unsigned char StatusTaskSetFull = 0x28;

// Fixed-format sense holds the sense key in byte 2.
constexpr std::size_t SenseKeyByte = 2;
constexpr std::size_t FixedSenseLength = 18;

bool CarriesSenseKey(const win32::PassThroughOutcome& outcome) {
    return outcome.SenseLength > SenseKeyByte && (outcome.Sense[SenseKeyByte] & 0x0F) != 0;
}

// The drive could not take the command now (busy, full, reserved by
// another initiator), or it failed without saying why.
DWORD ErrorOfStatus(unsigned char status) {
    switch (status) {
    case StatusBusy:
    case StatusTaskSetFull:
    case StatusReservationConflict:
        return ERROR_BUSY;
    default:
        return ERROR_IO_DEVICE;
    }
}

int SgDirection(win32::TransferDirection direction) {
    switch (direction) {
    case win32::TransferDirection::ToDevice:
        return SG_DXFER_TO_DEV;
    case win32::TransferDirection::FromDevice:
        return SG_DXFER_FROM_DEV;
    case win32::TransferDirection::None:
        return SG_DXFER_NONE;
    }
    return SG_DXFER_NONE;
}

} // namespace

void BuildSgIoHeader(const win32::PassThroughCommand& command, sg_io_hdr& header, SgSenseBuffer& sense) {
    std::memset(&header, 0, sizeof header);
    sense.fill(0);
    const bool moves =
        command.Direction != win32::TransferDirection::None && command.Length != 0 && command.Data != nullptr;
    header.interface_id = 'S';
    header.dxfer_direction = moves ? SgDirection(command.Direction) : SG_DXFER_NONE;
    header.cmd_len = command.CdbLength;
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.iovec_count = 0;
    header.dxfer_len = moves ? command.Length : 0;
    header.dxferp = moves ? command.Data : nullptr;
    header.cmdp = const_cast<unsigned char*>(command.Cdb);
    header.sbp = sense.data();
    // The kernel takes milliseconds, and 0 would mean its own default; a
    // command always gets at least one second, as on the Windows side.
    const unsigned long long ms = std::max<unsigned long long>(command.TimeoutSeconds, 1) * 1000ULL;
    header.timeout = static_cast<unsigned int>(std::min<unsigned long long>(ms, UINT_MAX));
    // No retries inside the layer: the program has its own.
    header.flags = 0;
}

win32::PassThroughOutcome ReadSgIoResult(const sg_io_hdr& header, int ioctlResult,
                                         const SgSenseBuffer& sense) {
    win32::PassThroughOutcome outcome;
    if (ioctlResult < 0) {
        outcome.Error = ErrorFromErrno(-ioctlResult);
        return outcome;
    }
    const unsigned short driverStatus = header.driver_status & 0x0F;
    if (header.host_status == DidTimeOut || driverStatus == DriverTimeout) {
        outcome.Error = ERROR_SEM_TIMEOUT;
        return outcome;
    }
    if (header.host_status == DidNoConnect) {
        outcome.Error = ERROR_DEVICE_NOT_CONNECTED;
        return outcome;
    }
    if (header.host_status != DidOk || (driverStatus != 0 && driverStatus != DriverSense)) {
        outcome.Error = ERROR_IO_DEVICE;
        return outcome;
    }
    outcome.ScsiStatus = header.status;
    outcome.SenseLength = static_cast<UCHAR>(
        ToFixedSense(sense.data(), std::min<std::size_t>(header.sb_len_wr, sense.size()), outcome.Sense));
    if (header.status != StatusGood && !CarriesSenseKey(outcome)) {
        outcome.Error = ErrorOfStatus(header.status);
        return outcome;
    }
    // The residual is what the drive did not move, in either direction.
    const int moved = static_cast<int>(header.dxfer_len) - std::max(header.resid, 0);
    outcome.Transferred = static_cast<ULONG>(std::clamp(moved, 0, static_cast<int>(header.dxfer_len)));
    return outcome;
}

std::size_t ToFixedSense(const unsigned char* sense, std::size_t length,
                         std::array<unsigned char, win32::MaxSenseLength>& fixed) {
    fixed.fill(0);
    if (length <= SenseKeyByte) {
        return 0;
    }
    const unsigned char response = sense[0] & 0x7F;
    if (response == 0x70 || response == 0x71) {
        const std::size_t kept = std::min(length, fixed.size());
        std::memcpy(fixed.data(), sense, kept);
        return kept;
    }
    if ((response == 0x72 || response == 0x73) && length >= 4) {
        // Descriptor format keeps key, code and qualifier in bytes 1 to 3.
        fixed[0] = response == 0x72 ? 0x70 : 0x71;
        fixed[2] = sense[1] & 0x0F;
        fixed[7] = FixedSenseLength - 8;
        fixed[12] = sense[2];
        fixed[13] = sense[3];
        return FixedSenseLength;
    }
    return 0;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENODEV:
    case ENXIO:
        return ERROR_DEVICE_NOT_CONNECTED;
    case EBUSY:
        return ERROR_BUSY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EFAULT:
        return ERROR_INVALID_PARAMETER;
    case ETIMEDOUT:
        return ERROR_SEM_TIMEOUT;
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case EIO:
        return ERROR_IO_DEVICE;
    case ENOTTY:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace host
