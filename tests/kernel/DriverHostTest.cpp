// The kernel side's plumbing, through a driver module of its own
// (PlumbingDriver.cpp): devices and links, exclusive opens, the system
// buffer of a device control request, the returned length and the
// translation of a status into a Windows error.

#include "platform/kernel/DriverHost.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Ntddk.h"
#include "tests/kernel/ModuleCopy.h"
#include "tests/kernel/PortMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Control codes for kernel::DeviceControl; each test shows what the plumbing driver is expected to
// do for one.
constexpr std::uint32_t Echo = 1;
constexpr std::uint32_t CompleteWith = 2;
constexpr std::uint32_t Counters = 3;
constexpr std::uint32_t LeaveInterruptsOff = 4;
constexpr std::uint32_t Stall = 5;
constexpr std::uint32_t Peek = 6;

// Substring search over every message traced since SetUp cleared the trace.
bool TraceHas(const std::string& text) {
    const auto messages = kernel::TraceMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

class DriverHost : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::ClearTrace();
        // Preset to non-zero, so the check below proves StartDriver wrote 0.
        std::uint32_t error = 1;
        ASSERT_TRUE(kernel::StartDriver(Module.File(), error));
        ASSERT_EQ(error, 0u);
    }

    void TearDown() override {
        // Closes handles still open before stopping; a stop with a handle open leaves unloading to
        // the last close.
        for (const int handle : Handles) {
            kernel::CloseDevice(handle);
        }
        kernel::StopDriver("PLUMBING");
    }

    // Only successful opens are recorded for TearDown; LastError is updated on every call.
    int Open(const std::string& link) {
        std::uint32_t error = 0;
        const int handle = kernel::OpenDevice(link, error);
        if (handle >= 0) {
            Handles.push_back(handle);
        }
        LastError = error;
        return handle;
    }

    void Close(int handle) {
        kernel::CloseDevice(handle);
        // Dropped from Handles so TearDown does not close it a second time.
        Handles.erase(std::remove(Handles.begin(), Handles.end(), handle), Handles.end());
    }

    // Expected to read {opens, closes} seen by the driver; ExclusiveDeviceTakesOneHandleAtATime
    // expects {2, 1} after two opens and one close.
    std::array<ULONG, 2> SeenCounters(int handle) {
        std::array<ULONG, 2> counters{};
        std::uint32_t returned = 0;
        std::uint32_t error = 0;
        EXPECT_TRUE(kernel::DeviceControl(handle, Counters, nullptr, 0, counters.data(), sizeof counters,
                                          returned, error));
        return counters;
    }

    testsupport::PortMachine Machine;
    testsupport::ModuleCopy Module{PLUMBING_MODULE, "PLUMBING.SYS"};
    std::vector<int> Handles;
    std::uint32_t LastError = 0;
};

TEST_F(DriverHost, ExclusiveDeviceTakesOneHandleAtATime) {
    const int first = Open("Plumbing");
    ASSERT_GE(first, 1);
    EXPECT_EQ(Open("Plumbing"), -1);
    EXPECT_EQ(LastError, 5u); // ERROR_ACCESS_DENIED
    // A count of 1 shows the refused second open never reached the driver.
    EXPECT_EQ(SeenCounters(first)[0], 1u) << "the refused open must not reach the driver";
    Close(first);
    const int again = Open("PLUMBING");
    ASSERT_GE(again, 1) << "closing gives the device back; names ignore case";
    EXPECT_EQ(SeenCounters(again), (std::array<ULONG, 2>{2, 1}));
}

TEST_F(DriverHost, SharedDeviceTakesManyHandles) {
    const int first = Open("Shared");
    const int second = Open("shared");
    EXPECT_GE(first, 1);
    EXPECT_GE(second, 1);
    EXPECT_NE(first, second);
}

