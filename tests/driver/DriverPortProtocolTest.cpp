// The driver's register sequences on a machine that records every port
// cycle. The expected sequences are built from the bus protocol as the
// driver's interface states it (the primitives below), never from the
// driver.

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/DriverHost.h"
#include "platform/kernel/Ntddk.h"
#include "tests/driver/DriverFixture.h"
#include "tests/kernel/PortMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using testsupport::LoadedDriver;
using testsupport::PortEvent;
using Events = std::vector<PortEvent>;

// The same mapping as in the simulator tests: request n is 0x95002400 + 4*n.
constexpr std::uint32_t CodeOf(std::uint32_t n) {
    return 0x95002400u + 4 * n;
}

// The secondary channel's master, where the tests put the drive.
constexpr std::uint16_t Base = 0x170;
constexpr std::uint8_t Select = 0xA0;
constexpr std::uint16_t FeaturesPort = Base + 1;
constexpr std::uint16_t CountPort = Base + 2;
constexpr std::uint16_t NumberPort = Base + 3;
constexpr std::uint16_t CylinderLowPort = Base + 4;
constexpr std::uint16_t CylinderHighPort = Base + 5;
constexpr std::uint16_t DriveHeadPort = Base + 6;
constexpr std::uint16_t StatusPort = Base + 7;
// The alternate status register lies in the channel's control block, 206h above the base, which is
// 376h here.
constexpr std::uint16_t AltStatusPort = Base + 0x206;

// Both helpers build a one-byte-wide port cycle. For an In, the value is the byte the drive
// returned.
PortEvent Out(std::uint16_t port, std::uint32_t value) {
    return {PortEvent::Out, 1, port, value};
}
PortEvent In(std::uint16_t port, std::uint32_t value) {
    return {PortEvent::In, 1, port, value};
}

