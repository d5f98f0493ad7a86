// Finding the drives, ordering the table by SCSI address and reading each
// drive's identity.

#include "drive/AtapiDevice.h"

#include <cstring>

namespace {

// ScanDrives calls ReadIdentity up to this many times per drive. A drive that never answers keeps
// the zeroed identity that ScanDrives wrote before scanning.
constexpr int IdentityAttempts = 10;
constexpr int RefreshAttempts = 1000;
// Keys at or above this never sort into the table (a port of 16 or more).
constexpr int SortKeyLimit = 65535;

// Packs the address into one sort key, with 4 bits per field below the adapter. For example,
// adapter 1, path 0, target 1, lun 0 gives 4096 + 16 = 4112. A drive with no SCSI address,
// numbered 2 by the SPTI scan, gives 8192.
int AddressKey(const DriveRecord& record) {
    return record.HostAdapter * 4096 + record.PathId * 256 + record.Target * 16 + record.Lun;
}

} // namespace

// The order matters. The route's scan marks records Present, the count and ViaAspi are taken from
// them, and the sort packs present records to the front. Only then can each drive be opened in
// turn.
void AtapiDevice::ScanDrives(ScanMode mode) {
    std::memset(Drives, 0, sizeof Drives);
    DriveCount = 0;
    if (UseAspi) {
        ScanAspiDrives();
    } else {
        ScanSptiDrives();
    }
    for (DriveRecord& record : Drives) {
        if (record.Present == 1) {
            ++DriveCount;
            record.ViaAspi = UseAspi ? 1 : 0;
        }
    }
    SortDrives();

    // Stops at the first absent record, which relies on SortDrives having packed the present ones
    // into the first slots.
    for (std::int16_t i = 0; i < static_cast<std::int16_t>(MaxDrives) && Drives[i].Present != 0; ++i) {
        SelectDrive(i);
        const bool full = mode == ScanMode::Full;
        if (full) {
            ClearUnitAttention();
        }
        // The identity is copied only on a read that succeeded.
        for (int attempt = 0; attempt < IdentityAttempts; ++attempt) {
            if (ReadIdentity()) {
                CopyIdentityTo(Drives[i]);
                break;
            }
        }
        // ReadFlashInfo fails when all 128 reply bytes are zero, so FlashId then stays zero.
        if (full && ReadFlashInfo()) {
            std::memcpy(Drives[i].FlashId, InBuffer, 4);
        }
        // Each drive is closed before the next is selected, so the scan holds at most one handle.
        CloseDrive();
    }
}

void AtapiDevice::ScanSptiDrives() {
    // With a zero-size buffer the call returns the size needed, including the final terminator.
    const DWORD size = GetLogicalDriveStringsA(0, nullptr);
    if (size == 0) {
        return;
    }
    HANDLE heap = GetProcessHeap();
    if (heap == nullptr) {
        return;
    }
    // Zeroed memory keeps the list terminated by two zero bytes even if the second call writes
    // less.
    auto* roots = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
    if (roots == nullptr) {
        return;
    }
    GetLogicalDriveStringsA(size, roots);

    std::size_t entry = 0;
    int unaddressed = 0;
    // The list holds root strings one after another, such as "D:\", each ending in a zero byte.
    // The walk steps past each string and its zero, and stops at the empty string or when all 16
    // entries are used.
    for (const char* root = roots; *root != '\0' && entry < MaxDrives; root += std::strlen(root) + 1) {
        if (GetDriveTypeA(root) != DRIVE_CDROM) {
            continue;
        }
        // The entry is used up even if opening fails below. That record keeps Present at 0 and is
        // dropped by SortDrives, while LastOpenError holds the code of the last failure.
        DriveRecord& record = Drives[entry++];
        std::strncpy(record.RootPath, root, sizeof record.RootPath - 1);
        record.ViaAspi = 0;

        // For example, "D:\" becomes "\\.\D:", which opens the volume's device rather than its
        // file system.
        char path[7] = "\\\\.\\";
        path[4] = root[0];
        path[5] = root[1];
        path[6] = '\0';
        HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            LastOpenError = GetLastError();
            continue;
        }
        // The bus a drive hangs on (USB, IEEE 1394) could be asked with
        // IOCTL_STORAGE_QUERY_PROPERTY; it is not: such bridges pass these
        // commands through unchanged, so every drive is treated alike.
        SCSI_ADDRESS address{};
        address.Length = sizeof address;
        DWORD returned = 0;
        const BOOL answered = DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address,
                                              &address, sizeof address, &returned, nullptr);
        CloseHandle(handle);
        // A driver that answers with a zero length gives no usable address, so the drive is left
        // out.
        if (answered && address.Length == 0) {
            continue;
        }
        record.Present = 1;
        if (answered) {
            record.HostAdapter = address.PortNumber;
            record.Target = address.TargetId;
            record.Lun = address.Lun;
            record.PathId = address.PathId;
        } else {
            // No address from the port driver: number such drives after the
            // two IDE channels, in scan order.
            record.HostAdapter = static_cast<std::int16_t>(2 + unaddressed++);
            record.Target = 0;
            record.Lun = 0;
            record.PathId = 0;
        }
    }
    HeapFree(heap, 0, roots);
}

