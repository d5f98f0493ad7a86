// The download protocol, read from what the simulated drive received.

#include "drive/AtapiDevice.h"
#include "firmware/SampleFirmware.h"
#include "platform/win32/ActiveMachine.h"
#include "tests/drive/ScriptedMachine.h"
#include "tests/drive/SelectedDrive.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;
using testsupport::TraceLine;

// Builds a sample image whose identity strings match the simulated drive, so only the revision and
// size vary; the default size is 1 MiB, 1048576 bytes.
std::vector<std::uint8_t> NewImage(const std::string& revision, std::size_t size = 1u << 20) {
    return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", revision}, size);
}

// Reads three CDB bytes as one big-endian number, the layout of the buffer offset and length
// fields: bytes 08 00 00 at `at` give 0x80000. The caller must keep at + 2 inside the CDB.
std::uint32_t Be24(const std::vector<std::uint8_t>& cdb, std::size_t at) {
    return (std::uint32_t{cdb[at]} << 16) | (std::uint32_t{cdb[at + 1]} << 8) | cdb[at + 2];
}

// Puts the first byte above the 24 bits that Be24 reads from the next three: 00 00 10 00 gives
// 4096.
std::uint32_t Be32(const std::vector<std::uint8_t>& cdb, std::size_t at) {
    return (std::uint32_t{cdb[at]} << 24) | Be24(cdb, at + 1);
}

// The WRITE BUFFER and READ BUFFER lines, in order.
std::vector<TraceLine> BufferCommands(const std::vector<TraceLine>& trace) {
    // The filter is by opcode only, so the profile transfer and the commit stay in the result
    // alongside the chunk writes and read-backs.
    std::vector<TraceLine> lines;
    for (const TraceLine& line : trace) {
        if (line.Cdb[0] == 0x3B || line.Cdb[0] == 0x3C) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each test calls Start to build the simulated machine and `device`; loops reset `device` at the
// end of an iteration so the next Start begins with a fresh trace.
class Download : public testsupport::SelectedDrive {};

TEST_F(Download, OneMebibyteIsProfileThen512WritesAndReadsThenCommit) {
    // Both commit variants run the same 1 MiB transfer; only the commit's control byte and the
    // boot-block count differ.
    for (const bool bootCode : {false, true}) {
        SCOPED_TRACE(bootCode ? "with boot code" : "without boot code");
        Start();
        const auto image = NewImage("RI02");
        ASSERT_TRUE(device->DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), bootCode));

        const auto lines = BufferCommands(machine->Trace());
        // 1048576 / 2048 gives 512 chunks, each written and then read back: 1 profile line, 1024
        // chunk lines and 1 commit line.
        ASSERT_EQ(lines.size(), 1u + 1024u + 1u);
        // The profile of the drive's chip (DA C8 00 00): 318 bytes at 0x80000.
        EXPECT_EQ(Be24(lines[0].Cdb, 3), 0x80000u);
        EXPECT_EQ(Be24(lines[0].Cdb, 6), 318u);
        EXPECT_EQ(lines[0].Cdb[9], 0x00);
        EXPECT_EQ(lines[0].Outcome, "GOOD");
        for (std::uint32_t j = 0; j < 512; ++j) {
            const TraceLine& write = lines[1 + 2 * j];
            const TraceLine& read = lines[2 + 2 * j];
            ASSERT_EQ(write.Cdb[0], 0x3B) << j;
            EXPECT_EQ(Be24(write.Cdb, 3), j * 2048);
            EXPECT_EQ(write.Length, 2048u);
            EXPECT_EQ(write.Dir, "out");
            ASSERT_EQ(read.Cdb[0], 0x3C) << j;
            EXPECT_EQ(Be24(read.Cdb, 3), j * 2048);
            EXPECT_EQ(read.Length, 2048u);
        }
        const TraceLine& commit = lines.back();
        // The commit moves no data and has length 0; control 0xA0 also writes the boot block (one
        // boot-block write below), while 0x80 leaves it alone.
        EXPECT_EQ(commit.Cdb[9], bootCode ? 0xA0 : 0x80);
        EXPECT_EQ(commit.Dir, "none");
        EXPECT_EQ(Be24(commit.Cdb, 6), 0u);

        const sim::DriveStatus status = machine->Drive('D').Status();
        EXPECT_EQ(status.ProfileEntry, 0);
        EXPECT_EQ(status.Commits, 1u);
        EXPECT_EQ(status.BootBlockWrites, bootCode ? 1u : 0u);
        // After the single commit the flash holds the image byte for byte.
        EXPECT_EQ(machine->Drive('D').FlashContents(), image);

        // After its restart the drive reports the new revision.
        EXPECT_TRUE(device->WaitReady(60));
        // RefreshIdentity rereads the identity into Drives[0], and that is where the new revision
        // shows.
        ASSERT_TRUE(device->RefreshIdentity());
        EXPECT_EQ(std::string(device->Drives[0].Revision), "RI02");
        device.reset();
    }
}