void Append(Events& to, const Events& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The primitives of the flash-access protocol, with a drive that answers
// every poll with the mode status 70h.
struct Protocol {
    // Every poll below expects exactly one status read, because the scripted drive answers with
    // this status at once.
    std::uint8_t Status = 0x70;

    // A successful wait: the select is written, and then the status is read once.
    Events Poll() const { return {Out(DriveHeadPort, Select), In(StatusPort, Status)}; }
    // The two reads the driver makes before each flash request. The tests pass drive/head 0 and
    // alternate status 70h, which DrivePorts returns.
    Events ChannelCheck(std::uint8_t driveHead, std::uint8_t alternate) const {
        return {In(DriveHeadPort, driveHead), In(AltStatusPort, alternate)};
    }
    Events Enter() const {
        // The sector-number write, the command write and a new select come before the wait. Only
        // their order and values are pinned here.
        Events e = {Out(DriveHeadPort, Select), Out(NumberPort, 0x2A), Out(StatusPort, 0x80),
                    Out(DriveHeadPort, Select)};
        Append(e, Poll());
        return e;
    }
    // Leave is the last step of each flash request, before interrupts come back on.
    Events Leave() const { return {Out(CountPort, 0x04), Out(StatusPort, 0x81)}; }
    // Moves address bit 16 to bit 7 of the count register. For 3ABCDh, (3ABCDh >> 16) & 1 = 1,
    // which gives 80h.
    static std::uint8_t Bank(std::uint32_t a) { return static_cast<std::uint8_t>(((a >> 16) & 1) << 7); }
    Events Features(std::uint32_t a) const { return {Out(FeaturesPort, (a >> 17) & 7)}; }
    // For 3ABCDh: features 1, count 80h|15h = 95h, cylinder high BCh, cylinder low CDh, then one
    // poll.
    Events AddressPhase(std::uint32_t a) const {
        Events e = {Out(DriveHeadPort, Select), Out(FeaturesPort, (a >> 17) & 7),
                    Out(CountPort, Bank(a) | 0x15), Out(CylinderHighPort, (a >> 8) & 0xFF),
                    Out(CylinderLowPort, a & 0xFF)};
        Append(e, Poll());
        return e;
    }
    Events MemoryWrite(std::uint32_t a, std::uint8_t d) const {
        Events e = AddressPhase(a);
        // After the address phase comes the data byte in sector number, then three strobes on
        // count, each carrying the bank bit.
        Append(e, {Out(DriveHeadPort, Select), Out(NumberPort, d), Out(CountPort, Bank(a) | 0x20),
                   Out(CountPort, Bank(a) | 0x42), Out(CountPort, Bank(a) | 0x01)});
        return e;
    }
    Events MemoryRead(std::uint32_t a, std::uint8_t d) const {
        Events e = AddressPhase(a);
        // Two strobes, then the byte is read from sector number. The single-byte request adds a
        // select before them, as the test shows.
        Append(e, {Out(CountPort, Bank(a) | 0x20), Out(CountPort, Bank(a) | 0x08), In(NumberPort, d)});
        return e;
    }
    Events FlashCommand(std::uint8_t c, bool alternate) const {
        // Three unlock writes, the last carrying the command. The standard cycles use 5555h,
        // 2AAAh, 5555h, and the alternate ones use AAAAh, 5555h, AAAAh.
        Events e = MemoryWrite(alternate ? 0xAAAA : 0x5555, 0xAA);
        Append(e, MemoryWrite(alternate ? 0x5555 : 0x2AAA, 0x55));
        Append(e, MemoryWrite(alternate ? 0xAAAA : 0x5555, c));
        return e;
    }
};

// A drive whose registers read 0 except the status (the mode status unless
// told otherwise) and sector number (bytes from a queue, then 5Ah).
class DrivePorts {
public:
    explicit DrivePorts(testsupport::PortScript& script) {
        // The lambda captures this, so the DrivePorts object must outlive every port read. In the
        // fixture, Driver is declared after Drive and is destroyed first.
        script.Read = [this](std::uint16_t port, unsigned) -> std::uint32_t {
            if (port == StatusPort || port == AltStatusPort) {
                return Status;
            }
            if (port == NumberPort) {
                // Once the queue is empty, every read returns 5Ah. The timeout tests depend on
                // this.
                if (Bytes.empty()) {
                    return 0x5A;
                }
                const std::uint8_t byte = Bytes.front();
                Bytes.pop_front();
                return byte;
            }
            return 0;
        };
    }
    std::uint8_t Status = 0x70;
    std::deque<std::uint8_t> Bytes;
};

class DriverPorts : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::ClearTrace();
        ASSERT_TRUE(Driver.Opened()) << Driver.OpenError();
        // The select is sent before the record is cleared, so each test's Recorded() starts after
        // that drive/head write.
        Driver.Select(Base, Select);
        Machine.Script().Events.clear();
    }

    const Events& Recorded() { return Machine.Script().Events; }

    testsupport::PortMachine Machine;
    DrivePorts Drive{Machine.Script()};
    LoadedDriver Driver;
    Protocol P;
};

Events Request(const Events& body) {
    // Every request's cycles run between one InterruptsOff and one InterruptsOn.
    Events e = {{PortEvent::InterruptsOff, 0, 0, 0}};
    Append(e, body);
    e.push_back({PortEvent::InterruptsOn, 0, 0, 0});
    return e;
}

TEST_F(DriverPorts, ChangeDeviceSelectsTheDeviceOnItsChannel) {
    Driver.Select(0x1F0, 0xB0);
    // CHANGE_DEVICE writes only the new select to the drive/head port of the new base.
    EXPECT_EQ(Recorded(), (Events{Out(0x1F6, 0xB0)}));
}