TEST_F(DriverHost, OpenOfUnknownLinkOrRefusedCreateFails) {
    EXPECT_EQ(Open("Nowhere"), -1);
    EXPECT_EQ(LastError, 2u); // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(Open("Refuser"), -1);
    EXPECT_EQ(LastError, 21u); // STATUS_DEVICE_NOT_READY as ERROR_NOT_READY
}

TEST_F(DriverHost, InputGoesInAndInformationBytesComeOut) {
    const int handle = Open("Plumbing");
    struct Case {
        std::uint32_t In;
        std::uint32_t Out;
        // Returned is the smaller of In and Out: Case{8, 3, 3} has the driver report 8 but only 3
        // bytes come back.
        std::uint32_t Returned; // the driver reports In bytes; never more than Out come back
    };
    for (const Case c : {Case{5, 8, 5}, Case{8, 3, 3}, Case{0, 4, 0}, Case{4, 4, 4}}) {
        SCOPED_TRACE("in " + std::to_string(c.In) + " out " + std::to_string(c.Out));
        std::array<unsigned char, 8> in = {10, 20, 30, 40, 50, 60, 70, 80};
        std::array<unsigned char, 12> out;
        out.fill(0xA5);
        std::uint32_t returned = 99;
        std::uint32_t error = 99;
        ASSERT_TRUE(kernel::DeviceControl(handle, Echo, in.data(), c.In, out.data(), c.Out, returned, error));
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(returned, c.Returned);
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            // Echo adds 1 to each byte; bytes past Returned keep 0xA5, showing nothing more was
            // copied.
            EXPECT_EQ(out[i], i < c.Returned ? in[i] + 1 : 0xA5) << "byte " << i;
        }
    }
}

