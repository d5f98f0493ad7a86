// The file calls and known folders on a simulated machine: Windows names
// reach the machine's sandboxed C: drive without regard to case, and a
// file is only ever written as a regular file with one name.

#include "platform/win32/Api.h"
#include "sim/SandboxFiles.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::SimMachine;

// Each test gets a new default machine. Real maps a sandbox-relative path to the host file, and
// the names it is given are lower case as stored.
class Win32Files : public ::testing::Test {
protected:
    std::filesystem::path Real(const std::string& relative) const {
        return sim::SandboxFiles::Root(sim::Machine::StateDirectory(Machine.Directory())) / relative;
    }
    static std::string Text(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Returns TRUE only when the file opened, WriteFile succeeded and every byte was written. The
    // handle is closed either way.
    static BOOL Write(const char* name, const std::string& text, DWORD disposition = CREATE_ALWAYS) {
        const HANDLE file =
            CreateFileA(name, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return FALSE;
        }
        DWORD written = 0;
        const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        return ok && written == text.size();
    }

    // Built before each test body, so the simulated backend is active for every call the test
    // makes.
    SimMachine Machine{sim::MachineConfig{}};
};

// GetTempPathA takes its arguments in the opposite order, so a lambda adapts it. For "C:\WINDOWS",
// which is 10 characters, a 10-byte buffer returns 11.
TEST_F(Win32Files, KnownFoldersAreWindowsNamesOfTheSandbox) {
    struct Case {
        const char* Name;
        UINT (*Call)(LPSTR, UINT);
        const char* Expected;
    };
    const Case cases[] = {
        {"system", GetSystemDirectoryA, "C:\\WINDOWS\\system32"},
        {"windows", GetWindowsDirectoryA, "C:\\WINDOWS"},
        {"temp", [](LPSTR b, UINT n) -> UINT { return GetTempPathA(n, b); }, "C:\\TEMP\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const UINT length = static_cast<UINT>(std::strlen(c.Expected));
        char buffer[MAX_PATH] = {};
        EXPECT_EQ(c.Call(buffer, MAX_PATH), length);
        EXPECT_STREQ(buffer, c.Expected);
        // Too small by the terminator: the size needed, nothing written.
        char small[MAX_PATH] = {};
        EXPECT_EQ(c.Call(small, length), length + 1);
        EXPECT_STREQ(small, "");
    }
    // Setting up the machine creates these folders in the sandbox under lower-case names.
    EXPECT_TRUE(std::filesystem::is_directory(Real("windows/system32/drivers")));
    EXPECT_TRUE(std::filesystem::is_directory(Real("temp")));
}

// A file written under an upper-case name is stored as zrz.sys. Forward slashes and any mix of
// case reach the same file, and a new file reports FILE_ATTRIBUTE_ARCHIVE. A second copy with
// fail-if-exists, under a name that differs only in case, fails with ERROR_FILE_EXISTS.
TEST_F(Win32Files, NamesReachTheSameFileWhateverTheirCase) {
    ASSERT_TRUE(Write("C:\\WINDOWS\\system32\\DRIVERS\\ZRZ.SYS", "driver"));
    EXPECT_EQ(Text(Real("windows/system32/drivers/zrz.sys")), "driver");
    EXPECT_EQ(GetFileAttributesA("c:/windows/System32/Drivers/zrz.sys"), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(CopyFileA("C:\\WINDOWS\\SYSTEM32\\drivers\\zrz.sys", "C:\\TEMP\\Copy.Sys", TRUE));
    EXPECT_EQ(Text(Real("temp/copy.sys")), "driver");
    EXPECT_FALSE(CopyFileA("C:\\WINDOWS\\system32\\drivers\\zrz.sys", "C:\\TEMP\\COPY.SYS", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// A name that climbs above the sandbox, another drive, a relative name, a name with a stream
// colon, and an empty name all fail both to write and to report attributes. Nothing may appear
// next to the machine directory.
TEST_F(Win32Files, NamesOutsideTheSandboxNameNoFile) {
    for (const char* name : {"C:\\TEMP\\..\\..\\..\\escape", "D:\\file", "file", "C:\\TEMP\\a:stream", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Write(name, "x"));
        EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_FALSE(std::filesystem::exists(Machine.Directory().parent_path() / "escape"));
}

// The sandbox is given a symbolic link to a file outside it, a FIFO, and a second hard link to
// that outside file. Writing over any of them, or copying onto them, fails with
// ERROR_ACCESS_DENIED, and the outside file keeps its content.
TEST_F(Win32Files, AnythingButAPlainFileUnderTheNameIsRefusedAndLeftAlone) {
    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const auto victim = Machine.Directory() / "victim";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, Real("temp/link.sys"));
    ::mkfifo(Real("temp/fifo.sys").c_str(), 0600);
    ::link(victim.c_str(), Real("temp/hard.sys").c_str());
    std::ofstream(Real("temp/source.sys")) << "new bytes";

    for (const char* name : {"C:\\TEMP\\LINK.SYS", "C:\\TEMP\\FIFO.SYS", "C:\\TEMP\\HARD.SYS"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Write(name, "overwritten"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(CopyFileA("C:\\TEMP\\SOURCE.SYS", name, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(Text(victim), "keep");
    // Attributes never change what a link points at.
    EXPECT_FALSE(SetFileAttributesA("C:\\TEMP\\LINK.SYS", FILE_ATTRIBUTE_READONLY));
    // The outside file must still have its owner write bit after SetFileAttributesA refused to act
    // through the link.
    struct stat status {};
    ::stat(victim.c_str(), &status);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
}

// A read-only file refuses both writing and deletion with ERROR_ACCESS_DENIED. Setting ARCHIVE
// alone clears the flag and allows deletion. After that the file is reported as not found, while a
// name in a missing folder gives ERROR_PATH_NOT_FOUND.
TEST_F(Win32Files, AReadOnlyFileIsNeitherWrittenNorDeleted) {
    const char* name = "C:\\WINDOWS\\system32\\drivers\\zrz.sys";
    ASSERT_TRUE(Write(name, "driver"));
    ASSERT_TRUE(SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(name), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(Write(name, "other"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA(name));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Text(Real("windows/system32/drivers/zrz.sys")), "driver");

    ASSERT_TRUE(SetFileAttributesA(name, FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileA(name));
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("C:\\NOWHERE\\zrz.sys"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// CREATE_ALWAYS on an existing file succeeds but sets ERROR_ALREADY_EXISTS, and it truncates: the
// shorter "second" leaves no tail of the longer first text. CREATE_NEW refuses an existing name
// with ERROR_FILE_EXISTS.
TEST_F(Win32Files, CreateAlwaysReplacesAndTellsTheFileExisted) {
    const char* name = "C:\\TEMP\\ZRZ.SYS";
    ASSERT_TRUE(Write(name, "a longer first version"));
    const HANDLE file =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "second", 6, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Text(Real("temp/zrz.sys")), "second");
    EXPECT_FALSE(Write(name, "third", CREATE_NEW));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

} // namespace