// The flash-access mode's read of one byte, register by register.
TEST_F(DriverPorts, ReadFlashMemIsTheModesByteRead) {
    Drive.Bytes = {0xC3};
    const std::uint32_t address = 0x3ABCD; // bank bits A19..A17 = 1, A16 = 1
    auto block = LoadedDriver::Block(16);
    LoadedDriver::Put32(block, 0, address);
    const auto reply = Driver.Request(CodeOf(7), block, 16);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(reply.Returned, 16u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), 0xC3u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);

    Events body = P.ChannelCheck(0, 0x70);
    Append(body, P.Enter());
    // Features come once before the address phase and again inside it, so the FeaturesPort write
    // appears twice.
    Append(body, P.Features(address));
    Append(body, P.AddressPhase(address));
    Append(body,
           {Out(DriveHeadPort, Select), Out(CountPort, 0xA0), Out(CountPort, 0x88), In(NumberPort, 0xC3)});
    Append(body, P.Leave());
    EXPECT_EQ(Recorded(), Request(body));
}

TEST_F(DriverPorts, WriteFlashMemProgramsOneByteBehindTheUnlockCycles) {
    const std::uint32_t address = 0x12345;
    auto block = LoadedDriver::Block(8);
    LoadedDriver::Put32(block, 0, address);
    block[4] = 0x42;
    const auto reply = Driver.Request(CodeOf(6), block, 4);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 1u);

    Events body = P.ChannelCheck(0, 0x70);
    Append(body, P.Enter());
    Append(body, P.Features(address));
    Append(body, P.FlashCommand(0xA0, false));
    // A0h is the command sent through the unlock cycles, and the data byte is then written at the
    // target address.
    Append(body, P.MemoryWrite(address, 0x42));
    // The toggle wait: two reads of address 0 whose bit 6 agrees.
    Append(body, P.MemoryRead(0, 0x5A));
    // Both reads get 5Ah from the empty queue, so bit 6 agrees at once and the wait ends after two
    // reads.
    Append(body, P.MemoryRead(0, 0x5A));
    Append(body, P.Leave());
    EXPECT_EQ(Recorded(), Request(body));
}

TEST_F(DriverPorts, IdentifyFlashMemSwitchesToTheAlternateUnlockForGood) {
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "standard");
        Machine.Script().Events.clear();
        Drive.Bytes = {0xDA, 0xC8};
        auto block = LoadedDriver::Block(16);
        // The flag at offset 8 picks the unlock addresses. The reply carries the maker in bytes
        // 0-3, the device in 4-7 and the result in 12-15.
        LoadedDriver::Put32(block, 8, alternate ? 1 : 0);
        const auto reply = Driver.Request(CodeOf(10), block, 16);
        ASSERT_TRUE(reply.Ok);
        EXPECT_EQ(reply.Returned, 16u);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 0xDAu);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), 0xC8u);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);

        Events body = P.ChannelCheck(0, 0x70);
        Append(body, P.Enter());
        Append(body, P.FlashCommand(0x90, alternate));
        Append(body, P.MemoryRead(0, 0xDA));
        // The second identify byte is read at address 1 with standard cycles and at address 2 with
        // alternate ones.
        Append(body, P.MemoryRead(alternate ? 2 : 1, 0xC8));
        // F0h goes through the same unlock cycles after the two identify reads.
        Append(body, P.FlashCommand(0xF0, alternate));
        Append(body, P.Leave());
        EXPECT_EQ(Recorded(), Request(body));
    }
    // The flag is not needed again: the driver keeps the alternate cycles.
    Machine.Script().Events.clear();
    // An all-zero block clears the flag, yet the search below must still find the alternate unlock
    // with 90h.
    Driver.Request(CodeOf(10), LoadedDriver::Block(16), 16);
    const Events& events = Recorded();
    const Events unlock = P.FlashCommand(0x90, true);
    EXPECT_NE(std::search(events.begin(), events.end(), unlock.begin(), unlock.end()), events.end());
}

