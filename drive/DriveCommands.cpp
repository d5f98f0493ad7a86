// The command set: each command copies its 12-byte template, writes its
// arguments (big-endian) and goes through SendCommand. The readiness waits
// sit on top.

#include "drive/AtapiDevice.h"

#include <array>
#include <cstring>

namespace {

using Cdb = std::array<std::uint8_t, 12>;

// Templates: operation code and fixed bytes of each command.
constexpr Cdb TestUnitReadyTemplate = {0x00};
constexpr Cdb InquiryTemplate = {0x12};
constexpr Cdb StartStopUnitTemplate = {0x1B};
constexpr Cdb GetEventStatusTemplate = {0x4A};
constexpr Cdb ReadDiscInfoTemplate = {0x51};
constexpr Cdb CloseTrackSessionTemplate = {0x5B};
constexpr Cdb ReadFlashInfoTemplate = {0xDF, 0x11};
constexpr Cdb ReadBufferTemplate = {0x3C, 0x01, 0x01};
constexpr Cdb WriteBufferTemplate = {0x3B, 0x05, 0x01};
constexpr Cdb LoaderStartTemplate = {0xF2, 0x01};
constexpr Cdb LoaderWriteTemplate = {0xF2, 0x03};
constexpr Cdb LoaderFinishTemplate = {0xF2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
constexpr Cdb ReadChallengeTemplate = {0xDF, 0x89};
constexpr Cdb ReadHandshakeTemplate = {0xDF, 0x00, 0x0A, 0x00};
constexpr Cdb WriteHandshakeTemplate = {0xDF, 0x00, 0x0A, 0x01};

constexpr std::uint8_t NotReady = 0x02;
constexpr std::uint8_t UnitAttention = 0x06;
constexpr std::uint8_t LogicalUnitNotReady = 0x04;
constexpr std::uint8_t MediumNotPresent = 0x3A;
constexpr std::uint32_t PollMilliseconds = 300;
// A drive queues one UNIT ATTENTION per event (power on, reset, medium
// change, mode change); more than this in a row means it reports one without
// end, and the scan goes on without clearing it.
constexpr int MaxUnitAttentions = 16;

void Put16(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 8);
    cdb[at + 1] = static_cast<std::uint8_t>(value);
}

void Put24(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 16);
    Put16(cdb, at + 1, value);
}

void Put32(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 24);
    Put24(cdb, at + 1, value);
}

} // namespace

bool AtapiDevice::TestUnitReady() {
    Cdb cdb = TestUnitReadyTemplate;
    return SendCommand(cdb.data(), DataDirection::NoData, 0);
}

bool AtapiDevice::Inquiry(std::uint8_t cmdDt, std::uint8_t evpd, std::uint8_t page, std::uint8_t allocation,
                          std::uint8_t control) {
    Cdb cdb = InquiryTemplate;
    cdb[1] = static_cast<std::uint8_t>((cmdDt & 1) * 2 + (evpd & 1));
    cdb[2] = page;
    cdb[4] = allocation;
    cdb[5] = control;
    return SendCommand(cdb.data(), DataDirection::FromDevice, allocation);
}

bool AtapiDevice::StartStopUnit(std::uint8_t immed, std::uint8_t powerCondition, std::uint8_t loEj,
                                std::uint8_t start) {
    Cdb cdb = StartStopUnitTemplate;
    cdb[1] = immed & 1;
    cdb[4] = static_cast<std::uint8_t>((powerCondition & 0x0F) * 16 + (loEj & 1) * 2 + (start & 1));
    return SendCommand(cdb.data(), DataDirection::NoData, 0);
}

bool AtapiDevice::LoadTray() {
    return StartStopUnit(0, 0, 1, 1);
}

bool AtapiDevice::EjectTray() {
    return StartStopUnit(0, 0, 1, 0);
}

bool AtapiDevice::StopDisc() {
    return StartStopUnit(0, 0, 0, 0);
}

bool AtapiDevice::GetEventStatus(std::uint8_t polled, std::uint8_t classRequest, std::uint16_t allocation,
                                 std::uint8_t control) {
    Cdb cdb = GetEventStatusTemplate;
    cdb[1] = polled & 1;
    cdb[4] = classRequest;
    Put16(cdb, 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb.data(), DataDirection::FromDevice, allocation);
}

bool AtapiDevice::IsTrayOpen() {
    // Polled, media class: byte 5 bit 0 is "door or tray open".
    return GetEventStatus(1, 0x10, 8, 0) && (InBuffer[5] & 0x01) != 0;
}

bool AtapiDevice::ReadDiscInfo(std::uint16_t allocation, std::uint8_t control) {
    Cdb cdb = ReadDiscInfoTemplate;
    Put16(cdb, 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb.data(), DataDirection::FromDevice, allocation);
}

std::uint8_t AtapiDevice::GetBackgroundFormatStatus() {
    if (!ReadDiscInfo(256, 0)) {
        return 4;
    }
    return InBuffer[7] & 0x03;
}

