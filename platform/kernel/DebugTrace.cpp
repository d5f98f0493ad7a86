#include "platform/kernel/DebugTrace.h"

#include "platform/kernel/Ntddk.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace kernel {
namespace {

struct TraceBuffer {
    std::mutex Lock;
    std::deque<std::string> Messages;
};

TraceBuffer& Buffer() {
    static TraceBuffer buffer;
    return buffer;
}

} // namespace

std::vector<std::string> TraceMessages() {
    TraceBuffer& buffer = Buffer();
    std::lock_guard lock(buffer.Lock);
    return {buffer.Messages.begin(), buffer.Messages.end()};
}

void ClearTrace() {
    TraceBuffer& buffer = Buffer();
    std::lock_guard lock(buffer.Lock);
    buffer.Messages.clear();
}

void Trace(const std::string& message) {
    TraceBuffer& buffer = Buffer();
    std::lock_guard lock(buffer.Lock);
    if (buffer.Messages.size() == TraceCapacity) {
        buffer.Messages.pop_front();
    }
    buffer.Messages.push_back(message);
}

} // namespace kernel

extern "C" ULONG DbgPrint(PCCH Format, ...) {
    // NT's debugger takes at most 512 bytes of one message; the rest is cut.
    char text[512];
    va_list arguments;
    va_start(arguments, Format);
    const int length = std::vsnprintf(text, sizeof text, Format, arguments);
    va_end(arguments);
    if (length < 0) {
        return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
    }
    try {
        kernel::Trace(text);
    } catch (...) {
        // Out of memory: the message is lost, the driver goes on.
    }
    return static_cast<ULONG>(STATUS_SUCCESS);
}
