// The driver's request table against its interface: every NT code is
// CTL_CODE(0x9500, 0x900 + n, METHOD_BUFFERED, FILE_ANY_ACCESS) for
// n = 0..23, the 9x build answers exactly its control codes, and no code
// appears twice.

#include "ZRZSYS/RequestTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

TEST(RequestTable, NtCodesAreTheTwentyFourRequestsInOrder) {
    const char* names[24] = {
        "IOCTL_ZRZ_READ_PORT",
        "IOCTL_ZRZ_WRITE_PORT",
        "IOCTL_ZRZ_FIND_PCI_DEVICE",
        "IOCTL_ZRZ_SCAN_DEVICES",
        "IOCTL_ZRZ_WRITE_BYTE",
        "IOCTL_ZRZ_CHANGE_DEVICE",
        "IOCTL_ZRZ_WRITE_FLASHMEM",
        "IOCTL_ZRZ_READ_FLASHMEM",
        "IOCTL_ZRZ_GET_DRVSTATUS",
        "IOCTL_ZRZ_WRITE_ONESECTOR_FLASHMEM",
        "IOCTL_ZRZ_IDENTIFY_FLASHMEM",
        "IOCTL_ZRZ_ERASE_CHIP_FLASHMEM",
        "IOCTL_ZRZ_ERASE_ONESECTOR_FLASHMEM",
        "IOCTL_ZRZ_ATA_SOFTRESET",
        "IOCTL_ZRZ_LOAD_UNIT",
        "IOCTL_ZRZ_ATAPI_IDENTIFY",
        "IOCTL_ZRZ_SET_FEATURES",
        "IOCTL_ZRZ_WRITE_FLASHMEM_NONBLOCK",
        "IOCTL_ZRZ_IDENTIFY_NO_WAIT",
        "IOCTL_ZRZ_VENDOR_PACKET_A",
        "IOCTL_ZRZ_VENDOR_PACKET_B",
        "IOCTL_ZRZ_VENDOR_PACKET_C",
        "IOCTL_ZRZ_VENDOR_PACKET_D",
        "IOCTL_ZRZ_READ_ONESECTOR_FLASHMEM",
    };
    for (std::uint32_t n = 0; n < 24; ++n) {
        SCOPED_TRACE(names[n]);
        // 0x95002400 is CTL_CODE(0x9500, 0x900, METHOD_BUFFERED, FILE_ANY_ACCESS): the device type
        // sits in bits 16 and up and the function in bits 2 to 13, so each next request adds 4;
        // for example, n = 9 gives 0x95002424.
        const zrzsys::RequestRow* row = zrzsys::FindNtRequest(0x95002400u + 4 * n);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->Name, names[n]);
        // Requests 6 to 23 run with interrupts off, 0 to 5 with them on.
        EXPECT_EQ(row->InterruptsOff, n >= 6);
    }
    // This is n = 24, one past the last request, so the table must end there.
    EXPECT_EQ(zrzsys::FindNtRequest(0x95002460u), nullptr);
    // The low two bits hold the transfer method; 0x…2401 is request 0 with method 1.
    EXPECT_EQ(zrzsys::FindNtRequest(0x95002401u), nullptr) << "another transfer method is another code";
}

TEST(RequestTable, NinexCodesMapToTheirNtLayouts) {
    // 9x code -> the NT request whose layout it takes (0: 9x only).
    const std::map<std::uint32_t, std::uint32_t> codes = {
        {0x1000, 0},          {0x1001, 0},          {0x1003, 0},          {0x1004, 0},
        {0x1006, 0x95002424}, {0x1009, 0x95002414}, {0x100A, 0x9500241C}, {0x100B, 0x95002428},
        {0x100C, 0x9500242C}, {0x100E, 0x95002438}, {0x100F, 0x95002434}, {0x1010, 0x9500243C},
        {0x1011, 0x95002440}, {0x1012, 0x95002444}, {0x1013, 0x95002448}, {0x1018, 0x9500245C},
    };
    // All 32 codes from 0x1000 to 0x101F are probed, so any code missing from the map must find no
    // row.
    for (std::uint32_t code = 0x1000; code < 0x1020; ++code) {
        SCOPED_TRACE(code);
        const zrzsys::RequestRow* row = zrzsys::FindVxdRequest(code);
        const auto expected = codes.find(code);
        if (expected == codes.end()) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->NtCode, expected->second);
        // A 0 means the request exists only on 9x, so there is no NT code to look up.
        if (expected->second != 0) {
            // This compares pointers, so one shared row serves both the 9x and the NT code rather
            // than two equal copies.
            EXPECT_EQ(row, zrzsys::FindNtRequest(expected->second)) << "one row, one layout";
        }
    }
}

TEST(RequestTable, EveryCodeOnceAndEveryRowReachable) {
    ULONG count = 0;
    const zrzsys::RequestRow* rows = zrzsys::RequestRows(count);
    std::set<std::uint32_t> nt;
    std::set<std::uint32_t> vxd;
    std::set<std::string> names;
    for (ULONG i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].Name);
        // A row with both codes at 0 could never be reached.
        EXPECT_TRUE(rows[i].NtCode != 0 || rows[i].VxdCode != 0);
        // Zero codes are skipped because 9x-only and NT-only rows carry 0 in the other field; a
        // failed set insert flags a duplicate.
        EXPECT_TRUE(rows[i].NtCode == 0 || nt.insert(rows[i].NtCode).second);
        EXPECT_TRUE(rows[i].VxdCode == 0 || vxd.insert(rows[i].VxdCode).second);
        EXPECT_TRUE(names.insert(rows[i].Name).second);
        EXPECT_NE(rows[i].Handler, nullptr);
    }
    // The sets hold distinct non-zero codes, matching the 24 NT requests and 16 9x codes checked
    // above.
    EXPECT_EQ(nt.size(), 24u);
    EXPECT_EQ(vxd.size(), 16u);
}

} // namespace
