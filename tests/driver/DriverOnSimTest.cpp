// The driver against the simulated machine's IDE channels: a disk on the
// primary master, an optical drive on the secondary master. The machine
// judges the bus cycles by its own rules; the expected answers come from
// its description (identity, chip, image).

#include "sim/ide/FlashChipTable.h"
#include "tests/driver/DriverFixture.h"
#include "tests/platform/SimMachine.h"

#include "platform/kernel/DebugTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::LoadedDriver;
using testsupport::Reply;

// Request number n maps to 0x95002400 + 4*n. For example, 5 gives 0x95002414, the code
// LoadedDriver::Select sends.
constexpr std::uint32_t CodeOf(std::uint32_t n) {
    return 0x95002400u + 4 * n;
}
constexpr std::uint32_t ChangeDevice = CodeOf(5);
constexpr std::uint32_t WriteFlashMem = CodeOf(6);
constexpr std::uint32_t ReadFlashMem = CodeOf(7);
constexpr std::uint32_t WriteOneSector = CodeOf(9);
constexpr std::uint32_t IdentifyFlash = CodeOf(10);
constexpr std::uint32_t EraseOneSector = CodeOf(12);
constexpr std::uint32_t AtapiIdentify = CodeOf(15);
constexpr std::uint32_t WriteNonBlock = CodeOf(17);
constexpr std::uint32_t IdentifyNoWait = CodeOf(18);
constexpr std::uint32_t ReadOneSector = CodeOf(23);

struct Position {
    std::uint16_t Base;
    std::uint8_t Select;
};
// Four base ports, each with the select A0h and then B0h. The index p lines up with the expected
// table in the probe test.
constexpr Position Positions[8] = {{0x1F0, 0xA0}, {0x1F0, 0xB0}, {0x170, 0xA0}, {0x170, 0xB0},
                                   {0x1E8, 0xA0}, {0x1E8, 0xB0}, {0x168, 0xA0}, {0x168, 0xB0}};

// Flash and firmware are made the same size, and the drive keeps the default's place on the IDE
// bus.
sim::DriveConfig Drive(const std::string& part, std::uint32_t flashSize) {
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.FlashPart = part;
    drive.FlashSize = flashSize;
    drive.FirmwareSize = flashSize;
    return drive; // secondary master
}

// The disk sits on channel 0 as master. Its model string is what the probe test reads back from
// the disk's identify data.
sim::MachineConfig DiskAndDrive(const sim::DriveConfig& drive) {
    sim::MachineConfig config;
    config.Drives.push_back(drive);
    sim::AtaDiskConfig disk;
    disk.Channel = 0;
    disk.Position = sim::IdePosition::Master;
    disk.Model = "VARNEX SIM DISK";
    config.Ide.Disks.push_back(disk);
    return config;
}

// An ATA string of a reply as it reads: `words` 16-bit words from `word`,
// each word's high byte first.
std::string AtaString(const std::vector<std::uint8_t>& data, std::size_t word, std::size_t words,
                      bool swapped) {
    // Each word gives two characters, high byte first unless `swapped`. Bytes 'A','V' at low and
    // high read "VA", or "AV" when swapped.
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint8_t low = data[2 * (word + i)];
        const std::uint8_t high = data[2 * (word + i) + 1];
        text += static_cast<char>(swapped ? low : high);
        text += static_cast<char>(swapped ? high : low);
    }
    // Trailing spaces are trimmed. An all-space string gives npos + 1 = 0, which is an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class DriverOnSim : public ::testing::Test {
