#include "platform/host/SystemCalls.h"

#include "platform/host/LogindInhibitor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

constexpr unsigned ScsiGenericMajor = 21;

bool IsScsiGeneric(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == ScsiGenericMajor;
}

// On the sg driver an SG_IO that a signal interrupts leaves its command
// running on the drive, and the kernel restarts the ioctl after a stop, a
// freeze or a handler with SA_RESTART, which sends the command a second
// time: a chunk, a commit or a loader step twice while the drive programs
// its flash. So a command goes out once through write() and its answer is
// collected with read(); an interrupted wait for the answer is only waited
// again, never sent again. The wait comes first: a drive takes far longer
// than the two calls, so a read straight after the write would find nothing
// and cost one more call per command.
int SubmitAndCollect(int fd, sg_io_hdr& header) {
    const ssize_t written = ::write(fd, &header, sizeof header);
    if (written < 0) {
        return -errno; // not sent; the caller counts it as one failed command
    }
    if (written != static_cast<ssize_t>(sizeof header)) {
        return -EIO;
    }
    for (;;) {
        // The node is non-blocking: wait until the answer is there. The
        // kernel ends every command by its time-out, so this wait ends too.
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, -1);
        if (polled < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if ((ready.revents & POLLIN) == 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return -ENODEV; // the device went away with the command
        }
        const ssize_t got = ::read(fd, &header, sizeof header);
        if (got == static_cast<ssize_t>(sizeof header)) {
            return 0;
        }
        if (got >= 0) {
            return -EIO;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return -errno;
        }
    }
}

// A block node's SG_IO waits for its command without being interruptible;
// should it still come back interrupted, that is one failed command too.
int SendOnce(int fd, sg_io_hdr& header) {
    return ::ioctl(fd, SG_IO, &header) < 0 ? -errno : 0;
}

// The restart runs as root: the program is named by its absolute path and
// gets an environment of its own, so that nothing of the caller's PATH or
// environment decides what runs.
constexpr const char* SystemctlPaths[] = {"/usr/bin/systemctl", "/bin/systemctl"};

int SpawnSystemctl(pid_t& child, char* const argv[]) {
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LANG=C";
    char* environment[] = {path, lang, nullptr};
    // The child starts with no signal blocked and every signal at its
    // default, whatever the program had set up for itself.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        return ENOMEM;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int result = ENOENT;
    for (const char* program : SystemctlPaths) {
        result = ::posix_spawn(&child, program, nullptr, &attributes, argv, environment);
        if (result != ENOENT) {
            break;
        }
    }
    ::posix_spawnattr_destroy(&attributes);
    return result;
}

// Makes the missing folders of `path`, then writes the file through a fresh
// temporary beside it, renamed over the old one.
int WriteAsCurrentFsUser(const std::string& path, const std::string& contents) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
            return -errno;
        }
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return -error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return -error;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return -error;
    }
    return 0;
}

class LinuxSystemCalls final : public SystemCalls {
public:
    // What a descriptor is does not change while it is open, so the node is
    // looked at once here and not again for each of the thousand commands
    // of a download.
    int Open(const std::string& path, int flags) override {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        const bool generic = IsScsiGeneric(fd);
        std::lock_guard lock(NodesLock);
        GenericNodes[fd] = generic;
        return fd;
    }

    void Close(int fd) override {
        {
            std::lock_guard lock(NodesLock);
            GenericNodes.erase(fd);
        }
        ::close(fd);
    }

    int SgIo(int fd, sg_io_hdr& header) override {
        return IsGenericNode(fd) ? SubmitAndCollect(fd, header) : SendOnce(fd, header);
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
        if (SpawnSystemctl(child, argv) != 0) {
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

    std::string EnvironmentValue(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? value : "";
    }

    bool LookUpUser(unsigned uid, std::string& home, unsigned& gid) override {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || entry.pw_dir == nullptr) {
            return false;
        }
        home = entry.pw_dir;
        gid = entry.pw_gid;
        return true;
    }

    int WriteFileAsUser(const std::string& path, const std::string& contents, unsigned uid,
                        unsigned gid) override {
        // The file system sees this thread as the user for the whole write:
        // folders and file are the user's, and nothing the user could not
        // reach is reached, whatever links lie on the way.
        const unsigned oldGid = static_cast<unsigned>(::setfsgid(static_cast<gid_t>(gid)));
        const unsigned oldUid = static_cast<unsigned>(::setfsuid(static_cast<uid_t>(uid)));
        const int result = WriteAsCurrentFsUser(path, contents);
        ::setfsuid(static_cast<uid_t>(oldUid));
        ::setfsgid(static_cast<gid_t>(oldGid));
        return result;
    }

    int WriteSysfsAttribute(const std::string& path, const std::string& value) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        // An attribute takes its value in one write; the kernel's answer to
        // it (ENODEV for a device the driver does not have) is the result.
        const ssize_t written = ::write(fd, value.data(), value.size());
        const int error = written < 0 ? errno : 0;
        ::close(fd);
        return written == static_cast<ssize_t>(value.size()) ? 0 : -(error != 0 ? error : EIO);
    }

    int InhibitSleep(const InhibitRequest& request, std::string& problem) override {
        return TakeLogindInhibitor({}, request, problem);
    }

    void SleepMilliseconds(std::uint32_t milliseconds) override {
        timespec wait{static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1'000'000};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

private:
    // A descriptor that did not come from Open is looked at each time: the
    // route of a command must never be guessed.
    bool IsGenericNode(int fd) {
        {
            std::lock_guard lock(NodesLock);
            const auto known = GenericNodes.find(fd);
            if (known != GenericNodes.end()) {
                return known->second;
            }
        }
        return IsScsiGeneric(fd);
    }

    std::mutex NodesLock;
    std::unordered_map<int, bool> GenericNodes; // open descriptor -> a SCSI generic node
};

} // namespace

std::unique_ptr<SystemCalls> MakeLinuxSystemCalls() {
    return std::make_unique<LinuxSystemCalls>();
}

} // namespace host