void AtapiDevice::ScanAspiDrives() {
    if (pfnSendASPI32Command == nullptr) {
        return; // no manager: the table stays empty
    }
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = 0;
    pfnSendASPI32Command(&inquiry);
    // If adapter 0 cannot be asked, the adapter count is unknown and the table stays empty.
    if (inquiry.SRB_Status != SS_COMP) {
        return;
    }
    const BYTE adapters = inquiry.HA_Count;
    std::size_t entry = 0;
    for (BYTE a = 0; a < adapters; ++a) {
        std::memset(&inquiry, 0, sizeof inquiry);
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = a;
        pfnSendASPI32Command(&inquiry);
        // A failed adapter ends the whole scan and keeps the drives already found.
        if (inquiry.SRB_Status != SS_COMP) {
            return;
        }
        for (BYTE t = 0; t < 16; ++t) {
            for (BYTE l = 0; l < 8; ++l) {
                SRB_GDEVBlock device{};
                device.SRB_Cmd = SC_GET_DEV_TYPE;
                device.SRB_HaId = a;
                device.SRB_Target = t;
                device.SRB_Lun = l;
                pfnSendASPI32Command(&device);
                if (device.SRB_Status != SS_COMP || device.SRB_DeviceType != DTYPE_CDROM) {
                    continue;
                }
                // The check comes after the type test, so only a CD-ROM beyond the 16th ends the
                // scan.
                if (entry >= MaxDrives) {
                    return;
                }
                DriveRecord& record = Drives[entry++];
                record.Present = 1;
                record.HostAdapter = a;
                record.Target = t;
                record.Lun = l;
                record.PathId = 0;
            }
        }
    }
}

// Selection sort: each round takes the present record with the smallest key. The strict comparison
// keeps scan order for equal keys. The chosen record is then marked absent in the working copy.
void AtapiDevice::SortDrives() {
    DriveRecord working[MaxDrives];
    DriveRecord sorted[MaxDrives];
    std::memcpy(working, Drives, sizeof working);
    std::memset(sorted, 0, sizeof sorted);
    std::size_t count = 0;
    for (std::size_t round = 0; round < MaxDrives; ++round) {
        int minimum = SortKeyLimit;
        int found = -1;
        for (std::size_t i = 0; i < MaxDrives; ++i) {
            if (working[i].Present != 0 && AddressKey(working[i]) < minimum) {
                minimum = AddressKey(working[i]);
                found = static_cast<int>(i);
            }
        }
        if (found < 0) {
            break;
        }
        sorted[count++] = working[found];
        working[found].Present = 0;
    }
    std::memset(Drives, 0, sizeof Drives);
    // Only the first DriveCount sorted records are copied back, and the rest of the table stays
    // zero.
    std::memcpy(Drives, sorted, DriveCount * sizeof(DriveRecord));
}

DriveRecord* AtapiDevice::GetDriveRecord(std::uint32_t index) {
    // Also returns null for a record whose display name is empty.
    if (index >= DriveCount || Drives[index].DisplayName[0] == '\0') {
        return nullptr;
    }
    return &Drives[index];
}

bool AtapiDevice::IsDrivePresent(std::int16_t index) const {
    return index >= 0 && index < static_cast<std::int16_t>(MaxDrives) && Drives[index].Present != 0;
}

bool AtapiDevice::ReadIdentity() {
    std::memset(VendorId, 0, sizeof VendorId);
    std::memset(ProductId, 0, sizeof ProductId);
    std::memset(Revision, 0, sizeof Revision);
    std::memset(VendorSpecific, 0, sizeof VendorSpecific);
    // Asks for 96 bytes, which covers the standard fields read from offsets 8 to 51 below. Each
    // array's last byte stays zero, so every field is terminated.
    if (!Inquiry(0, 0, 0, 96, 0)) {
        return false;
    }
    std::memcpy(VendorId, InBuffer + 8, 8);
    std::memcpy(ProductId, InBuffer + 16, 16);
    std::memcpy(Revision, InBuffer + 32, 4);
    std::memcpy(VendorSpecific, InBuffer + 36, 16);
    // A reply whose vendor and product bytes are all zero counts as failure, even though the
    // fields were filled.
    for (int i = 8; i < 32; ++i) {
        if (InBuffer[i] != 0) {
            return true;
        }
    }
    return false;
}

bool AtapiDevice::RefreshIdentity() {
    // The attempts follow one another with no pause between them.
    for (int attempt = 0; attempt < RefreshAttempts; ++attempt) {
        if (ReadIdentity()) {
            // NoneSelected (127) fails the bound, so the identity is read but no record is
            // updated, and true is still returned.
            if (CurrentIndex >= 0 && CurrentIndex < static_cast<std::int16_t>(MaxDrives)) {
                CopyIdentityTo(Drives[CurrentIndex]);
            }
            return true;
        }
    }
    return false;
}