protected:
    // Machine is declared before Driver, so the simulated machine exists when the driver loads and
    // is destroyed after the driver is stopped.
    explicit DriverOnSim(const sim::DriveConfig& drive = Drive("SST39LF080", 1u << 20))
        : Machine(DiskAndDrive(drive)) {}

    void SetUp() override {
        // Clears the kernel trace so that a test's trace checks see only messages from its own
        // requests.
        kernel::ClearTrace();
        ASSERT_TRUE(Driver.Opened()) << Driver.OpenError();
    }

    Reply Probe(const Position& p) {
        Driver.Select(p.Base, p.Select);
        // The 520-byte reply holds 512 bytes of identify data, the result word at 512 and the
        // device kind at 516. In the table below, kind 1 is the disk and kind 2 is the drive.
        return Driver.Request(IdentifyNoWait, LoadedDriver::Block(520), 520);
    }

    Reply ReadSector(std::uint32_t address) {
        // Address in bytes 0-3. The 260-byte reply is a result word followed by 256 flash bytes.
        auto block = LoadedDriver::Block(140);
        LoadedDriver::Put32(block, 0, address);
        return Driver.Request(ReadOneSector, block, 260);
    }

    // Index 0 is the one drive the configuration holds.
    sim::OpticalDrive& OpticalDrive() { return Machine.Machine().OpticalDriveAt(0); }

    testsupport::SimMachine Machine;
    LoadedDriver Driver;
};

TEST_F(DriverOnSim, ProbeFindsTheDiskTheDriveAndNothingElse) {
    struct Expected {
        std::uint32_t Result;
        std::uint32_t Kind;
    };
    // Disk, empty slave of a decoded channel (status 00h), drive, empty
    // slave, and two channels nobody decodes (the bus floats).
    const Expected expected[8] = {{1, 1}, {1, 0}, {1, 2}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE("position " + std::to_string(p));
        const Reply reply = Probe(Positions[p]);
        ASSERT_TRUE(reply.Ok);
        EXPECT_EQ(reply.Returned, 520u);
        // A result of 1 with kind 0 means the channel answered but no device is there. Positions 4
        // to 7 give result 0.
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 512), expected[p].Result);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 516), expected[p].Kind);
        if (expected[p].Kind == 1) {
            // Model words 27..46 hold 40 characters, read with each word's bytes swapped.
            EXPECT_EQ(AtaString(reply.Bytes, 27, 20, true), "VARNEX SIM DISK")
                << "words swapped to read in order";
        }
        if (expected[p].Kind == 2) {
            // Bytes 8..35, the INQUIRY data's vendor, product and revision fields, 28 characters
            // in all.
            const std::string inquiry(reply.Bytes.begin() + 8, reply.Bytes.begin() + 36);
            EXPECT_EQ(inquiry, "TAVO    DVD RW PZK-356C BY01");
        }
    }
}

TEST_F(DriverOnSim, ScanListsTheAtapiDriveWithItsInquiryName) {
    // Request 3 takes no input. Only byte 2 of the eight-byte header is set, and the drive's name
    // starts 64 bytes after the header, ending in a NUL.
    const Reply reply = Driver.Request(CodeOf(3), {}, 264);
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Returned, 264u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.Bytes.begin(), reply.Bytes.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 0}));
    const std::string text(reinterpret_cast<const char*>(reply.Bytes.data()) + 8 + 2 * 32, 25);
    EXPECT_EQ(text, std::string("TAVO    DVD RW PZK-356C ") + '\0');
}

TEST_F(DriverOnSim, ADiskFoundMakesItsChannelShared) {
    // Finding a disk at primary master marks that channel. Later selections on 1F0h trace the flag
    // as 1, and selections on 170h trace it as 0.
    Probe(Positions[0]);
    kernel::ClearTrace();
    Driver.Select(0x1F0, 0xB0);
    Driver.Select(0x170, 0xA0);
    const auto trace = kernel::TraceMessages();
    EXPECT_EQ(trace, (std::vector<std::string>{"IOCTL_ZRZ_CHANGE_DEVICE,bHDConneted:1\n",
                                               "IOCTL_ZRZ_CHANGE_DEVICE,bHDConneted:0\n"}));
}

TEST_F(DriverOnSim, IdentifyPacketDeviceGivesTheDrivesIdentifyData) {
    Driver.Select(0x170, 0xA0);
    const Reply reply = Driver.Request(AtapiIdentify, LoadedDriver::Block(520), 520);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(reply.Returned, 520u);
    // The same 520-byte layout as the probe, with the result word at 512.
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 512), 1u);
    // Identify data keeps the bus's little-endian word order, so word 0's high byte is byte 1.
    EXPECT_EQ(reply.Bytes[1], 0x85) << "word 0: an ATAPI CD/DVD device, in bus order";
    EXPECT_EQ(AtaString(reply.Bytes, 23, 4, false), "BY01") << "firmware revision, words 23..26";
}

