// What a host's CD-ROM driver asks when it attaches the drive, beyond the
// standard INQUIRY: the supported vital product data pages, the
// capabilities and mechanical status mode page, and the capacity of the
// disc in the drive.

#include "sim/DriveModel.h"
#include "sim/SenseCodes.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint8_t SupportedVpdPages = 0x00;
constexpr std::uint8_t CapabilitiesPageCode = 0x2A;
constexpr std::uint8_t AllPages = 0x3F;
constexpr std::size_t ModeHeaderLength = 8; // MODE SENSE(10) header, no block descriptors

// Mode page control field (CDB byte 2, bits 7-6).
enum PageControl : std::uint8_t {
    Current = 0,
    Changeable = 1,
    Default = 2,
    Saved = 3,
};

// A single-layer DVD+RW: 2,295,104 blocks of 2,048 bytes.
constexpr std::uint32_t DiscBlocks = 2295104;
constexpr std::uint32_t BlockLength = 2048;

// Speeds in kB/s as the capabilities page reports them: 48x CD reading
// (1x = 176 kB/s) and 32x CD writing.
constexpr std::uint16_t MaxReadSpeed = 48 * 176;
constexpr std::uint16_t MaxWriteSpeed = 32 * 176;

void PutBe16(std::vector<std::uint8_t>& to, std::size_t at, std::uint32_t value) {
    to[at] = static_cast<std::uint8_t>(value >> 8);
    to[at + 1] = static_cast<std::uint8_t>(value);
}

void PutBe32(std::uint8_t* to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        to[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

} // namespace

// Only the list of supported pages itself: the drive keeps no serial number
// or device identification pages, as many ATAPI writers.
DriveReply DriveModel::InquiryVitalProductData(const DriveCommand& command) {
    if (command[2] != SupportedVpdPages) {
        return Fail(sense::InvalidFieldInCdb);
    }
    const std::uint8_t data[] = {0x05, SupportedVpdPages, 0x00, 0x01, SupportedVpdPages};
    const std::uint32_t allocation = command.Be16(3);
    return SendData(command, std::span(data).first(std::min<std::size_t>(allocation, sizeof data)));
}

// MMC capabilities and mechanical status page (2Ah) of a DVD writer, with
// one write speed descriptor. The changeable values are all zero: nothing
// on this page can be set.
std::vector<std::uint8_t> DriveModel::CapabilitiesPage(bool changeable) const {
    constexpr std::size_t WriteSpeedDescriptors = 1;
    std::vector<std::uint8_t> page(32 + 4 * WriteSpeedDescriptors, 0);
    page[0] = CapabilitiesPageCode;
    page[1] = static_cast<std::uint8_t>(page.size() - 2);
    if (changeable) {
        return page;
    }
    page[2] = 0x1F; // reads DVD-R, DVD-ROM, CD-RW, CD-R, method 2 (fixed packets)
    page[3] = 0x17; // writes DVD-R, CD-RW, CD-R; test write
    page[4] = 0x71; // multi-session, mode 2 form 1 and 2, audio play
    page[5] = 0x3B; // ISRC, C2 pointers, R-W de-interleaved, CD-DA stream accurate and commands
    // Tray loading mechanism (001b), eject by command, lock by command, and
    // the lock's present state.
    page[6] = static_cast<std::uint8_t>(0x20 | 0x08 | (PreventRemoval ? 0x02 : 0x00) | 0x01);
    PutBe16(page, 8, MaxReadSpeed);
    PutBe16(page, 10, 256);  // volume levels
    PutBe16(page, 12, 2048); // buffer size in kB
    PutBe16(page, 14, MaxReadSpeed);
    PutBe16(page, 18, MaxWriteSpeed);
    PutBe16(page, 20, MaxWriteSpeed);
    PutBe16(page, 22, 0x0001); // copy management revision
    PutBe16(page, 28, MaxWriteSpeed);
    PutBe16(page, 30, WriteSpeedDescriptors);
    PutBe16(page, 34, MaxWriteSpeed); // descriptor 0: CLV rotation, the write speed
    return page;
}

DriveReply DriveModel::ModeSense10(const DriveCommand& command) {
    const auto control = static_cast<PageControl>(command[2] >> 6);
    const std::uint8_t pageCode = command[2] & 0x3F;
    if (control == Saved) {
        return Fail(sense::SavingParametersNotSupported);
    }
    if ((pageCode != CapabilitiesPageCode && pageCode != AllPages) || command[3] != 0) {
        return Fail(sense::InvalidFieldInCdb);
    }
    const std::vector<std::uint8_t> page = CapabilitiesPage(control == Changeable);
    std::vector<std::uint8_t> data(ModeHeaderLength, 0);
    PutBe16(data, 0, static_cast<std::uint32_t>(ModeHeaderLength + page.size() - 2)); // mode data length
    data.insert(data.end(), page.begin(), page.end());
    const std::uint32_t allocation = command.Be16(7);
    return SendData(command, std::span(data).first(std::min<std::size_t>(allocation, data.size())));
}

// Reached only with a ready disc (NeedsMedium): its last block address and
// block length.
DriveReply DriveModel::ReadCapacity(const DriveCommand& command) {
    std::uint8_t data[8];
    PutBe32(data, DiscBlocks - 1);
    PutBe32(data + 4, BlockLength);
    return SendData(command, data);
}

} // namespace sim
