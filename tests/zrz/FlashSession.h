#pragma once

// One drive on the IDE bus of a simulated machine, the installed driver,
// and the flash procedure's step texts and progress values as the main
// window would receive them.

#include "firmware/SampleFirmware.h"
#include "tests/zrz/ZrzSession.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// What the procedure reported through its two callbacks. Plain functions
// take the reports, as the main window's do; they land here.
struct Reports {
    static inline std::vector<std::string> Messages;
    static inline std::vector<int> Progress;
    // Runs at each step text, while the procedure waits (to look at the
    // machine between two steps).
    static inline std::function<void(const std::string&)> AtStep;

    static void Clear() {
        Messages.clear();
        Progress.clear();
        AtStep = nullptr;
    }
    static void OnProgress(int percent) { Progress.push_back(percent); }
    static void OnMessage(const char* text) {
        Messages.emplace_back(text);
        if (AtStep) {
            AtStep(text);
        }
    }
};

class FlashSession : public ZrzSession {
protected:
    void SetUp() override { Reports::Clear(); }
    void TearDown() override {
        Reports::Clear();
        if (Driver) {
            EndRun(*Driver);
            Driver.reset();
        }
        ZrzSession::TearDown();
    }

    // A drive at channel 1, master (position 2), with `part` as its flash
    // chip holding a BY01 image of `imageSize` bytes.
    static sim::DriveConfig IdeDrive(const char* part, std::uint32_t imageSize) {
        sim::DriveConfig drive = MakeDrive('D', 1, 0, 0);
        drive.IdeChannel = 1;
        drive.IdeDevice = sim::IdePosition::Master;
        drive.FlashPart = part;
        drive.FirmwareSize = imageSize;
        drive.FlashSize = imageSize;
        return drive;
    }

    // Boots the machine and installs the driver, which enumerates it.
    void Install(const sim::MachineConfig& config) {
        Boot(config);
        Driver = std::make_unique<ZrzDriver>();
        ASSERT_TRUE(Driver->Install());
    }

    static std::vector<std::uint8_t> NewImage(std::uint32_t size) {
        return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, size);
    }

    // Selects the drive at `position` and runs the procedure on `image`.
    void FlashImage(int position, std::vector<std::uint8_t>& image, std::uint32_t length) {
        _ZRZFLASH_PARAMETER request;
        request.Data = image.data();
        request.Length = length;
        request.WriteFlag = 1;
        request.ProgressProc = Reports::OnProgress;
        request.MessageProc = Reports::OnMessage;
        Run(position, request);
    }

    void Run(int position, const _ZRZFLASH_PARAMETER& request) {
        Driver->SelectDrive(position);
        Driver->SetFlashRequest(request);
        Driver->UpdateFirmware();
    }

    // The trace lines that contain `text`.
    std::vector<std::string> TraceWith(const std::string& text) const {
        std::ifstream in(sim::Machine::TraceFile(Machine->Directory()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::unique_ptr<ZrzDriver> Driver;
};

} // namespace testsupport
