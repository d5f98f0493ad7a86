// The real Linux system calls of the host backend, with the C library
// underneath them replaced: this executable defines open, close, ioctl,
// write, read, poll, fstat, posix_spawn(p) and waitpid itself, so the
// backend's calls (linked into it statically) reach these definitions and
// never the kernel's. Two made-up descriptor numbers (and two made-up paths
// that open them) stand for a SCSI generic node and a block node; every other
// descriptor and path goes on to the C library. Nothing here is ever
// spawned: both spawn calls only record, so no test can restart the machine.

#include "platform/host/SystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int GenericFd = 900; // /dev/sgN, character major 21
constexpr int BlockFd = 901;   // /dev/srN
constexpr const char* GenericPath = "/dev/varnex-test-sg";
constexpr const char* BlockPath = "/dev/varnex-test-sr";
constexpr pid_t ChildPid = 424242;

struct Spawn {
    bool SearchedPath = false; // posix_spawnp
    std::string Program;
    std::vector<std::string> Arguments;
    std::vector<std::string> Environment;
};

// What the fake C library does and saw.
struct Kernel {
    int Submissions = 0;         // commands handed to the driver (SG_IO or write)
    std::deque<int> IoctlErrors; // errno of the next SG_IOs, 0 = it completes
    std::deque<int> WriteErrors; // errno of the next writes, 0 = accepted
    std::deque<int> ReadAnswers; // errno of the next reads, 0 = the answer is there
    std::deque<int> PollAnswers; // errno of the next polls, 0 = readable
    int Reads = 0;
    int Writes = 0;
    int Ioctls = 0;
    int Polls = 0;
    int Stats = 0;            // fstat of a made-up descriptor
    unsigned char Status = 0; // SCSI status that a completed command brings
    // A drive that takes its time: the answer to a write is there only once
    // the caller has waited for it (as for any real command), not at once.
    bool AnswerTakesTime = false;
    bool Waited = false;
    std::vector<Spawn> Spawns;
    std::deque<int> SpawnErrors; // result of the next spawns, 0 = started
    int ExitCode = 0;
};

Kernel kernel;

bool Fake(int fd) {
    return fd == GenericFd || fd == BlockFd;
}

template <class F> F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int Pop(std::deque<int>& queue) {
    if (queue.empty()) {
        return 0;
    }
    const int front = queue.front();
    queue.pop_front();
    return front;
}

std::vector<std::string> Strings(char* const* list) {
    std::vector<std::string> strings;
    for (; list != nullptr && *list != nullptr; ++list) {
        strings.emplace_back(*list);
    }
    return strings;
}

int Record(bool searched, const char* program, char* const argv[], char* const envp[]) {
    kernel.Spawns.push_back({searched, program, Strings(argv), Strings(envp)});
    return Pop(kernel.SpawnErrors);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    if (std::strcmp(path, GenericPath) == 0) {
        return GenericFd;
    }
    if (std::strcmp(path, BlockPath) == 0) {
        return BlockFd;
    }
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int close(int fd) {
    return Fake(fd) ? 0 : Next<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    if (!Fake(fd)) {
        return Next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
    }
    if (request != SG_IO) {
        errno = ENOTTY;
        return -1;
    }
    ++kernel.Submissions;
    ++kernel.Ioctls;
    if (const int error = Pop(kernel.IoctlErrors); error != 0) {
        errno = error;
        return -1;
    }
    static_cast<sg_io_hdr*>(argument)->status = kernel.Status;
    return 0;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (!Fake(fd)) {
        return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
    }
    ++kernel.Submissions;
    ++kernel.Writes;
    kernel.Waited = false;
    if (const int error = Pop(kernel.WriteErrors); error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (!Fake(fd)) {
        return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
    }
    ++kernel.Reads;
    if (kernel.AnswerTakesTime && !kernel.Waited) {
        errno = EAGAIN;
        return -1;
    }
    if (const int error = Pop(kernel.ReadAnswers); error != 0) {
        errno = error;
        return -1;
    }
    static_cast<sg_io_hdr*>(buffer)->status = kernel.Status;
    return static_cast<ssize_t>(count);
}

// The C library declares poll's array write-only, yet the caller fills in
// the descriptors it asks about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (count != 1 || !Fake(fds[0].fd)) {
        return Next<int (*)(struct pollfd*, nfds_t, int)>("poll")(fds, count, timeout);
    }
    ++kernel.Polls;
    kernel.Waited = true;
    if (const int error = Pop(kernel.PollAnswers); error != 0) {
        errno = error;
        return -1;
    }
    fds[0].revents = POLLIN;
    return 1;
}
#pragma GCC diagnostic pop

