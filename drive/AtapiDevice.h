#pragma once

// The pass-through device object: the drive table, at most one open drive,
// two 64 KiB transfer buffers and the single command executor through which
// every command travels, over SPTI (NT family) or ASPI (9x family).

#include "drive/DataDirection.h"
#include "drive/DriveRecord.h"
#include "drive/HiTimer.h"
#include "drive/OSInfo.h"
#include "platform/win32/Api.h"
#include "platform/win32/aspi/Wnaspi32.h"

#include <cstddef>
#include <cstdint>

// The SPTI request as it goes to the driver: the pass-through structure,
// filler, then the sense area. 80 bytes with the sense at 48 on a 32-bit
// system; on LP64 the structure is 56 bytes, so the sense sits at 60 and the
// block is 96 bytes. The executor takes both from this layout (offsetof),
// never from numbers.
struct PassThroughBlock {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    ULONG Filler;
    UCHAR SenseBuf[32];
};
static_assert(offsetof(PassThroughBlock, SenseBuf) == (sizeof(void*) == 8 ? 60 : 48));
static_assert(sizeof(PassThroughBlock) == (sizeof(void*) == 8 ? 96 : 80));

class AtapiDevice {
public:
    static constexpr std::size_t MaxDrives = 16;
    static constexpr std::size_t BufferSize = 65536;
    static constexpr std::int16_t NoneSelected = 127;

    // What the scan sends to each drive: at start-up and for an update, a
    // unit attention cleared, INQUIRY and the flash information; for a
    // listing that must leave the drives as they are, INQUIRY alone (a drive
    // answers it even with a unit attention pending).
    enum class ScanMode { Full, IdentityOnly };

    AtapiDevice();
    explicit AtapiDevice(ScanMode mode);
    ~AtapiDevice();
    AtapiDevice(const AtapiDevice&) = delete;
    AtapiDevice& operator=(const AtapiDevice&) = delete;

    // Transport (AtapiDevice.cpp).
    bool SendCommand(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length);
    bool SelectDrive(std::int16_t index);
    void CloseDrive();
    std::int16_t GetCurrentIndex() const { return CurrentIndex; }
    void SetTimeout(std::uint32_t seconds) { TimeoutSeconds = seconds; }
    bool SenseIs(std::uint8_t key, std::uint8_t code) const { return LastSenseKey == key && LastAsc == code; }
    bool SenseKeyIs(std::uint8_t key) const { return LastSenseKey == key; }
    bool LoadAspi();
    void UnloadAspi();

    // Discovery and identity (DriveScan.cpp).
    void ScanDrives(ScanMode mode = ScanMode::Full);
    std::int16_t GetDriveCount() const { return static_cast<std::int16_t>(DriveCount); }
    DriveRecord* GetDriveRecord(std::uint32_t index);
    bool IsDrivePresent(std::int16_t index) const;
    bool ReadIdentity();
    bool RefreshIdentity();
    void ScanSptiDrives();
    void ScanAspiDrives();
    void SortDrives();

    // The command set and the waits (DriveCommands.cpp).
    bool TestUnitReady();
    bool Inquiry(std::uint8_t cmdDt, std::uint8_t evpd, std::uint8_t page, std::uint8_t allocation,
                 std::uint8_t control);
    bool StartStopUnit(std::uint8_t immed, std::uint8_t powerCondition, std::uint8_t loEj,
                       std::uint8_t start);
    bool LoadTray();
    bool EjectTray();
    bool StopDisc();
    bool GetEventStatus(std::uint8_t polled, std::uint8_t classRequest, std::uint16_t allocation,
                        std::uint8_t control);
    bool IsTrayOpen();
    bool ReadDiscInfo(std::uint16_t allocation, std::uint8_t control);
    std::uint8_t GetBackgroundFormatStatus();
    bool CloseTrackSession(std::uint8_t immed, std::uint8_t closeFunction, std::uint16_t track,
                           std::uint8_t control);
    bool ReadFlashInfo();
    bool ReadBuffer(std::uint32_t offset, std::uint32_t length);
    bool WriteBuffer(std::uint32_t offset, std::uint32_t length, std::uint8_t control);
    bool LoaderStart();
    bool LoaderWrite(std::uint32_t offset, std::uint16_t count);
    bool LoaderFinish(std::uint32_t size);
    bool ReadChallenge(std::uint8_t a, std::uint8_t b);
    bool ReadHandshakeBlock();
    bool WriteHandshakeBlock();
    void ClearUnitAttention();
    bool WaitReady(int limitSeconds);
    bool NoMediumPresent();
    std::uint16_t GetWordBE(int position) const;

    // Firmware download (DownloadProtocol.cpp, FlashProfiles.cpp).
    bool DownloadImage(const std::uint8_t* image, std::int32_t size, bool bootCode);
    bool DownloadSmallImage(const std::uint8_t* image, std::int32_t size);
    bool PostFlashHandshake();
    bool SendChipProfile();
    bool WriteAndVerifyImage(const std::uint8_t* image, std::int32_t size);
    int FindProfile(const std::uint8_t* identity) const;
    std::uint16_t ProfileLength(int entry) const;
    void LoadProfile(int entry);

    // Fields, in the order of the design.
    HiTimer WaitTimer;
    HiTimer CommandTimer;
    PassThroughBlock PassThroughRequest{};
    SRB_ExecSCSICmd AspiRequest{};
    GetASPI32SupportInfoFn pfnGetASPI32SupportInfo = nullptr;
    SendASPI32CommandFn pfnSendASPI32Command = nullptr;
    std::uint16_t DriveCount = 0;
    HMODULE AspiLibrary = nullptr;
    std::int16_t CurrentIndex = NoneSelected;
    char VendorId[9]{};
    char ProductId[17]{};
    char Revision[5]{};
    char VendorSpecific[17]{};
    DriveRecord Drives[MaxDrives]{};
    std::uint32_t TimeoutSeconds = 108000;
    std::int16_t HostAdapter = -1;
    std::int16_t Target = -1;
    std::int16_t Lun = -1;
    std::int16_t PathId = -1;
    HANDLE DeviceHandle = INVALID_HANDLE_VALUE;
    std::uint8_t* InBuffer = nullptr;
    std::uint8_t* OutBuffer = nullptr;
    OSInfo Os;
    bool UseAspi = false;
    std::uint32_t LastOpenError = 0;
    std::uint8_t LastStatus = 0;
    std::uint8_t LastSenseKey = 0;
    std::uint8_t LastAsc = 0;
    std::uint8_t LastAscq = 0;
    double LastDuration = 0;
    std::uint32_t LastLength = 0;
    bool LastTimedOut = false;
    std::uint8_t LastCdb[12]{};
    std::uint8_t FlashFailed = 0;

private:
    // Whether a command can start at all: a drive is open (SPTI) or
    // addressed with a manager loaded (ASPI).
    bool CanSend() const;
    bool SendSpti(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length);
    bool SendAspi(const std::uint8_t* cdb, DataDirection direction, std::uint32_t length);
    std::uint8_t* DataBufferFor(DataDirection direction, std::uint32_t length) const;
    void ClearAddress();
    void CopyIdentityTo(DriveRecord& record) const;
};
