#pragma once

// A machine without a simulator behind it, for the few cases the simulated
// drives cannot show: a drive whose INQUIRY data is all zeros or shorter
// than asked for, and a machine without a high-resolution counter. One drive
// D:; each command block is answered by `Answer`, and every block is kept.

#include "platform/win32/Backend.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct ScriptedState {
    bool HasCounter = true;
    LONGLONG Counter = 1000;
    std::uint64_t Milliseconds = 0;
    std::vector<std::vector<UCHAR>> Commands;
    // Writes the reply of one block into its data buffer and returns the
    // SCSI status. `Transferred` starts at the full length; an answer that
    // sends less lowers it and leaves the rest of the buffer untouched, as
    // a real transfer does. By default every reply is all zeros.
    std::function<UCHAR(const win32::PassThroughCommand&, win32::PassThroughOutcome&)> Answer =
        [](const win32::PassThroughCommand& command, win32::PassThroughOutcome&) -> UCHAR {
        if (command.Data != nullptr) {
            std::memset(command.Data, 0, command.Length);
        }
        return 0;
    };
};

class ScriptedMachine final : public win32::Backend {
public:
    explicit ScriptedMachine(std::shared_ptr<ScriptedState> state) : State(std::move(state)) {}

    win32::PlatformFamily Family() override { return win32::PlatformFamily::Nt; }
    bool UserIsAdministrator() override { return true; }
    bool HoldsShutdownPrivilege() override { return true; }
    bool Restart(UINT) override { return false; }
    bool HasModule(std::string_view) override { return true; }
    bool HasEntryPoint(std::string_view, std::string_view) override { return true; }
    BYTE AspiSupportStatus() override { return 1; }
    LONGLONG CounterFrequency() override { return State->HasCounter ? 1'000'000 : 0; }
    LONGLONG CounterNow() override { return State->Counter += 10; }
    DWORD TickMilliseconds() override { return static_cast<DWORD>(State->Milliseconds); }
    void SleepMilliseconds(DWORD ms) override {
        State->Milliseconds += ms;
        State->Counter += LONGLONG{ms} * 1000;
    }
    bool VirtualTime() override { return true; }
    std::vector<char> DriveLetters() override { return {'D'}; }
    UINT DriveTypeOf(char letter) override { return letter == 'D' ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR; }
    DWORD OpenDrive(char letter, std::unique_ptr<win32::DriveChannel>& channel) override {
        if (letter != 'D') {
            return ERROR_FILE_NOT_FOUND;
        }
        channel = std::make_unique<Channel>(State);
        return ERROR_SUCCESS;
    }
    std::vector<win32::DriveAddress> OpticalDriveAddresses() override { return {{0, 0, 0, 0}}; }
    std::unique_ptr<win32::DriveChannel> OpenAddress(const win32::DriveAddress&) override {
        return std::make_unique<Channel>(State);
    }

private:
    class Channel final : public win32::DriveChannel {
    public:
        explicit Channel(std::shared_ptr<ScriptedState> state) : State(std::move(state)) {}
        win32::PassThroughOutcome Execute(const win32::PassThroughCommand& command) override {
            State->Commands.emplace_back(command.Cdb, command.Cdb + command.CdbLength);
            win32::PassThroughOutcome outcome;
            outcome.Transferred = command.Length;
            outcome.ScsiStatus = State->Answer(command, outcome);
            return outcome;
        }
        win32::AddressReply QueryAddress(win32::DriveAddress& address) override {
            address = {0, 0, 0, 0};
            return win32::AddressReply::Answered;
        }
        STORAGE_BUS_TYPE BusType() override { return BusTypeAtapi; }

    private:
        std::shared_ptr<ScriptedState> State;
    };

    std::shared_ptr<ScriptedState> State;
};

} // namespace testsupport
