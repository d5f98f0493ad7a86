#pragma once

// The simulated machine's C: drive: a folder of its state directory that
// holds the Windows folder, the system folder with its DRIVERS folder, and
// the temporary folder. Files the program writes there (the driver copies,
// a chip dump) stay with the machine, where tests and people look at them.
// Names below the root are kept in lower case: Windows compares file names
// without regard to case.

#include <filesystem>

namespace sim {

struct SandboxFiles {
    static constexpr const char* DriveName = "C:\\";
    static constexpr const char* WindowsName = "C:\\WINDOWS";
    static constexpr const char* SystemName = "C:\\WINDOWS\\system32";
    static constexpr const char* TempName = "C:\\TEMP";

    // <state>/root, the folder behind "C:\".
    static std::filesystem::path Root(const std::filesystem::path& stateDirectory) {
        return stateDirectory / "root";
    }
    // Creates the root and the standard folders when missing (owner-only
    // writable). Throws MachineError.
    static void Prepare(const std::filesystem::path& stateDirectory);
};

} // namespace sim
