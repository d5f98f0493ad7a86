// The Windows calls on a simulated machine: what the program asks and what
// the machine's description and drives answer.

#include "platform/win32/Api.h"
#include "platform/win32/aspi/Wnaspi32.h"
#include "tests/platform/RecordingDialogs.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// Declares the optical drives out of letter order (E before D) so the tests can check that listing
// goes by letter. The MakeDrive arguments are port, path and target, which puts E on port 1 and D
// at target 1 of port 0.
sim::MachineConfig TwoDrives() {
    sim::MachineConfig config;
    config.FixedDrives = "C";
    config.Drives = {MakeDrive('E', 1, 0, 0), MakeDrive('D', 0, 0, 1)};
    return config;
}

// The literal is \\.\X:, and index 4 is the X, which is replaced by the letter to form the drive's
// device name.
HANDLE OpenDrive(char letter) {
    char path[] = "\\\\.\\X:";
    path[4] = letter;
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The machine is built inside the loop, so each family gets its own machine, made the active
// backend before GetVersionExA runs.
TEST(SimLayer, VersionTellsTheFamily) {
    for (const auto family : {sim::PlatformFamily::NT, sim::PlatformFamily::Win9x}) {
        sim::MachineConfig config;
        config.Family = family;
        SimMachine machine(config);
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId,
                  family == sim::PlatformFamily::NT ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS);
    }
}

// The size query with 0 counts each root "X:\" with its terminator as 4 characters, so 3 roots
// give 12, plus the final terminator 13. The filling call returns 12, the length without that last
// null. C comes from FixedDrives. The lower-case "d:\" shows that letters match without regard to
// case.
TEST(SimLayer, DriveRootsInLetterOrderWithTheirTypes) {
    SimMachine machine(TwoDrives());
    const DWORD needed = GetLogicalDriveStringsA(0, nullptr);
    ASSERT_EQ(needed, 13u);
    std::vector<char> roots(needed);
    EXPECT_EQ(GetLogicalDriveStringsA(needed, roots.data()), 12u);
    EXPECT_EQ(std::string(roots.data(), 13), std::string("C:\\\0D:\\\0E:\\\0\0", 13));
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("d:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_NO_ROOT_DIR);
}

// E is Drives[0] in TwoDrives, so only E takes the declared open error. A letter with no drive
// fails with ERROR_FILE_NOT_FOUND. Closing the same handle a second time fails.
TEST(SimLayer, OpenFailsWithTheMachinesErrorOrForNoDrive) {
    sim::MachineConfig config = TwoDrives();
    config.Drives[0].OpenError = ERROR_ACCESS_DENIED;
    SimMachine machine(config);
    EXPECT_EQ(OpenDrive('E'), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenDrive('F'), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE d = OpenDrive('D');
    EXPECT_NE(d, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(d));
    EXPECT_FALSE(CloseHandle(d));
}

// D answers its address (port 3, path 1, target 2) with Length 8, the size of SCSI_ADDRESS. E's
// query fails, and F's succeeds but fills nothing, so its Length reads 0. Length starts at 99 so
// that a field left untouched would show.
TEST(SimLayer, AddressQueryAnswersFailsOrIsEmptyAsDeclared) {
    sim::MachineConfig config;
    config.Drives = {MakeDrive('D', 3, 1, 2, 0), MakeDrive('E', 0, 0, 0), MakeDrive('F', 0, 0, 1)};
    config.Drives[1].AddressAnswer = sim::AddressQuery::Fails;
    config.Drives[2].AddressAnswer = sim::AddressQuery::Empty;
    SimMachine machine(config);

    struct Case {
        char Letter;
        bool Succeeds;
        ULONG Length;
    };
    for (const Case c : {Case{'D', true, 8}, Case{'E', false, 0}, Case{'F', true, 0}}) {
        SCOPED_TRACE(c.Letter);
        HANDLE h = OpenDrive(c.Letter);
        SCSI_ADDRESS address{};
        address.Length = 99;
        EXPECT_EQ(DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address,
                                  sizeof address, nullptr, nullptr) != FALSE,
                  c.Succeeds);
        if (c.Succeeds) {
            EXPECT_EQ(address.Length, c.Length);
        }
        // The address fields are checked only for D, because E's query failed and F's answer is
        // empty.
        if (c.Letter == 'D') {
            EXPECT_EQ(address.PortNumber, 3);
            EXPECT_EQ(address.PathId, 1);
            EXPECT_EQ(address.TargetId, 2);
        }
        CloseHandle(h);
    }
}

// The BusType in the descriptor comes from the drive's declared Bus, here USB.
TEST(SimLayer, StorageQueryReportsTheBus) {
    sim::MachineConfig config;
    config.Drives = {MakeDrive('D', 0, 0, 0)};
    config.Drives[0].Bus = sim::BusKind::Usb;
    SimMachine machine(config);
    HANDLE d = OpenDrive('D');
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    ASSERT_TRUE(
        DeviceIoControl(d, IOCTL_STORAGE_QUERY_PROPERTY, &query, 40, &descriptor, 40, nullptr, nullptr));
    EXPECT_EQ(descriptor.BusType, BusTypeUsb);
    CloseHandle(d);
}

// Sleep and a wait that times out both move the simulated clock forward without real delay: 300 ms
// plus 120000 ms is 120300000000 ns. After Sleep(2000), the performance counter must advance by at
// least two seconds of counts and by less than 1% more than that.
TEST(SimLayer, SleepAndWaitTimeOutsPassOnTheVirtualClock) {
    SimMachine machine(TwoDrives());
    const std::uint64_t before = machine.Machine().Clock().NowNanoseconds();
    Sleep(300);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 120000), WAIT_TIMEOUT);
    const std::uint64_t passed = machine.Machine().Clock().NowNanoseconds() - before;
    EXPECT_EQ(passed, 120'300'000'000ull);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 120000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); // manual reset stays signalled
    CloseHandle(event);

    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    QueryPerformanceCounter(&first);
    Sleep(2000);
    QueryPerformanceCounter(&second);
    EXPECT_GE(second.QuadPart - first.QuadPart, 2 * frequency.QuadPart);
    EXPECT_LT(second.QuadPart - first.QuadPart, 2 * frequency.QuadPart + frequency.QuadPart / 100);
}

