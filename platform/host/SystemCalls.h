#pragma once

// The Linux system calls the host backend makes, behind one interface: the
// real ones in LinuxSystemCalls.cpp, a recording fake in the tests, so that
// the translation around them is tested without a drive and a test run can
// never restart the machine.

#include <cstdint>
#include <memory>
#include <string>

struct sg_io_hdr;

namespace host {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    // A file descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    // Hands one command to the kernel, at most once, and waits for its
    // answer in `header`: 0, or -errno when the command was not sent or its
    // answer could not be had.
    virtual int SgIo(int fd, sg_io_hdr& header) = 0;
    virtual unsigned EffectiveUserId() = 0;
    virtual bool HasRebootCapability() = 0; // CAP_SYS_BOOT in the effective set
    // Asks the system's service manager to restart (or power off) at once,
    // without asking running programs; false when it refuses. The service
    // manager's tool runs from its fixed place with an environment of its
    // own, never from the caller's PATH.
    virtual bool RequestRestart(bool powerOff) = 0;
    virtual std::int64_t MonotonicNanoseconds() = 0;
    virtual void SleepMilliseconds(std::uint32_t milliseconds) = 0;
};

std::unique_ptr<SystemCalls> MakeLinuxSystemCalls();

} // namespace host
