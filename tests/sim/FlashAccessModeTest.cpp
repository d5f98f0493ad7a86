// The drive's flash-access mode over raw ports: entering it, reading the
// drive's memory through the address and strobe registers, leaving it, and
// an image written into the chip running after the next reset.

#include "AtaHost.h"
#include "SimTestSupport.h"

#include "firmware/SampleFirmware.h"

#include <fstream>
#include <string>

namespace {

using namespace simtest;

// A drive whose chip (SST39LF080, 1 MiB, byte program) holds a 1 MiB image.
sim::DriveConfig MegabyteDrive() {
    // Only the chip part and the two sizes differ from the default drive. 1u << 20 is 1,048,576
    // bytes, so with FirmwareSize equal to FlashSize the image fills the chip from 00000h to
    // FFFFFh.
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.FlashPart = "SST39LF080";
    drive.FlashSize = 1u << 20;
    drive.FirmwareSize = 1u << 20;
    return drive;
}

// The tests compare bytes read through the ports with this image at the same address, so it has to
// match what the drive holds. Its revision, BY01, is also what AtaRevision reads after the drive
// leaves the mode.
std::vector<std::uint8_t> MegabyteImage() {
    return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "BY01"}, 1u << 20);
}

// Sends INQUIRY (12h) for 36 bytes and returns bytes 32..35, the product revision in standard
// inquiry data. A reply shorter than 36 bytes yields a placeholder that no expected revision
// equals, so the check fails with a readable value instead of reading past the data.
std::string AtaRevision(AtaHost& host) {
    const PacketReply reply = host.PacketIn(Cdb({0x12, 0, 0, 0, 36, 0}));
    if (reply.Data.size() < 36) {
        return "(no inquiry data)";
    }
    return {reply.Data.begin() + 32, reply.Data.begin() + 36};
}

TEST(FlashAccessMode, EnteredOnlyWithTheKeyInTheSectorNumber) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive(MegabyteDrive()));
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    host.SelectDevice();
    // With 00h instead of the key in the sector number, vendor command 80h is refused. Status 41h
    // has ERR set, error 04h is the abort bit, and the drive stays out of the mode.
    host.Out(SectorNumber, 0x00);
    host.Command(0x80);
    EXPECT_EQ(host.In(StatusCommand), 0x41);
    EXPECT_EQ(host.In(ErrorFeatures), 0x04);
    // Entering with the key afterwards still works, so the refused attempt left nothing behind;
    // 70h is the status the drive shows while in the mode.
    ASSERT_TRUE(host.EnterFlashMode());
    EXPECT_EQ(host.AltStatus(), 0x70);
    // In the mode the drive ignores its ATAPI commands.
    host.Command(0xA1);
    EXPECT_EQ(host.AltStatus(), 0x70);
    host.LeaveFlashMode();
    // After leaving, the status is back to 50h and INQUIRY answers again, so the drive's normal
    // firmware is running.
    EXPECT_EQ(host.In(StatusCommand), 0x50);
    EXPECT_EQ(AtaRevision(host), "BY01");
}

TEST(FlashAccessMode, ReadsTheImageAtAnAddressInEveryBank) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive(MegabyteDrive()));
    const auto image = MegabyteImage();
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    // A16 goes in bit 7 of the sector count, A17..A19 in features bits 0..2.
    for (const std::uint32_t address :
         {0x00100u, 0x0FFFFu, 0x10001u, 0x2ABCDu, 0x4F00Du, 0x80123u, 0xFFFFEu}) {
        // Worked split for 2ABCDh: bit 16 is 0, so bit 7 of the sector count stays clear, and bits
        // 17..19 are 001, so features gets 1. 10001h sets only that bit 7, and FFFFEh sets it with
        // features 7. 0FFFFh and 10001h sit on either side of the A16 step.
        SCOPED_TRACE(address);
        // Each address enters the mode afresh and leaves it, checking for 50h, so no register
        // state from one read carries into the next.
        ASSERT_TRUE(host.EnterFlashMode());
        EXPECT_EQ(host.ReadMemory(address), image[address]);
        host.LeaveFlashMode();
        EXPECT_EQ(host.In(StatusCommand), 0x50);
    }
}