// MissingModules takes either a whole module name or module!entry. The missing module fails to
// load with ERROR_MOD_NOT_FOUND. ADVAPI32.DLL still loads, in different case from the entry, but
// lacks only the named entry point. Unknown names such as kernel64.dll do not load either.
TEST(SimLayer, ModulesAndEntryPointsCanBeMissing) {
    sim::MachineConfig config;
    config.MissingModules = {"advapi32.dll!CheckTokenMembership", "WNASPI32"};
    SimMachine machine(config);
    EXPECT_EQ(LoadLibraryA("WNASPI32"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
    ASSERT_NE(advapi, nullptr);
    EXPECT_NE(GetProcAddress(advapi, "FreeSid"), nullptr);
    EXPECT_EQ(GetProcAddress(advapi, "CheckTokenMembership"), nullptr);
    EXPECT_EQ(GetProcAddress(advapi, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(FreeLibrary(advapi));
    EXPECT_EQ(LoadLibraryA("kernel64.dll"), nullptr);
}

// No machine is made here; the recording dialog service alone receives the box, and MessageBoxA
// answers IDOK after recording its text, caption and flags.
TEST(SimLayer, MessageBoxGoesToTheDialogService) {
    testsupport::RecordingDialogs dialogs;
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR | MB_OK), IDOK);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "text");
    EXPECT_EQ(dialogs.Shown[0].Caption, "caption");
    EXPECT_EQ(dialogs.Shown[0].Type, MB_ICONERROR | MB_OK);
}

// The ASPI manager, as the 9x family's programs reach it.
class AspiManager : public ::testing::Test {
protected:
    // The Win9x family, with D at port 0 target 1 and E at port 1 target 0, so the ASPI manager
    // sees two host adapters. The library and both entry points come through the simulated
    // LoadLibraryA and GetProcAddress.
    void SetUp() override {
        sim::MachineConfig config;
        config.Family = sim::PlatformFamily::Win9x;
        config.Drives = {MakeDrive('D', 0, 0, 1), MakeDrive('E', 1, 0, 0)};
        machine = std::make_unique<SimMachine>(config);
        library = LoadLibraryA("WNASPI32");
        ASSERT_NE(library, nullptr);
        support = reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(library, "GetASPI32SupportInfo"));
        send = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(library, "SendASPI32Command"));
        ASSERT_NE(support, nullptr);
        ASSERT_NE(send, nullptr);
    }
    // The library is freed before the fixture, and so the machine, is destroyed.
    void TearDown() override { FreeLibrary(library); }

    std::unique_ptr<SimMachine> machine;
    HMODULE library = nullptr;
    GetASPI32SupportInfoFn support = nullptr;
    SendASPI32CommandFn send = nullptr;
};

