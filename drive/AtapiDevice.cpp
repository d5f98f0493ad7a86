/*
 * Sends 12-byte packet commands to optical drives by one of two routes. On NT the route is SCSI
 * pass-through, through DeviceIoControl on an opened drive handle; otherwise it is an ASPI manager
 * loaded from WNASPI32. The constructor allocates the two transfer buffers, loads ASPI where it is
 * needed and scans the drives. SelectDrive copies one scanned record's address and identity into
 * the current fields and, for pass-through, opens the drive. SendCommand then moves all data
 * through InBuffer or OutBuffer and leaves its outcome in the Last* fields.
 */
#include "drive/AtapiDevice.h"

#include <cstring>

namespace {

// Both sense lengths reach byte 13, the last sense byte read back (the ASCQ).
constexpr UCHAR SenseInfoLength = 24;
constexpr BYTE AspiSenseLength = 14;

// Each array is one byte longer than the fixed-width field copied into it (8, 16, 4 and 16 bytes).
// Zeroing it first leaves a terminating zero after the copy.
void ClearIdentity(char (&vendor)[9], char (&product)[17], char (&revision)[5], char (&specific)[17]) {
    std::memset(vendor, 0, sizeof vendor);
    std::memset(product, 0, sizeof product);
    std::memset(revision, 0, sizeof revision);
    std::memset(specific, 0, sizeof specific);
}

} // namespace

AtapiDevice::AtapiDevice() : AtapiDevice(ScanMode::Full) {}

// The buffers start zeroed. LoadAspi's result is not checked: when it fails, the ASPI function
// pointers stay null, so CanSend refuses every command. The route is chosen before ScanDrives
// runs.
AtapiDevice::AtapiDevice(ScanMode mode) {
    InBuffer = new std::uint8_t[BufferSize]();
    OutBuffer = new std::uint8_t[BufferSize]();
    UseAspi = !Os.IsNT();
    if (UseAspi) {
        LoadAspi();
    }
    ScanDrives(mode);
}

// Frees the buffers, unloads ASPI, then closes any open drive handle.
AtapiDevice::~AtapiDevice() {
    delete[] InBuffer;
    delete[] OutBuffer;
    InBuffer = nullptr;
    OutBuffer = nullptr;
    UnloadAspi();
    CloseDrive();
}

// A zero length gives no buffer, whatever the direction. A direction outside the three cases also
// gives null.
std::uint8_t* AtapiDevice::DataBufferFor(DataDirection direction, std::uint32_t length) const {
    if (length == 0) {
        return nullptr;
    }
    switch (direction) {
    case DataDirection::FromDevice:
        return InBuffer;
    case DataDirection::ToDevice:
        return OutBuffer;
    case DataDirection::NoData:
        return nullptr;
    }
    return nullptr;
}

// Pass-through needs an open handle. The ASPI route needs a selected address and a resolved send
// function.
bool AtapiDevice::CanSend() const {
    if (Os.IsNT() && !UseAspi) {
        return DeviceHandle != INVALID_HANDLE_VALUE;
    }
    return HostAdapter != -1 && Target != -1 && pfnSendASPI32Command != nullptr;
}

bool AtapiDevice::SendCommand(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length) {
    // Without a drive, or without a manager (LoadAspi failed, so the table is
    // empty), a command fails before it starts and changes no result field.
    // So does one whose data would not fit the transfer buffers.
    if (length > BufferSize || !CanSend()) {
        return false;
    }
    // Pass-through is used only on NT and only for a drive whose record does not mark it as
    // reached through ASPI.
    const bool good =
        Os.IsNT() && !UseAspi ? SendSpti(cdb, direction, length) : SendAspi(cdb, direction, length);
    // A drive may send less than was asked for. What it did not send reads
    // as zero, never as the rest of an earlier reply.
    if (direction == DataDirection::FromDevice && LastLength < length) {
        // For example, if 96 bytes are asked for and 36 arrive, bytes 36 to 95 are zeroed. After a
        // failure LastLength is 0, so all 96 bytes are zeroed.
        std::memset(InBuffer + LastLength, 0, length - LastLength);
    }
    return good;
}