TEST_F(DriverPorts, ReadOneSectorReturnsItsBytesInTheReply) {
    const std::uint32_t address = 0x1FF00;
    for (int i = 0; i < 256; ++i) {
        // The queue holds i ^ 5Ah, so byte i of the reply can be checked against its own index.
        Drive.Bytes.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    }
    auto block = LoadedDriver::Block(140);
    LoadedDriver::Put32(block, 0, address);
    // A 0xDEADBEEF destination at offset 136 must not be written by the driver. The test only
    // checks the reply bytes and that the call succeeds.
    LoadedDriver::Put32(block, 136, 0xDEADBEEF); // a destination the driver must not write to
    const auto reply = Driver.Request(CodeOf(23), block, 260);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(reply.Returned, 260u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 1u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(reply.Bytes[4 + i], i ^ 0x5A) << "byte " << i;
    }
    // Features once, then per byte: latch (bank bit kept), wait, two strobes.
    std::vector<std::uint32_t> lows;
    for (const PortEvent& e : Recorded()) {
        if (e.What == PortEvent::Out && e.Port == CylinderLowPort) {
            lows.push_back(e.Value);
        }
        // 1FF00h has bit 16 set, so every count write except Leave's 04h must carry 80h.
        EXPECT_FALSE(e.What == PortEvent::Out && e.Port == CountPort && (e.Value & 0x80) == 0 && e.Value != 4)
            << "bank bit 16 of the address goes with every cycle";
    }
    // One cylinder-low write per byte, and 1FF00h's low byte is 0, so the writes run 0..255 in
    // order.
    ASSERT_EQ(lows.size(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(lows[i], i);
    }
}

TEST_F(DriverPorts, WaitsGiveUpAfter2001PollsAndTheModeIsStillLeft) {
    // 50h never equals the mode status, so every wait runs to its limit.
    Drive.Status = 0x50; // never the mode status
    auto block = LoadedDriver::Block(16);
    LoadedDriver::Put32(block, 0, 0x100);
    const auto reply = Driver.Request(CodeOf(7), block, 16);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 0u);
    // With the queue empty, the byte read still returns 5Ah.
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), 0x5Au) << "the byte is read even after a failed step";
    const auto statusReads = std::count_if(Recorded().begin(), Recorded().end(), [](const PortEvent& e) {
        return e.What == PortEvent::In && e.Port == StatusPort;
    });
    // Only StatusPort reads are counted. The channel check's read of the alternate status is not
    // included.
    EXPECT_EQ(statusReads, 2 * 2001) << "the entry's wait and the address phase's wait";
    // The last three events must be Leave and then InterruptsOn, so a timeout still leaves the
    // mode.
    const Events tail(Recorded().end() - 3, Recorded().end());
    EXPECT_EQ(tail,
              (Events{Out(CountPort, 0x04), Out(StatusPort, 0x81), {PortEvent::InterruptsOn, 0, 0, 0}}));
}

TEST_F(DriverPorts, PageWriteFailsWhenTheLastByteNeverReadsBack) {
    Drive.Status = 0x70;
    auto block = LoadedDriver::Block(140);
    LoadedDriver::Put32(block, 0, 0x20000);
    for (int i = 0; i < 128; ++i) {
        block[8 + i] = static_cast<std::uint8_t>(i);
    }
    // The last byte differs from the 5Ah the drive keeps returning, so the read-back of the last
    // byte never matches.
    block[8 + 127] = 0x11; // the drive keeps reading 5Ah
    const auto reply = Driver.Request(CodeOf(9), block, 4);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 0u);
    const auto byteReads = std::count_if(Recorded().begin(), Recorded().end(), [](const PortEvent& e) {
        return e.What == PortEvent::In && e.Port == NumberPort;
    });
    // The whole request makes exactly 2000h sector-number reads before it fails.
    EXPECT_EQ(byteReads, 0x2000);
}

