#pragma once

// The Windows structures that the program fills and reads. Field order and
// widths are Windows'. Structures without pointers keep their 32-bit sizes;
// the two that hold a pointer (SCSI_PASS_THROUGH_DIRECT here, the ASPI
// execute block in aspi/Wnaspi32.h) grow on LP64, so their offsets are taken
// with offsetof and checked below instead of being written as numbers.

#include "platform/win32/Types.h"

#include <cstddef>

namespace win32 {
inline namespace api {

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

// SCSI_PASS_THROUGH_DIRECT: 44 bytes on a 32-bit system. On LP64 the data
// pointer is 8 bytes wide and 8-aligned, so DataBuffer moves from 20 to 24,
// SenseInfoOffset from 24 to 32, Cdb from 28 to 36 and the size becomes 56.
struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    PVOID DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == (sizeof(void*) == 8 ? 36 : 28));
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == (sizeof(void*) == 8 ? 56 : 44));

struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);

enum STORAGE_PROPERTY_ID : DWORD { StorageDeviceProperty = 0 };
enum STORAGE_QUERY_TYPE : DWORD { PropertyStandardQuery = 0 };

struct STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    UCHAR AdditionalParameters[1];
};

enum STORAGE_BUS_TYPE : DWORD {
    BusTypeUnknown = 0,
    BusTypeScsi = 1,
    BusTypeAtapi = 2,
    BusTypeAta = 3,
    BusType1394 = 4,
    BusTypeSsa = 5,
    BusTypeFibre = 6,
    BusTypeUsb = 7,
    BusTypeRAID = 8,
    BusTypeSata = 11,
};

struct STORAGE_DEVICE_DESCRIPTOR {
    ULONG Version;
    ULONG Size;
    UCHAR DeviceType;
    UCHAR DeviceTypeModifier;
    UCHAR RemovableMedia; // BOOLEAN
    UCHAR CommandQueueing;
    ULONG VendorIdOffset;
    ULONG ProductIdOffset;
    ULONG ProductRevisionOffset;
    ULONG SerialNumberOffset;
    STORAGE_BUS_TYPE BusType;
    ULONG RawPropertiesLength;
    UCHAR RawDeviceProperties[1];
};
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;       // AC_LINE_...
    BYTE BatteryFlag;        // BATTERY_FLAG_... bits
    BYTE BatteryLifePercent; // 0..100, or BATTERY_PERCENTAGE_UNKNOWN
    BYTE SystemStatusFlag;   // 1 = battery saver on
    DWORD BatteryLifeTime;   // seconds left, or BATTERY_LIFE_UNKNOWN
    DWORD BatteryFullLifeTime;
};
static_assert(sizeof(SYSTEM_POWER_STATUS) == 12);

} // namespace api
} // namespace win32

using namespace win32::api;