bool AtapiDevice::SendSpti(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length) {
    // Zeroing the whole block keeps fields from the previous command out of this one.
    std::memset(&PassThroughRequest, 0, sizeof PassThroughRequest);
    SCSI_PASS_THROUGH_DIRECT& request = PassThroughRequest.Sptd;
    request.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.PathId = static_cast<UCHAR>(HostAdapter & 0xFF);
    request.TargetId = static_cast<UCHAR>(Target & 0xFF);
    request.Lun = 0;
    request.CdbLength = 12;
    request.SenseInfoLength = SenseInfoLength;
    // The direction's numeric value is passed as the DataIn code.
    request.DataIn = static_cast<UCHAR>(direction);
    request.DataTransferLength = length;
    request.TimeOutValue = TimeoutSeconds;
    request.DataBuffer = DataBufferFor(direction, length);
    // The offset is taken from the start of the block, so the driver writes the sense data into
    // SenseBuf of this same block.
    request.SenseInfoOffset = offsetof(PassThroughBlock, SenseBuf);
    std::memcpy(request.Cdb, cdb, 12);

    CommandTimer.Start(true);
    DWORD returned = 0;
    // The block serves as both input and output, so the sense data and the updated transfer length
    // are read back from it.
    const BOOL delivered = DeviceIoControl(DeviceHandle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &PassThroughRequest,
                                           sizeof PassThroughRequest, &PassThroughRequest,
                                           sizeof PassThroughRequest, &returned, nullptr);
    CommandTimer.Stop();

    std::memcpy(LastCdb, cdb, 12);
    LastDuration = static_cast<double>(CommandTimer.Total());
    // The time-out is judged from the measured duration, not from a driver status.
    LastTimedOut = TimeoutSeconds < LastDuration;
    // After the call this field holds how much data actually moved.
    LastLength = request.DataTransferLength;
    // The sense data is read in fixed format: the key is the low nibble of byte 2, the ASC is byte
    // 12 and the ASCQ is byte 13.
    LastSenseKey = PassThroughRequest.SenseBuf[2] & 0x0F;
    LastAsc = PassThroughRequest.SenseBuf[12];
    LastAscq = PassThroughRequest.SenseBuf[13];

    // The SCSI status byte is not examined: a check condition shows in the
    // sense key.
    if (delivered && LastSenseKey == 0 && !LastTimedOut) {
        LastStatus = 1;
        return true;
    }
    LastLength = 0;
    // Status 0 means the request was not delivered or timed out. Status 2 means it was delivered
    // but the drive reported a sense key.
    LastStatus = (!delivered || LastTimedOut) ? 0 : 2;
    return false;
}