// Under the ASPI convention the high byte of the support value is the status (SS_COMP) and the low
// byte is the adapter count, 2. Adapters are numbered 0 and 1, so 2 is invalid. Adapter 0 has a
// CD-ROM at target 1 and nothing at target 0.
TEST_F(AspiManager, ReportsItsAdaptersAndTheirCdromDevices) {
    EXPECT_EQ(support(), 0x0102u);
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = 1;
    send(&inquiry);
    EXPECT_EQ(inquiry.SRB_Status, SS_COMP);
    EXPECT_EQ(inquiry.HA_Count, 2);
    inquiry.SRB_HaId = 2;
    send(&inquiry);
    EXPECT_EQ(inquiry.SRB_Status, SS_INVALID_HA);

    SRB_GDEVBlock device{};
    device.SRB_Cmd = SC_GET_DEV_TYPE;
    device.SRB_HaId = 0;
    device.SRB_Target = 1;
    send(&device);
    EXPECT_EQ(device.SRB_Status, SS_COMP);
    EXPECT_EQ(device.SRB_DeviceType, DTYPE_CDROM);
    device.SRB_Target = 0;
    send(&device);
    EXPECT_EQ(device.SRB_Status, SS_NO_DEVICE);
}

// Adapter 1 target 0 is drive E. The INQUIRY asks for 96 bytes, and data+8 is the start of its
// vendor field. With SRB_EVENT_NOTIFY, SRB_PostProc holds the event, which is already set when
// send returns, so a zero wait succeeds. The trace shows that exactly one command reached E.
TEST_F(AspiManager, ExecutesACommandAndSignalsTheEvent) {
    SRB_ExecSCSICmd srb{};
    BYTE data[96] = {};
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 1;
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_BufLen = sizeof data;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 12;
    srb.SRB_PostProc = event;
    srb.CDBByte[0] = 0x12;
    srb.CDBByte[4] = 96;
    send(&srb);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 4), "TAVO");
    const auto trace = machine->Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].Letter, 'E');
    CloseHandle(event);
}

// Adapter 0 target 1 is drive D. The unsupported opcode ends in SS_ERR with target status 0x02,
// CHECK CONDITION. The sense copied into SenseArea has key 5, ILLEGAL REQUEST, and ASC 0x20.
TEST_F(AspiManager, CheckConditionCarriesTheSense) {
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 0;
    srb.SRB_Target = 1;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 12;
    srb.CDBByte[0] = 0xEE; // no such command
    send(&srb);
    EXPECT_EQ(srb.SRB_Status, SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, 0x02);
    EXPECT_EQ(srb.SenseArea[2] & 0x0F, 0x05);
    EXPECT_EQ(srb.SenseArea[12], 0x20);
}

} // namespace
