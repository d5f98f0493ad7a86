// machine.json's fields for the IDE side: what they read as, what a
// mistake in them is told as, and that a description without them keeps
// its text.

#include "SimTestSupport.h"

#include <string>

namespace {

using namespace simtest;

// Each IDE, chip-fault and PCI field gets a non-default value, and the config is written to text,
// parsed back and compared field by field. The final check, that the parsed config writes out to
// the same text, shows nothing was dropped or changed in form.
TEST(IdeMachineFile, TheIdeFieldsReadBackAsWritten) {
    sim::MachineConfig config = OneDrive();
    sim::DriveConfig& drive = config.Drives[0];
    // The drive on channel 3 slave and the disk on channel 3 master share a channel without
    // sharing a position, which the parser would refuse.
    drive.IdeChannel = 3;
    drive.IdeDevice = sim::IdePosition::Slave;
    drive.AtaTransferMode = 0x44;
    drive.ChipFaults.ToggleBitStuck = true;
    // 12345h lies inside the 0..1048575 range the parser allows for a bad byte.
    drive.ChipFaults.BadByte = 0x12345;
    drive.ChipFaults.AlternateAddressingOnly = true;
    drive.ChipFaults.EraseNeverEnds = true;
    drive.ChipFaults.FlakyByte = 0x1005;
    drive.ChipFaults.FlakyReads = 2;
    config.Ide.Channels = {0, 2};
    sim::AtaDiskConfig disk;
    disk.Channel = 3;
    disk.Position = sim::IdePosition::Master;
    disk.Model = "DISK";
    // Each period is AtMs, ForMs, EveryMs. The first is 20 ms of busy from 10 ms, repeating every
    // 30 ms, which is longer than ForMs as required; the second, with EveryMs 0, happens once.
    disk.Busy = {{10, 20, 30}, {100, 5, 0}};
    config.Ide.Disks.push_back(disk);
    config.Pci.HostVendor = 0x1039;
    config.Pci.HostDevice = 0x0530;
    config.Pci.Sis5513 = true;

    const std::string text = sim::MachineConfigText(config);
    // The name passed here is the prefix of every error message the parser raises.
    const sim::MachineConfig read = sim::ParseMachineConfig(text, "machine.json");
    const sim::DriveConfig& back = read.Drives.at(0);
    EXPECT_EQ(back.IdeChannel, 3);
    EXPECT_EQ(back.IdeDevice, sim::IdePosition::Slave);
    EXPECT_EQ(back.AtaTransferMode, 0x44);
    EXPECT_TRUE(back.ChipFaults.ToggleBitStuck);
    EXPECT_EQ(back.ChipFaults.BadByte, 0x12345u);
    EXPECT_TRUE(back.ChipFaults.AlternateAddressingOnly);
    EXPECT_TRUE(back.ChipFaults.EraseNeverEnds);
    EXPECT_EQ(back.ChipFaults.FlakyByte, 0x1005u);
    EXPECT_EQ(back.ChipFaults.FlakyReads, 2u);
    EXPECT_EQ(read.Ide.Channels, (std::vector<std::uint8_t>{0, 2}));
    ASSERT_EQ(read.Ide.Disks.size(), 1u);
    EXPECT_EQ(read.Ide.Disks[0].Channel, 3);
    EXPECT_EQ(read.Ide.Disks[0].Position, sim::IdePosition::Master);
    EXPECT_EQ(read.Ide.Disks[0].Model, "DISK");
    ASSERT_EQ(read.Ide.Disks[0].Busy.size(), 2u);
    EXPECT_EQ(read.Ide.Disks[0].Busy[0].AtMs, 10u);
    EXPECT_EQ(read.Ide.Disks[0].Busy[0].ForMs, 20u);
    EXPECT_EQ(read.Ide.Disks[0].Busy[0].EveryMs, 30u);
    EXPECT_EQ(read.Ide.Disks[0].Busy[1].AtMs, 100u);
    EXPECT_EQ(read.Pci.HostVendor, 0x1039);
    EXPECT_EQ(read.Pci.HostDevice, 0x0530);
    EXPECT_TRUE(read.Pci.Sis5513);
    EXPECT_EQ(sim::MachineConfigText(read), text);
}

TEST(IdeMachineFile, ADescriptionWithoutThemGetsTheDefaultsAndNoNewFields) {
    const std::string text = sim::MachineConfigText(OneDrive());
    // A default single-drive machine writes none of these keys. Quoting pci, disks and channels
    // makes them match only as keys.
    for (const char* field : {"\"pci\"", "\"disks\"", "\"channels\"", "transfer_mode", "chip_faults"}) {
        EXPECT_EQ(text.find(field), std::string::npos) << field;
    }
    // A minimal description: parsing fills in channels 0 and 1, no disks, host bridge 8086h/1237h,
    // no 5513, transfer mode 00h and no chip faults.
    const sim::MachineConfig read =
        sim::ParseMachineConfig(R"({"family": "NT", "drives": [{"letter": "D"}]})", "machine.json");
    EXPECT_EQ(read.Ide.Channels, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_TRUE(read.Ide.Disks.empty());
    EXPECT_EQ(read.Pci.HostVendor, 0x8086);
    EXPECT_EQ(read.Pci.HostDevice, 0x1237);
    EXPECT_FALSE(read.Pci.Sis5513);
    EXPECT_EQ(read.Drives[0].AtaTransferMode, 0x00);
    EXPECT_FALSE(read.Drives[0].ChipFaults.Any());
}

// Holds one malformed description and the text its message must start with. A message gives the
// file, then the field's path with array indexes, then the complaint.
struct BadField {
    const char* Name;
    const char* Json;
    const char* Message;
};

void PrintTo(const BadField& c, std::ostream* os) {
    *os << c.Name;
}

// The channel 1 disk collides because its position defaults to master and the drive already sits
// at channel 1 master. 1048576 is one past the largest allowed byte address. every_ms equal to
// for_ms is refused because it must be longer, or 0 for a period that happens once.
const BadField BadFields[] = {
    {"DiskOnTheDrivesPosition",
     R"({"family": "NT", "drives": [{"letter": "D"}], "ide": {"disks": [{"channel": 1}]}})",
     "machine.json: ide.disks[0].position: channel 1 master already holds a device"},
    {"TwoDisksInOnePlace",
     R"({"family": "NT", "drives": [], "ide": {"disks": [{"channel": 0}, {"channel": 0}]}})",
     "machine.json: ide.disks[1].position: channel 0 master already holds a device"},
    {"ChannelBeyondTheFourth", R"({"family": "NT", "drives": [{"letter": "D", "ide": {"channel": 4}}]})",
     "machine.json: drives[0].ide.channel: expected an integer 0..3"},
    {"UnknownTransferMode",
     R"({"family": "NT", "drives": [{"letter": "D", "ide": {"transfer_mode": "udma6"}}]})",
     "machine.json: drives[0].ide.transfer_mode: expected one of"},
    {"ChannelListedTwice", R"({"family": "NT", "drives": [], "ide": {"channels": "01 01"}})",
     "machine.json: ide.channels: expected channel numbers 00 to 03, each once"},
    {"BusyPeriodWithoutLength",
     R"({"family": "NT", "drives": [], "ide": {"disks": [{"channel": 0, "busy": [{"at_ms": 5}]}]}})",
     "machine.json: ide.disks[0].busy[0].for_ms: missing"},
    {"BusyRepeatingFasterThanItLasts",
     R"({"family": "NT", "drives": [], "ide": {"disks": [{"busy": [{"for_ms": 5, "every_ms": 5}]}]}})",
     "machine.json: ide.disks[0].busy[0].every_ms: must be longer than for_ms (or 0: once)"},
    {"VendorNotHex", R"({"family": "NT", "drives": [], "pci": {"host_bridge": {"vendor": "10G9"}}})",
     "machine.json: pci.host_bridge.vendor: expected 4 hex digits, like \"1039\""},
    {"ChipFaultMisspelt",
     R"({"family": "NT", "drives": [{"letter": "D", "flash": {"chip_faults": {"toggle_stuck": true}}}]})",
     "machine.json: drives[0].flash.chip_faults.toggle_stuck: unknown field"},
    {"BadByteBeyondTheAddressSpace",
     R"({"family": "NT", "drives": [{"letter": "D", "flash": {"chip_faults": {"bad_byte": 1048576}}}]})",
     "machine.json: drives[0].flash.chip_faults.bad_byte: expected an integer 0..1048575"},
};

class BadIdeField : public ::testing::TestWithParam<BadField> {};

TEST_P(BadIdeField, NamesTheField) {
    const BadField& c = GetParam();
    try {
        sim::ParseMachineConfig(c.Json, "machine.json");
        // Reaching this line means nothing was thrown. An exception of another type escapes the
        // catch and also fails the test.
        FAIL() << "accepted";
    } catch (const sim::MachineError& error) {
        // rfind starting at 0 can only match at position 0, so this checks that the message begins
        // with the expected text and leaves room for what follows, such as the list after
        // "expected one of".
        EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadIdeField, ::testing::ValuesIn(BadFields),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two drives at one position: the first one declared sits there, as the
// machines made before disks existed expect.
TEST(IdeMachineFile, TheFirstOfTwoDrivesAtOnePositionTakesIt) {
    MachineDir dir;
    sim::MachineConfig config = OneDrive();
    sim::DriveConfig second = sim::DefaultDrive();
    second.Letter = 'E';
    second.Vendor = "OTHER";
    second.FirmwareRevision = "ZZ99";
    config.Drives.push_back(second);
    // The second drive keeps the default position but has its own letter, vendor and revision, so
    // the revision read back shows which drive answers.
    auto machine = OpenMachine(dir.Path(), config);
    sim::PortSpace& ports = machine->Ports();
    // Raw writes to the channel at 170h: 176h selects the master, 174h, 175h and 171h set the byte
    // count and features, and 177h takes IDENTIFY PACKET DEVICE (A1h).
    ports.Out8(0x176, 0xA0);
    ports.Out8(0x174, 0x24);
    ports.Out8(0x175, 0x00);
    ports.Out8(0x171, 0x00);
    ports.Out8(0x177, 0xA1);
    // The loop body is empty: it makes at most 2001 status reads while waiting for BSY (80h) to
    // clear.
    for (int i = 0; i < 2001 && (ports.In8(0x177) & 0x80); ++i) {
    }
    std::string revision;
    // Reads 27 data words. Words 23..26 hold the eight-character firmware revision, high byte
    // first in each word and padded with spaces.
    for (int w = 0; w < 27; ++w) {
        const std::uint16_t word = ports.In16(0x170);
        if (w >= 23) {
            revision += static_cast<char>(word >> 8);
            revision += static_cast<char>(word & 0xFF);
        }
    }
    EXPECT_EQ(revision, "BY01    ");
}

} // namespace