TEST(FlashAccessMode, StrobesOutsideAnOpenCycleDoNothing) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive(MegabyteDrive()));
    const auto image = MegabyteImage();
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    ASSERT_TRUE(host.EnterFlashMode());
    // Once the address is loaded, 5Ah goes into the sector number as a marker; a read by the chip
    // would replace it with the byte read.
    ASSERT_TRUE(host.AddressPhase(0x00104));
    host.Out(SectorNumber, 0x5A);
    host.Out(SectorCount, 0x08); // read strobe without 20h: nothing read
    EXPECT_EQ(host.In(SectorNumber), 0x5A);
    // 20h opens the cycle; only then does the 08h strobe put the byte at 104h into the sector
    // number.
    host.Out(SectorCount, 0x20);
    host.Out(SectorCount, 0x08);
    EXPECT_EQ(host.In(SectorNumber), image[0x104]);
    // 01h closes the cycle, so the next strobe reads nothing and the marker written after it reads
    // back unchanged.
    host.Out(SectorCount, 0x01);
    host.Out(SectorCount, 0x08); // the cycle has ended
    host.Out(SectorNumber, 0x5A);
    EXPECT_EQ(host.In(SectorNumber), 0x5A);
    host.LeaveFlashMode();
}

TEST(FlashAccessMode, LeavingWithCount8RestartsTheDrive) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive(MegabyteDrive()));
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    ASSERT_TRUE(host.EnterFlashMode());
    host.LeaveFlashMode(0x05); // neither: the drive stays in the mode
    // 05h is neither of the values that leave, so the in-mode status 70h stays.
    EXPECT_EQ(host.In(StatusCommand), 0x70);
    host.LeaveFlashMode(0x08);
    // Leaving with 08h restarts the drive: status 00h, and 14h/EBh in the cylinder registers, the
    // signature a packet device leaves after a reset.
    EXPECT_EQ(host.In(StatusCommand), 0x00);
    EXPECT_EQ(host.In(CylinderLow), 0x14);
    EXPECT_EQ(host.In(CylinderHigh), 0xEB);
    host.Command(0x81); // outside the mode
    // Once the drive is out of the mode, the leave command 81h is aborted with 41h.
    EXPECT_EQ(host.In(StatusCommand), 0x41);
}

// A small image on a 64 KiB byte-program chip: erase, program byte by byte
// with the toggle wait, as the driver does.
TEST(FlashAccessMode, AnImageWrittenIntoTheChipRunsAfterTheNextReset) {
    MachineDir dir;
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.FlashPart = "SST39SF512";
    drive.FlashSize = 64 * 1024;
    drive.FirmwareSize = 64 * 1024;
    // A 64 KiB part (65,536 bytes) gets an image of only 4096 bytes carrying revision RI02, so
    // after the whole chip is erased only its first 4 KiB are programmed.
    auto machine = OpenMachine(dir.Path(), OneDrive(drive));
    const auto image = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 4096);
    AtaHost host(machine->Ports(), 0x170, 0xA0);

    ASSERT_TRUE(host.EnterFlashMode());
    // 80h and then 10h, each behind its unlock cycles, make a chip erase.
    ASSERT_TRUE(host.FlashCommand(0x80));
    ASSERT_TRUE(host.FlashCommand(0x10));
    // Polls address 0 until two successive reads agree in DQ6 (40h), which stops toggling once the
    // chip has finished. After a million reads it returns false, so an operation that never ends
    // fails the test instead of hanging it.
    const auto toggleWait = [&host] {
        std::uint8_t before = *host.ReadMemory(0);
        for (int reads = 0; reads < 1'000'000; ++reads) {
            const std::uint8_t now = *host.ReadMemory(0);
            if ((now & 0x40) == (before & 0x40)) {
                return true;
            }
            before = now;
        }
        return false;
    };
    ASSERT_TRUE(toggleWait());
    EXPECT_EQ(host.ReadMemory(0), 0xFF);
    for (std::uint32_t i = 0; i < image.size(); ++i) {
        // Each byte needs its own A0h, and the toggle wait must finish before the next command,
        // because the chip takes nothing while it is busy.
        ASSERT_TRUE(host.FlashCommand(0xA0));
        ASSERT_TRUE(host.WriteMemory(i, image[i]));
        ASSERT_TRUE(toggleWait());
    }
    host.LeaveFlashMode();
    EXPECT_EQ(AtaRevision(host), "BY01") << "the drive still runs the firmware it started with";

    host.SelectDevice();
    // DEVICE RESET (08h) restarts the drive; WaitClear lets BSY (80h) drop before INQUIRY reads
    // the new revision.
    host.Command(0x08);
    ASSERT_TRUE(host.WaitClear(0x80));
    EXPECT_EQ(AtaRevision(host), "RI02");
    EXPECT_EQ(machine->OpticalDriveAt(0).FlashContents(), image);
    // The machine is destroyed before the same directory is opened again, so the revision read
    // from the reopened machine shows that the programmed contents come back from the directory.
    machine.reset();
    auto reopened = sim::Machine::Open(dir.Path());
    EXPECT_EQ(Revision(reopened->OpticalDriveAt(0)), "RI02");
}

