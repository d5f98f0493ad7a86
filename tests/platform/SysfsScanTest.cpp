/*
 * Tests the sysfs scan against a tree that SysfsFixture builds: which SCSI devices count as
 * optical drives, their order, their address and port numbers, their bus, and how a node name
 * leads back to its device directory.
 */
#include "platform/host/SysfsScan.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

namespace {

// Only type-5 devices are listed, so sda is skipped. Drives come in numeric order of their sr
// node: sr0, sr2, sr3, then sr10, after sr3 and not after sr0. The bus comes from the path: an ata
// parent gives ATAPI, a usb or firewire subsystem link gives USB or 1394, and neither gives SCSI.
// A drive without an sg node has an empty GenericName.
TEST(SysfsScan, FindsOpticalDrivesInKernelOrderWithAddressNodeAndBus) {
    testsupport::SysfsFixture sys;
    sys.AddDevice("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0", "0:0:0:0", 0, "sda", "sg0");
    sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
    sys.SetSubsystem("pci0000:00/0000:00:14.0/usb2/2-1", "usb");
    sys.AddDevice("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0", "6:0:0:0", 5, "sr10", "");
    sys.SetSubsystem("pci0000:00/0000:00:1e.0/fw0", "firewire");
    sys.AddDevice("pci0000:00/0000:00:1e.0/fw0/host7/target7:0:3", "7:0:3:1", 5, "sr2", "sg4");
    sys.AddDevice("pci0000:00/0000:00:10.0/host2/target2:1:4", "2:1:4:0", 5, "sr3", "sg5");

    const auto drives = host::ScanOpticalDevices(sys.Root);

    // The drives' hosts 1, 2, 6 and 7 become ports 0 to 3.
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].BlockName, "sr0");
    EXPECT_EQ(drives[0].GenericName, "sg1");
    EXPECT_TRUE(drives[0].HasHctl);
    EXPECT_EQ(drives[0].Hctl, (host::ScsiHctl{1, 0, 0, 0}));
    EXPECT_TRUE(drives[0].HasAddress);
    EXPECT_EQ(drives[0].Address, (win32::DriveAddress{0, 0, 0, 0}));
    EXPECT_EQ(drives[0].DevicePath.filename(), "1:0:0:0");
    EXPECT_EQ(drives[0].Bus, BusTypeAtapi);

    EXPECT_EQ(drives[1].BlockName, "sr2");
    EXPECT_EQ(drives[1].Hctl, (host::ScsiHctl{7, 0, 3, 1}));
    EXPECT_EQ(drives[1].Address, (win32::DriveAddress{3, 0, 3, 1}));
    EXPECT_EQ(drives[1].Bus, BusType1394);

    EXPECT_EQ(drives[2].BlockName, "sr3");
    EXPECT_EQ(drives[2].Hctl, (host::ScsiHctl{2, 1, 4, 0}));
    EXPECT_EQ(drives[2].Address, (win32::DriveAddress{1, 1, 4, 0}));
    EXPECT_EQ(drives[2].Bus, BusTypeScsi);

    EXPECT_EQ(drives[3].BlockName, "sr10");
    EXPECT_EQ(drives[3].GenericName, "");
    EXPECT_EQ(drives[3].Address, (win32::DriveAddress{2, 0, 0, 0}));
    EXPECT_EQ(drives[3].Bus, BusTypeUsb);
}

// Both the sg and the sr name resolve to the same canonical device directory. After RemoveDevice
// takes away the links and the directory, both give an empty path.
TEST(SysfsScan, NodesLeadToTheirDeviceUntilTheDeviceGoes) {
    testsupport::SysfsFixture sys;
    sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
    const auto device = sys.Root / "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
    EXPECT_EQ(host::DevicePathOfNode(sys.Root, "sg1"), std::filesystem::canonical(device));
    EXPECT_EQ(host::DevicePathOfNode(sys.Root, "sr0"), std::filesystem::canonical(device));
    sys.RemoveDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", "sr0", "sg1");
    EXPECT_TRUE(host::DevicePathOfNode(sys.Root, "sg1").empty());
    EXPECT_TRUE(host::DevicePathOfNode(sys.Root, "sr0").empty());
}

// A root without a block directory gives an empty list instead of an error.
TEST(SysfsScan, NoBlockDirectoryMeansNoDrives) {
    EXPECT_TRUE(host::ScanOpticalDevices("/nonexistent-sysfs-root").empty());
}

// An address needs exactly four decimal fields. The host field takes up to 4294967295, and one
// more is refused. The LUN field takes values wider than 32 bits. On any failure ParseHctl leaves
// its output untouched, so the preset 9s must survive.
TEST(SysfsScan, ParsesFourNumbersAsAddress) {
    struct Case {
        const char* Text;
        bool Valid;
        host::ScsiHctl Expected;
    };
    // Host numbers pass 255 on a system that has seen many USB plugs.
    const Case cases[] = {
        {"1:0:2:0", true, {1, 0, 2, 0}},
        {"3:1:7:2", true, {3, 1, 7, 2}},
        {"256:0:0:0", true, {256, 0, 0, 0}},
        {"4294967295:0:0:281474976710656", true, {4294967295u, 0, 0, 281474976710656ULL}},
        {"4294967296:0:0:0", false, {}},
        {"1:0:2", false, {}},
        {"1:0:2:0:5", false, {}},
        {"a:0:0:0", false, {}},
        {"1:0:2:", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        host::ScsiHctl hctl{9, 9, 9, 9};
        EXPECT_EQ(host::ParseHctl(c.Text, hctl), c.Valid);
        EXPECT_EQ(hctl, (c.Valid ? c.Expected : host::ScsiHctl{9, 9, 9, 9}));
    }
}

} // namespace
