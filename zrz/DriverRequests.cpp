// One wrapper per driver request. The NT driver answers in the same buffer
// that carried the request (METHOD_BUFFERED), so each wrapper prepares one
// buffer, sends it and reads the reply from it; the outcome is the low byte
// of the reply's result field.

#include "zrz/ZrzDriver.h"

#include <cstring>

namespace {

// IOCTL_ZRZ_READ_PORT / _WRITE_PORT: a double word.
constexpr std::uint32_t PortSizeDword = 3;
constexpr std::uint16_t PciAddressPort = 0xCF8;
constexpr std::uint16_t PciDataPort = 0xCFC;
// A probe of a position that does not answer yet is repeated for a while:
// a drive that was just reset takes some time to come back.
constexpr int ProbeAttempts = 101;
constexpr DWORD ProbePauseMs = 3;

struct PortRequest {
    std::uint16_t Port;
    std::uint16_t Unused;
    std::uint32_t Value;
    std::uint32_t Size;
    std::uint32_t Reserved;
};
static_assert(sizeof(PortRequest) == 16);

struct ChangeDeviceRequest {
    std::uint32_t BasePort;
    std::uint32_t Select;
    std::uint32_t One;
    std::uint32_t PartnerPresent;
};
static_assert(sizeof(ChangeDeviceRequest) == 16);

struct ReadByteRequest {
    std::uint32_t Address;
    std::uint32_t Byte;
    std::uint32_t One;
    std::uint32_t Result;
};
static_assert(sizeof(ReadByteRequest) == 16);

struct PciConfigRequest {
    std::uint32_t Address;
    std::uint32_t Slot; // the value to write, or where the VxD leaves the value read
};

std::uint8_t LowByte(const void* reply) {
    return *static_cast<const std::uint8_t*>(reply);
}

} // namespace

bool ZrzDriver::SendControl(DWORD code, void* buffer, DWORD inLength, DWORD outLength) {
    if (DeviceHandle == nullptr) {
        return false;
    }
    DWORD returned = 0;
    return DeviceIoControl(DeviceHandle, code, buffer, inLength, buffer, outLength, &returned, nullptr) !=
           FALSE;
}

bool ZrzDriver::Request(const zrz::RequestCode& code, void* buffer, DWORD inLength, DWORD outLength) {
    return SendControl(IsNt ? code.Nt : code.Vxd, buffer, inLength, outLength);
}

std::uint32_t ZrzDriver::ReadPort(std::uint16_t port) {
    PortRequest request{port, 0, 0, PortSizeDword, 0};
    if (!Request(zrz::ReadPortRequest, &request, sizeof request, 4)) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, &request, sizeof value);
    return value;
}

void ZrzDriver::WritePort(std::uint16_t port, std::uint32_t value) {
    PortRequest request{port, 0, value, PortSizeDword, 0};
    Request(zrz::WritePortRequest, &request, sizeof request, 0);
}

std::uint32_t ZrzDriver::ReadPciConfig(std::uint32_t address) {
    if (!IsNt) {
        PciConfigRequest request{address, 0};
        return SendControl(zrz::VxdReadPciConfig, &request, sizeof request, sizeof request) ? request.Slot
                                                                                            : 0;
    }
    // Configuration mechanism 1: the address to 0xCF8, the data at 0xCFC.
    WritePort(PciAddressPort, address);
    return ReadPort(PciDataPort);
}

void ZrzDriver::WritePciConfig(std::uint32_t address, std::uint32_t value) {
    if (!IsNt) {
        PciConfigRequest request{address, value};
        SendControl(zrz::VxdWritePciConfig, &request, sizeof request, 0);
        return;
    }
    WritePort(PciAddressPort, address);
    WritePort(PciDataPort, value);
}

bool ZrzDriver::SelectDrive(int position) {
    if (position < 0 || position > 7) {
        return false;
    }
    CurrentPosition = position;
    CurrentPort = zrz::Positions[position].BasePort;
    CurrentSelect = zrz::Positions[position].Select;
    // The driver keeps off a channel whose other device is a disk in the
    // middle of a transfer; it learns here whether there is one.
    ChangeDeviceRequest request{CurrentPort, CurrentSelect, 1, PositionPresent[position ^ 1] == 1 ? 1u : 0u};
    if (!Request(zrz::ChangeDeviceRequest, &request, sizeof request, sizeof request)) {
        return false;
    }
    return LowByte(&request) != 0;
}

