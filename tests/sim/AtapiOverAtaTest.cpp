// The optical drive seen over ATA: IDENTIFY PACKET DEVICE, the transfer
// modes SET FEATURES selects, and PACKET commands reaching the same drive
// model as the pass-through route.

#include "AtaHost.h"
#include "SimTestSupport.h"

#include <fstream>
#include <string>

namespace {

using namespace simtest;

// Each machine gets one default drive whose ATA transfer mode starts at `transferMode`; 0x00 is
// the mode table's NoneSelected case.
std::unique_ptr<sim::Machine> DriveMachine(const MachineDir& dir, std::uint8_t transferMode = 0x00) {
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.AtaTransferMode = transferMode;
    return OpenMachine(dir.Path(), OneDrive(drive));
}

// `from + length` must not pass the end of `data`. Bytes are copied as characters and zeros do not
// stop the copy.
std::string Text(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t length) {
    return {data.begin() + static_cast<std::ptrdiff_t>(from),
            data.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

// ATA strings hold two characters per word, high byte first. An odd `characters` drops the last
// one. For example, the 8-character revision comes from words 23..26.
std::string AtaString(const std::vector<std::uint16_t>& words, std::size_t first, std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters / 2; ++i) {
        text += static_cast<char>(words[first + i] >> 8);
        text += static_cast<char>(words[first + i] & 0xFF);
    }
    return text;
}

TEST(AtapiOverAta, IdentifyPacketDeviceNamesAPacketDeviceAndItsFirmware) {
    MachineDir dir;
    auto machine = DriveMachine(dir);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    const auto words = host.IdentifyPacketDevice();
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[0], 0x85C0);
    EXPECT_EQ(AtaString(*words, 23, 8), "BY01    ");
    EXPECT_EQ(AtaString(*words, 27, 40), "TAVO DVD RW PZK-356C                    ");
    // Reading status right after the 256 words shows whether the drive ended the data phase.
    EXPECT_EQ(host.In(StatusCommand), 0x50) << "the data phase ends after 256 words";
}

struct ModeCase {
    const char* Name;
    std::uint8_t AtBoot;    // the mode the system selected before
    std::uint8_t Requested; // SET FEATURES 03h count, 0: none sent
    std::uint8_t Status;    // after SET FEATURES
    std::uint16_t Word63;
    std::uint16_t Word88;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.Name;
}

// Words 63 and 88: the supported modes in the low byte (multiword DMA 0..2,
// Ultra DMA 0..5), the selected one as a bit of the high byte.
const ModeCase Modes[] = {
    {"NoneSelected", 0x00, 0, 0x50, 0x0007, 0x003F},
    {"MultiwordDma2AtBoot", 0x22, 0, 0x50, 0x0407, 0x003F},
    {"UltraDma2AtBoot", 0x42, 0, 0x50, 0x0007, 0x043F},
    {"UltraDma5Selected", 0x42, 0x45, 0x50, 0x0007, 0x203F},
    {"MultiwordDma1Selected", 0x42, 0x21, 0x50, 0x0207, 0x003F},
    {"Pio4ClearsTheDmaMode", 0x42, 0x0C, 0x50, 0x0007, 0x003F},
    {"UltraDma6Refused", 0x42, 0x46, 0x41, 0x0007, 0x043F},
    {"MultiwordDma3Refused", 0x42, 0x23, 0x41, 0x0007, 0x043F},
};

class TransferModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TransferModes, SetFeaturesSelectsWhatIdentifyReports) {
    const ModeCase& c = GetParam();
    MachineDir dir;
    auto machine = DriveMachine(dir, c.AtBoot);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    // A Requested of 0 skips SET FEATURES, so IDENTIFY shows the mode selected at boot.
    if (c.Requested != 0) {
        EXPECT_EQ(host.SetFeatures(0x03, c.Requested), c.Status);
        // A refused mode shows as status 0x41 with 0x04 in the error register; an accepted one
        // leaves the error register at 0.
        EXPECT_EQ(host.In(ErrorFeatures), c.Status == 0x41 ? 0x04 : 0x00);
    }
    const auto words = host.IdentifyPacketDevice();
    ASSERT_TRUE(words);
    // Requested 0x45 is Ultra DMA 5, which sets bit 5 of word 88's high byte: 0x2000 | 0x003F =
    // 0x203F. A refused request leaves the boot mode in place, which is 0x043F for 0x42.
    EXPECT_EQ((*words)[63], c.Word63);
    EXPECT_EQ((*words)[88], c.Word88);
}

INSTANTIATE_TEST_SUITE_P(Drive, TransferModes, ::testing::ValuesIn(Modes),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AtapiOverAta, AResetRevertsTheTransferModeUnlessTheHostAskedToKeepIt) {
    MachineDir dir;
    auto machine = DriveMachine(dir, 0x42);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    host.SelectDevice();
    // Opcode 08h is DEVICE RESET. With no request to keep it, the boot mode 0x42 is gone
    // afterwards and word 88 shows only the supported bits.
    host.Command(0x08);
    ASSERT_TRUE(host.WaitClear(0x80));
    EXPECT_EQ((*host.IdentifyPacketDevice())[88], 0x003F);

    ASSERT_EQ(host.SetFeatures(0x03, 0x42), 0x50);
    // Feature 66h is sent after selecting Ultra DMA 2, so the software reset that follows keeps
    // that mode and word 88 reads 0x043F.
    ASSERT_EQ(host.SetFeatures(0x66, 0x00), 0x50);
    // Setting and then clearing bit 0x04 of device control performs a software reset of the
    // channel.
    host.DeviceControl(0x0C);
    host.DeviceControl(0x08);
    ASSERT_TRUE(host.WaitClear(0x80));
    EXPECT_EQ((*host.IdentifyPacketDevice())[88], 0x043F);
}

