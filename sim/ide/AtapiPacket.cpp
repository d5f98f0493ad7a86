// The PACKET command: the command block in, the data in DRQ blocks of at
// most the host's byte count, the status with the sense key in the error
// register.

#include "sim/OpticalDrive.h"
#include "sim/ide/AtapiTaskFile.h"
#include "sim/ide/IdeTiming.h"
#include "sim/ide/PacketTransfer.h"

#include <algorithm>
#include <cstdio>

namespace sim::ide {
namespace {

// What one command may return: the largest a 16-bit allocation length asks.
constexpr std::uint32_t LargestDataIn = 0x10000;
constexpr std::uint8_t DmaBit = 0x01; // features of PACKET: DMA data phase

} // namespace

// Blocks carry an even number of bytes (but the last); 0 and FFFFh mean
// the largest even count.
std::uint32_t AtapiTaskFile::ByteCountLimit() const {
    std::uint32_t limit = std::uint32_t{CylinderHigh} << 8 | CylinderLow;
    limit &= ~1u;
    return limit == 0 || limit == 0xFFFE ? 0xFFFE : limit;
}

void AtapiTaskFile::Packet() {
    if (Features & DmaBit) {
        Remark = ": DMA asked, aborted (PIO only on this channel)";
        Abort();
        return;
    }
    Limit = ByteCountLimit();
    char text[40];
    std::snprintf(text, sizeof text, ": byte count limit %u", Limit);
    Remark = text;
    Phase = PacketPhase::CommandPacket;
    BeginBusy(timing::PacketDrqNs, [this] {
        SectorCount = reason::CoD;
        Status = status::Drdy | status::Dsc;
        AwaitBlock(Cdb.size());
    });
}

void AtapiTaskFile::CommandPacketReceived(std::span<const std::uint8_t> cdb) {
    std::copy_n(cdb.begin(), Cdb.size(), Cdb.begin());
    const PacketTransfer transfer = PacketTransferOf(Cdb);
    PacketDirection = transfer.Dir;
    Payload.clear();
    PayloadDone = 0;
    if (transfer.Dir == Direction::Out) {
        Phase = PacketPhase::DataOut;
        Payload.assign(transfer.OutLength, 0);
        OfferNextDataOutBlock();
        return;
    }
    RunPacket();
}

void AtapiTaskFile::OfferNextDataOutBlock() {
    PayloadBlock = std::min<std::size_t>(Limit, Payload.size() - PayloadDone);
    CylinderLow = static_cast<std::uint8_t>(PayloadBlock);
    CylinderHigh = static_cast<std::uint8_t>(PayloadBlock >> 8);
    SectorCount = 0x00; // data, to the device
    Status = status::Drdy | status::Dsc;
    AwaitBlock(PayloadBlock);
}

void AtapiTaskFile::BlockWritten(std::span<const std::uint8_t> block) {
    switch (Phase) {
    case PacketPhase::CommandPacket:
        CommandPacketReceived(block);
        return;
    case PacketPhase::DataOut:
        std::copy(block.begin(), block.end(), Payload.begin() + static_cast<std::ptrdiff_t>(PayloadDone));
        PayloadDone += block.size();
        if (PayloadDone < Payload.size()) {
            BeginBusy(timing::DataBlockNs, [this] { OfferNextDataOutBlock(); });
        } else {
            RunPacket();
        }
        return;
    case PacketPhase::None:
    case PacketPhase::DataIn:
    case PacketPhase::IdentifyData:
        return;
    }
}

// The drive model runs the command when its block (and its data) is in; the
// drive is busy until the model is done with it.
void AtapiTaskFile::RunPacket() {
    ScsiRequest request;
    request.Cdb = Cdb;
    request.Dir = PacketDirection;
    if (PacketDirection == Direction::In) {
        Payload.assign(LargestDataIn, 0);
    }
    if (PacketDirection != Direction::None) {
        request.Data = Payload.data();
        request.Length = static_cast<std::uint32_t>(Payload.size());
    }
    std::uint64_t endNs = 0;
    const ScsiResult result = Drive.ExecutePacket(request, endNs);
    BusyUntil(endNs, [this, result] { FinishPacket(result); });
}

void AtapiTaskFile::FinishPacket(const ScsiResult& result) {
    if (!result.Delivered) {
        // The command never completed on the drive's side of the interface.
        CompletePacket(status::Drdy | status::Err, error::Icrc | error::Abrt);
        return;
    }
    if (result.Status != StatusGood) {
        CompletePacket(status::Drdy | status::Err, static_cast<std::uint8_t>(result.SenseKey() << 4));
        return;
    }
    if (PacketDirection == Direction::In && result.Transferred > 0) {
        Payload.resize(result.Transferred);
        PayloadDone = 0;
        Phase = PacketPhase::DataIn;
        OfferNextDataInBlock();
        return;
    }
    CompletePacket(status::Drdy | status::Dsc, 0);
}

void AtapiTaskFile::OfferNextDataInBlock() {
    PayloadBlock = std::min<std::size_t>(Limit, Payload.size() - PayloadDone);
    CylinderLow = static_cast<std::uint8_t>(PayloadBlock);
    CylinderHigh = static_cast<std::uint8_t>(PayloadBlock >> 8);
    SectorCount = reason::Io;
    Status = status::Drdy | status::Dsc;
    const auto from = Payload.begin() + static_cast<std::ptrdiff_t>(PayloadDone);
    OfferBlock({from, from + static_cast<std::ptrdiff_t>(PayloadBlock)});
}

void AtapiTaskFile::BlockRead() {
    switch (Phase) {
    case PacketPhase::DataIn:
        PayloadDone += PayloadBlock;
        if (PayloadDone < Payload.size()) {
            BeginBusy(timing::DataBlockNs, [this] { OfferNextDataInBlock(); });
        } else {
            CompletePacket(status::Drdy | status::Dsc, 0);
        }
        return;
    case PacketPhase::IdentifyData:
        Phase = PacketPhase::None;
        Status = status::Drdy | status::Dsc;
        return;
    case PacketPhase::None:
    case PacketPhase::CommandPacket:
    case PacketPhase::DataOut:
        return;
    }
}

void AtapiTaskFile::CompletePacket(std::uint8_t statusValue, std::uint8_t errorValue) {
    Phase = PacketPhase::None;
    Payload.clear();
    Status = statusValue;
    Error = errorValue;
    SectorCount = reason::Io | reason::CoD;
}

} // namespace sim::ide
