/*
 * Backs PortMachine with a win32 backend that has nothing but ports and a counter. The constructor
 * makes a shared PortScript and activates a PortsOnlyBackend over it. That backend's Ports returns
 * a ScriptedPorts, which passes each access to the script's Read or Write and logs it in Events.
 * The script is shared by the machine, the backend and the port object, so a test can change Read,
 * Write or Record after construction.
 */
#include "tests/kernel/PortMachine.h"

#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Backend.h"

namespace testsupport {
namespace {

class ScriptedPorts final : public kernel::PortIo {
public:
    explicit ScriptedPorts(std::shared_ptr<PortScript> script) : Script(std::move(script)) {}

    std::uint8_t In8(std::uint16_t port) override { return static_cast<std::uint8_t>(Read(port, 1)); }
    std::uint16_t In16(std::uint16_t port) override { return static_cast<std::uint16_t>(Read(port, 2)); }
    std::uint32_t In32(std::uint16_t port) override { return Read(port, 4); }
    void Out8(std::uint16_t port, std::uint8_t value) override { Write(port, 1, value); }
    void Out16(std::uint16_t port, std::uint16_t value) override { Write(port, 2, value); }
    void Out32(std::uint16_t port, std::uint32_t value) override { Write(port, 4, value); }
    // Interrupt mask changes are logged even when Record is off, unlike port cycles.
    void DisableInterrupts() override { Script->Events.push_back({PortEvent::InterruptsOff, 0, 0, 0}); }
    void EnableInterrupts() override { Script->Events.push_back({PortEvent::InterruptsOn, 0, 0, 0}); }

private:
    std::uint32_t Read(std::uint16_t port, unsigned width) {
        // The script answers first, so the logged In event carries the value returned.
        const std::uint32_t value = Script->Read(port, width);
        if (Script->Record) {
            Script->Events.push_back({PortEvent::In, width, port, value});
        }
        return value;
    }
    void Write(std::uint16_t port, unsigned width, std::uint32_t value) {
        if (Script->Record) {
            Script->Events.push_back({PortEvent::Out, width, port, value});
        }
        Script->Write(port, width, value);
    }

    std::shared_ptr<PortScript> Script;
};

class PortsOnlyBackend final : public win32::Backend {
public:
    // The same script goes both to the backend's clock and to the port object.
    explicit PortsOnlyBackend(std::shared_ptr<PortScript> script)
        : Script(script), Scripted(std::make_unique<ScriptedPorts>(script)) {}

    // The backend claims an NT administrator. Restart, modules, drives and registry all refuse or
    // come back empty, so only the ports and the clock do anything.
    win32::PlatformFamily Family() override { return win32::PlatformFamily::Nt; }
    bool UserIsAdministrator() override { return true; }
    bool HoldsShutdownPrivilege() override { return false; }
    bool Restart(UINT) override { return false; }
    bool HasModule(std::string_view) override { return false; }
    bool HasEntryPoint(std::string_view, std::string_view) override { return false; }
    BYTE AspiSupportStatus() override { return 0; }
    LONGLONG CounterFrequency() override { return 1'000'000; }
    // Each read returns the current count and then adds one, and at 1,000,000 per second one read
    // is one microsecond. After three reads the next call returns 3.
    LONGLONG CounterNow() override { return Script->CounterReads++; }
    // Ticks come from the same count: 2,500 counter reads give 2 ms.
    DWORD TickMilliseconds() override { return static_cast<DWORD>(Script->CounterReads / 1000); }
    // A sleep does not wait. It only moves the counter 1,000 ticks per millisecond, so 5 ms adds
    // 5,000.
    void SleepMilliseconds(DWORD milliseconds) override { Script->CounterReads += milliseconds * 1000LL; }
    bool VirtualTime() override { return true; }
    std::vector<char> DriveLetters() override { return {}; }
    UINT DriveTypeOf(char) override { return DRIVE_NO_ROOT_DIR; }
    DWORD OpenDrive(char, std::unique_ptr<win32::DriveChannel>&) override { return ERROR_FILE_NOT_FOUND; }
    std::vector<win32::DriveAddress> OpticalDriveAddresses() override { return {}; }
    std::unique_ptr<win32::DriveChannel> OpenAddress(const win32::DriveAddress&) override { return nullptr; }
    DWORD RegistryOpenKey(const std::string&) override { return ERROR_ACCESS_DENIED; }
    DWORD RegistrySetString(const std::string&, const std::string&, const std::string&) override {
        return ERROR_ACCESS_DENIED;
    }
    // The backend keeps ownership, and the pointer is valid only while the backend lives.
    kernel::PortIo* Ports() override { return Scripted.get(); }

private:
    std::shared_ptr<PortScript> Script;
    std::unique_ptr<kernel::PortIo> Scripted;
};

} // namespace

PortMachine::PortMachine() : State(std::make_shared<PortScript>()) {
    // The machine keeps State, so Script() reaches the same PortScript that the activated backend
    // uses.
    win32::ActivateBackend(std::make_unique<PortsOnlyBackend>(State));
}

PortMachine::~PortMachine() = default;

} // namespace testsupport
