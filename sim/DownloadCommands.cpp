// The drive maker's firmware update protocol: the download RAM behind WRITE
// BUFFER / READ BUFFER, the flash profile, the commit that programs the
// flash and restarts the drive, the 128 KiB loader and the post-download
// handshake.

#include "sim/DriveModel.h"
#include "sim/DriveTiming.h"
#include "sim/HandshakeCheck.h"
#include "sim/ProfileLayoutTable.h"
#include "sim/SenseCodes.h"

#include <algorithm>
#include <numeric>

namespace sim {
namespace {

constexpr std::uint8_t DownloadAndSave = 0x05;  // WRITE BUFFER mode
constexpr std::uint8_t VendorBufferMode = 0x01; // READ BUFFER mode 1: vendor-specific data
constexpr std::uint8_t DescriptorMode = 0x03;   // READ BUFFER mode 3: buffer descriptor
constexpr std::uint8_t DownloadBuffer = 0x01;
constexpr std::uint8_t CommitControl = 0x80;
constexpr std::uint8_t CommitWithBootBlockControl = 0xA0;
constexpr std::uint8_t ProfileControl = 0x7F;
// Where the oldest chips take their profile: the high window of the
// download RAM, addressed with control 0 before any image chunk.
constexpr std::uint32_t HighProfileWindow = 0x80000;

} // namespace

DriveReply DriveModel::WriteBuffer(const DriveCommand& command) {
    const std::uint8_t mode = command[1] & 0x1F;
    const std::uint32_t offset = command.Be24(3);
    const std::uint32_t length = command.Be24(6);
    const std::uint8_t control = command[9];
    if (mode != DownloadAndSave || command[2] != DownloadBuffer) {
        return Fail(sense::InvalidFieldInCdb);
    }
    if (control == CommitControl || control == CommitWithBootBlockControl) {
        if (offset != 0 || length != 0) {
            return Fail(sense::InvalidFieldInCdb);
        }
        if (Phase != DownloadPhase::Receiving) {
            return Fail(sense::CommandSequenceError); // nothing downloaded to commit
        }
        // The image is as long as its header says; a header that cannot be
        // read leaves what was received, which the boot block will refuse.
        std::size_t imageLength = Staging.Extent();
        const auto header =
            firmware::ReadSampleHeader(Staging.Copy(firmware::HeaderOffset + firmware::HeaderSize));
        if (header && header->Length >= firmware::MinimumImageSize && header->Length <= Staging.Capacity()) {
            imageLength = header->Length;
        }
        return ProgramFlash(Staging.Copy(imageLength), control == CommitWithBootBlockControl);
    }
    if (control == ProfileControl ||
        (control == 0x00 && Phase == DownloadPhase::Idle && offset == HighProfileWindow)) {
        return AcceptProfile(command, offset, control, length);
    }
    if (control != 0x00) {
        return Fail(sense::InvalidFieldInCdb);
    }
    if (std::uint64_t{offset} + length > Staging.Capacity()) {
        return Fail(sense::InvalidFieldInCdb);
    }
    const auto data = ReceiveData(command, length);
    if (data.size() != length) {
        return DriveReply::DataPhaseError();
    }
    Staging.Write(offset, data);
    Phase = DownloadPhase::Receiving;
    return DriveReply::Good(length);
}

// A profile is accepted only when it was made for this drive's flash chip
// and handed over the way the firmware's profile list says for that chip:
// the chip's offset, control byte and transfer length (else 5/24/00,
// invalid field in CDB), then the chip's header and blob (else 5/26/00,
// invalid field in parameter list).
DriveReply DriveModel::AcceptProfile(const DriveCommand& command, std::uint32_t offset, std::uint8_t control,
                                     std::uint32_t length) {
    const ProfileLayout* layout = FindProfileLayout(Cfg.FlashIdentity);
    if (!layout) {
        return Fail(sense::InvalidFieldInCdb); // this chip takes no profile
    }
    if (offset != layout->Offset || control != layout->Control || length != layout->TransferLength) {
        return Fail(sense::InvalidFieldInCdb);
    }
    const auto data = ReceiveData(command, length);
    if (data.size() != length) {
        return DriveReply::DataPhaseError();
    }
    const auto expected = ExpectedProfileTransfer(*layout);
    if (!std::equal(data.begin(), data.end(), expected.begin())) {
        return Fail(sense::InvalidFieldInParameterList);
    }
    ProfileEntry = ProfileLayoutIndex(*layout);
    return DriveReply::Good(length);
}

DriveReply DriveModel::ReadBuffer(const DriveCommand& command) {
    const std::uint8_t mode = command[1] & 0x1F;
    const std::uint32_t offset = command.Be24(3);
    const std::uint32_t length = command.Be24(6);
    if (command[2] != DownloadBuffer) {
        return Fail(sense::InvalidFieldInCdb);
    }
    if (mode == DescriptorMode) {
        const auto capacity = static_cast<std::uint32_t>(Staging.Capacity());
        const std::uint8_t descriptor[4] = {0x00, static_cast<std::uint8_t>(capacity >> 16),
                                            static_cast<std::uint8_t>(capacity >> 8),
                                            static_cast<std::uint8_t>(capacity)};
        return SendData(command, std::span(descriptor).first(std::min<std::size_t>(length, 4)));
    }
    if (mode != VendorBufferMode) {
        return Fail(sense::InvalidFieldInCdb);
    }
    if (std::uint64_t{offset} + length > Staging.Capacity()) {
        return Fail(sense::InvalidFieldInCdb);
    }
    if (command.Dir != Direction::In || !command.Data) {
        return DriveReply::Good(0);
    }
    const std::uint32_t count = std::min(length, command.Length);
    Staging.Read(offset, std::span(command.Data, count));
    return DriveReply::Good(count);
}

// Programs the flash with `image` and restarts. The boot block checks the
// image only when it starts it, so a bad image is programmed as received
// and leaves the drive in its loader.
DriveReply DriveModel::ProgramFlash(std::vector<std::uint8_t> image, bool bootBlock) {
    // Kept first: when the machine cannot keep the image, the drive answers
    // with a hardware error and still holds and runs the image it had.
    Store.SaveImage(image);
    FlashImage = std::move(image);
    ++ImageGeneration;
    ++Counters.Commits;
    if (bootBlock) {
        ++Counters.BootBlockWrites;
    }
    Phase = DownloadPhase::Idle;
    StartBoot(timing::Milliseconds(Cfg.Readiness.RestartMs));
    Restarted = true;
    if (Faults.Condition(FaultKind::NeverReady)) {
        NeverReady = true; // a drive declared never ready after a restart stops here
    }
    Store.SaveCounters(Counters);
    return DriveReply::Good();
}

DriveReply DriveModel::VendorDiagnostic(const DriveCommand& command) {
    const std::uint8_t page = command[1];
    if (page == 0x11) {
        return ReadFlashInformation(command);
    }
    if (State == FirmwareState::Recovery) {
        return Fail(sense::InvalidOpcode); // the loader has no handshake
    }
    if (page == 0x89) {
        return ReadChallenge(command);
    }
    if (page == 0x00 && command[2] == 0x0A && command[3] == 0x00) {
        return ReadHandshakeBlock(command);
    }
    if (page == 0x00 && command[2] == 0x0A && command[3] == 0x01) {
        return WriteHandshakeBlock(command);
    }
    return Fail(sense::InvalidFieldInCdb);
}

// 128 bytes: 0..3 the flash chip's identity, 4..7 its capacity and 8..11
// the length of the image it holds (big-endian), 16..55 the part name.
DriveReply DriveModel::ReadFlashInformation(const DriveCommand& command) {
    std::array<std::uint8_t, FlashInfoLength> data{};
    std::copy(Cfg.FlashIdentity.begin(), Cfg.FlashIdentity.end(), data.begin());
    const auto putBe32 = [&data](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            data[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    putBe32(4, Cfg.FlashSize);
    putBe32(8, static_cast<std::uint32_t>(FlashImage.size()));
    std::copy_n(Cfg.FlashPart.begin(), std::min<std::size_t>(Cfg.FlashPart.size(), 40), data.begin() + 16);
    return SendData(command, data);
}

std::uint16_t DriveModel::NextRandom() {
    RandomState ^= RandomState << 13;
    RandomState ^= RandomState >> 17;
    RandomState ^= RandomState << 5;
    return static_cast<std::uint16_t>(RandomState >> 8);
}

DriveReply DriveModel::ReadChallenge(const DriveCommand& command) {
    std::array<std::uint8_t, HandshakeLength> data{};
    for (std::size_t i = 0; i < ChallengeWords.size(); ++i) {
        ChallengeWords[i] = NextRandom();
        data[2 * i] = static_cast<std::uint8_t>(ChallengeWords[i] >> 8);
        data[2 * i + 1] = static_cast<std::uint8_t>(ChallengeWords[i]);
    }
    for (std::size_t i = 2 * ChallengeWords.size(); i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(NextRandom());
    }
    ChallengeIssued = true;
    BlockIssued = false;
    return SendData(command, data);
}

DriveReply DriveModel::ReadHandshakeBlock(const DriveCommand& command) {
    if (!ChallengeIssued) {
        return Fail(sense::CommandSequenceError);
    }
    for (auto& byte : HandshakeBlock) {
        byte = static_cast<std::uint8_t>(NextRandom());
    }
    BlockIssued = true;
    return SendData(command, HandshakeBlock);
}

// The host proves it knows the drive maker's computation: bytes 34 and 35
// of its block must be the response to the challenge words and the keys in
// bytes 32 and 33 of the drive's block. Either way a new challenge is needed.
DriveReply DriveModel::WriteHandshakeBlock(const DriveCommand& command) {
    const auto data = ReceiveData(command, HandshakeLength);
    if (data.size() != HandshakeLength) {
        return DriveReply::DataPhaseError();
    }
    if (!BlockIssued) {
        return Fail(sense::CommandSequenceError);
    }
    ChallengeIssued = false;
    BlockIssued = false;
    const auto expected = ExpectedHandshakeResponse(ChallengeWords, HandshakeBlock[32], HandshakeBlock[33]);
    if (data[34] != expected[0] || data[35] != expected[1]) {
        return Fail(sense::InvalidFieldInParameterList);
    }
    ++Counters.HandshakesAccepted;
    Store.SaveCounters(Counters);
    return DriveReply::Good(HandshakeLength);
}

DriveReply DriveModel::VendorLoader(const DriveCommand& command) {
    switch (command[1]) {
    case 0x01: // start: the loader takes over the download RAM
        LoaderActive = true;
        LoaderRam.Clear();
        return DriveReply::Good();
    case 0x03: { // one chunk, followed by the 16-bit sum of its bytes, low byte first
        const std::uint32_t offset = command.Be32(2);
        const std::uint32_t length = command.Be16(8);
        if (!LoaderActive) {
            return Fail(sense::CommandSequenceError);
        }
        if (length < 3 || std::uint64_t{offset} + (length - 2) > LoaderImageSize) {
            return Fail(sense::InvalidFieldInCdb);
        }
        const auto data = ReceiveData(command, length);
        if (data.size() != length) {
            return DriveReply::DataPhaseError();
        }
        const auto bytes = data.first(length - 2);
        const std::uint16_t sum =
            static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0}));
        const std::uint16_t sent = static_cast<std::uint16_t>(data[length - 2] | data[length - 1] << 8);
        if (sum != sent) {
            return Fail(sense::InvalidFieldInParameterList);
        }
        LoaderRam.Write(offset, bytes);
        return DriveReply::Good(length);
    }
    case 0x04: { // finish: program the flash with `size` bytes
        const std::uint32_t size = command.Be32(6);
        // A chip smaller than the loader's image cannot take it: refused
        // before anything is programmed, so the drive keeps what it runs.
        if (command[11] != 0x01 || size != LoaderImageSize || size > Cfg.FlashSize) {
            return Fail(sense::InvalidFieldInCdb);
        }
        if (!LoaderActive) {
            return Fail(sense::CommandSequenceError);
        }
        LoaderActive = false;
        return ProgramFlash(LoaderRam.Copy(size), false);
    }
    default:
        return Fail(sense::InvalidFieldInCdb);
    }
}

} // namespace sim