TEST_F(Download, ProfileTransferFollowsTheChipsTableEntry) {
    struct Case {
        std::array<std::uint8_t, 4> Chip;
        bool Sent;
        std::uint32_t Offset;
        std::uint32_t Length;
        std::uint8_t Control;
        int Entry;
    };
    // Each row gives the chip's flash identity, whether a profile is sent, and the offset, length,
    // control byte and table entry it must use; the last chip matches no entry.
    const Case cases[] = {
        {{0xDA, 0xC8, 0x00, 0x00}, true, 0x80000, 318, 0x00, 0},
        {{0xBF, 0xB6, 0x00, 0x01}, true, 0, 1280, 0x7F, 3},
        {{0xBF, 0xD7, 0x00, 0x03}, true, 0, 1004, 0x7F, 5},
        {{0x12, 0x34, 0x56, 0x78}, false, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
        drive.FlashIdentity = c.Chip;
        Start(drive);
        const auto image = NewImage("RI02", 8192);
        EXPECT_TRUE(device->DownloadImage(image.data(), 8192, false));
        const auto lines = BufferCommands(machine->Trace());
        // An 8192-byte image is 4 chunks, so 8 buffer lines, plus the commit and, for a known chip
        // only, the profile line.
        ASSERT_EQ(lines.size(), (c.Sent ? 1u : 0u) + 8u + 1u);
        if (c.Sent) {
            EXPECT_EQ(Be24(lines[0].Cdb, 3), c.Offset);
            EXPECT_EQ(Be24(lines[0].Cdb, 6), c.Length);
            // The CDB length field and the number of bytes actually sent must agree.
            EXPECT_EQ(lines[0].Length, c.Length);
            EXPECT_EQ(lines[0].Cdb[9], c.Control);
            EXPECT_EQ(lines[0].Outcome, "GOOD");
        } else {
            EXPECT_EQ(Be24(lines[0].Cdb, 3), 0u);
            EXPECT_EQ(lines[0].Cdb[9], 0x00);
            EXPECT_EQ(lines[0].Length, 2048u);
        }
        // The simulated drive records which entry's profile it received, or -1 for none.
        EXPECT_EQ(machine->Drive('D').Status().ProfileEntry, c.Entry);
        device.reset();
    }
}

TEST_F(Download, MismatchInChunk5RestartsAtChunk0) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    sim::FaultConfig corrupt;
    // One corrupted byte, byte 100 of chunk 5, is injected into the read-back of the first pass
    // only, so the second pass verifies cleanly.
    corrupt.Kind = sim::FaultKind::CorruptReadBack;
    corrupt.CdbPrefix = {0x3C};
    corrupt.When.Pass = 1;
    corrupt.When.Chunk = 5;
    corrupt.ByteInChunk = 100;
    drive.Faults = {corrupt};
    Start(drive);
    const auto image = NewImage("RI02", 16 * 2048);
    ASSERT_TRUE(device->DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false));

    std::vector<std::uint32_t> writtenChunks;
    for (const TraceLine& line : BufferCommands(machine->Trace())) {
        // Length 2048 with control 0x00 keeps only chunk writes and drops the 318-byte profile and
        // the commit.
        if (line.Cdb[0] == 0x3B && line.Cdb[9] == 0x00 && line.Length == 2048) {
            writtenChunks.push_back(Be24(line.Cdb, 3) / 2048);
        }
    }
    // Pass 1 writes chunks 0 to 5 and stops at chunk 5's mismatch; pass 2 starts over and writes
    // all 16 chunks of the 32768-byte image.
    std::vector<std::uint32_t> expected = {0, 1, 2, 3, 4, 5};
    for (std::uint32_t j = 0; j < 16; ++j) {
        expected.push_back(j);
    }
    EXPECT_EQ(writtenChunks, expected);
    EXPECT_EQ(machine->Drive('D').Status().Commits, 1u);
}

