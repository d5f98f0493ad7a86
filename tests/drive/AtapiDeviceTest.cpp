// The command executor on both transports, drive selection and loading the
// ASPI manager, against simulated machines of both families.

#include "drive/AtapiDevice.h"
#include "tests/platform/RecordingDialogs.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace sim {
// Names the family in test listings instead of dumping its bytes.
void PrintTo(PlatformFamily family, std::ostream* os) {
    *os << (family == PlatformFamily::NT ? "NT" : "9x");
}
} // namespace sim

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// A simulated machine of the given family with a single drive, D.
sim::MachineConfig OneDrive(sim::PlatformFamily family) {
    sim::MachineConfig config;
    config.Family = family;
    config.Drives = {MakeDrive('D', 1, 0, 0)};
    return config;
}

// SCSI TEST UNIT READY: opcode 0, with no data phase.
constexpr std::uint8_t TestUnitReadyCdb[12] = {0x00};
// An opcode the simulated drive rejects with sense key 5 and ASC 0x20 (ILLEGAL REQUEST, invalid
// command operation code).
constexpr std::uint8_t UnknownCdb[12] = {0xEE};
// INQUIRY with an allocation length of 96 in byte 4.
constexpr std::uint8_t InquiryCdb[12] = {0x12, 0, 0, 0, 96};

// Runs each test on both families: Win9x goes through the ASPI manager and NT through SCSI
// pass-through (SPTI); Aspi() says which transport the device should have chosen.
class Transport : public ::testing::TestWithParam<sim::PlatformFamily> {
protected:
    bool Aspi() const { return GetParam() == sim::PlatformFamily::Win9x; }
};

// A rejected command fails with status 2 (CHECK CONDITION), fills in the sense bytes and clears
// LastLength to 0, while LastCdb keeps the failed command. The INQUIRY before it shows that
// LastLength otherwise holds the transferred count.
TEST_P(Transport, CheckConditionGivesStatus2SenseAndNoLength) {
    SimMachine machine(OneDrive(GetParam()));
    AtapiDevice device;
    ASSERT_EQ(device.UseAspi, Aspi());
    ASSERT_TRUE(device.SelectDrive(0));
    ASSERT_TRUE(device.SendCommand(InquiryCdb, DataDirection::FromDevice, 96));
    EXPECT_EQ(device.LastLength, 96u);

    EXPECT_FALSE(device.SendCommand(UnknownCdb, DataDirection::FromDevice, 96));
    EXPECT_EQ(device.LastStatus, 2);
    EXPECT_EQ(device.LastSenseKey, 0x05);
    EXPECT_EQ(device.LastAsc, 0x20);
    EXPECT_EQ(device.LastAscq, 0x00);
    EXPECT_EQ(device.LastLength, 0u);
    EXPECT_EQ(device.LastCdb[0], 0xEE);
    EXPECT_TRUE(device.SenseIs(0x05, 0x20));
    EXPECT_TRUE(device.SenseKeyIs(0x05));
    EXPECT_FALSE(device.LastTimedOut);
}

TEST_P(Transport, CommandOutlivingItsTimeOutFailsWithStatus0) {
    sim::MachineConfig config = OneDrive(GetParam());
    sim::FaultConfig stall;
    stall.Kind = sim::FaultKind::Stall;
    stall.CdbPrefix = {0x12};
    stall.Seconds = 10;
    config.Drives[0].Faults = {stall};
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    // Marking here means the trace holds only the command under test.
    machine.MarkTrace();
    // The drive stalls INQUIRY for 10 s while the device allows 5 s, so on either transport the
    // command fails with status 0 and no length.
    device.SetTimeout(5);

    EXPECT_FALSE(device.SendCommand(InquiryCdb, DataDirection::FromDevice, 96));
    EXPECT_EQ(device.LastStatus, 0);
    EXPECT_EQ(device.LastLength, 0u);
    EXPECT_GE(device.LastDuration, 5.0);
    const auto trace = machine.Trace();
    ASSERT_EQ(trace.size(), 1u);
    // SPTI hands the time-out to the port driver, which aborts the command
    // when it expires; the ASPI manager lets the command finish, and the
    // drive's good status does not make a late answer a success.
    EXPECT_EQ(trace[0].Outcome, Aspi() ? "GOOD" : "TIMEOUT");
    if (Aspi()) {
        EXPECT_TRUE(device.LastTimedOut);
        EXPECT_GE(device.LastDuration, 10.0);
    }
}

