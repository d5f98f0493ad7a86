// Drive letters, drive devices and the device control codes the program
// sends to them.

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/DriverDevices.h"
#include "platform/win32/Files.h"
#include "platform/win32/Objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An open drive device (\\.\X:). One command at a time per handle, as the
// port driver serialises the requests of one device.
class DriveFile final : public win32::detail::KernelObject {
public:
    // Each opened drive handle owns its channel. The mutex lets one command at a time reach the
    // channel through this handle.
    explicit DriveFile(std::unique_ptr<win32::DriveChannel> channel) : Channel(std::move(channel)) {}
    std::mutex Lock;
    std::unique_ptr<win32::DriveChannel> Channel;
};

// The cast to unsigned char keeps std::toupper defined for characters with the high bit set.
char UpperLetter(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// "\\.\D:" (any case) names the volume device of drive D.
bool ParseDevicePath(LPCSTR path, char& letter) {
    // The name must be exactly six characters: two backslashes, a dot, a backslash, a letter and a
    // colon. For example, "\\.\d:" yields 'D', while "\\.\D:\" has seven characters and is
    // refused.
    if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
        path[5] != ':' || !std::isalpha(static_cast<unsigned char>(path[4]))) {
        return false;
    }
    letter = UpperLetter(path[4]);
    return true;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Any other value, SCSI_IOCTL_DATA_UNSPECIFIED among them, moves no data.
win32::TransferDirection DirectionOf(UCHAR dataIn) {
    switch (dataIn) {
    case SCSI_IOCTL_DATA_OUT:
        return win32::TransferDirection::ToDevice;
    case SCSI_IOCTL_DATA_IN:
        return win32::TransferDirection::FromDevice;
    default:
        return win32::TransferDirection::None;
    }
}

// IOCTL_SCSI_PASS_THROUGH_DIRECT: the request (and the sense area behind it
// at SenseInfoOffset) comes in and goes back out in the same layout.
BOOL PassThroughDirect(DriveFile& file, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD returned) {
    // Both buffers must hold the whole structure, because the answer is written back over the
    // output buffer in the same layout.
    if (in == nullptr || out == nullptr || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    SCSI_PASS_THROUGH_DIRECT request;
    std::memcpy(&request, in, sizeof request);
    // A zero length or an unspecified direction means there is no data phase. The command then
    // carries no buffer and a length of 0, whatever the request held.
    const bool moves = request.DataTransferLength != 0 && request.DataIn != SCSI_IOCTL_DATA_UNSPECIFIED;
    // The sense area must start after the structure and end inside the output buffer. The sum is
    // taken in size_t so it cannot wrap. For example, with outSize 80 and offset 48, a sense
    // length of 32 passes and 33 fails.
    if (request.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || request.CdbLength == 0 ||
        request.CdbLength > 16 || request.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED ||
        (moves && request.DataBuffer == nullptr) ||
        (request.SenseInfoLength != 0 &&
         (request.SenseInfoOffset < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
          std::size_t{request.SenseInfoOffset} + request.SenseInfoLength > outSize))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }

    win32::PassThroughCommand command;
    command.Cdb = request.Cdb;
    command.CdbLength = request.CdbLength;
    command.Direction = moves ? DirectionOf(request.DataIn) : win32::TransferDirection::None;
    command.Data = moves ? request.DataBuffer : nullptr;
    command.Length = moves ? request.DataTransferLength : 0;
    command.TimeoutSeconds = request.TimeOutValue;

    win32::PassThroughOutcome outcome;
    {
        std::lock_guard lock(file.Lock);
        // The channel lock is held only while the command runs at the drive.
        outcome = file.Channel->Execute(command);
    }
    // When the command did not complete at the drive, the output buffer is left untouched and only
    // the last error is set.
    if (outcome.Error != ERROR_SUCCESS) {
        return Fail(outcome.Error);
    }

    // Sense data is cut to the area the caller offered: a drive giving 18 bytes into a 32-byte
    // area yields 18, and 96 bytes into the same area yield 32.
    const UCHAR senseLength = std::min<UCHAR>(outcome.SenseLength, request.SenseInfoLength);
    request.ScsiStatus = outcome.ScsiStatus;
    // The byte count reported never exceeds what was asked for, and it is 0 for a command without
    // a data phase.
    request.DataTransferLength = std::min(outcome.Transferred, command.Length);
    request.SenseInfoLength = senseLength;
    std::memcpy(out, &request, sizeof request);
    if (senseLength != 0) {
        std::memcpy(static_cast<BYTE*>(out) + request.SenseInfoOffset, outcome.Sense.data(), senseLength);
    }
    // With sense data, the count runs to the end of the sense bytes (offset 48 plus 18 bytes gives
    // 66). Without it, the count is the structure's size.
    if (returned != nullptr) {
        *returned = senseLength != 0 ? request.SenseInfoOffset + senseLength : DWORD{sizeof request};
    }
    return TRUE;
}

BOOL GetAddress(DriveFile& file, LPVOID out, DWORD outSize, LPDWORD returned) {
    // A missing or short output buffer fails with ERROR_INSUFFICIENT_BUFFER, not
    // ERROR_INVALID_PARAMETER.
    if (out == nullptr || outSize < sizeof(SCSI_ADDRESS)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    win32::DriveAddress address;
    win32::AddressReply answer = win32::AddressReply::Failed;
    {
        std::lock_guard lock(file.Lock);
        answer = file.Channel->QueryAddress(address);
    }
    SCSI_ADDRESS reply{};
    switch (answer) {
    case win32::AddressReply::Failed:
        return Fail(ERROR_INVALID_FUNCTION);
    // An empty answer still succeeds, returning an all-zero SCSI_ADDRESS whose Length is 0.
    case win32::AddressReply::Empty:
        break;
    case win32::AddressReply::Answered:
        reply = {sizeof(SCSI_ADDRESS), address.Port, address.Path, address.Target, address.Lun};
        break;
    }
    std::memcpy(out, &reply, sizeof reply);
    if (returned != nullptr) {
        *returned = sizeof reply;
    }
    return TRUE;
}

BOOL QueryProperty(DriveFile& file, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
    if (in == nullptr || inSize < 8 || out == nullptr || outSize < 8) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    STORAGE_PROPERTY_QUERY query;
    // Only the first 8 bytes are copied: the property id and the query type.
    std::memcpy(&query, in, 8);
    if (query.PropertyId != StorageDeviceProperty || query.QueryType != PropertyStandardQuery) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    descriptor.Version = sizeof descriptor;
    descriptor.Size = sizeof descriptor;
    descriptor.DeviceType = 5;
    descriptor.RemovableMedia = 1;
    {
        std::lock_guard lock(file.Lock);
        descriptor.BusType = file.Channel->BusType();
    }
    // A shorter buffer receives only the leading part of the descriptor, and the returned count
    // says how much was written.
    const DWORD length = std::min<DWORD>(outSize, sizeof descriptor);
    std::memcpy(out, &descriptor, length);
    if (returned != nullptr) {
        *returned = length;
    }
    return TRUE;
}

// The lock belongs to the handle: it ends with FSCTL_UNLOCK_VOLUME or when
// the handle is closed (the channel goes with it).
BOOL LockVolume(DriveFile& file, LPDWORD returned) {
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard lock(file.Lock);
        error = file.Channel->LockVolume();
    }
    // Both volume-lock codes report no output bytes, whether the lock succeeded or not.
    if (returned != nullptr) {
        *returned = 0;
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL UnlockVolume(DriveFile& file, LPDWORD returned) {
    {
        std::lock_guard lock(file.Lock);
        file.Channel->UnlockVolume();
    }
    if (returned != nullptr) {
        *returned = 0;
    }
    return TRUE;
}

} // namespace

// The list comes from the backend's letters, uppercased. For example, letters c and d build "C:\",
// a zero, "D:\", a zero (8 characters), so 9 are needed. A 9-byte buffer gets the list plus its
// final zero and the call returns 8, while a 8-byte buffer gets nothing and the call returns 9. A
// machine without drives returns 0 and sets no last error.
DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer) {
    std::string list;
    for (const char letter : win32::ActiveBackend().DriveLetters()) {
        list += UpperLetter(letter);
        list += ":\\";
        list += '\0';
    }
    if (list.empty()) {
        return 0;
    }
    // The list ends with an empty string; the result counts the characters
    // without that last terminator, or the size needed when it does not fit.
    const DWORD needed = static_cast<DWORD>(list.size() + 1);
    if (buffer == nullptr || bufferLength < needed) {
        return needed;
    }
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeA(LPCSTR root) {
    // Only the first two characters are checked, so "D:" and "D:\" name the same drive. Anything
    // else is DRIVE_NO_ROOT_DIR.
    if (root == nullptr || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') {
        return DRIVE_NO_ROOT_DIR;
    }
    return win32::ActiveBackend().DriveTypeOf(UpperLetter(root[0]));
}

// returnLength is required because it is set before the buffer is checked, so the caller can size
// a second call. For example, folders of 5 and 7 characters need 6 + 8 + 1 = 15 bytes, and a
// medium that is not mounted needs 1.
BOOL VarnexGetDriveMountPointsA(LPCSTR root, LPSTR buffer, DWORD bufferLength, LPDWORD returnLength) {
    if (root == nullptr || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':' ||
        returnLength == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> points;
    const DWORD error = win32::ActiveBackend().DriveMountPoints(UpperLetter(root[0]), points);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    std::string list;
    for (const std::string& point : points) {
        list += point;
        list += '\0';
    }
    list += '\0';
    *returnLength = static_cast<DWORD>(list.size());
    if (buffer == nullptr || bufferLength < list.size()) {
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(buffer, list.data(), list.size());
    return TRUE;
}

// Only a drive's volume path opens a drive channel; any other name goes to a driver's device or to
// a disk file. A drive requires OPEN_EXISTING and some access, and its flags and template are
// ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void*, DWORD creationDisposition,
                   DWORD, HANDLE) {
    char letter = 0;
    if (!ParseDevicePath(fileName, letter)) {
        // A driver's device, or a file.
        if (win32::detail::IsDriverDeviceName(fileName)) {
            return win32::detail::OpenDriverDevice(fileName, desiredAccess, shareMode, creationDisposition);
        }
        return win32::detail::CreateDiskFile(fileName, desiredAccess, creationDisposition);
    }
    if (creationDisposition != OPEN_EXISTING || desiredAccess == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<win32::DriveChannel> channel;
    const DWORD error = win32::ActiveBackend().OpenDrive(letter, channel);
    // A backend that reports success but leaves the channel empty is answered with
    // ERROR_FILE_NOT_FOUND.
    if (error != ERROR_SUCCESS || !channel) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return win32::detail::InsertObject(std::make_shared<DriveFile>(std::move(channel)));
}

BOOL CloseHandle(HANDLE handle) {
    // Any handle in the object table is closed here. A handle that is not in it fails with
    // ERROR_INVALID_HANDLE.
    if (!win32::detail::RemoveObject(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, void* overlapped) {
    if (overlapped != nullptr) {
        // Devices are opened without FILE_FLAG_OVERLAPPED here.
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto file = win32::detail::FindObjectOf<DriveFile>(device);
    if (!file) {
        // A handle that is not a drive is passed to the driver-device code if it belongs there;
        // otherwise it is invalid.
        if (win32::detail::IsDriverDevice(device)) {
            return win32::detail::DriverDeviceControl(device, code, in, inSize, out, outSize, returned);
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    switch (code) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        return PassThroughDirect(*file, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_GET_ADDRESS:
        return GetAddress(*file, out, outSize, returned);
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return QueryProperty(*file, in, inSize, out, outSize, returned);
    case FSCTL_LOCK_VOLUME:
        return LockVolume(*file, returned);
    case FSCTL_UNLOCK_VOLUME:
        return UnlockVolume(*file, returned);
    }
    // Any other control code sent to a drive fails with ERROR_INVALID_FUNCTION.
    return Fail(ERROR_INVALID_FUNCTION);
}
