#pragma once

// The kernel debugger's trace: what drivers print with DbgPrint and what
// the kernel side notes about them (a module that does not load, a request
// left with interrupts off). Kept in memory, the most recent messages
// only, for tests and for whoever debugs a driver.

#include <cstddef>
#include <string>
#include <vector>

namespace kernel {

// The messages kept, oldest first; each as it was printed.
std::vector<std::string> TraceMessages();
void ClearTrace();

// A note of the kernel side itself.
void Trace(const std::string& message);

// How many messages are kept before the oldest go.
inline constexpr std::size_t TraceCapacity = 4096;

} // namespace kernel
