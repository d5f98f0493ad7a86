#include "platform/host/SysfsScan.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

namespace {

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

    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].BlockName, "sr0");
    EXPECT_EQ(drives[0].GenericName, "sg1");
    EXPECT_TRUE(drives[0].HasAddress);
    EXPECT_EQ(drives[0].Address, (win32::DriveAddress{1, 0, 0, 0}));
    EXPECT_EQ(drives[0].Bus, BusTypeAtapi);

    EXPECT_EQ(drives[1].BlockName, "sr2");
    EXPECT_EQ(drives[1].Address, (win32::DriveAddress{7, 0, 3, 1}));
    EXPECT_EQ(drives[1].Bus, BusType1394);

    EXPECT_EQ(drives[2].BlockName, "sr3");
    EXPECT_EQ(drives[2].Address, (win32::DriveAddress{2, 1, 4, 0}));
    EXPECT_EQ(drives[2].Bus, BusTypeScsi);

    EXPECT_EQ(drives[3].BlockName, "sr10");
    EXPECT_EQ(drives[3].GenericName, "");
    EXPECT_EQ(drives[3].Bus, BusTypeUsb);
}

TEST(SysfsScan, NoBlockDirectoryMeansNoDrives) {
    EXPECT_TRUE(host::ScanOpticalDevices("/nonexistent-sysfs-root").empty());
}

TEST(SysfsScan, ParsesOnlyFourSmallNumbersAsAddress) {
    struct Case {
        const char* Text;
        bool Valid;
    };
    const Case cases[] = {{"1:0:2:0", true}, {"255:255:255:255", true}, {"256:0:0:0", false},
                          {"1:0:2", false},  {"1:0:2:0:5", false},      {"a:0:0:0", false},
                          {"", false}};
    for (const Case& c : cases) {
        win32::DriveAddress address;
        EXPECT_EQ(host::ParseHctl(c.Text, address), c.Valid) << c.Text;
    }
    win32::DriveAddress address;
    ASSERT_TRUE(host::ParseHctl("3:1:7:2", address));
    EXPECT_EQ(address, (win32::DriveAddress{3, 1, 7, 2}));
}

} // namespace