TEST_F(Download, ThreeFailedPassesSendNoCommit) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    sim::FaultConfig reject;
    reject.Kind = sim::FaultKind::Sense;
    // Prefix bytes 3 to 5, 00 10 00, are offset 0x1000, which is chunk 2 of 2048 bytes; every
    // write there fails with the sense below, on every pass.
    reject.CdbPrefix = {0x3B, 0x05, 0x01, 0x00, 0x10, 0x00}; // the chunk at 0x1000
    reject.Sense = {0x03, 0x0C, 0x00};
    drive.Faults = {reject};
    Start(drive);
    const auto image = NewImage("RI02", 4 * 2048);
    EXPECT_FALSE(device->DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false));
    const auto lines = BufferCommands(machine->Trace());
    std::size_t failedWrites = 0;
    for (const TraceLine& line : lines) {
        EXPECT_FALSE(line.Cdb[0] == 0x3B && (line.Cdb[9] == 0x80 || line.Cdb[9] == 0xA0)) << "commit sent";
        failedWrites += line.Outcome != "GOOD" ? 1 : 0;
    }
    // Three failures mean three passes, each stopping at chunk 2; then the download gives up
    // without a commit, so the drive keeps its old revision.
    EXPECT_EQ(failedWrites, 3u);
    EXPECT_EQ(machine->Drive('D').Status().Commits, 0u);
    EXPECT_EQ(machine->Drive('D').Status().Revision, "BY01");
}

