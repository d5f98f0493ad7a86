#pragma once

// The direct-port route: the kernel driver that the program carries written
// to disk, installed as a service and opened (ZrzDriver.cpp); the requests
// it takes and the eight IDE positions enumerated into drive records
// (DriverRequests.cpp, DriveEnumeration.cpp); the CD-ROM devices stopped and
// restarted around a flash (CdromDevices.cpp); and the flash procedure that
// identifies the drive's flash chip and programs, verifies or dumps it
// (FlashProcedure.cpp, FlashProgramming.cpp).

#include "drive/DriveRecord.h"
#include "platform/win32/Api.h"
#include "zrz/ZrzFlashParameter.h"
#include "zrz/ZrzRequests.h"

#include <cstdint>
#include <string>

class ZrzDriver {
public:
    ZrzDriver();
    ~ZrzDriver();
    ZrzDriver(const ZrzDriver&) = delete;
    ZrzDriver& operator=(const ZrzDriver&) = delete;

    // Drops the driver file, installs and opens the driver, enumerates the
    // positions. On failure LastError says why.
    bool Install();

    bool StopCdromDevices();
    bool RestartCdromDevices();

    // One request each; false (or 0) without sending anything while there is
    // no device.
    std::uint32_t ReadPort(std::uint16_t port);
    void WritePort(std::uint16_t port, std::uint32_t value);
    std::uint32_t ReadPciConfig(std::uint32_t address);
    void WritePciConfig(std::uint32_t address, std::uint32_t value);
    bool SelectDrive(int position);
    bool ProbePosition(std::uint16_t basePort, std::uint8_t select);
    bool ReadFlashByte(std::uint32_t address, std::uint8_t& byte);
    bool ReadFlashSector(std::uint32_t address);
    bool ProgramPage(zrz::FlashBlock& block);
    bool ProgramBytes(zrz::FlashBlock& block);
    bool IdentifyFlashChip(zrz::FlashIdRequest& request);
    bool EraseFlashChip(const zrz::FlashIdRequest& request);
    bool LoadUnit();
    bool SoftReset();
    bool AtapiIdentify(zrz::ProbeBlock& block);
    bool SetTransferMode(std::uint8_t mode);

    // The eight positions.
    void EnumerateDrives();
    void RefreshSelectedDrive();
    int PresentDriveCount() const;
    DriveRecord* DriveRecordAt(int position);
    DriveRecord* PresentDriveRecord(int n);
    DriveRecord* SelectedDriveRecord();

    // The flash procedure.
    void SetFlashRequest(_ZRZFLASH_PARAMETER request);
    void UpdateFirmware();

    // Installation.
    bool IsNt = false;
    char PathBuffer[MAX_PATH]{};
    char FileBuffer[MAX_PATH]{};
    std::string TempDir;
    std::string TempDriverFile;
    HANDLE DeviceHandle = nullptr;
    HMODULE SetupApiModule = nullptr;
    HDEVINFO CdromDeviceSet = INVALID_HANDLE_VALUE;
    // The size field is that of this build's SP_DEVINFO_DATA (28 bytes on a
    // 32-bit system, 32 on LP64).
    SP_DEVINFO_DATA CdromDevices[8]{};
    std::int32_t CdromDeviceCount = 0;
    std::uint32_t LastError = 0;

    // The setupapi entry points, resolved by each open of the device.
    static inline SetupDiGetClassDevsAFn pSetupDiGetClassDevsA = nullptr;
    static inline SetupDiEnumDeviceInfoFn pSetupDiEnumDeviceInfo = nullptr;
    static inline SetupDiGetDeviceInstallParamsAFn pSetupDiGetDeviceInstallParamsA = nullptr;
    static inline SetupDiSetClassInstallParamsAFn pSetupDiSetClassInstallParamsA = nullptr;
    static inline SetupDiCallClassInstallerFn pSetupDiCallClassInstaller = nullptr;

    // Positions and drive records.
    std::int32_t CurrentPosition = 0;
    std::uint16_t CurrentPort = 0x1F0;
    std::uint8_t CurrentSelect = 0xA0;
    zrz::ProbeBlock ProbeBlock{};
    std::uint8_t PositionPresent[8]{};
    char PositionNames[8][32]{};
    char PositionRevisions[8][8]{};
    DriveRecord DriveRecords[8]{};
    std::uint8_t ReadBuffer[256]{};

    // The flash procedure.
    std::uint8_t Mode = 0; // 1 read back, 2 program
    std::uint32_t Length = 0;
    std::string DumpFile;
    std::uint8_t* Chunks[32]{};
    std::uint8_t ChunkIndex = 0;
    std::uint16_t ChunkOffset = 0;
    std::uint8_t PreserveFlag = 0;
    std::uint32_t PreserveStart = 0;
    std::uint32_t PreserveLength = 0;
    void (*ProgressProc)(int) = nullptr;
    void (*MessageProc)(const char*) = nullptr;
    std::uint8_t ChipIndex = 0;
    std::uint8_t ChipType = 0;
    bool AltAddressingUsed = false;
    bool SisFound = false;
    std::uint32_t SisConfigAddress = 0;
    std::uint32_t SavedTiming40 = 0;
    std::uint32_t SavedTiming44 = 0;
    bool MwDmaSelected = false;
    std::uint8_t MwDmaMode = 0;
    bool UDmaSelected = false;
    std::uint8_t UDmaMode = 0;
    std::uint8_t FlashResult = 0;

private:
    // Installation.
    void DropDriverFile();
    bool OpenDevice();
    bool OpenDeviceOnce();
    void CreateDriverService();
    void StartDriverService();
    bool ListCdromDevices();
    bool ChangeCdromDevices(DWORD stateChange);

    // One request to the driver: the NT code or the VxD's, one buffer for
    // the input and the reply as the NT driver's system buffer is.
    bool Request(const zrz::RequestCode& code, void* buffer, DWORD inLength, DWORD outLength);
    bool SendControl(DWORD code, void* buffer, DWORD inLength, DWORD outLength);
    void FillDriveRecord(int position);

    // The steps of UpdateFirmware.
    void Step(const char* text);
    void DetectSiSChip();
    void RecordPCIData();
    void SetSiSTimming();
    void RestorePCIData();
    void WaitForDevice();
    void GetDMAMode();
    void ResetDevice();
    void SetDMAMode();
    void LoadTheUnit();
    bool IdentifyFlash();
    bool EraseFlash();
    bool ReadFlashBlock(std::uint32_t address);
    bool WriteFlashBlock(std::uint32_t address);
    bool VerifyFlashBlock(std::uint32_t address);
    std::uint8_t ProgramFlash();
    std::uint8_t DumpFlash();
    bool PreserveRange();
    std::uint8_t* ImageAt(std::uint32_t chunk, std::uint32_t offset) const;
};