// Byte 4, 24h, asks for 36 bytes of INQUIRY data.
const std::vector<std::uint8_t> Inquiry36 = Cdb({0x12, 0x00, 0x00, 0x00, 0x24, 0x00});

struct InquiryCase {
    const char* Name;
    std::uint16_t Limit;
    std::vector<std::uint32_t> Blocks;
};

void PrintTo(const InquiryCase& c, std::ostream* os) {
    *os << c.Name;
}

// The drive splits the 36 bytes at the byte count limit. A limit of 16 gives 16+16+4. An odd limit
// of 15 makes the drive use 14, giving 14+14+8.
const InquiryCase Inquiries[] = {
    {"OneBlockUnderTheLimit", 0x0C00, {36}},
    {"BlocksOfTheLimit", 16, {16, 16, 4}},
    {"OddLimitRoundsDown", 15, {14, 14, 8}},
};

class PacketInquiry : public ::testing::TestWithParam<InquiryCase> {};

TEST_P(PacketInquiry, Returns36BytesOfTheDrivesIdentity) {
    const InquiryCase& c = GetParam();
    MachineDir dir;
    auto machine = DriveMachine(dir);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    const PacketReply reply = host.PacketIn(Inquiry36, c.Limit);
    ASSERT_TRUE(reply.Completed);
    EXPECT_EQ(reply.Blocks, c.Blocks);
    ASSERT_EQ(reply.Data.size(), 36u);
    // Bytes follow the standard INQUIRY layout: peripheral device type 05h in byte 0, vendor in
    // bytes 8..15, product in 16..31 and revision in 32..35.
    EXPECT_EQ(reply.Data[0], 0x05);
    EXPECT_EQ(Text(reply.Data, 8, 8), "TAVO    ");
    EXPECT_EQ(Text(reply.Data, 16, 16), "DVD RW PZK-356C ");
    EXPECT_EQ(Text(reply.Data, 32, 4), "BY01");
    EXPECT_EQ(reply.Status, 0x50);
    EXPECT_EQ(reply.Reason, 0x03) << "command complete: IO and CoD";
}

INSTANTIATE_TEST_SUITE_P(Drive, PacketInquiry, ::testing::ValuesIn(Inquiries),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AtapiOverAta, ACheckConditionPutsTheSenseKeyInTheErrorRegister) {
    MachineDir dir;
    auto machine = DriveMachine(dir);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    // TEST UNIT READY with no disc fails, and the sense key sits in the high nibble of the error
    // register: 20h means key 2.
    const PacketReply ready = host.PacketIn(Cdb({0x00}));
    ASSERT_TRUE(ready.Completed);
    EXPECT_EQ(ready.Status, 0x41);
    EXPECT_EQ(ready.Error, 0x20) << "NOT READY: no disc";
    // REQUEST SENSE for 18 bytes shows the same condition in fixed-format sense data: the key in
    // byte 2, ASC and ASCQ in bytes 12 and 13.
    const PacketReply sense = host.PacketIn(Cdb({0x03, 0, 0, 0, 18, 0}));
    ASSERT_TRUE(sense.Completed);
    ASSERT_EQ(sense.Data.size(), 18u);
    EXPECT_EQ(sense.Data[2] & 0x0F, 0x02);
    EXPECT_EQ(sense.Data[12], 0x3A);
    EXPECT_EQ(sense.Data[13], 0x01);
}

TEST(AtapiOverAta, PacketCommandsReachTheSameDriveAsThePassThroughRoute) {
    MachineDir dir;
    auto machine = DriveMachine(dir);
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    // START STOP UNIT with 02h in byte 4 and the start bit clear ejects the tray.
    const PacketReply eject = host.PacketIn(Cdb({0x1B, 0x01, 0x00, 0x00, 0x02, 0x00}));
    ASSERT_TRUE(eject.Completed);
    EXPECT_EQ(eject.Status, 0x50);
    EXPECT_TRUE(machine->OpticalDriveAt(0).Status().TrayOpen);
    // Both the ATA command and the command block are in the trace.
    std::ifstream trace(sim::Machine::TraceFile(dir.Path()));
    std::string line;
    bool packet = false;
    bool block = false;
    // Either line may appear anywhere in the trace, and each flag stays set once it has matched.
    while (std::getline(trace, line)) {
        packet = packet || line.find("ide1.0 D: ATA A0 PACKET") != std::string::npos;
        block = block || line.find("D: 1B 01 00 00 02 00") != std::string::npos;
    }
    EXPECT_TRUE(packet);
    EXPECT_TRUE(block);
}

} // namespace