TEST_F(DriverOnSim, SetFeaturesLoadUnitAndResetReachTheDrive) {
    Driver.Select(0x170, 0xA0);
    auto features = LoadedDriver::Block(2);
    // The two-byte input is a subfunction and its value, and the reply is a four-byte result word.
    features[0] = 0x03; // set transfer mode
    features[1] = 0x42; // Ultra DMA mode 2
    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(CodeOf(16), features, 4).Bytes, 0), 1u);
    const Reply identify = Driver.Request(AtapiIdentify, LoadedDriver::Block(520), 520);
    // Byte 2*88+1 = 177 is the high byte of word 88.
    EXPECT_EQ(identify.Bytes[2 * 88 + 1], 0x04) << "word 88: Ultra DMA mode 2 selected";

    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(CodeOf(14), {}, 4).Bytes, 0), 1u) << "START STOP UNIT";
    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(CodeOf(13), {}, 4).Bytes, 0), 1u) << "reset";
    // Position 2 is the drive at 170h/A0h, so kind 2 shows that it still identifies.
    const Reply probe = Probe(Positions[2]);
    EXPECT_EQ(LoadedDriver::Get32(probe.Bytes, 516), 2u) << "the drive answers after the reset";
}

TEST_F(DriverOnSim, FlashAccessModeReadsTheDrivesFlash) {
    Driver.Select(0x170, 0xA0);
    const std::vector<std::uint8_t> flash = OpticalDrive().FlashContents();
    ASSERT_EQ(flash.size(), 1u << 20);
    // The first sector, one in the A16 bank, one with A19..A17 set, the last.
    for (const std::uint32_t address : {0x00000u, 0x10100u, 0xE0200u, 0xFFF00u}) {
        SCOPED_TRACE(address);
        const Reply reply = ReadSector(address);
        ASSERT_TRUE(reply.Ok);
        EXPECT_EQ(reply.Returned, 260u);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 1u);
        // The 256 bytes after the result word must match the flash image from `address` on.
        EXPECT_TRUE(std::equal(reply.Bytes.begin() + 4, reply.Bytes.end(), flash.begin() + address));
    }
    auto block = LoadedDriver::Block(16);
    // ReadFlashMem block: address in bytes 0-3, the byte comes back in 4-7 and the result in
    // 12-15.
    LoadedDriver::Put32(block, 0, 0x54321);
    const Reply one = Driver.Request(ReadFlashMem, block, 16);
    EXPECT_EQ(LoadedDriver::Get32(one.Bytes, 12), 1u);
    EXPECT_EQ(LoadedDriver::Get32(one.Bytes, 4), flash[0x54321]);
    // Two reads in a row match only if each request leaves the flash mode and the next one enters
    // it again.
    EXPECT_EQ(ReadSector(0x2000).Bytes, ReadSector(0x2000).Bytes)
        << "the drive left the mode and re-enters it";
}

TEST_F(DriverOnSim, FlashIdentifyGivesTheChipsCodes) {
    Driver.Select(0x170, 0xA0);
    const auto part = sim::ide::FindFlashPart("SST39LF080", 0, 0);
    ASSERT_TRUE(part);
    const Reply reply = Driver.Request(IdentifyFlash, LoadedDriver::Block(16), 16);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), part->Maker);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), part->Device);
    // Reading a byte that equals the image right after identify shows that the identify mode was
    // left.
    EXPECT_EQ(ReadSector(0).Bytes[4], OpticalDrive().FlashContents()[0]) << "the chip is back in read mode";
}

