#include "platform/host/SystemCalls.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {
namespace {

class LinuxSystemCalls final : public SystemCalls {
public:
    int Open(const std::string& path, int flags) override {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void Close(int fd) override { ::close(fd); }

    int SgIo(int fd, sg_io_hdr& header) override {
        int result = 0;
        do {
            result = ::ioctl(fd, SG_IO, &header);
        } while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : 0;
    }

    unsigned EffectiveUserId() override { return ::geteuid(); }

    bool HasRebootCapability() override {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        return (data[CAP_TO_INDEX(CAP_SYS_BOOT)].effective & CAP_TO_MASK(CAP_SYS_BOOT)) != 0;
    }

    bool RequestRestart(bool powerOff) override {
        // systemd's forced restart stops every service and unmounts the file
        // systems without asking the programs of the session, which is what
        // a forced ExitWindowsEx does.
        char program[] = "systemctl";
        char force[] = "--force";
        char reboot[] = "reboot";
        char poweroff[] = "poweroff";
        char* argv[] = {program, force, powerOff ? poweroff : reboot, nullptr};
        pid_t child = 0;
        if (::posix_spawnp(&child, "systemctl", nullptr, nullptr, argv, environ) != 0) {
            return false;
        }
        int status = 0;
        pid_t waited = 0;
        do {
            waited = ::waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // Without the child's status there is no word that the restart was
        // accepted.
        return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::int64_t MonotonicNanoseconds() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }

    void SleepMilliseconds(std::uint32_t milliseconds) override {
        timespec wait{static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1'000'000};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
};

} // namespace

std::unique_ptr<SystemCalls> MakeLinuxSystemCalls() {
    return std::make_unique<LinuxSystemCalls>();
}

} // namespace host