// After CloseDrive, a command fails with status 2 and sense key 5 without reaching the machine. It
// also leaves LastDuration, LastLength and LastCdb alone; these were set by hand or by the earlier
// 0xEE command, so any overwrite would show.
TEST_P(Transport, NothingSelectedLeavesTheResultFieldsAlone) {
    SimMachine machine(OneDrive(GetParam()));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    EXPECT_FALSE(device.SendCommand(UnknownCdb, DataDirection::NoData, 0));
    device.CloseDrive();
    machine.MarkTrace();
    device.LastDuration = 1.25;
    device.LastLength = 77;

    EXPECT_FALSE(device.SendCommand(TestUnitReadyCdb, DataDirection::NoData, 0));
    EXPECT_EQ(device.LastStatus, 2);
    EXPECT_EQ(device.LastSenseKey, 0x05);
    EXPECT_EQ(device.LastDuration, 1.25);
    EXPECT_EQ(device.LastLength, 77u);
    EXPECT_EQ(device.LastCdb[0], 0xEE);
    EXPECT_TRUE(machine.Trace().empty());
}

// A zero length or the NoData direction must pass a null buffer. The ASPI block still records the
// requested length, 8 in the NoData case, and SPTI's DataIn carries the direction value as given.
TEST_P(Transport, NoLengthOrNoDataPassesNoBuffer) {
    SimMachine machine(OneDrive(GetParam()));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    machine.MarkTrace();
    struct Case {
        DataDirection Direction;
        std::uint32_t Length;
    };
    for (const Case c : {Case{DataDirection::FromDevice, 0}, Case{DataDirection::NoData, 8},
                         Case{DataDirection::ToDevice, 0}}) {
        device.SendCommand(TestUnitReadyCdb, c.Direction, c.Length);
        if (Aspi()) {
            EXPECT_EQ(device.AspiRequest.SRB_BufPointer, nullptr);
            EXPECT_EQ(device.AspiRequest.SRB_BufLen, c.Length);
        } else {
            EXPECT_EQ(device.PassThroughRequest.Sptd.DataBuffer, nullptr);
            EXPECT_EQ(device.PassThroughRequest.Sptd.DataIn, static_cast<UCHAR>(c.Direction));
        }
    }
    // The machine must see no transfer in any of the three cases.
    for (const auto& line : machine.Trace()) {
        EXPECT_EQ(line.Dir, "none");
        EXPECT_EQ(line.Transferred, 0u);
    }
}

// Lengths are checked against the fixed buffers before anything is sent, so the trace stays empty;
// exactly BufferSize is still allowed.
TEST_P(Transport, TransferLargerThanTheBuffersIsRefusedBeforeItStarts) {
    SimMachine machine(OneDrive(GetParam()));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    machine.MarkTrace();
    EXPECT_FALSE(device.ReadBuffer(0, AtapiDevice::BufferSize + 1));
    EXPECT_FALSE(device.WriteBuffer(0, AtapiDevice::BufferSize + 2, 0x00));
    // 65535 bytes and their 2-byte sum do not fit OutBuffer.
    EXPECT_FALSE(device.LoaderWrite(0, 65535));
    EXPECT_TRUE(machine.Trace().empty());

    // A whole buffer still goes.
    device.ReadBuffer(0, AtapiDevice::BufferSize);
    const auto trace = machine.Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].Length, AtapiDevice::BufferSize);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Transport,
                         ::testing::Values(sim::PlatformFamily::NT, sim::PlatformFamily::Win9x),
                         [](const auto& info) {
                             // Names the instances after the transport rather than the family.
                             return info.param == sim::PlatformFamily::NT ? "Spti" : "Aspi";
                         });

// Win9x only: the drive stalls far longer than any time-out, so the request block never completes
// and stays SS_PENDING, and the device gives up with status 0 and LastTimedOut set.
TEST(AspiTransport, RequestTheDriveNeverFinishesStaysPendingUntilTheWaitExpires) {
    sim::MachineConfig config = OneDrive(sim::PlatformFamily::Win9x);
    sim::FaultConfig stall;
    stall.Kind = sim::FaultKind::Stall;
    stall.CdbPrefix = {0x12};
    stall.Seconds = 500000; // longer than any time-out the manager allows
    config.Drives[0].Faults = {stall};
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    device.SetTimeout(60);
    const double before = machine.Machine().Clock().NowSeconds();

    EXPECT_FALSE(device.SendCommand(InquiryCdb, DataDirection::FromDevice, 96));
    EXPECT_EQ(device.AspiRequest.SRB_Status, SS_PENDING);
    EXPECT_EQ(device.LastStatus, 0);
    EXPECT_TRUE(device.LastTimedOut);
    // The manager's own limit passed in the drive, then the program's wait.
    EXPECT_NEAR(machine.Machine().Clock().NowSeconds() - before, 108000.0 + 60.0, 1.0);
    // The block is free for the next command.
    EXPECT_TRUE(device.TestUnitReady() || device.LastStatus == 2);
}