// A chip that never shows bit 7 after a chip erase (it reads 5Ah): the
// wait the flag asks for gives up, the request fails and the mode is left.
TEST_F(DriverPorts, ChipEraseWaitForBit7HasAnEnd) {
    // Recording is switched off, so the long waits do not fill the event list. Only the result is
    // checked.
    Machine.Script().Record = false;
    auto block = LoadedDriver::Block(16);
    LoadedDriver::Put32(block, 8, 1);
    const auto reply = Driver.Request(CodeOf(11), block, 4);
    ASSERT_TRUE(reply.Ok);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), 0u);
}

TEST_F(DriverPorts, PortRequestsUseTheAskedWidth) {
    struct Case {
        std::uint32_t Size;
        std::uint32_t Value;
        // Every case's record starts with the select write, which is added ahead of these events
        // below.
        Events Expected; // after the select written to drive/head
    };
    const Case writes[] = {
        {1, 0x80000040, {{PortEvent::Out, 1, 0xCF8, 0x40}}},
        {2, 0x80000040, {{PortEvent::Out, 2, 0xCF8, 0x0040}}},
        {3, 0x80000040, {{PortEvent::Out, 4, 0xCF8, 0x80000040}}},
        {4, 0x80000040, {}},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE("write size " + std::to_string(c.Size));
        Machine.Script().Events.clear();
        auto block = LoadedDriver::Block(16);
        // Port CF8h goes in bytes 0-1 low byte first, the value in bytes 4-7 and the size in bytes
        // 8-11.
        block[0] = 0xF8;
        block[1] = 0x0C;
        LoadedDriver::Put32(block, 4, c.Value);
        LoadedDriver::Put32(block, 8, c.Size);
        const auto reply = Driver.Request(CodeOf(1), block, 0);
        ASSERT_TRUE(reply.Ok);
        Events expected = {Out(DriveHeadPort, Select)};
        Append(expected, c.Expected);
        EXPECT_EQ(Recorded(), expected);
    }
    Machine.Script().Read = [](std::uint16_t, unsigned width) -> std::uint32_t {
        // The scripted read returns a value of the asked width, so the result shows which width
        // the driver used.
        return width == 4 ? 0x89ABCDEF : width == 2 ? 0xCDEF : 0xEF;
    };
    // Size 3 reads a dword, as with writes, and size 0 returns 0 in the four-byte reply.
    const std::uint32_t reads[][2] = {{1, 0xEF}, {2, 0xCDEF}, {3, 0x89ABCDEF}, {0, 0}};
    for (const auto& [size, value] : reads) {
        SCOPED_TRACE("read size " + std::to_string(size));
        auto block = LoadedDriver::Block(16);
        block[0] = 0xFC;
        block[1] = 0x0C;
        LoadedDriver::Put32(block, 8, size);
        const auto reply = Driver.Request(CodeOf(0), block, 4);
        ASSERT_TRUE(reply.Ok);
        EXPECT_EQ(reply.Returned, 4u);
        EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 0), value);
    }
}

// Input shorter than a request reads, or output shorter than its reply:
// refused before any port is touched. The lengths are those of the request
// layouts; the 256-byte read returns its result and its bytes (260).
TEST_F(DriverPorts, ShortBuffersAreRefusedBeforeAnyPortCycle) {
    struct Layout {
        std::uint32_t N;
        std::uint32_t Input;
        std::uint32_t Reply;
    };
    // For each request: its number, the input length and the reply length. Request 7 needs 4 input
    // bytes, so a 3-byte block must be refused with 87.
    const Layout layouts[] = {
        {0, 12, 4}, {1, 12, 0},   {2, 8, 4},    {3, 0, 264}, {4, 12, 4}, {5, 5, 4},  {6, 5, 4},  {7, 4, 16},
        {8, 0, 4},  {9, 136, 4},  {10, 12, 16}, {11, 12, 4}, {12, 4, 4}, {13, 0, 4}, {14, 0, 4}, {15, 0, 520},
        {16, 2, 4}, {17, 136, 4}, {18, 0, 520}, {19, 0, 4},  {20, 0, 4}, {21, 0, 4}, {22, 0, 4}, {23, 4, 260},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE("request " + std::to_string(l.N));
        Machine.Script().Events.clear();
        // A zero length has no shorter form, so that half of the check is skipped. Both halves
        // must leave the port record empty.
        if (l.Input > 0) {
            const auto reply = Driver.Request(CodeOf(l.N), LoadedDriver::Block(l.Input - 1), l.Reply);
            EXPECT_FALSE(reply.Ok);
            // 87 is ERROR_INVALID_PARAMETER, and Returned stays 0.
            EXPECT_EQ(reply.Error, 87u);
            EXPECT_EQ(reply.Returned, 0u);
        }
        if (l.Reply > 0) {
            const auto reply = Driver.Request(CodeOf(l.N), LoadedDriver::Block(l.Input), l.Reply - 1);
            EXPECT_FALSE(reply.Ok);
            EXPECT_EQ(reply.Error, 87u);
        }
        EXPECT_TRUE(Recorded().empty());
    }
}