bool AtapiDevice::CloseTrackSession(std::uint8_t immed, std::uint8_t closeFunction, std::uint16_t track,
                                    std::uint8_t control) {
    Cdb cdb = CloseTrackSessionTemplate;
    cdb[1] = immed & 1;
    cdb[2] = closeFunction & 7;
    Put16(cdb, 4, track);
    cdb[9] = control;
    return SendCommand(cdb.data(), DataDirection::NoData, 0);
}

bool AtapiDevice::ReadFlashInfo() {
    Cdb cdb = ReadFlashInfoTemplate;
    if (!SendCommand(cdb.data(), DataDirection::FromDevice, 128)) {
        return false;
    }
    for (int i = 0; i < 128; ++i) {
        if (InBuffer[i] != 0) {
            return true;
        }
    }
    return false;
}

bool AtapiDevice::ReadBuffer(std::uint32_t offset, std::uint32_t length) {
    Cdb cdb = ReadBufferTemplate;
    Put24(cdb, 3, offset);
    Put24(cdb, 6, length);
    return SendCommand(cdb.data(), DataDirection::FromDevice, length);
}

bool AtapiDevice::WriteBuffer(std::uint32_t offset, std::uint32_t length, std::uint8_t control) {
    Cdb cdb = WriteBufferTemplate;
    Put24(cdb, 3, offset);
    Put24(cdb, 6, length);
    cdb[9] = control;
    // 0x80 and 0xA0 commit the staged image and move no data, though the
    // block still carries the length.
    if (control == 0x80 || control == 0xA0) {
        return SendCommand(cdb.data(), DataDirection::NoData, 0);
    }
    return SendCommand(cdb.data(), DataDirection::ToDevice, length);
}

bool AtapiDevice::LoaderStart() {
    Cdb cdb = LoaderStartTemplate;
    return SendCommand(cdb.data(), DataDirection::NoData, 0);
}

bool AtapiDevice::LoaderWrite(std::uint32_t offset, std::uint16_t count) {
    // The sum goes right behind the data, and both must fit OutBuffer.
    if (std::uint32_t{count} + 2 > BufferSize) {
        return false;
    }
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + OutBuffer[i]);
    }
    OutBuffer[count] = static_cast<std::uint8_t>(sum);
    OutBuffer[count + 1] = static_cast<std::uint8_t>(sum >> 8);
    const std::uint32_t length = std::uint32_t{count} + 2;
    Cdb cdb = LoaderWriteTemplate;
    Put32(cdb, 2, offset);
    Put16(cdb, 8, length);
    return SendCommand(cdb.data(), DataDirection::ToDevice, length);
}

bool AtapiDevice::LoaderFinish(std::uint32_t size) {
    Cdb cdb = LoaderFinishTemplate;
    Put32(cdb, 6, size);
    return SendCommand(cdb.data(), DataDirection::NoData, 0);
}

bool AtapiDevice::ReadChallenge(std::uint8_t a, std::uint8_t b) {
    Cdb cdb = ReadChallengeTemplate;
    cdb[7] = a;
    cdb[8] = b;
    return SendCommand(cdb.data(), DataDirection::FromDevice, 128);
}

bool AtapiDevice::ReadHandshakeBlock() {
    Cdb cdb = ReadHandshakeTemplate;
    return SendCommand(cdb.data(), DataDirection::FromDevice, 128);
}

bool AtapiDevice::WriteHandshakeBlock() {
    Cdb cdb = WriteHandshakeTemplate;
    return SendCommand(cdb.data(), DataDirection::ToDevice, 128);
}

void AtapiDevice::ClearUnitAttention() {
    if (!CanSend()) {
        return;
    }
    for (int attempt = 0; attempt < MaxUnitAttentions; ++attempt) {
        if (TestUnitReady()) {
            return;
        }
        // LastStatus 2 is the only proof that this command reached the drive
        // and came back with sense; without it (no open drive, a transport
        // failure, a time-out) the sense fields are an earlier command's.
        if (LastStatus != 2 || !SenseKeyIs(UnitAttention)) {
            return;
        }
    }
}

bool AtapiDevice::WaitReady(int limitSeconds) {
    if (limitSeconds > 0) {
        WaitTimer.Start(true);
    }
    bool expired = false;
    // Without a drive to ask, the sense fields would stay those of an
    // earlier command and could keep the loop polling for ever.
    while (CanSend()) {
        TestUnitReady();
        if (!SenseIs(NotReady, LogicalUnitNotReady) && !SenseKeyIs(UnitAttention)) {
            break;
        }
        if (limitSeconds > 0 && !(limitSeconds > WaitTimer.Elapsed())) {
            expired = true;
            break;
        }
        Sleep(PollMilliseconds);
    }
    TestUnitReady();
    if (limitSeconds > 0) {
        WaitTimer.Stop();
    }
    return !expired;
}

bool AtapiDevice::NoMediumPresent() {
    WaitReady(30);
    return SenseIs(NotReady, MediumNotPresent);
}

std::uint16_t AtapiDevice::GetWordBE(int position) const {
    return static_cast<std::uint16_t>((InBuffer[position] << 8) | InBuffer[position + 1]);
}
