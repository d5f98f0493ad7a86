#pragma once

// A simulated machine with one drive, an AtapiDevice that has selected it,
// and the trace marked so that a test reads only what it sent itself.

#include "drive/AtapiDevice.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class SelectedDrive : public ::testing::Test {
protected:
    void Start(sim::DriveConfig drive) {
        sim::MachineConfig config;
        config.Drives = {std::move(drive)};
        machine = std::make_unique<SimMachine>(config);
        device = std::make_unique<AtapiDevice>();
        ASSERT_TRUE(device->SelectDrive(0));
        machine->MarkTrace();
    }
    void Start() { Start(MakeDrive('D', 0, 0, 0)); }

    std::unique_ptr<SimMachine> machine;
    std::unique_ptr<AtapiDevice> device;
};

} // namespace testsupport
