// Scripted command sequences against one drive: each case sets up the drive
// and lists commands with the answer a real MMC drive gives.

#include "SimTestSupport.h"

#include <functional>

namespace {

using namespace simtest;

// Runs scripted SCSI/MMC command sequences against one simulated optical drive. Each Case adjusts
// DefaultDrive through Setup, and then its Steps run in order on the same drive and the same
// virtual clock, so earlier steps such as eject, lock or time passing shape the later answers.
// Helper functions build the common CDBs, and a Step with an empty CDB advances the clock instead
// of sending a command. For each step the outcome text must match and a check condition must
// transfer nothing; when a data prefix is given, the first reply bytes are compared as hex. Two
// more tests check an empty drive and a loaded drive against another emulated ATAPI drive.
struct Step {
    std::vector<std::uint8_t> Cdb; // empty: let `Length` milliseconds of virtual time pass
    sim::Direction Dir = sim::Direction::None;
    std::uint32_t Length = 0;
    std::string Expected;     // Outcome() text
    std::string DataPrefix{}; // hex bytes the reply starts with, if given
};

// Name becomes the test instance name, so it must be unique and a valid identifier.
struct Case {
    const char* Name;
    std::function<void(sim::DriveConfig&)> Setup;
    std::vector<Step> Steps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

// TEST UNIT READY: opcode 00h, no data phase.
Step TUR(std::string expected) {
    return {Cdb({0x00}), sim::Direction::None, 0, std::move(expected)};
}
// GET EVENT STATUS NOTIFICATION, polled (byte 1 = 01h), asking for the media class (byte 4 = 10h),
// with an 8-byte allocation.
Step Gesn(std::string expected, std::string data = {}) {
    return {Cdb({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}), sim::Direction::In, 8, std::move(expected),
            std::move(data)};
}
// READ DISC INFORMATION with an allocation of 0100h = 256 bytes, given in CDB bytes 7 and 8.
Step DiscInfo(std::string expected, std::string data = {}) {
    return {Cdb({0x51, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), sim::Direction::In, 256, std::move(expected),
            std::move(data)};
}
// START STOP UNIT. In byte 4, bit 1 (LoEj) selects loading or ejecting and bit 0 (Start) selects
// starting or loading: 02h ejects, 03h loads, 00h stops and 01h starts.
Step StartStop(std::uint8_t byte4, std::string expected) {
    return {Cdb({0x1B, 0, 0, 0, byte4}), sim::Direction::None, 0, std::move(expected)};
}
Step Eject(std::string expected) {
    return StartStop(0x02, std::move(expected));
}
Step Load(std::string expected) {
    return StartStop(0x03, std::move(expected));
}
// REQUEST SENSE with an 18-byte allocation; the command itself is always expected to finish GOOD.
Step RequestSense(std::string data) {
    return {Cdb({0x03, 0, 0, 0, 18}), sim::Direction::In, 18, "GOOD", std::move(data)};
}
Step Inquiry(std::uint8_t byte1, std::uint8_t page, std::uint8_t allocation, std::string expected,
             std::string data = {}) {
    return {Cdb({0x12, byte1, page, 0, allocation}), sim::Direction::In, allocation, std::move(expected),
            std::move(data)};
}
// MODE SENSE(10) with page control and page code in `byte2`.
Step ModeSense(std::uint8_t byte2, std::uint16_t allocation, std::string expected, std::string data = {}) {
    // The allocation length goes big-endian into CDB bytes 7 and 8; for example, 128 becomes 00
    // 80.
    return {Cdb({0x5A, 0, byte2, 0, 0, 0, 0, static_cast<std::uint8_t>(allocation >> 8),
                 static_cast<std::uint8_t>(allocation)}),
            sim::Direction::In, allocation, std::move(expected), std::move(data)};
}
Step Pass(std::uint32_t milliseconds) {
    return {{}, sim::Direction::None, milliseconds, ""};
}

// Formats at most count bytes as uppercase hex separated by spaces. It stops early when bytes is
// shorter, so a short reply yields a shorter string and fails the comparison. buf holds " XX" plus
// the terminating NUL.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string text;
    char buf[4];
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buf;
    }
    return text;
}

// Expected outcomes are written as sense key/ASC/ASCQ or GOOD, as Outcome() gives them. Data
// strings are prefixes, so only the leading reply bytes are checked.
const Case Cases[] = {
    {"EmptyDriveTrayClosed",
     [](sim::DriveConfig&) {},
     {TUR("2/3A/01"), RequestSense("70 00 00 00 00 00 00 0A 00 00 00 00 00 00"), DiscInfo("2/3A/01"),
      Gesn("GOOD", "00 04 04 10 00 00 00 00")}},
    {"EmptyDriveTrayOpen",
     [](sim::DriveConfig& d) { d.TrayOpen = true; },
     {TUR("2/3A/02"), Gesn("GOOD", "00 04 04 10 00 01 00 00"), Load("GOOD"), TUR("2/3A/01"),
      Gesn("GOOD", "00 04 04 10 00 00 00 00")}},
    {"DiscInWithBackgroundFormatStopsOnCloseFunction0",
     [](sim::DriveConfig& d) {
         // With a background format in progress, CLOSE TRACK/SESSION (5Bh) with function 0
         // succeeds and READ DISC INFORMATION byte 7 changes from 02 to 01; function 7 is rejected
         // with 5/24/00.
         d.DiscPresent = true;
         d.Format = sim::BackgroundFormat::InProgress;
     },
     {TUR("GOOD"),
      Gesn("GOOD", "00 04 04 10 00 02 00 00"),
      DiscInfo("GOOD", "00 20 1E 01 01 01 01 02"),
      {Cdb({0x5B, 0, 0}), sim::Direction::None, 0, "GOOD"},
      DiscInfo("GOOD", "00 20 1E 01 01 01 01 01"),
      {Cdb({0x5B, 0, 7}), sim::Direction::None, 0, "5/24/00"}}},
    {"EjectHandsTheDiscOutAndLoadClosesAnEmptyTray",
     [](sim::DriveConfig& d) { d.DiscPresent = true; },
     {Eject("GOOD"), Gesn("GOOD", "00 04 04 10 03 01 00 00"), Gesn("GOOD", "00 04 04 10 00 01 00 00"),
      TUR("2/3A/02"), Eject("GOOD"), Load("GOOD"), TUR("2/3A/01")}},
    {"LockedTrayRefusesToEjectADisc",
     [](sim::DriveConfig& d) {
         // A locked tray refuses to eject with 5/53/02 until PREVENT ALLOW MEDIUM REMOVAL (1Eh) is
         // sent with byte 4 = 0.
         d.DiscPresent = true;
         d.TrayLocked = true;
     },
     {Eject("5/53/02"),
      TUR("GOOD"),
      Gesn("GOOD", "00 04 04 10 00 02 00 00"),
      {Cdb({0x1E, 0, 0, 0, 0}), sim::Direction::None, 0, "GOOD"},
      Eject("GOOD"),
      TUR("2/3A/02")}},
    {"LockedEmptyTrayStaysClosedUntilRemovalIsAllowed",
     [](sim::DriveConfig& d) { d.TrayLocked = true; },
     {Eject("5/53/02"),
      TUR("2/3A/01"),
      {Cdb({0x1E, 0, 0, 0, 0}), sim::Direction::None, 0, "GOOD"},
      Eject("GOOD"),
      TUR("2/3A/02")}},
    {"LockedOpenTrayRefusesTheEjectToo",
     [](sim::DriveConfig& d) {
         // The lock refuses an eject even when the tray is already open, yet Load still closes it.
         d.TrayLocked = true;
         d.TrayOpen = true;
     },
     {Eject("5/53/02"), Load("GOOD"), TUR("2/3A/01")}},
    {"ReloadedDiscReportsMediumChangeThenSpinsUp",
     [](sim::DriveConfig& d) {
         // Because the operator does not take the disc, it stays in the open tray, and Load puts
         // it back. The drive then reports 6/28/00 once and 2/04/01 until 2000 ms of virtual time
         // have passed.
         d.DiscPresent = true;
         d.OperatorTakesDisc = false;
         d.Readiness.SpinUpMs = 2000;
     },
     {Eject("GOOD"), Gesn("GOOD", "00 04 04 10 00 03 00 00"), TUR("2/3A/02"), Load("GOOD"),
      Gesn("GOOD", "00 04 04 10 02 02 00 00"), TUR("6/28/00"), TUR("2/04/01"), DiscInfo("2/04/01"),
      Pass(2000), TUR("GOOD")}},
    {"StopAndStartTheDisc",
     [](sim::DriveConfig& d) { d.DiscPresent = true; },
     {StartStop(0x00, "GOOD"), StartStop(0x01, "GOOD"), TUR("GOOD"), Eject("GOOD"),
      StartStop(0x01, "2/3A/02")}},
    {"InquiryFields",
     [](sim::DriveConfig& d) { d.VendorSpecific = "2006/05/10"; },
     {Inquiry(0, 0, 36, "GOOD", "05 80 00 32 5B 00 00 00 54 41 56 4F 20 20 20 20 44 56 44"),
      Inquiry(0x02, 0, 96, "5/24/00"), Inquiry(0, 0x80, 96, "5/24/00")}},
    {"VitalProductDataListsOnlyTheListOfPages",
     [](sim::DriveConfig&) {},
     {Inquiry(0x01, 0x00, 255, "GOOD", "05 00 00 01 00"), Inquiry(0x01, 0x80, 255, "5/24/00"),
      Inquiry(0x01, 0x83, 255, "5/24/00")}},
    {"CapabilitiesPageOfATrayLoadingWriter",
     [](sim::DriveConfig&) {},
     {ModeSense(0x2A, 128, "GOOD",
                // header: 42 bytes follow, no block descriptors; page 2Ah of 34 bytes
                "00 2A 00 00 00 00 00 00 2A 22 "
                // reads, writes, features, CD-DA; tray, eject, lock (unlocked)
                "1F 17 71 3B 29 00 "
                // speeds (48x read), volume levels, buffer, current read speed
                "21 00 01 00 08 00 21 00 00 00 "
                // max and current write speed (32x), copy management, rotation
                "16 00 16 00 00 01 00 00 00 00 "
                // write speed selected, one descriptor: CLV, 32x
                "16 00 00 01 00 00 16 00"),
      ModeSense(0x3F, 128, "GOOD", "00 2A 00 00 00 00 00 00 2A 22"),
      ModeSense(0x6A, 128, "GOOD", "00 2A 00 00 00 00 00 00 2A 22 00 00 00 00 00"),
      ModeSense(0xEA, 128, "5/39/00"),
      ModeSense(0x01, 128, "5/24/00"),
      {Cdb({0x1E, 0, 0, 0, 1}), sim::Direction::None, 0, "GOOD"},
      ModeSense(0x2A, 16, "GOOD", "00 2A 00 00 00 00 00 00 2A 22 1F 17 71 3B 2B 00")}},
    {"CapacityOnlyWithADisc",
     [](sim::DriveConfig& d) { d.DiscPresent = true; },
     {{Cdb({0x25}), sim::Direction::In, 8, "GOOD", "00 23 05 3F 00 00 08 00"},
      Eject("GOOD"),
      {Cdb({0x25}), sim::Direction::In, 8, "2/3A/02"}}},
    {"UnknownOpcodeBeforeAnyDataPhase",
     [](sim::DriveConfig&) {},
     {{Cdb({0xFE}), sim::Direction::In, 8, "5/20/00"}, {Cdb({0xA8}), sim::Direction::In, 2048, "5/20/00"}}},
    {"SenseGoesWithItsCheckConditionSoRequestSenseFindsNone",
     [](sim::DriveConfig&) {},
     {{Cdb({0xFE}), sim::Direction::In, 8, "5/20/00"},
      RequestSense("70 00 00 00 00 00 00 0A 00 00 00 00 00 00"),
      Eject("GOOD"),
      TUR("2/3A/02"),
      RequestSense("70 00 00 00 00 00 00 0A 00 00 00 00 00 00")}},
    {"EventStatusOnlyPolledAndMediaClass",
     [](sim::DriveConfig&) {},
     {{Cdb({0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8}), sim::Direction::In, 8, "5/24/00"},
      {Cdb({0x4A, 0x01, 0, 0, 0x02, 0, 0, 0, 8}), sim::Direction::In, 8, "GOOD", "00 00 80 10"}}},
    {"PowerOnDelayThenUnitAttention",
     [](sim::DriveConfig& d) { d.Readiness.PowerOnMs = 1500; },
     {TUR("2/04/01"), Inquiry(0, 0, 36, "2/04/01"), RequestSense("70 00 02 00 00 00 00 0A 00 00 00 00 04 01"),
      Pass(1500), Inquiry(0, 0, 36, "GOOD"), Gesn("GOOD"), TUR("6/29/00"), TUR("2/3A/01")}},
    {"DiscSpinsUpAfterPowerOnWhileNobodyAsks",
     [](sim::DriveConfig& d) {
         // Power-on takes 1000 ms and spin-up 2500 ms, 3500 ms in all, which is within the 5000 ms
         // passed. Only the power-on unit attention 6/29/00 is left to report before GOOD.
         d.DiscPresent = true;
         d.Readiness.PowerOnMs = 1000;
         d.Readiness.SpinUpMs = 2500;
     },
     {Pass(5000), TUR("6/29/00"), TUR("GOOD")}},
    {"UnitAttentionReportedByRequestSenseOnce",
     [](sim::DriveConfig& d) { d.Readiness.PowerOnMs = 10; },
     {Pass(10), RequestSense("70 00 06 00 00 00 00 0A 00 00 00 00 29 00"), TUR("2/3A/01")}},
};

class MmcCommands : public ::testing::TestWithParam<Case> {};

// Each case gets its own machine directory; the drive config is changed before the machine is
// opened, so Setup takes effect from power-on.
TEST_P(MmcCommands, AnswerLikeARealDrive) {
    const Case& c = GetParam();
    MachineDir dir;
    sim::DriveConfig drive = sim::DefaultDrive();
    c.Setup(drive);
    auto machine = OpenMachine(dir.Path(), OneDrive(drive));
    sim::OpticalDrive& d = machine->OpticalDriveAt(0);
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
        const Step& step = c.Steps[i];
        // An empty CDB means Length milliseconds of the machine's virtual clock pass and no
        // command is sent.
        if (step.Cdb.empty()) {
            machine->Clock().Sleep(step.Length);
            continue;
        }
        // The 0xEE fill makes bytes the drive did not write stand out in the hex comparison. A
        // zero length passes a null data pointer.
        std::vector<std::uint8_t> buffer(step.Length, 0xEE);
        sim::ScsiRequest request{step.Cdb, step.Dir, buffer.empty() ? nullptr : buffer.data(), step.Length,
                                 60};
        const sim::ScsiResult result = d.Execute(request);
        EXPECT_EQ(Outcome(result), step.Expected) << "step " << i;
        // Any status other than GOOD must have moved no data at all.
        if (result.Status != sim::StatusGood) {
            EXPECT_EQ(result.Transferred, 0u) << "step " << i << ": no data with a check condition";
        }
        if (!step.DataPrefix.empty()) {
            // Shrinking the buffer to the transferred count keeps the fill bytes out of the
            // comparison.
            buffer.resize(result.Transferred);
            // Each byte takes three characters ("XX ") except the last, which has no trailing
            // space. "00 04 04 10" is 11 characters, and (11 + 1) / 3 = 4 bytes.
            const std::size_t count = (step.DataPrefix.size() + 1) / 3;
            EXPECT_EQ(Hex(buffer, count), step.DataPrefix) << "step " << i;
        }
    }
}