TEST_F(Download, RemainderShorterThanAChunkIsNotSent) {
    Start();
    const auto image = NewImage("RI02", 3 * 2048 + 1000);
    // WriteAndVerifyImage runs on its own, so no profile or commit line appears; 7144 bytes hold 3
    // whole chunks, and the 1000-byte tail is neither written nor read.
    device->WriteAndVerifyImage(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_EQ(testsupport::CountOpcode(machine->Trace(), 0x3B), 3u);
    EXPECT_EQ(testsupport::CountOpcode(machine->Trace(), 0x3C), 3u);
}

TEST_F(Download, ImageWithoutAWholeChunkIsNeverCommitted) {
    for (const std::int32_t size : {0, 1000, 2047}) {
        SCOPED_TRACE(size);
        Start();
        // The vector always has 2048 bytes, so the pointer is valid; only `size`, always under one
        // chunk, tells DownloadImage how much of it is image.
        const std::vector<std::uint8_t> image(2048, 0x5A);
        EXPECT_FALSE(device->DownloadImage(image.data(), size, false));
        for (const TraceLine& line : BufferCommands(machine->Trace())) {
            EXPECT_FALSE(line.Cdb[0] == 0x3B && (line.Cdb[9] == 0x80 || line.Cdb[9] == 0xA0))
                << "commit sent";
        }
        EXPECT_EQ(machine->Drive('D').Status().Commits, 0u);
        EXPECT_EQ(machine->Drive('D').Status().Revision, "BY01");
        device.reset();
    }
}

// A drive that takes every chunk but whose READ BUFFER brings nothing back
// (a residual of the whole length): what did not arrive reads as zero, so a
// chunk of zeros must not count as verified, nor be committed.
TEST(DownloadReadBack, ShortReadBackNeverVerifiesAChunkOfZeros) {
    for (const std::uint32_t sent : {0u, 2047u}) {
        SCOPED_TRACE(sent);
        auto state = std::make_shared<testsupport::ScriptedState>();
        // Every command succeeds and all device-to-host data is zeroed over its full length; only
        // READ BUFFER reports a short count, 0 or 2047 of a 2048-byte chunk.
        state->Answer = [sent](const win32::PassThroughCommand& command, win32::PassThroughOutcome& outcome) {
            if (command.Data != nullptr && command.Direction == win32::TransferDirection::FromDevice) {
                std::memset(command.Data, 0, command.Length);
                if (command.Cdb[0] == 0x3C) {
                    outcome.Transferred = sent;
                }
            }
            return UCHAR{0};
        };
        win32::ActivateBackend(std::make_unique<testsupport::ScriptedMachine>(state));
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        const std::vector<std::uint8_t> zeros(2 * 2048, 0);
        // The read-back buffer of zeros matches the image of zeros, so only the short transfer
        // count can make verification fail.
        EXPECT_FALSE(device.DownloadImage(zeros.data(), static_cast<std::int32_t>(zeros.size()), false));
        int readBacks = 0;
        for (const auto& cdb : state->Commands) {
            EXPECT_FALSE(cdb[0] == 0x3B && (cdb[9] == 0x80 || cdb[9] == 0xA0)) << "committed";
            readBacks += cdb[0] == 0x3C ? 1 : 0;
        }
        EXPECT_EQ(readBacks, 3) << "one read-back per pass, each failing at chunk 0";
    }
}

TEST_F(Download, SmallImageGoesThroughTheLoader) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    drive.FirmwareSize = 131072;
    Start(drive);
    const auto image = NewImage("RI02", 131072);
    // 131072 bytes go to the loader as 32 chunks of 4096.
    ASSERT_TRUE(device->DownloadSmallImage(image.data(), 131072));

    const auto trace = machine->Trace();
    // The trace holds two opening commands, 32 chunk writes and one closing command.
    ASSERT_EQ(trace.size(), 2u + 32u + 1u);
    EXPECT_EQ(trace[0].Cdb[0], 0xF2);
    EXPECT_EQ(trace[0].Cdb[1], 0x01);
    EXPECT_EQ(trace[1].Cdb[1], 0x01);
    for (std::uint32_t j = 0; j < 32; ++j) {
        const TraceLine& line = trace[2 + j];
        ASSERT_EQ(line.Cdb[1], 0x03) << j;
        // Bytes 2 to 5 hold the chunk offset in big-endian order; each transfer is 4096 data bytes
        // plus the 2-byte sum that LoaderWrite appends, 4098 = 0x1002, stored in bytes 8 and 9.
        EXPECT_EQ(Be32(line.Cdb, 2), j * 4096);
        EXPECT_EQ(line.Length, 4098u);
        EXPECT_EQ((line.Cdb[8] << 8) | line.Cdb[9], 4098);
        EXPECT_EQ(line.Outcome, "GOOD") << "the drive checks each chunk's sum";
    }
    EXPECT_EQ(trace.back().Cdb[1], 0x04);
    // The closing command carries the total image size in bytes 6 to 9.
    EXPECT_EQ(Be32(trace.back().Cdb, 6), 131072u);
    EXPECT_EQ(trace.back().Cdb[11], 0x01);
    EXPECT_EQ(trace.back().Outcome, "GOOD");
}

TEST_F(Download, HandshakeIsAcceptedAndItsNoiseChanges) {
    Start();
    std::array<std::uint8_t, 128> first{};
    ASSERT_TRUE(device->PostFlashHandshake());
    // Keeps the 128 bytes of the first handshake to compare with the second.
    std::copy(device->OutBuffer, device->OutBuffer + 128, first.begin());
    ASSERT_TRUE(device->PostFlashHandshake());
    EXPECT_EQ(machine->Drive('D').Status().HandshakesAccepted, 2u);
    int differing = 0;
    for (int i = 0; i < 128; ++i) {
        // Bytes 34 and 35 are left out; more than 100 of the other 126 must differ between the two
        // sends.
        if (i != 34 && i != 35) {
            differing += first[i] != device->OutBuffer[i] ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 100);
    const auto trace = machine->Trace();
    // Each handshake sends three commands; the third one of the first handshake is the 128-byte
    // 0xDF transfer checked here.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[2].Cdb, (std::vector<std::uint8_t>{0xDF, 0x00, 0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(trace[2].Length, 128u);
}

} // namespace