TEST_F(DriverPorts, UnknownRequestIsInvalidParameter) {
    // 24 is one past the last request in the layout table.
    const auto reply = Driver.Request(CodeOf(24), LoadedDriver::Block(16), 16);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, 87u);
    const auto trace = kernel::TraceMessages();
    // The unknown code must also leave this message in the kernel trace.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ZRZ.SYS: unknown IOCTL\n"), trace.end());
}

// The 9x build: the same requests under the 9x codes, the same sequences.
TEST(DriverVxd, RequestsTakeTheNtLayoutsAndSequences) {
    testsupport::PortMachine machine;
    DrivePorts drive(machine.Script());
    LoadedDriver driver(LoadedDriver::Build::Windows9x);
    ASSERT_TRUE(driver.Opened()) << driver.OpenError();
    driver.Select(Base, Select);
    machine.Script().Events.clear();
    drive.Bytes = {0x3C};
    auto block = LoadedDriver::Block(16);
    LoadedDriver::Put32(block, 0, 0x00456);
    // 100Ah is used here as the 9x code for the single-byte flash read. Its block layout and
    // cycles match the NT request 7.
    const auto reply = driver.Request(0x100A, block, 16);
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Returned, 16u);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 4), 0x3Cu);
    EXPECT_EQ(LoadedDriver::Get32(reply.Bytes, 12), 1u);
    const Protocol p;
    Events body = p.ChannelCheck(0, 0x70);
    Append(body, p.Enter());
    Append(body, p.Features(0x456));
    Append(body, p.AddressPhase(0x456));
    Append(body,
           {Out(DriveHeadPort, Select), Out(CountPort, 0x20), Out(CountPort, 0x08), In(NumberPort, 0x3C)});
    Append(body, p.Leave());
    EXPECT_EQ(machine.Script().Events, Request(body));

    const auto unknown = driver.Request(0x1002, LoadedDriver::Block(16), 16);
    EXPECT_FALSE(unknown.Ok);
    EXPECT_EQ(unknown.Error, 50u); // ERROR_NOT_SUPPORTED
    const auto nt = driver.Request(CodeOf(7), LoadedDriver::Block(16), 16);
    EXPECT_FALSE(nt.Ok) << "the 9x build does not answer the NT codes";
    // A 3-byte block is shorter than the four-byte address, so it is refused with 87.
    const auto shortBlock = driver.Request(0x100A, LoadedDriver::Block(3), 16);
    EXPECT_FALSE(shortBlock.Ok);
    EXPECT_EQ(shortBlock.Error, 87u);
}

