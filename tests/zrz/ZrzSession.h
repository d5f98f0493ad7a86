#pragma once

// A simulated machine for the direct-port route, and what the end of the
// program's process does to the kernel side: its handle of the driver's
// device closes, and (at the end of a test) the driver module goes, so that
// the next test starts with no driver loaded.

#include "platform/kernel/DriverHost.h"
#include "platform/win32/Api.h"
#include "sim/Machine.h"
#include "sim/SandboxFiles.h"
#include "tests/platform/SimMachine.h"
#include "zrz/ZrzDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace testsupport {

class ZrzSession : public ::testing::Test {
protected:
    void TearDown() override {
        kernel::StopDriver("ZRZ");
        Machine.reset();
    }

    void Boot(const sim::MachineConfig& config) { Machine = std::make_unique<SimMachine>(config); }

    // The program ends: the device handle it never closed goes with it.
    static void EndRun(ZrzDriver& driver) {
        if (driver.DeviceHandle != nullptr && driver.DeviceHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(driver.DeviceHandle);
            driver.DeviceHandle = nullptr;
        }
    }

    // The real file behind a name below "C:\" (lower case, '/' separated).
    std::filesystem::path Sandbox(const std::string& relative) const {
        return sim::SandboxFiles::Root(sim::Machine::StateDirectory(Machine->Directory())) / relative;
    }

    static std::vector<unsigned char> Bytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<SimMachine> Machine;
};

} // namespace testsupport