TEST_F(DriverOnSim, SectorEraseAndByteProgramReadBack) {
    Driver.Select(0x170, 0xA0);
    const std::uint32_t sector = 0x30000; // SST39LF080: 64 KiB sectors
    auto erase = LoadedDriver::Block(4);
    LoadedDriver::Put32(erase, 0, sector);
    // Erase input: the sector address in bytes 0-3, with a four-byte result word as the reply.
    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(EraseOneSector, erase, 4).Bytes, 0), 1u);
    auto block = LoadedDriver::Block(140);
    // Write input: the address in bytes 0-3 and 128 data bytes from byte 8.
    LoadedDriver::Put32(block, 0, sector + 0x80);
    for (int i = 0; i < 128; ++i) {
        block[8 + i] = static_cast<std::uint8_t>(3 * i + 1);
    }
    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(WriteNonBlock, block, 4).Bytes, 0), 1u);
    const Reply reply = ReadSector(sector);
    for (int i = 0; i < 256; ++i) {
        // The first 80h bytes stay erased at FFh. Byte 81h expects 3*1+1 = 4.
        const std::uint8_t expected = i < 0x80 ? 0xFF : static_cast<std::uint8_t>(3 * (i - 0x80) + 1);
        ASSERT_EQ(reply.Bytes[4 + i], expected) << "byte " << i;
    }
    auto single = LoadedDriver::Block(8);
    // WriteFlashMem takes the address in bytes 0-3 and the data byte in byte 4.
    LoadedDriver::Put32(single, 0, sector + 5);
    single[4] = 0x3C;
    EXPECT_EQ(LoadedDriver::Get32(Driver.Request(WriteFlashMem, single, 4).Bytes, 0), 1u);
    EXPECT_EQ(ReadSector(sector).Bytes[4 + 5], 0x3C);
}

TEST_F(DriverOnSim, ChipEraseWithTheWaitForBit7) {
    Driver.Select(0x170, 0xA0);
    auto block = LoadedDriver::Block(16);
    // A 1 at offset 8 asks for the wait on bit 7 that the test name refers to.
    LoadedDriver::Put32(block, 8, 1);
    const Reply reply = Driver.Request(CodeOf(11), block, 4);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 1u);
    // The first, a middle and the last 256-byte span of the 1 MiB image must all read FFh after
    // the erase.
    for (const std::uint32_t address : {0x00000u, 0x7FF00u, 0xFFF00u}) {
        const Reply sector = ReadSector(address);
        EXPECT_TRUE(std::all_of(sector.Bytes.begin() + 4, sector.Bytes.end(), [](std::uint8_t b) {
            return b == 0xFF;
        })) << address;
    }
}

class PageChipOnSim : public DriverOnSim {
protected:
    // A page-programming part with 512 KiB of flash.
    PageChipOnSim() : DriverOnSim(Drive("W29C040", 512u << 10)) {}
};

TEST_F(PageChipOnSim, PageWriteProgramsTheWholePage) {
    Driver.Select(0x170, 0xA0);
    auto block = LoadedDriver::Block(140);
    LoadedDriver::Put32(block, 0, 0x40100);
    for (int i = 0; i < 128; ++i) {
        block[8 + i] = static_cast<std::uint8_t>(0xFF - i);
    }
    const Reply written = Driver.Request(WriteOneSector, block, 4);
    ASSERT_TRUE(written.Ok);
    EXPECT_EQ(LoadedDriver::Get32(written.Bytes, 0), 1u);
    const Reply reply = ReadSector(0x40100);
    // The first 128 bytes read back are the page just written.
    EXPECT_TRUE(std::equal(reply.Bytes.begin() + 4, reply.Bytes.begin() + 132, block.begin() + 8));
    const auto flash = OpticalDrive().FlashContents();
    // The read's second half, from 40180h, must equal the drive's current image at that place.
    EXPECT_TRUE(std::equal(reply.Bytes.begin() + 132, reply.Bytes.end(), flash.begin() + 0x40180))
        << "the next page is untouched";
}

class ByteModeChipOnSim : public DriverOnSim {
protected:
    // A part that is reached with the alternate unlock addresses.
    ByteModeChipOnSim() : DriverOnSim(Drive("M29W400BB", 512u << 10)) {}
};