// Selecting an index with no drive fails but keeps the drive already open, with its handle and
// index, and commands still work.
TEST(SelectDrive, EmptyEntryFailsAndKeepsTheOpenDrive) {
    SimMachine machine(OneDrive(sim::PlatformFamily::NT));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    const HANDLE open = device.DeviceHandle;
    EXPECT_FALSE(device.SelectDrive(1));
    EXPECT_EQ(device.DeviceHandle, open);
    EXPECT_EQ(device.GetCurrentIndex(), 0);
    EXPECT_TRUE(device.SendCommand(InquiryCdb, DataDirection::FromDevice, 96));
}

// The second drive's root path is changed after the scan, so its open fails. The index becomes -1,
// the host adapter -1 and the handle invalid, with the open error kept; only CloseDrive then moves
// the index to 127.
TEST(SelectDrive, FailedOpenLeavesIndexMinus1UntilCloseDrive) {
    sim::MachineConfig config = OneDrive(sim::PlatformFamily::NT);
    config.Drives.push_back(MakeDrive('E', 2, 0, 0));
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_EQ(device.GetDriveCount(), 2);
    // The user loses the right to open E: after the scan.
    std::strcpy(device.Drives[1].RootPath, "F:\\");
    EXPECT_FALSE(device.SelectDrive(1));
    EXPECT_EQ(device.GetCurrentIndex(), -1);
    EXPECT_EQ(device.LastOpenError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(device.HostAdapter, -1);
    EXPECT_EQ(device.DeviceHandle, INVALID_HANDLE_VALUE);
    device.CloseDrive();
    EXPECT_EQ(device.GetCurrentIndex(), 127);
}

// A drive whose open is denied during the scan is not counted, but the error stays in
// LastOpenError for start-up to report.
TEST(SelectDrive, AccessDeniedAtScanIsKeptForStartUp) {
    sim::MachineConfig config = OneDrive(sim::PlatformFamily::NT);
    config.Drives[0].OpenError = ERROR_ACCESS_DENIED;
    SimMachine machine(config);
    AtapiDevice device;
    EXPECT_EQ(device.GetDriveCount(), 0);
    EXPECT_EQ(device.LastOpenError, ERROR_ACCESS_DENIED);
}

// On Win9x the constructor loads the ASPI manager, so each fault shows exactly one error box while
// the device is built. It also leaves no library, no send function, no drives and no traffic.
TEST(LoadAspi, EachFailureShowsItsBoxAndLeavesNoDrives) {
    struct Case {
        std::vector<std::string> Missing;
        std::uint8_t Status;
        const char* Text;
        const char* Caption;
    };
    const Case cases[] = {
        {{"WNASPI32"}, 0x01, "LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002"},
        {{"WNASPI32!GetASPI32SupportInfo"},
         0x01,
         "GetProcAddress:\nGetASPI32SupportInfo not fount.",
         "Error FS 003"},
        {{"WNASPI32!SendASPI32Command"},
         0x01,
         "GetProcAddress:\npfnSendASPI32Command not found.",
         "Error FS 004"},
        {{}, 0xE1, "Old ASPI manager.", "GetASPISupportInfo:"},
        {{}, 0xE2, "ASPI for Windows does not support real mode.", "GetASPISupportInfo:"},
        {{}, 0xE3, "Could not find the ASPI manager.", "GetASPISupportInfo:"},
        {{}, 0xE4, "Error initializing ASPI.", "GetASPISupportInfo:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption + std::string(" ") + c.Text);
        sim::MachineConfig config = OneDrive(sim::PlatformFamily::Win9x);
        // Missing lists a module, or a module!export, that the simulated loader lacks; Status is
        // the answer of the support query, and 0xE1 to 0xE4 each have their own text.
        config.MissingModules = c.Missing;
        config.AspiSupportStatus = c.Status;
        SimMachine machine(config);
        // Created before the device, so the box shown during its constructor is recorded.
        testsupport::RecordingDialogs dialogs;
        AtapiDevice device;
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].Text, c.Text);
        EXPECT_EQ(dialogs.Shown[0].Caption, c.Caption);
        EXPECT_EQ(dialogs.Shown[0].Type, MB_ICONERROR | MB_OK);
        EXPECT_EQ(device.AspiLibrary, nullptr);
        EXPECT_EQ(device.pfnSendASPI32Command, nullptr);
        EXPECT_EQ(device.GetDriveCount(), 0);
        EXPECT_FALSE(device.SelectDrive(0));
        EXPECT_FALSE(device.TestUnitReady());
        EXPECT_TRUE(machine.Trace().empty());
    }
}

} // namespace