bool AtapiDevice::SendAspi(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length) {
    std::memset(&AspiRequest, 0, sizeof AspiRequest);
    AspiRequest.SRB_Cmd = SC_EXEC_SCSI_CMD;
    AspiRequest.SRB_HaId = static_cast<BYTE>(HostAdapter);
    switch (direction) {
    case DataDirection::FromDevice:
        AspiRequest.SRB_Flags = SRB_DIR_IN;
        break;
    case DataDirection::ToDevice:
        AspiRequest.SRB_Flags = SRB_DIR_OUT;
        break;
    case DataDirection::NoData:
        AspiRequest.SRB_Flags = 0;
        break;
    }
    AspiRequest.SRB_Target = static_cast<BYTE>(Target);
    AspiRequest.SRB_Lun = static_cast<BYTE>(Lun);
    AspiRequest.SRB_BufLen = length;
    AspiRequest.SRB_BufPointer = DataBufferFor(direction, length);
    AspiRequest.SRB_SenseLen = AspiSenseLength;
    AspiRequest.SRB_CDBLen = 12;
    std::memcpy(AspiRequest.CDBByte, cdb, 12);

    CommandTimer.Start(true);
    // A manual-reset event that starts unsignalled. With SRB_EVENT_NOTIFY set, the manager signals
    // it when the request finishes.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr) {
        AspiRequest.SRB_Flags |= SRB_EVENT_NOTIFY;
        AspiRequest.SRB_PostProc = event;
        pfnSendASPI32Command(&AspiRequest);
        if (AspiRequest.SRB_Status == SS_PENDING) {
            // Computed in 64 bits so that a large time-out cannot wrap. It is capped one below
            // INFINITE so the wait always ends. For example, a 60-second time-out waits 60000 ms.
            const std::uint64_t ms = std::uint64_t{TimeoutSeconds} * 1000;
            WaitForSingleObject(event, ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
        }
        CloseHandle(event);
    } else {
        pfnSendASPI32Command(&AspiRequest);
        // Without an event the request is polled. The poll also ends when
        // the time-out has passed, so a request the drive never finishes
        // cannot hold the thread for ever.
        while (AspiRequest.SRB_Status == SS_PENDING && CommandTimer.Elapsed() <= TimeoutSeconds) {
            // Sleep(0) gives up the rest of the time slice between polls.
            Sleep(0);
        }
    }
    CommandTimer.Stop();

    std::memcpy(LastCdb, cdb, 12);
    LastDuration = static_cast<double>(CommandTimer.Total());
    LastTimedOut = TimeoutSeconds < LastDuration;
    LastSenseKey = AspiRequest.SenseArea[2] & 0x0F;
    LastAsc = AspiRequest.SenseArea[12];
    LastAscq = AspiRequest.SenseArea[13];

    if (AspiRequest.SRB_Status == SS_COMP && LastSenseKey == 0 && !LastTimedOut) {
        // ASPI reports no transferred count here, so a success is taken to mean the full length
        // arrived.
        LastLength = length;
        LastStatus = 1;
        return true;
    }
    // A request still pending here stays with the manager, which holds no
    // reference to the block once SendASPI32Command has returned, so the
    // next command may clear and reuse it.
    LastLength = 0;
    // Status 0 covers a time-out and any failure with no sense key, such as an aborted request.
    // Status 2 means the drive answered with a sense key.
    LastStatus = (LastSenseKey == 0 || LastTimedOut) ? 0 : 2;
    return false;
}

// -1 marks the address as unset, which CanSend checks for HostAdapter and Target.
void AtapiDevice::ClearAddress() {
    HostAdapter = -1;
    Target = -1;
    Lun = -1;
    PathId = -1;
}

bool AtapiDevice::SelectDrive(std::int16_t index) {
    // Rejects an index outside the table and a slot the scan left empty.
    if (index < 0 || index >= static_cast<std::int16_t>(MaxDrives) || Drives[index].Present == 0) {
        return false;
    }
    // CloseDrive also clears the address and the index; both are rewritten right after.
    if (DeviceHandle != INVALID_HANDLE_VALUE) {
        CloseDrive();
    }
    const DriveRecord& record = Drives[index];
    // The route is taken from the record, so a drive reached through ASPI keeps using ASPI even on
    // NT.
    UseAspi = record.ViaAspi != 0;
    CurrentIndex = index;
    HostAdapter = record.HostAdapter;
    Target = record.Target;
    Lun = record.Lun;
    PathId = record.PathId;
    ClearIdentity(VendorId, ProductId, Revision, VendorSpecific);
    std::memcpy(VendorId, record.VendorId, 8);
    std::memcpy(ProductId, record.ProductId, 16);
    std::memcpy(Revision, record.Revision, 4);
    std::memcpy(VendorSpecific, record.VendorSpecific, 16);

    // The ASPI route addresses the drive by adapter and target and needs no handle.
    if (UseAspi || !Os.IsNT()) {
        return true;
    }
    // Builds the device path from the first two characters of RootPath. For example, "E:\" gives
    // \\.\E:.
    char path[7] = "\\\\.\\";
    path[4] = record.RootPath[0];
    path[5] = record.RootPath[1];
    path[6] = '\0';
    // Pass-through needs read and write access. The share flags let other users keep the drive
    // open.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DeviceHandle = handle;
        return true;
    }
    // On failure the error is kept and the selection undone, but the identity fields keep the
    // record's values.
    LastOpenError = GetLastError();
    CurrentIndex = -1;
    ClearAddress();
    DeviceHandle = INVALID_HANDLE_VALUE;
    return false;
}