// Instances are named after Case::Name.
INSTANTIATE_TEST_SUITE_P(Sequences, MmcCommands, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.Name; });

// QEMU's emulated ATAPI drive, seen through the Linux kernel, answers these
// for an empty drive; a real drive adds the ASCQ that QEMU leaves at 0.
TEST(QemuOverlap, EmptyDriveAnswersAsQemuWithRealQualifiers) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& d = machine->OpticalDriveAt(0);

    // Only the ASCQ of 01h differs from the other emulation, as the comment below notes; the sense
    // key and ASC match.
    const Sent tur = NoData(d, {0x00});
    EXPECT_EQ(tur.Result.SenseKey(), 0x2);
    EXPECT_EQ(tur.Result.Asc(), 0x3A);
    EXPECT_EQ(tur.Result.Ascq(), 0x01); // QEMU: 00

    // In the media event reply, byte 5 = 00 means the tray is closed with no disc.
    const Sent closed = In(d, {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}, 8);
    EXPECT_EQ(closed.Data, (std::vector<std::uint8_t>{0x00, 0x04, 0x04, 0x10, 0x00, 0x00, 0x00, 0x00}));

    const Sent rdi = In(d, {0x51, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, 256);
    EXPECT_EQ(Outcome(rdi.Result), "2/3A/01");

    // Opcode A4h is not implemented, so the drive answers 5/20/00 before any data phase and
    // transfers nothing.
    const Sent unknown = In(d, {0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8}, 8);
    EXPECT_EQ(Outcome(unknown.Result), "5/20/00");
    EXPECT_EQ(unknown.Result.Transferred, 0u);

    // After an eject, media status byte 5 reads 01 for an open tray.
    NoData(d, {0x1B, 0, 0, 0, 0x02});
    EXPECT_EQ(In(d, {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}, 8).Data[5], 0x01);
}

// With a disc loaded and the tray closed, media status byte 5 reads 02.
TEST(QemuOverlap, DiscInTheDriveSetsMediaPresent) {
    MachineDir dir;
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.DiscPresent = true;
    auto machine = OpenMachine(dir.Path(), OneDrive(drive));
    EXPECT_EQ(In(machine->OpticalDriveAt(0), {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}, 8).Data[5], 0x02);
}

} // namespace
