#pragma once

// ASPI for Win32: the request blocks and codes that the ASPI manager
// ("WNASPI32") takes. A caller fills a block, passes it to SendASPI32Command
// and reads the status byte (and, for an execute block, the sense area).
//
// The host-adapter inquiry (60 bytes) and get-device-type (12 bytes) blocks
// hold no pointer and keep their 32-bit layout. The execute block holds two
// pointers (data buffer and post-processing handle) and a reserved pointer:
// 80 bytes with the CDB at 48 and the sense area at 64 on a 32-bit system,
// 96 bytes with the CDB at 64 and the sense area at 80 on LP64. Callers use
// the field names, never numeric offsets.

#include "platform/win32/Types.h"

#include <cstddef>

namespace win32 {
inline namespace api {

inline constexpr BYTE SC_HA_INQUIRY = 0x00;
inline constexpr BYTE SC_GET_DEV_TYPE = 0x01;
inline constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;

inline constexpr BYTE SS_PENDING = 0x00;
inline constexpr BYTE SS_COMP = 0x01;
inline constexpr BYTE SS_ABORTED = 0x02;
inline constexpr BYTE SS_ERR = 0x04;
inline constexpr BYTE SS_INVALID_CMD = 0x80;
inline constexpr BYTE SS_INVALID_HA = 0x81;
inline constexpr BYTE SS_NO_DEVICE = 0x82;
inline constexpr BYTE SS_INVALID_SRB = 0xE0;
inline constexpr BYTE SS_OLD_MANAGER = 0xE1;
inline constexpr BYTE SS_ILLEGAL_MODE = 0xE2;
inline constexpr BYTE SS_NO_ASPI = 0xE3;
inline constexpr BYTE SS_FAILED_INIT = 0xE4;
inline constexpr BYTE SS_NO_ADAPTERS = 0xE8;

inline constexpr BYTE SRB_DIR_IN = 0x08;
inline constexpr BYTE SRB_DIR_OUT = 0x10;
inline constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

inline constexpr BYTE DTYPE_CDROM = 0x05;

inline constexpr std::size_t SENSE_LEN = 14;

struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};

struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;
    BYTE HA_SCSI_ID;
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];
    BYTE HA_Unique[16];
    WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Count) == 8);

struct SRB_GDEVBlock {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DeviceType;
    BYTE SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);

struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    HANDLE SRB_PostProc;
    void* SRB_Rsvd2;
    BYTE SRB_Rsvd3[16];
    BYTE CDBByte[16];
    BYTE SenseArea[16];
};
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == (sizeof(void*) == 8 ? 64 : 48));
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == (sizeof(void*) == 8 ? 80 : 64));
static_assert(sizeof(SRB_ExecSCSICmd) == (sizeof(void*) == 8 ? 96 : 80));

// The two entry points, as GetProcAddress hands them to the caller.
using GetASPI32SupportInfoFn = DWORD (*)();
using SendASPI32CommandFn = DWORD (*)(void* srb);

} // namespace api
} // namespace win32

using namespace win32::api;