// The default drive's W29C512A takes 128-byte pages.
TEST(FlashAccessMode, APageWrittenThroughThePortsReadsBack) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    std::vector<std::uint8_t> page(128);
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<std::uint8_t>(0xFF - i * 3);
    }
    // 3080h is 97 × 128, so the 128 bytes fill exactly one page, 3080h..30FFh. The data runs FFh,
    // FCh, F9h and ends at 82h, which is FFh − 381 wrapped to a byte.
    constexpr std::uint32_t base = 0x3080;
    ASSERT_TRUE(host.EnterFlashMode());
    // A single A0h comes before all 128 writes, because a page-write part loads the bytes that
    // follow as one page.
    ASSERT_TRUE(host.FlashCommand(0xA0));
    for (std::size_t i = 0; i < page.size(); ++i) {
        ASSERT_TRUE(host.WriteMemory(base + static_cast<std::uint32_t>(i), page[i]));
    }
    int polls = 0;
    // The last byte reads back its data only once the page is programmed. The loop allows up to
    // 2000h reads, and zero polls would mean the page was written immediately.
    while (host.ReadMemory(base + 127) != page[127] && polls < 0x2000) {
        ++polls;
    }
    EXPECT_GT(polls, 0) << "the page is programmed only after the page-load time";
    EXPECT_LT(polls, 0x2000);
    for (std::size_t i = 0; i < page.size(); ++i) {
        EXPECT_EQ(host.ReadMemory(base + static_cast<std::uint32_t>(i)), page[i]) << i;
    }
    host.LeaveFlashMode();
}

// One line per ATA command the drive takes and per command its chip takes;
// the register accesses in between leave none.
TEST(FlashAccessMode, TheTraceFollowsCommandsNotRegisterAccesses) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    ASSERT_TRUE(host.EnterFlashMode());
    ASSERT_TRUE(host.FlashCommand(0x90));
    // In software ID mode, address 0 answers the maker code and address 1 the device code.
    EXPECT_EQ(host.ReadMemory(0), 0xDA);
    EXPECT_EQ(host.ReadMemory(1), 0xC8);
    ASSERT_TRUE(host.FlashCommand(0xF0));
    host.LeaveFlashMode();
    host.Command(0x08);

    std::ifstream trace(sim::Machine::TraceFile(dir.Path()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) {
        // Each line is cut at its first "ide", dropping whatever comes before it; a line without
        // "ide" would make substr throw std::out_of_range.
        lines.push_back(line.substr(line.find("ide")));
    }
    // Exactly five lines: the 80h and 81h commands, the two chip commands and the reset. The
    // address and strobe register accesses of the ID reads add none.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "ide1.0 D: ATA 80 VENDOR FLASH ACCESS: flash-access mode entered",
            "ide1.0 D: flash chip: software ID entry",
            "ide1.0 D: flash chip: software ID exit",
            "ide1.0 D: ATA 81 VENDOR LEAVE: flash-access mode left",
            "ide1.0 D: ATA 08 DEVICE RESET: the drive starts \"TAVO    \" \"DVD RW PZK-356C \" \"BY01\"",
        }));
}

} // namespace
