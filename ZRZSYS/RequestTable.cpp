/*
 * Maps each control code of the NT and 9x builds to its handler and runs it. FindNtRequest or
 * FindVxdRequest picks a row by code. RunRequest then checks the caller's lengths against that
 * row, brackets the handler with interrupts off when the row asks for it, and reports how many
 * reply bytes to return. The rows are constant, and RequestRows hands out the whole array for a
 * self-check.
 */
#include "ZRZSYS/RequestTable.h"

#include "ZRZSYS/ZrzIoctl.h"

namespace zrzsys {
namespace {

constexpr ReplyPlace Out = ReplyPlace::Output;
// The row field is InterruptsOff, so On is false and the handler runs with interrupts enabled.
constexpr bool On = false; // interrupts stay on
constexpr bool Off = true;

// The input a request reads is its layout up to its last field read.
constexpr ULONG FlashBlockInput = flash_block::Data + flash_block::DataLength; // address and data
// This comes to twelve bytes: the maker, device and flag fields are read, and the result at offset
// 12 is only written.
constexpr ULONG FlashIdInput = flash_id::Flag + 4;                             // up to the flag

// The NT requests 6 to 23 keep interrupts off from their first port access
// to their last: the drive-memory protocol must not be cut by another
// driver's access to the channel. The 9x configuration pair is one
// request and must not be split either.
constexpr RequestRow Rows[] = {
    // clang-format off
    // NT code, 9x code, name, input, reply, place, interrupts, function
    {IOCTL_ZRZ_READ_PORT, 0, "IOCTL_ZRZ_READ_PORT", 12, 4, Out, On, ReadPort},
    {IOCTL_ZRZ_WRITE_PORT, 0, "IOCTL_ZRZ_WRITE_PORT", 12, 0, Out, On, WritePort},
    {IOCTL_ZRZ_FIND_PCI_DEVICE, 0, "IOCTL_ZRZ_FIND_PCI_DEVICE", 8, 4, Out, On, FindPciDevice},
    {IOCTL_ZRZ_SCAN_DEVICES, 0, "IOCTL_ZRZ_SCAN_DEVICES", 0, scan_reply::Size, Out, On, ScanDevices},
    {IOCTL_ZRZ_WRITE_BYTE, 0, "IOCTL_ZRZ_WRITE_BYTE", 12, 4, Out, On, WriteByte},
    {IOCTL_ZRZ_CHANGE_DEVICE, DIOC_ZRZ_CHANGE_DEVICE, "IOCTL_ZRZ_CHANGE_DEVICE", 5, 4, Out, On, ChangeDevice},
    {IOCTL_ZRZ_WRITE_FLASHMEM, 0, "IOCTL_ZRZ_WRITE_FLASHMEM", 5, 4, Out, Off, WriteFlashMem},
    {IOCTL_ZRZ_READ_FLASHMEM, DIOC_ZRZ_READ_FLASHMEM, "IOCTL_ZRZ_READ_FLASHMEM", 4, 16, Out, Off, ReadFlashMem},
    {IOCTL_ZRZ_GET_DRVSTATUS, 0, "IOCTL_ZRZ_GET_DRVSTATUS", 0, 4, Out, Off, GetDrvStatus},
    {IOCTL_ZRZ_WRITE_ONESECTOR_FLASHMEM, DIOC_ZRZ_WRITE_ONESECTOR_FLASHMEM, "IOCTL_ZRZ_WRITE_ONESECTOR_FLASHMEM", FlashBlockInput, 4, Out, Off, WriteOneSectorFlashMem},
    {IOCTL_ZRZ_IDENTIFY_FLASHMEM, DIOC_ZRZ_IDENTIFY_FLASHMEM, "IOCTL_ZRZ_IDENTIFY_FLASHMEM", FlashIdInput, flash_id::Size, Out, Off, IdentifyFlashMem},
    {IOCTL_ZRZ_ERASE_CHIP_FLASHMEM, DIOC_ZRZ_ERASE_CHIP_FLASHMEM, "IOCTL_ZRZ_ERASE_CHIP_FLASHMEM", FlashIdInput, 4, Out, Off, EraseChipFlashMem},
    {IOCTL_ZRZ_ERASE_ONESECTOR_FLASHMEM, 0, "IOCTL_ZRZ_ERASE_ONESECTOR_FLASHMEM", 4, 4, Out, Off, EraseOneSectorFlashMem},
    {IOCTL_ZRZ_ATA_SOFTRESET, DIOC_ZRZ_ATA_SOFTRESET, "IOCTL_ZRZ_ATA_SOFTRESET", 0, 4, Out, Off, AtaSoftReset},
    {IOCTL_ZRZ_LOAD_UNIT, DIOC_ZRZ_LOAD_UNIT, "IOCTL_ZRZ_LOAD_UNIT", 0, 4, Out, Off, LoadUnit},
    {IOCTL_ZRZ_ATAPI_IDENTIFY, DIOC_ZRZ_ATAPI_IDENTIFY, "IOCTL_ZRZ_ATAPI_IDENTIFY", 0, probe_block::Size, Out, Off, AtapiIdentify},
    {IOCTL_ZRZ_SET_FEATURES, DIOC_ZRZ_SET_FEATURES, "IOCTL_ZRZ_SET_FEATURES", 2, 4, Out, Off, SetFeatures},
    {IOCTL_ZRZ_WRITE_FLASHMEM_NONBLOCK, DIOC_ZRZ_WRITE_FLASHMEM_NONBLOCK, "IOCTL_ZRZ_WRITE_FLASHMEM_NONBLOCK", FlashBlockInput, 4, Out, Off, WriteFlashMemNonBlock},
    {IOCTL_ZRZ_IDENTIFY_NO_WAIT, DIOC_ZRZ_IDENTIFY_NO_WAIT, "IOCTL_ZRZ_IDENTIFY_NO_WAIT", 0, probe_block::Size, Out, Off, IdentifyNoWait},
    {IOCTL_ZRZ_VENDOR_PACKET_A, 0, "IOCTL_ZRZ_VENDOR_PACKET_A", 0, 4, Out, Off, VendorPacketA},
    {IOCTL_ZRZ_VENDOR_PACKET_B, 0, "IOCTL_ZRZ_VENDOR_PACKET_B", 0, 4, Out, Off, VendorPacketB},
    {IOCTL_ZRZ_VENDOR_PACKET_C, 0, "IOCTL_ZRZ_VENDOR_PACKET_C", 0, 4, Out, Off, VendorPacketC},
    {IOCTL_ZRZ_VENDOR_PACKET_D, 0, "IOCTL_ZRZ_VENDOR_PACKET_D", 0, 4, Out, Off, VendorPacketD},
    {IOCTL_ZRZ_READ_ONESECTOR_FLASHMEM, DIOC_ZRZ_READ_ONESECTOR_FLASHMEM, "IOCTL_ZRZ_READ_ONESECTOR_FLASHMEM", 4, sector_reply::Size, Out, Off, ReadOneSectorFlashMem},
    {0, DIOC_ZRZ_READ_PCI_CONFIG, "DIOC_ZRZ_READ_PCI_CONFIG", 8, 8, ReplyPlace::Input, Off, ReadPciConfig},
    {0, DIOC_ZRZ_WRITE_PCI_CONFIG, "DIOC_ZRZ_WRITE_PCI_CONFIG", 8, 0, Out, Off, WritePciConfig},
    {0, DIOC_ZRZ_STOP_CDROM_DEVICES, "DIOC_ZRZ_STOP_CDROM_DEVICES", 0, 0, Out, On, StopCdromDevices},
    {0, DIOC_ZRZ_RESTART_CDROM_DEVICES, "DIOC_ZRZ_RESTART_CDROM_DEVICES", 0, 0, Out, On, RestartCdromDevices},
    // clang-format on
};

// The count is taken from the array itself, and RequestRows reports it with the table.
constexpr ULONG RowCount = sizeof Rows / sizeof Rows[0];

} // namespace

// A linear search that returns the first row whose NT code matches, or null when none does. Rows
// with NT code 0 are skipped, so a 9x-only row is never found, even for code 0.
const RequestRow* FindNtRequest(ULONG code) {
    for (const RequestRow& row : Rows) {
        if (row.NtCode != 0 && row.NtCode == code) {
            return &row;
        }
    }
    return nullptr;
}

// The same search over the 9x codes; NT-only rows carry 0 there and are skipped.
const RequestRow* FindVxdRequest(ULONG code) {
    for (const RequestRow& row : Rows) {
        if (row.VxdCode != 0 && row.VxdCode == code) {
            return &row;
        }
    }
    return nullptr;
}

NTSTATUS RunRequest(const RequestRow& row, UCHAR* buffer, ULONG inputLength, ULONG outputLength,
                    ULONG& information) {
    // Cleared first so that a refused or failing request reports no bytes.
    information = 0;
    // A reply that goes back in the input block must fit in the input length. For
    // DIOC_ZRZ_READ_PCI_CONFIG, both its 8 bytes of input and its 8 bytes of reply count against
    // inputLength.
    const ULONG replyRoom = row.Place == ReplyPlace::Output ? outputLength : inputLength;
    // For example, IOCTL_ZRZ_SCAN_DEVICES reads nothing but writes scan_reply::Size = 8 + 8 * 32 =
    // 264 bytes, so an output of 256 is refused here before the handler touches the bus.
    if (inputLength < row.InputLength || replyRoom < row.ReplyLength) {
        DbgPrint("ZRZ: %s: buffer too short (input %u, output %u)\n", row.Name, inputLength, outputLength);
        return STATUS_INVALID_PARAMETER;
    }
    // _disable and _enable clear and set the processor's interrupt flag, so the handler's whole
    // port sequence runs without interruption; the two calls must stay paired.
    if (row.InterruptsOff) {
        _disable();
    }
    const NTSTATUS status = row.Handler(State(), buffer);
    if (row.InterruptsOff) {
        _enable();
    }
    // A reply left in the input block counts as zero here; the 9x entry copies ReplyLength bytes
    // back itself.
    if (NT_SUCCESS(status) && row.Place == ReplyPlace::Output) {
        information = row.ReplyLength;
    }
    return status;
}

const RequestRow* RequestRows(ULONG& count) {
    count = RowCount;
    return Rows;
}

} // namespace zrzsys