int fstat(int fd, struct stat* status) noexcept {
    if (!Fake(fd)) {
        return Next<int (*)(int, struct stat*)>("fstat")(fd, status);
    }
    ++kernel.Stats;
    std::memset(status, 0, sizeof *status);
    status->st_mode = fd == GenericFd ? S_IFCHR | 0600 : S_IFBLK | 0600;
    status->st_rdev = fd == GenericFd ? makedev(21, 1) : makedev(11, 0);
    return 0;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                char* const argv[], char* const envp[]) {
    *pid = ChildPid;
    return Record(false, path, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const argv[], char* const envp[]) {
    *pid = ChildPid;
    return Record(true, file, argv, envp);
}

pid_t waitpid(pid_t pid, int* status, int options) {
    if (pid != ChildPid) {
        return Next<pid_t (*)(pid_t, int*, int)>("waitpid")(pid, status, options);
    }
    *status = W_EXITCODE(kernel.ExitCode, 0);
    return pid;
}

} // extern "C"

namespace {

// How often the made-up nodes were asked something, by call.
struct CallCounts {
    int Stats, Writes, Polls, Reads, Ioctls;
    bool operator==(const CallCounts&) const = default;
};

void PrintTo(const CallCounts& c, std::ostream* out) {
    *out << "fstat " << c.Stats << ", write " << c.Writes << ", poll " << c.Polls << ", read " << c.Reads
         << ", ioctl " << c.Ioctls;
}

class LinuxSystemCalls : public ::testing::Test {
protected:
    void SetUp() override { kernel = Kernel{}; }

    int Send(int fd, sg_io_hdr& header) {
        static unsigned char cdb[12] = {0x3B, 0x05}; // WRITE BUFFER, download and save
        std::memset(&header, 0, sizeof header);
        header.interface_id = 'S';
        header.cmdp = cdb;
        header.cmd_len = sizeof cdb;
        header.dxfer_direction = SG_DXFER_NONE;
        header.timeout = 30000;
        return calls->SgIo(fd, header);
    }

