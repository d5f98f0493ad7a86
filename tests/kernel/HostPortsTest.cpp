// The real machine's ports: what the driver may reach, per thread, and how
// a refusal looks to it.

#include "platform/host/HostPorts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One recorded call to the port instruction layer. For "ioperm", Width holds the count of ports
// asked for and Port holds the first port. The defaulted equality lets whole call sequences be
// compared with EXPECT_EQ.
struct Instruction {
    std::string What; // ioperm, in, out
    unsigned Width = 0;
    std::uint16_t Port = 0;
    std::uint32_t Value = 0;
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

// Records each instruction instead of executing it, so a test sees what the ports object asked of
// the machine and in what order.
class RecordingInstructions final : public host::PortInstructions {
public:
    // Every Ioperm returns this value, so setting it to a negative errno such as -EPERM makes
    // every permission request fail.
    int IopermResult = 0;
    std::vector<Instruction> Done;

    int Ioperm(std::uint16_t from, std::uint16_t count) override {
        // The from and count arguments are swapped into the Instruction layout: count goes to
        // Width and from goes to Port.
        Record({"ioperm", count, from, 0});
        return IopermResult;
    }
    std::uint8_t Inb(std::uint16_t port) override { return static_cast<std::uint8_t>(Read(1, port)); }
    std::uint16_t Inw(std::uint16_t port) override { return static_cast<std::uint16_t>(Read(2, port)); }
    std::uint32_t Inl(std::uint16_t port) override { return Read(4, port); }
    void Outb(std::uint16_t port, std::uint8_t value) override { Record({"out", 1, port, value}); }
    void Outw(std::uint16_t port, std::uint16_t value) override { Record({"out", 2, port, value}); }
    void Outl(std::uint16_t port, std::uint32_t value) override { Record({"out", 4, port, value}); }

private:
    std::uint32_t Read(unsigned width, std::uint16_t port) {
        Record({"in", width, port, 0});
        // A read answers the fixed pattern masked to its width. Width 1 gives 0x78, width 2 gives
        // 0x5678, and width 4 takes the whole word, because shifting 1u by 32 would be undefined.
        return 0x12345678u & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    }
    void Record(const Instruction& instruction) {
        // Calls can arrive from a second thread, so pushes into Done are serialized.
        std::lock_guard lock(Lock);
        Done.push_back(instruction);
    }
    std::mutex Lock;
};

struct HostPortsFixture {
    std::shared_ptr<RecordingInstructions> Instructions = std::make_shared<RecordingInstructions>();
    std::vector<std::string> Reports;
    // Members initialize in declaration order, so Instructions and Reports exist before the ports
    // object gets them. The lambda appends every report to Reports.
    std::unique_ptr<kernel::PortIo> Ports =
        host::MakeHostPorts(Instructions, [this](const std::string& message) { Reports.push_back(message); });
};

// The first access to a port asks ioperm for that port with the access's width as the count. Here
// that is (0xCF8, 4) and then (0xCFC, 4). Repeating an access, or narrowing it, asks nothing more.
// In8 on 0xCFC returns the low byte 0x78.
TEST(HostPorts, PortsAreAskedForOncePerThreadAndUsedWithTheirWidth) {
    HostPortsFixture f;
    f.Ports->Out32(0xCF8, 0x80000000u);
    EXPECT_EQ(f.Ports->In32(0xCFC), 0x12345678u);
    f.Ports->Out32(0xCF8, 0x80000004u);
    EXPECT_EQ(f.Ports->In8(0xCFC), 0x78);
    EXPECT_EQ(f.Instructions->Done, (std::vector<Instruction>{{"ioperm", 4, 0xCF8, 0},
                                                              {"out", 4, 0xCF8, 0x80000000u},
                                                              {"ioperm", 4, 0xCFC, 0},
                                                              {"in", 4, 0xCFC, 0},
                                                              {"out", 4, 0xCF8, 0x80000004u},
                                                              {"in", 1, 0xCFC, 0}}));
    f.Instructions->Done.clear();
    // The same port on a new thread is asked for again, this time with count 2 from the 16-bit
    // access.
    std::thread other([&] { f.Ports->Out16(0xCFC, 0xBEEF); });
    other.join();
    EXPECT_EQ(f.Instructions->Done,
              (std::vector<Instruction>{{"ioperm", 2, 0xCFC, 0}, {"out", 2, 0xCFC, 0xBEEF}}))
        << "port permissions belong to the thread that asked for them";
    EXPECT_TRUE(f.Reports.empty());
}

TEST(HostPorts, WithoutTheRightPortsFloatAndTheRefusalIsSaidOnce) {
    HostPortsFixture f;
    f.Instructions->IopermResult = -EPERM;
    // Once ioperm is refused, every read returns all ones of its width and no instruction runs.
    EXPECT_EQ(f.Ports->In8(0xCFC), 0xFF);
    EXPECT_EQ(f.Ports->In16(0xCFC), 0xFFFF);
    EXPECT_EQ(f.Ports->In32(0xCFC), 0xFFFFFFFFu);
    f.Ports->Out8(0x80, 1);
    // Even port 0x80, which was never asked for, gets no ioperm after the first refusal.
    EXPECT_EQ(f.Instructions->Done, (std::vector<Instruction>{{"ioperm", 1, 0xCFC, 0}}))
        << "no port instruction after the refusal";
    ASSERT_EQ(f.Reports.size(), 1u);
    EXPECT_NE(f.Reports[0].find("CAP_SYS_RAWIO"), std::string::npos);
}

// Reads of IDE channel registers return all ones of their width, no instruction reaches the
// machine, and each of the four channels is reported once.
TEST(HostPorts, IdeChannelsStayWithTheKernelsDriver) {
    HostPortsFixture f;
    struct Access {
        std::uint16_t Port;
        unsigned Width;
    };
    // Every register of each channel, and an access that only overlaps one.
    for (const Access a : {Access{0x1F0, 2}, Access{0x1F7, 1}, Access{0x3F6, 1}, Access{0x170, 1},
                           Access{0x376, 1}, Access{0x1EF, 1}, Access{0x3EE, 1}, Access{0x168, 1},
                           Access{0x36F, 1}, Access{0x1EC, 4}, Access{0x3F4, 4}}) {
        SCOPED_TRACE(a.Port);
        const std::uint32_t value = a.Width == 1   ? f.Ports->In8(a.Port)
                                    : a.Width == 2 ? f.Ports->In16(a.Port)
                                                   : f.Ports->In32(a.Port);
        // The expected float is 0xFF for width 1, 0xFFFF for width 2 and 0xFFFFFFFF for width 4.
        EXPECT_EQ(value, a.Width == 4 ? 0xFFFFFFFFu : (1u << (8 * a.Width)) - 1);
    }
    // A write to a channel that has already been reported executes nothing and adds no fifth
    // report.
    f.Ports->Out8(0x1F6, 0xA0);
    EXPECT_TRUE(f.Instructions->Done.empty());
    EXPECT_EQ(f.Reports.size(), 4u) << "one refusal per channel";
    // The first report names 0x1F0 because the loop touches that channel first.
    EXPECT_NE(f.Reports[0].find("0x1F0"), std::string::npos);
}

} // namespace
