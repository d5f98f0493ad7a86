// The command set and the readiness waits, on the virtual clock.

#include "drive/AtapiDevice.h"
#include "tests/drive/SelectedDrive.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// Builds a fault of one kind, tied to the commands whose CDB starts with `prefix`; NeverReady is
// built with an empty prefix.
sim::FaultConfig Fault(sim::FaultKind kind, std::vector<std::uint8_t> prefix = {}) {
    sim::FaultConfig fault;
    fault.Kind = kind;
    fault.CdbPrefix = std::move(prefix);
    return fault;
}

class DriveCommands : public testsupport::SelectedDrive {
protected:
    // Reads the simulated clock in seconds; the waits under test advance it, so their durations
    // can be measured.
    double Now() { return machine->Machine().Clock().NowSeconds(); }
};

TEST_F(DriveCommands, WaitReadyGivesUpWhenTheLimitPasses) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    drive.Faults = {Fault(sim::FaultKind::NeverReady)};
    Start(drive);
    const double before = Now();
    // The drive never becomes ready, so the wait ends between 120 and 121 virtual seconds and
    // leaves NOT READY, LOGICAL UNIT NOT READY sense (02/04).
    EXPECT_FALSE(device->WaitReady(120));
    const double waited = Now() - before;
    EXPECT_GE(waited, 120.0);
    EXPECT_LT(waited, 121.0);
    EXPECT_TRUE(device->SenseIs(0x02, 0x04));
}

TEST_F(DriveCommands, WaitReadyWithoutMediumReturnsAtOnce) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    drive.DiscPresent = false;
    Start(drive);
    const double before = Now();
    // Medium-absent sense (02/3A) counts as ready at once, even with a limit of 0, after just two
    // commands.
    EXPECT_TRUE(device->WaitReady(0));
    EXPECT_LT(Now() - before, 0.01);
    EXPECT_TRUE(device->SenseIs(0x02, 0x3A));
    EXPECT_EQ(machine->Trace().size(), 2u);
    EXPECT_TRUE(device->NoMediumPresent());
}

TEST_F(DriveCommands, NoMediumPresentIsFalseWithADisc) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    drive.DiscPresent = true;
    drive.Readiness.SpinUpMs = 0;
    Start(drive);
    EXPECT_FALSE(device->NoMediumPresent());
}

TEST_F(DriveCommands, ClearUnitAttentionGivesUpOnEndlessAttention) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    sim::FaultConfig attention = Fault(sim::FaultKind::Sense, {0x00});
    attention.Sense = {0x06, 0x29, 0x00};
    drive.Faults = {attention};
    Start(drive);
    device->ClearUnitAttention();
    // Every TEST UNIT READY is answered with unit attention (06/29), so the clearing loop stops
    // after 16 commands instead of running forever.
    EXPECT_EQ(machine->Trace().size(), 16u);
}

TEST_F(DriveCommands, ClearUnitAttentionStopsWhenTheDriveCannotBeReached) {
    Start(MakeDrive('D', 0, 0, 0));
    // The last command left UNIT ATTENTION behind; then the drive is closed.
    device->LastStatus = 2;
    device->LastSenseKey = 0x06;
    device->CloseDrive();
    device->ClearUnitAttention();
    EXPECT_TRUE(device->WaitReady(0)); // returns instead of polling stale sense
    // Once the drive is closed, neither call sends any command.
    EXPECT_TRUE(machine->Trace().empty());
}

TEST_F(DriveCommands, TrayAndBackgroundFormatQueries) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    drive.TrayOpen = true;
    Start(drive);
    EXPECT_TRUE(device->IsTrayOpen());
    EXPECT_TRUE(device->LoadTray());
    EXPECT_FALSE(device->IsTrayOpen());
    const auto trace = machine->Trace();
    ASSERT_EQ(trace.size(), 3u);
    // The tray query is GET EVENT STATUS NOTIFICATION, polled, media class, 8 bytes; the load is
    // START STOP UNIT with LoEj and Start set; the third line is the second tray query.
    EXPECT_EQ(trace[0].Cdb, (std::vector<std::uint8_t>{0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(trace[1].Cdb, (std::vector<std::uint8_t>{0x1B, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriveCommands, FailedQueriesReportTheirFailureValues) {
    sim::DriveConfig drive = MakeDrive('D', 0, 0, 0);
    sim::FaultConfig rejectDiscInfo = Fault(sim::FaultKind::Sense, {0x51});
    rejectDiscInfo.Sense = {0x05, 0x20, 0x00};
    sim::FaultConfig rejectEvents = Fault(sim::FaultKind::Sense, {0x4A});
    rejectEvents.Sense = {0x05, 0x20, 0x00};
    drive.Faults = {rejectDiscInfo, rejectEvents};
    drive.TrayOpen = true;
    Start(drive);
    // A rejected READ DISC INFORMATION (05/20) gives background format status 4; a rejected event
    // query makes the open tray read as closed.
    EXPECT_EQ(device->GetBackgroundFormatStatus(), 4);
    EXPECT_FALSE(device->IsTrayOpen());
}

TEST_F(DriveCommands, LoaderWriteAppendsTheByteSum) {
    Start(MakeDrive('D', 0, 0, 0));
    std::uint32_t expected = 0;
    for (int i = 0; i < 4096; ++i) {
        // Values (7i + 3) mod 256 cover all 256 residues in every 256 consecutive i, so 16 blocks
        // of 32640 sum to 522240 = 0x7F800, and the appended bytes are 0x00 then 0xF8.
        device->OutBuffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
        expected += device->OutBuffer[i];
    }
    device->LoaderWrite(0, 4096);
    EXPECT_EQ(device->OutBuffer[4096], static_cast<std::uint8_t>(expected));
    EXPECT_EQ(device->OutBuffer[4097], static_cast<std::uint8_t>(expected >> 8));
    const auto trace = machine->Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].Length, 4098u);
    EXPECT_EQ(trace[0].Dir, "out");
    EXPECT_EQ(trace[0].Cdb[8], 0x10);
    EXPECT_EQ(trace[0].Cdb[9], 0x02);
}

TEST_F(DriveCommands, CommitWriteBufferHasNoDataPhase) {
    Start(MakeDrive('D', 0, 0, 0));
    // First comes the commit, control 0x80 with no length or data; then a 318-byte transfer whose
    // CDB holds 08 00 00 (0x80000) in bytes 3 to 5 and 00 01 3E in bytes 6 to 8.
    device->WriteBuffer(0, 0, 0x80);
    device->WriteBuffer(0x80000, 318, 0x00);
    const auto trace = machine->Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].Dir, "none");
    EXPECT_EQ(trace[0].Cdb, (std::vector<std::uint8_t>{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0, 0}));
    EXPECT_EQ(trace[1].Dir, "out");
    EXPECT_EQ(trace[1].Length, 318u);
    EXPECT_EQ(trace[1].Cdb,
              (std::vector<std::uint8_t>{0x3B, 0x05, 0x01, 0x08, 0, 0, 0, 0x01, 0x3E, 0, 0, 0}));
}

} // namespace