// Called with no handle open, it only resets the address and the selection.
void AtapiDevice::CloseDrive() {
    if (DeviceHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(DeviceHandle);
    }
    ClearAddress();
    DeviceHandle = INVALID_HANDLE_VALUE;
    CurrentIndex = NoneSelected;
}

// Every failure shows a message box and unloads the library, leaving the function pointers null.
bool AtapiDevice::LoadAspi() {
    AspiLibrary = LoadLibraryA("WNASPI32");
    if (AspiLibrary == nullptr) {
        MessageBoxA(nullptr, "LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002", MB_ICONERROR | MB_OK);
        return false;
    }
    pfnGetASPI32SupportInfo =
        reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(AspiLibrary, "GetASPI32SupportInfo"));
    if (pfnGetASPI32SupportInfo == nullptr) {
        UnloadAspi();
        MessageBoxA(nullptr, "GetProcAddress:\nGetASPI32SupportInfo not fount.", "Error FS 003",
                    MB_ICONERROR | MB_OK);
        return false;
    }
    pfnSendASPI32Command =
        reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(AspiLibrary, "SendASPI32Command"));
    if (pfnSendASPI32Command == nullptr) {
        UnloadAspi();
        MessageBoxA(nullptr, "GetProcAddress:\npfnSendASPI32Command not found.", "Error FS 004",
                    MB_ICONERROR | MB_OK);
        return false;
    }
    // The support status is in bits 8 to 15 of the returned value.
    const BYTE status = static_cast<BYTE>((pfnGetASPI32SupportInfo() >> 8) & 0xFF);
    if (status == SS_COMP) {
        return true;
    }
    const char* text = "Error initializing ASPI.";
    if (status == SS_OLD_MANAGER) {
        text = "Old ASPI manager.";
    } else if (status == SS_ILLEGAL_MODE) {
        text = "ASPI for Windows does not support real mode.";
    } else if (status == SS_NO_ASPI) {
        text = "Could not find the ASPI manager.";
    }
    MessageBoxA(nullptr, text, "GetASPISupportInfo:", MB_ICONERROR | MB_OK);
    UnloadAspi();
    return false;
}

void AtapiDevice::UnloadAspi() {
    if (AspiLibrary != nullptr) {
        FreeLibrary(AspiLibrary);
    }
    AspiLibrary = nullptr;
    pfnGetASPI32SupportInfo = nullptr;
    pfnSendASPI32Command = nullptr;
}

// Zero-fills each field, then copies fixed widths. DisplayName is the 8 vendor bytes followed
// directly by the 16 product bytes, with no separator, so any padding inside the vendor field
// stays between the two.
void AtapiDevice::CopyIdentityTo(DriveRecord& record) const {
    std::memset(record.DisplayName, 0, sizeof record.DisplayName);
    std::memset(record.Revision, 0, sizeof record.Revision);
    std::memset(record.VendorId, 0, sizeof record.VendorId);
    std::memset(record.ProductId, 0, sizeof record.ProductId);
    std::memset(record.VendorSpecific, 0, sizeof record.VendorSpecific);
    std::memcpy(record.Revision, Revision, 4);
    std::memcpy(record.VendorId, VendorId, 8);
    std::memcpy(record.ProductId, ProductId, 16);
    std::memcpy(record.VendorSpecific, VendorSpecific, 16);
    std::memcpy(record.DisplayName, VendorId, 8);
    std::memcpy(record.DisplayName + 8, ProductId, 16);
}
