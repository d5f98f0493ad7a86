#pragma once

// The Linux system calls the host backend makes, behind one interface: the
// real ones in LinuxSystemCalls.cpp, a recording fake in the tests, so that
// the translation around them is tested without a drive and a test run can
// never restart the machine.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

struct sg_io_hdr;

namespace host {

// A lock against sleep as logind's Inhibit takes it: what it blocks
// ("sleep:shutdown:idle:handle-lid-switch"), who takes it, why, and the mode
// ("block").
struct InhibitRequest {
    std::string What;
    std::string Who;
    std::string Why;
    std::string Mode;
};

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
    // The value of an environment variable of the process, empty when unset.
    virtual std::string EnvironmentValue(const std::string& name) = 0;
    // A user's home folder and primary group; false when there is no such
    // user.
    virtual bool LookUpUser(unsigned uid, std::string& home, unsigned& gid) = 0;
    // Writes `contents` to `path` with the rights of that user (missing
    // folders made, the file replaced whole and owned by the user): a link
    // the user planted can lead nowhere the user could not write anyway.
    // 0, or -errno.
    virtual int WriteFileAsUser(const std::string& path, const std::string& contents, unsigned uid,
                                unsigned gid) = 0;
    virtual void SleepMilliseconds(std::uint32_t milliseconds) = 0;
    // Writes `value` to a sysfs attribute (the bind and unbind files of the
    // `sr` driver and of an IDE controller's PCI driver): 0, or -errno. Refused unless a system implements
    // it, so that a stand-in never reaches the real sysfs.
    virtual int WriteSysfsAttribute(const std::string& path, const std::string& value) {
        (void)path;
        (void)value;
        return -ENOSYS;
    }
    // Asks the login manager for a lock against sleep: the descriptor that
    // holds it (closing it with Close releases the lock), or -1 with
    // `problem` saying why there is none (no system bus, no logind, a
    // refusal). Refused unless a system implements it.
    virtual int InhibitSleep(const InhibitRequest& request, std::string& problem) {
        (void)request;
        problem = "no login manager on this system";
        return -1;
    }
};

std::unique_ptr<SystemCalls> MakeLinuxSystemCalls();

} // namespace host
