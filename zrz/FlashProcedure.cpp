// The direct-port update: the operating system's CD-ROM devices are
// quieted, one IDE chipset's timing is slowed for the drive-memory access,
// the drive is flashed (FlashProgramming.cpp), and everything that was
// changed is put back, whatever the flash step gave.

#include "zrz/ZrzDriver.h"

#include "zrz/RetryPolicy.h"

namespace {

// PCI configuration addresses (mechanism 1) on bus 0.
constexpr std::uint32_t HostBridgeId = 0x80000000;   // device 0, function 0, register 0
constexpr std::uint32_t FirstFunction1 = 0x80000100; // device 0, function 1
constexpr std::uint32_t LastFunction1 = 0x8000F900;  // device 31, function 1
constexpr std::uint32_t DeviceStride = 0x800;
constexpr std::uint16_t SisVendor = 0x1039;
constexpr std::uint32_t SisIdeController = 0x55131039; // SiS 5513
constexpr std::uint32_t PrimaryTiming = 0x40;
constexpr std::uint32_t SecondaryTiming = 0x44;
// The slow timing that the drive's flash-access mode needs on this chipset.
constexpr std::uint32_t SlowTiming = 0x0503;

// Pauses for the drive: after the chipset timing changed, after the reset
// while the drive restarts, after the transfer mode was set.
constexpr DWORD AfterTimingMs = 1000;
constexpr DWORD AfterResetMs = 3000;
constexpr DWORD AfterTransferModeMs = 1000;

// Identify data: the high bytes of word 63 (multiword DMA mode selected) and
// word 88 (Ultra DMA mode selected).
constexpr std::size_t MwDmaSelectedByte = 127;
constexpr std::size_t UDmaSelectedByte = 177;
constexpr std::uint8_t SetMwDmaMode = 0x20;
constexpr std::uint8_t SetUDmaMode = 0x40;

std::uint8_t HighestBit(std::uint8_t value) {
    std::uint8_t bit = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
        if ((value & (1u << i)) != 0) {
            bit = i;
        }
    }
    return bit;
}

} // namespace

void ZrzDriver::SetFlashRequest(_ZRZFLASH_PARAMETER request) {
    Mode = request.WriteFlag != 0 ? 2 : 1;
    Length = request.Length;
    DumpFile = request.DumpFile;
    PreserveFlag = request.PreserveFlag;
    PreserveStart = request.PreserveStart;
    PreserveLength = request.PreserveLength;
    ProgressProc = request.ProgressProc;
    MessageProc = request.MessageProc;
    for (std::size_t i = 0; i < 32; ++i) {
        Chunks[i] = request.Data != nullptr ? request.Data + i * 0x8000 : nullptr;
    }
}

void ZrzDriver::UpdateFirmware() {
    FlashResult = 0;
    Step("Stop CDROM ...");
    StopCdromDevices();
    Step("DetectSiSChip ...");
    DetectSiSChip();
    Step("RecordPCIData ...");
    RecordPCIData();
    Step("SetSiSTimming ...");
    SetSiSTimming();
    Sleep(AfterTimingMs);
    Step("UpdateMessage ...");
    WaitForDevice();
    Step("GetDMAMode ...");
    GetDMAMode();
    Step("WriteCmd ...");
    FlashResult = Mode == 1 ? DumpFlash() : ProgramFlash();
    Step("RestorePCIData ...");
    RestorePCIData();
    Step("ResetDevice ...");
    ResetDevice();
    Step("SetDMAMode ...");
    SetDMAMode();
    Sleep(AfterTransferModeMs);
    // The list shows the revision of the firmware the drive now runs.
    EnumerateDrives();
    RestartCdromDevices();
}

void ZrzDriver::Step(const char* text) {
    if (MessageProc != nullptr) {
        MessageProc(text);
    }
}

void ZrzDriver::DetectSiSChip() {
    SisFound = false;
    if ((ReadPciConfig(HostBridgeId) & 0xFFFF) != SisVendor) {
        return;
    }
    for (std::uint32_t address = FirstFunction1; address <= LastFunction1; address += DeviceStride) {
        if (ReadPciConfig(address) == SisIdeController) {
            SisFound = true;
            SisConfigAddress = address;
            return;
        }
    }
}

void ZrzDriver::RecordPCIData() {
    if (SisFound) {
        SavedTiming40 = ReadPciConfig(SisConfigAddress + PrimaryTiming);
        SavedTiming44 = ReadPciConfig(SisConfigAddress + SecondaryTiming);
    }
}

void ZrzDriver::SetSiSTimming() {
    if (!SisFound || (CurrentPort != 0x1F0 && CurrentPort != 0x170)) {
        return;
    }
    const bool primary = CurrentPort == 0x1F0;
    const std::uint32_t saved = primary ? SavedTiming40 : SavedTiming44;
    // Each register holds the master's timing in its low half and the
    // slave's in its high half; only the selected device's half changes.
    const std::uint32_t value = CurrentSelect == 0xA0 ? ((saved & 0xFFFF0000u) | SlowTiming)
                                                      : ((saved & 0x0000FFFFu) | (SlowTiming << 16));
    WritePciConfig(SisConfigAddress + (primary ? PrimaryTiming : SecondaryTiming), value);
}

void ZrzDriver::RestorePCIData() {
    if (SisFound) {
        WritePciConfig(SisConfigAddress + PrimaryTiming, SavedTiming40);
        WritePciConfig(SisConfigAddress + SecondaryTiming, SavedTiming44);
    }
}

void ZrzDriver::WaitForDevice() {
    // Exhausted: the procedure goes on all the same.
    zrz::Retried(zrz::WaitForDevicePolicy, [this] { return SelectDrive(CurrentPosition); });
}

void ZrzDriver::GetDMAMode() {
    zrz::ProbeBlock identify{};
    if (!zrz::Retried(zrz::IdentifyPacketPolicy, [&] {
            identify = zrz::ProbeBlock{};
            return AtapiIdentify(identify);
        })) {
        return; // the modes stay as they were
    }
    MwDmaSelected = false;
    MwDmaMode = 0;
    UDmaSelected = false;
    UDmaMode = 0;
    if (const std::uint8_t mw = identify.Data[MwDmaSelectedByte]; mw != 0) {
        MwDmaSelected = true;
        MwDmaMode = HighestBit(mw);
    }
    if (const std::uint8_t udma = identify.Data[UDmaSelectedByte]; udma != 0) {
        UDmaSelected = true;
        UDmaMode = HighestBit(udma);
    }
}

void ZrzDriver::ResetDevice() {
    zrz::Retried(zrz::ResetPolicy, [this] { return SoftReset(); });
    Sleep(AfterResetMs);
}

void ZrzDriver::SetDMAMode() {
    if (!MwDmaSelected && !UDmaSelected) {
        return;
    }
    // The reset put the drive back to its default mode; it gets the one it
    // had before the flash.
    const std::uint8_t mode = MwDmaSelected ? (SetMwDmaMode | MwDmaMode) : (SetUDmaMode | UDmaMode);
    zrz::Retried(zrz::TransferModePolicy, [&] { return SetTransferMode(mode); });
}
