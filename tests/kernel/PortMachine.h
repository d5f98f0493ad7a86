#pragma once

// A machine for the kernel side's and the driver's tests that has nothing
// but ports and a counter: every port cycle and every interrupt mask change
// is recorded in order, and reads are answered by a script. Made the active
// machine for the life of the object.

#include "platform/kernel/PortIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct PortEvent {
    enum Kind { In, Out, InterruptsOff, InterruptsOn };
    Kind What = In;
    unsigned Width = 0; // bytes: 1, 2 or 4
    std::uint16_t Port = 0;
    std::uint32_t Value = 0; // written, or the answer to a read
    friend bool operator==(const PortEvent&, const PortEvent&) = default;
};

struct PortScript {
    // Answers a read; by default a floating bus.
    std::function<std::uint32_t(std::uint16_t port, unsigned width)> Read = [](std::uint16_t,
                                                                               unsigned width) {
        return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    };
    // Hears a write.
    std::function<void(std::uint16_t port, unsigned width, std::uint32_t value)> Write =
        [](std::uint16_t, unsigned, std::uint32_t) {};
    std::vector<PortEvent> Events;
    bool Record = true;            // off for requests of millions of cycles
    std::int64_t CounterReads = 0; // the counter runs at 1 MHz, one tick per read
};

class PortMachine {
public:
    PortMachine();
    ~PortMachine();
    PortMachine(const PortMachine&) = delete;
    PortMachine& operator=(const PortMachine&) = delete;

    PortScript& Script() { return *State; }

private:
    std::shared_ptr<PortScript> State;
};

} // namespace testsupport