TEST(DriverVxd, PciConfigReadLeavesTheValueInTheInputBlock) {
    testsupport::PortMachine machine;
    LoadedDriver driver(LoadedDriver::Build::Windows9x);
    ASSERT_TRUE(driver.Opened());
    machine.Script().Read = [](std::uint16_t port, unsigned width) -> std::uint32_t {
        return port == 0xCFC && width == 4 ? 0x71118086u : 0xFFFFFFFFu;
    };
    machine.Script().Events.clear();
    // The driver writes its result into the input block. DeviceControl is called directly because
    // Request takes its input by value, and the test could not see those bytes.
    std::uint32_t block[2] = {0x80003800u, 0};
    std::uint32_t returned = 1;
    std::uint32_t error = 1;
    // Code 1000h with eight bytes of input and no output: the address in block[0], the value
    // returned in block[1].
    ASSERT_TRUE(kernel::DeviceControl(driver.DeviceHandle(), 0x1000, block, 8, nullptr, 0, returned, error))
        << error;
    EXPECT_EQ(block[1], 0x71118086u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(machine.Script().Events, (Events{{PortEvent::InterruptsOff, 0, 0, 0},
                                               {PortEvent::Out, 4, 0xCF8, 0x80003800u},
                                               {PortEvent::In, 4, 0xCFC, 0x71118086u},
                                               {PortEvent::InterruptsOn, 0, 0, 0}}));
    // Opening a VxD from a folder that does not exist must fail with -1 and set the error.
    EXPECT_EQ(kernel::OpenVxd(std::filesystem::temp_directory_path() / "varnex-none" / "NONE.VXD", error),
              -1);
    EXPECT_EQ(error, 3u) << "no such folder: ERROR_PATH_NOT_FOUND";
}

TEST(DriverStart, FailsWhenItsLinkCannotBeMadeAndLeavesNoDevice) {
    testsupport::PortMachine machine;
    kernel::ClearTrace();
    UNICODE_STRING link;
    UNICODE_STRING target;
    RtlInitUnicodeString(&link, u"\\DosDevices\\ZrzSys");
    RtlInitUnicodeString(&target, u"\\Device\\Elsewhere");
    // Creating the link first means the driver's own link creation fails when it starts.
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
    {
        LoadedDriver driver;
        EXPECT_FALSE(driver.Opened());
        // OpenError() must be 31 when the device cannot be opened.
        EXPECT_EQ(driver.OpenError(), 31u); // STATUS_UNSUCCESSFUL: ERROR_GEN_FAILURE
    }
    const auto trace = kernel::TraceMessages();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ZRZ.SYS : Create symbolic link    failed\n"),
              trace.end());
    // Once the link is removed, a new start must succeed. This shows the failed start left no
    // device behind.
    ASSERT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    LoadedDriver driver;
    EXPECT_TRUE(driver.Opened()) << "the failed start deleted its device; error " << driver.OpenError();
}

TEST(DriverStart, DeviceIsExclusive) {
    testsupport::PortMachine machine;
    LoadedDriver driver;
    ASSERT_TRUE(driver.Opened());
    std::uint32_t error = 0;
    // A second open while the first handle is held must fail with 5, ERROR_ACCESS_DENIED.
    EXPECT_EQ(kernel::OpenDevice("ZrzSys", error), -1);
    EXPECT_EQ(error, 5u);
}

TEST(DriverStart, RequestsBeforeAnySelectionLeaveThePortsAlone) {
    testsupport::PortMachine machine;
    LoadedDriver driver;
    ASSERT_TRUE(driver.Opened());
    // Before any CHANGE_DEVICE, these requests succeed but only switch interrupts off and on, with
    // no port cycle between.
    for (const std::uint32_t n : {7u, 9u, 10u, 13u, 14u, 15u, 18u}) {
        SCOPED_TRACE(n);
        machine.Script().Events.clear();
        const auto reply = driver.Request(CodeOf(n), LoadedDriver::Block(520), 520);
        ASSERT_TRUE(reply.Ok);
        EXPECT_EQ(machine.Script().Events,
                  (Events{{PortEvent::InterruptsOff, 0, 0, 0}, {PortEvent::InterruptsOn, 0, 0, 0}}));
    }
}

} // namespace