    std::unique_ptr<host::SystemCalls> calls = host::MakeLinuxSystemCalls();
};

// On the sg driver an interrupted SG_IO leaves its command running on the
// drive; a second SG_IO would send the same chunk, commit or loader step
// again while the drive programs its flash.
TEST_F(LinuxSystemCalls, AnInterruptedCommandIsNeverSentAgain) {
    struct Case {
        const char* Name;
        int Fd;
        std::deque<int> IoctlErrors;
        std::deque<int> WriteErrors;
        std::deque<int> ReadAnswers;
        std::deque<int> PollAnswers;
        int Result;
        bool Answered;
    };
    const Case cases[] = {
        {"block node, SG_IO interrupted", BlockFd, {EINTR}, {}, {}, {}, -EINTR, false},
        {"generic node, interrupted before it was sent", GenericFd, {EINTR}, {EINTR}, {}, {}, -EINTR, false},
        {"generic node, interrupted while waiting",
         GenericFd,
         {EINTR},
         {},
         {EAGAIN, EINTR, EAGAIN},
         {EINTR},
         0,
         true},
        {"generic node, answered at once", GenericFd, {EINTR}, {}, {}, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        kernel = Kernel{};
        kernel.IoctlErrors = c.IoctlErrors;
        kernel.WriteErrors = c.WriteErrors;
        kernel.ReadAnswers = c.ReadAnswers;
        kernel.PollAnswers = c.PollAnswers;
        kernel.Status = 0x02;
        sg_io_hdr header;
        EXPECT_EQ(Send(c.Fd, header), c.Result);
        EXPECT_EQ(kernel.Submissions, 1);
        EXPECT_EQ(header.status, c.Answered ? 0x02 : 0x00);
    }
}

// A download is a thousand commands in a row: what a node is gets looked at
// when it is opened, and each command then costs the calls of its route and
// no more (on the generic node: send, wait, collect).
TEST_F(LinuxSystemCalls, ACommandOnAnOpenedNodeMakesOnlyTheCallsOfItsRoute) {
    struct Case {
        const char* Path;
        CallCounts AtOpen;
        CallCounts PerCommand;
    };
    const Case cases[] = {
        {GenericPath, {1, 0, 0, 0, 0}, {0, 1, 1, 1, 0}},
        {BlockPath, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 1}},
    };
    constexpr int Commands = 3;
    const auto counted = [] {
        return CallCounts{kernel.Stats, kernel.Writes, kernel.Polls, kernel.Reads, kernel.Ioctls};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        kernel = Kernel{};
        kernel.AnswerTakesTime = true;
        const int fd = calls->Open(c.Path, O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(counted(), c.AtOpen);
        for (int i = 0; i < Commands; ++i) {
            sg_io_hdr header;
            ASSERT_EQ(Send(fd, header), 0);
        }
        const CallCounts p = c.PerCommand;
        EXPECT_EQ(counted(), (CallCounts{c.AtOpen.Stats + Commands * p.Stats, Commands * p.Writes,
                                         Commands * p.Polls, Commands * p.Reads, Commands * p.Ioctls}));
        calls->Close(fd);
    }
}

// The restart runs as root: neither the caller's PATH nor the rest of its
// environment may choose what runs.
TEST_F(LinuxSystemCalls, RestartRunsSystemctlByItsPathWithAnEnvironmentOfItsOwn) {
    ::setenv("PATH", "/tmp/planted:/usr/bin", 1);
    ::setenv("LD_PRELOAD", "/tmp/planted/hook.so", 1);
    const std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
    struct Case {
        const char* Name;
        bool PowerOff;
        std::deque<int> SpawnErrors;
        int ExitCode;
        std::vector<std::string> Programs;
        bool Accepted;
    };
    const Case cases[] = {
        {"restart", false, {}, 0, {"/usr/bin/systemctl"}, true},
        {"power off", true, {}, 0, {"/usr/bin/systemctl"}, true},
        {"only /bin has it", false, {ENOENT}, 0, {"/usr/bin/systemctl", "/bin/systemctl"}, true},
        {"neither has it", false, {ENOENT, ENOENT}, 0, {"/usr/bin/systemctl", "/bin/systemctl"}, false},
        {"/usr/bin's cannot run", false, {EACCES}, 0, {"/usr/bin/systemctl"}, false},
        {"systemctl refuses", false, {}, 1, {"/usr/bin/systemctl"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        kernel = Kernel{};
        kernel.SpawnErrors = c.SpawnErrors;
        kernel.ExitCode = c.ExitCode;
        EXPECT_EQ(calls->RequestRestart(c.PowerOff), c.Accepted);
        std::vector<std::string> programs;
        for (const Spawn& spawn : kernel.Spawns) {
            programs.push_back(spawn.Program);
            EXPECT_FALSE(spawn.SearchedPath) << "looked up through PATH";
            EXPECT_EQ(spawn.Arguments,
                      (std::vector<std::string>{"systemctl", "--force", c.PowerOff ? "poweroff" : "reboot"}));
            EXPECT_EQ(spawn.Environment, environment);
        }
        EXPECT_EQ(programs, c.Programs);
    }
}

} // namespace