bool ZrzDriver::ProbePosition(std::uint16_t basePort, std::uint8_t select) {
    if (DeviceHandle == nullptr) {
        return false;
    }
    ChangeDeviceRequest change{basePort, select, 1, 0};
    Request(zrz::ChangeDeviceRequest, &change, sizeof change, sizeof change);
    std::memset(&ProbeBlock, 0, sizeof ProbeBlock);
    for (int probe = 1; probe <= ProbeAttempts; ++probe) {
        const bool sent =
            Request(zrz::IdentifyNoWaitRequest, &ProbeBlock, sizeof ProbeBlock, sizeof ProbeBlock);
        if (sent && (ProbeBlock.Result & 0xFF) != 0) {
            return true;
        }
        if (probe < ProbeAttempts) {
            Sleep(ProbePauseMs);
        }
    }
    return false;
}

bool ZrzDriver::ReadFlashByte(std::uint32_t address, std::uint8_t& byte) {
    ReadByteRequest request{address, 0, 1, 0};
    if (!Request(zrz::ReadFlashMemRequest, &request, sizeof request, sizeof request)) {
        return false;
    }
    // The driver fills the byte even when the read failed.
    byte = static_cast<std::uint8_t>(request.Byte);
    return (request.Result & 0xFF) != 0;
}

bool ZrzDriver::ReadFlashSector(std::uint32_t address) {
    // The request goes in as a FlashBlock; the reply is the result and the
    // 256 bytes.
    zrz::FlashBlock block{};
    block.StartAddress = address;
    std::uint8_t buffer[sizeof(zrz::SectorReply)]{};
    std::memcpy(buffer, &block, sizeof block);
    if (!Request(zrz::ReadOneSectorRequest, buffer, sizeof block, sizeof buffer)) {
        return false;
    }
    zrz::SectorReply reply;
    std::memcpy(&reply, buffer, sizeof reply);
    std::memcpy(ReadBuffer, reply.Data, sizeof ReadBuffer);
    return (reply.Result & 0xFF) != 0;
}

bool ZrzDriver::ProgramPage(zrz::FlashBlock& block) {
    if (!Request(zrz::WriteOneSectorRequest, &block, sizeof block, sizeof block)) {
        return false;
    }
    return LowByte(&block) != 0;
}

bool ZrzDriver::ProgramBytes(zrz::FlashBlock& block) {
    if (!Request(zrz::WriteNonBlockRequest, &block, sizeof block, sizeof block)) {
        return false;
    }
    return LowByte(&block) != 0;
}

bool ZrzDriver::IdentifyFlashChip(zrz::FlashIdRequest& request) {
    if (!Request(zrz::IdentifyFlashRequest, &request, sizeof request, sizeof request)) {
        return false;
    }
    return (request.Result & 0xFF) != 0;
}

bool ZrzDriver::EraseFlashChip(const zrz::FlashIdRequest& request) {
    zrz::FlashIdRequest buffer = request;
    if (!Request(zrz::EraseChipRequest, &buffer, sizeof buffer, sizeof buffer)) {
        return false;
    }
    return LowByte(&buffer) != 0;
}

bool ZrzDriver::LoadUnit() {
    std::uint32_t reply = 0;
    return Request(zrz::LoadUnitRequest, &reply, 0, sizeof reply) && LowByte(&reply) != 0;
}

bool ZrzDriver::SoftReset() {
    std::uint32_t reply = 0;
    return Request(zrz::SoftResetRequest, &reply, 0, sizeof reply) && LowByte(&reply) != 0;
}

bool ZrzDriver::AtapiIdentify(zrz::ProbeBlock& block) {
    if (!Request(zrz::AtapiIdentifyRequest, &block, sizeof block, sizeof block)) {
        return false;
    }
    return (block.Result & 0xFF) != 0;
}

bool ZrzDriver::SetTransferMode(std::uint8_t mode) {
    // SET FEATURES 03h: set transfer mode, the mode in the sector count.
    std::uint8_t request[4] = {0x03, mode, 0, 0};
    return Request(zrz::SetFeaturesRequest, request, sizeof request, sizeof request) && LowByte(request) != 0;
}