TEST_F(ByteModeChipOnSim, AlternateAddressingReachesAByteModeChip) {
    Driver.Select(0x170, 0xA0);
    const auto part = sim::ide::FindFlashPart("M29W400BB", 0, 0);
    ASSERT_TRUE(part);
    auto block = LoadedDriver::Block(16);
    // Offset 8 set to 1 selects the alternate unlock cycles, the same flag the protocol test
    // switches.
    LoadedDriver::Put32(block, 8, 1);
    const Reply reply = Driver.Request(IdentifyFlash, block, 16);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), part->Maker);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), part->Device);
}

// A drive that shares its channel with a disk: no request breaks into the
// disk's work, and each leaves the disk selected for the disk's driver.
TEST(DriverSharedChannel, FlashRequestsKeepOffABusyDiskAndLeaveItSelected) {
    sim::DriveConfig drive = Drive("SST39LF080", 1u << 20);
    // The drive becomes the slave on channel 0, sharing the channel with the disk as master.
    drive.IdeChannel = 0;
    drive.IdeDevice = sim::IdePosition::Slave;
    sim::MachineConfig config;
    config.Drives.push_back(drive);
    sim::AtaDiskConfig disk;
    disk.Channel = 0;
    // The comment's reading of these fields is the only one the test relies on: the disk is busy
    // from 1 s to 2 s.
    disk.Busy.push_back({1000, 1000, 0}); // busy from 1 s to 2 s
    config.Ide.Disks.push_back(disk);
    testsupport::SimMachine machine(config);
    LoadedDriver driver;
    ASSERT_TRUE(driver.Opened());
    driver.Select(0x1F0, 0xA0);
    // The probe finds the disk (kind 1), which makes the driver treat channel 0 as shared before
    // the drive is selected.
    const Reply probe = driver.Request(IdentifyNoWait, LoadedDriver::Block(520), 520);
    ASSERT_EQ(LoadedDriver::Get32(probe.Bytes, 516), 1u);
    driver.Select(0x1F0, 0xB0);
    const auto flash = machine.Machine().OpticalDriveAt(0).FlashContents();

    auto read = [&] {
        auto block = LoadedDriver::Block(16);
        LoadedDriver::Put32(block, 0, 0x4321);
        return driver.Request(ReadFlashMem, block, 16);
    };
    Reply reply = read();
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), flash[0x4321]);
    // Bit 4 of the ATA drive/head register picks device 1. A clear bit means the master disk is
    // selected again after the request.
    EXPECT_EQ(machine.Machine().Ports().In8(0x1F6) & 0x10, 0) << "the disk is selected again";

    // The clock now lies inside the disk's busy span, so the request must not touch the channel
    // and fails with result 0.
    machine.Machine().Clock().Sleep(1200);
    reply = read();
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 0u) << "the disk is busy";
    // Another second takes the clock past the busy span, and the same read succeeds.
    machine.Machine().Clock().Sleep(1000);
    reply = read();
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), flash[0x4321]);
}

TEST(DriverVxdOnSim, ProbeAndReadUnderThe9xCodes) {
    testsupport::SimMachine machine(DiskAndDrive(Drive("SST39LF080", 1u << 20)));
    LoadedDriver driver(LoadedDriver::Build::Windows9x);
    ASSERT_TRUE(driver.Opened()) << driver.OpenError();
    driver.Select(0x170, 0xA0);
    // 1013h and 1018h are the 9x build's codes for the probe and sector read, with the same block
    // layouts as the NT codes.
    const Reply probe = driver.Request(0x1013, LoadedDriver::Block(520), 520);
    EXPECT_EQ(LoadedDriver::Get32(probe.Bytes, 512), 1u);
    EXPECT_EQ(LoadedDriver::Get32(probe.Bytes, 516), 2u);
    auto block = LoadedDriver::Block(140);
    LoadedDriver::Put32(block, 0, 0x80000);
    // 80000h reads from the upper half of the 1 MiB image.
    const Reply sector = driver.Request(0x1018, block, 260);
    const auto flash = machine.Machine().OpticalDriveAt(0).FlashContents();
    EXPECT_EQ(LoadedDriver::Get32(sector.Bytes, 0), 1u);
    EXPECT_TRUE(std::equal(sector.Bytes.begin() + 4, sector.Bytes.end(), flash.begin() + 0x80000));
}

} // namespace