TEST_F(DriverHost, SystemBufferHoldsTheLargerLengthWithZerosAfterTheInput) {
    const int handle = Open("Plumbing");
    const std::array<unsigned char, 3> in = {7, 8, 9};
    std::array<unsigned char, 10> out;
    out.fill(0xA5);
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    ASSERT_TRUE(kernel::DeviceControl(handle, Peek, const_cast<unsigned char*>(in.data()), 3, out.data(), 10,
                                      returned, error));
    // The system buffer is max(3, 10) = 10 bytes, and all of it is returned.
    EXPECT_EQ(returned, 10u);
    EXPECT_EQ(out, (std::array<unsigned char, 10>{7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriverHost, StatusBecomesTheWindowsError) {
    const int handle = Open("Plumbing");
    struct Case {
        std::uint32_t Status;
        bool Succeeds;
        std::uint32_t Error;
        bool DataReturned; // error statuses return nothing, success and warnings what the driver wrote
    };
    // RtlNtStatusToDosError's answers.
    const Case cases[] = {
        {0x00000000, true, 0, true},      // STATUS_SUCCESS
        {0x80000005, false, 234, true},   // STATUS_BUFFER_OVERFLOW: ERROR_MORE_DATA
        {0xC0000001, false, 31, false},   // STATUS_UNSUCCESSFUL: ERROR_GEN_FAILURE
        {0xC000000D, false, 87, false},   // STATUS_INVALID_PARAMETER
        {0xC0000010, false, 1, false},    // STATUS_INVALID_DEVICE_REQUEST: ERROR_INVALID_FUNCTION
        {0xC0000022, false, 5, false},    // STATUS_ACCESS_DENIED
        {0xC0000023, false, 122, false},  // STATUS_BUFFER_TOO_SMALL: ERROR_INSUFFICIENT_BUFFER
        {0xC000009A, false, 1450, false}, // STATUS_INSUFFICIENT_RESOURCES: ERROR_NO_SYSTEM_RESOURCES
        {0xC0000185, false, 1117, false}, // STATUS_IO_DEVICE_ERROR
        {0xC0001234, false, 317, false},  // none: ERROR_MR_MID_NOT_FOUND
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.Status));
        std::array<unsigned char, 8> buffer{};
        // The request's first 4 bytes are the status to complete with and the next 4 the
        // information length; the same buffer serves as output.
        std::memcpy(buffer.data(), &c.Status, 4);
        const std::uint32_t information = 6;
        std::memcpy(buffer.data() + 4, &information, 4);
        std::uint32_t returned = 99;
        std::uint32_t error = 99;
        EXPECT_EQ(
            kernel::DeviceControl(handle, CompleteWith, buffer.data(), 8, buffer.data(), 8, returned, error),
            c.Succeeds);
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(returned, c.DataReturned ? information : 0u);
        // When data is returned, the driver's write makes byte 0 0xEE; otherwise it keeps the
        // first byte it was given.
        EXPECT_EQ(buffer[0], c.DataReturned ? 0xEE : static_cast<unsigned char>(c.Status));
    }
}

TEST_F(DriverHost, BadHandleAndMissingBuffersAreRefusedBeforeTheDriver) {
    const int handle = Open("Plumbing");
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    // handle + 100 is not an open handle.
    EXPECT_FALSE(kernel::DeviceControl(handle + 100, Echo, nullptr, 0, nullptr, 0, returned, error));
    EXPECT_EQ(error, 6u); // ERROR_INVALID_HANDLE
    // A null input buffer with a non-zero length is refused, as is a null output buffer with a
    // non-zero length below.
    EXPECT_FALSE(kernel::DeviceControl(handle, Echo, nullptr, 4, nullptr, 0, returned, error));
    EXPECT_EQ(error, 998u); // ERROR_NOACCESS
    unsigned char in[4] = {};
    EXPECT_FALSE(kernel::DeviceControl(handle, Echo, in, 4, nullptr, 4, returned, error));
    EXPECT_EQ(error, 998u);
}

TEST_F(DriverHost, SecondStartLeavesTheRunningDriverInPlace) {
    std::uint32_t error = 0;
    EXPECT_FALSE(kernel::StartDriver(Module.File(), error));
    EXPECT_EQ(error, 1056u); // ERROR_SERVICE_ALREADY_RUNNING
    EXPECT_GE(Open("Plumbing"), 1);
}

TEST_F(DriverHost, StopWithAnOpenHandleUnloadsAtTheLastClose) {
    const int handle = Open("Shared");
    kernel::StopDriver("plumbing");
    EXPECT_EQ(Open("Plumbing"), -1);
    EXPECT_EQ(LastError, 5u) << "a driver being unloaded takes no new handles";
    unsigned char byte = 1;
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    // The echoed byte turning 1 into 2 proves the driver still handles requests after the stop.
    EXPECT_TRUE(kernel::DeviceControl(handle, Echo, &byte, 1, &byte, 1, returned, error))
        << "an open handle keeps working until it is closed";
    EXPECT_EQ(byte, 2);
    // While the unload waits for the handle to close, a new start is refused as already running.
    EXPECT_FALSE(kernel::StartDriver(Module.File(), error));
    EXPECT_EQ(error, 1056u);

    Close(handle);
    EXPECT_EQ(Open("Shared"), -1);
    // ERROR_FILE_NOT_FOUND rather than ACCESS_DENIED shows the driver is gone, not just closing.
    EXPECT_EQ(LastError, 2u) << "the unload routine has deleted the links";
    EXPECT_TRUE(kernel::StartDriver(Module.File(), error)) << error;
    EXPECT_GE(Open("Plumbing"), 1);
}

TEST_F(DriverHost, InterruptsLeftOffByADriverAreTurnedBackOn) {
    const int handle = Open("Plumbing");
    // Cleared so only the events of this one request are compared.
    Machine.Script().Events.clear();
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    ASSERT_TRUE(kernel::DeviceControl(handle, LeaveInterruptsOff, nullptr, 0, nullptr, 0, returned, error));
    using testsupport::PortEvent;
    // The driver turns interrupts off and the host turns them back on after the request, leaving a
    // trace message.
    EXPECT_EQ(Machine.Script().Events, (std::vector<PortEvent>{{PortEvent::InterruptsOff, 0, 0, 0},
                                                               {PortEvent::InterruptsOn, 0, 0, 0}}));
    EXPECT_TRUE(TraceHas("interrupts disabled"));

    // Nested pairs reach the machine once.
    Machine.Script().Events.clear();
    // Only the outermost disable reaches the machine, and only the enable that matches it does.
    _disable();
    _disable();
    _enable();
    EXPECT_EQ(Machine.Script().Events.size(), 1u);
    _enable();
    EXPECT_EQ(Machine.Script().Events.size(), 2u);
}

TEST_F(DriverHost, StallSpinsOnTheMachineCounter) {
    const int handle = Open("Plumbing");
    // At 1 MHz, 250 µs is 250 ticks, so 251 counter reads are expected.
    ULONG microseconds = 250;
    const std::int64_t before = Machine.Script().CounterReads;
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    ASSERT_TRUE(kernel::DeviceControl(handle, Stall, &microseconds, 4, nullptr, 0, returned, error));
    // The counter runs at 1 MHz and moves one tick per read: the stall ends
    // on the first read 250 ticks after the first.
    EXPECT_EQ(Machine.Script().CounterReads - before, 251);
}

TEST(DriverModuleFile, UntrustedOrBrokenModulesAreNotLoaded) {
    testsupport::PortMachine machine;
    struct Case {
        const char* What;
        std::filesystem::path Source;
        mode_t Mode;
        std::uint32_t Error;
    };
    // A module group- or world-writable is refused with 5; a file that is not a module, or has no
    // DriverEntry, with 193.
    const Case cases[] = {
        {"group-writable", PLUMBING_MODULE, 0664, 5},
        {"world-writable", PLUMBING_MODULE, 0646, 5},
        {"not a module", __FILE__, 0644, 193}, // ERROR_BAD_EXE_FORMAT
        {"no DriverEntry", NO_ENTRY_MODULE, 0644, 193},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        testsupport::ModuleCopy copy(c.Source, "CASE.SYS", c.Mode);
        std::uint32_t error = 0;
        EXPECT_FALSE(kernel::StartDriver(copy.File(), error));
        EXPECT_EQ(error, c.Error);
        // Repeating the start yields the same error, not 1056, so the failed start left nothing
        // loaded.
        EXPECT_EQ(kernel::StartDriver(copy.File(), error), false) << "nothing stays loaded";
        EXPECT_EQ(error, c.Error);
    }
}

TEST(DriverModuleFile, LinksFoldersAndMissingFilesAreNotLoaded) {
    testsupport::PortMachine machine;
    testsupport::ModuleCopy copy(PLUMBING_MODULE, "PLUMBING.SYS");
    std::filesystem::create_symlink(copy.File(), copy.Folder() / "LINK.SYS");
    std::filesystem::create_directory(copy.Folder() / "FOLDER.SYS");
    struct Case {
        std::filesystem::path File;
        std::uint32_t Error;
    };
    // Symlink and folder give 5, a missing file 2, a missing folder 3.
    for (const Case& c :
         {Case{copy.Folder() / "LINK.SYS", 5}, Case{copy.Folder() / "FOLDER.SYS", 5},
          Case{copy.Folder() / "MISSING.SYS", 2}, Case{copy.Folder() / "none" / "X.SYS", 3}}) {
        SCOPED_TRACE(c.File.string());
        std::uint32_t error = 0;
        EXPECT_FALSE(kernel::StartDriver(c.File, error));
        EXPECT_EQ(error, c.Error);
    }
}

TEST(DriverModuleFile, ModuleOfAnotherUserIsNotLoaded) {
    // Only root can change a file's owner.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file away";
    }
    testsupport::PortMachine machine;
    testsupport::ModuleCopy copy(PLUMBING_MODULE, "PLUMBING.SYS");
    // Gives the copy away to another user and group id.
    ASSERT_EQ(::chown(copy.File().c_str(), 65534, 65534), 0);
    std::uint32_t error = 0;
    EXPECT_FALSE(kernel::StartDriver(copy.File(), error));
    EXPECT_EQ(error, 5u);
}

} // namespace
