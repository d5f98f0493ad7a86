/*
 * Provides the driver's port reads and writes on top of PortInstructions. Every access passes
 * Allowed: a byte of an IDE channel's registers first needs that channel handed over, which is
 * decided once per channel through ChannelHandover; then the object must not have been refused by
 * ioperm; then the calling thread must hold ioperm grants for every byte, cached per thread and
 * per object. A refused read returns all ones and a refused write is dropped. Messages go through
 * ReportOnce, and ReleaseChannels resets both the channel decisions and the set of messages
 * already said.
 */
#include "platform/host/HostPorts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Chooses between the real in/out instructions and the stubs in X86PortInstructions.
#define VARNEX_HAVE_PORT_IO 1
#endif

namespace host {
namespace {

// The command-block bases of the four channels; their order is the index into Channels.
constexpr std::array<std::uint16_t, 4> IdeChannels = {0x1F0, 0x170, 0x1E8, 0x168};
// The control block sits at base plus 0x206, so 0x1F0 owns 0x3F6 and 0x3F7.
constexpr std::uint16_t ControlBlockOffset = 0x206;
constexpr unsigned CommandBlockSize = 8;

// Gives IdeChannels.size() for a value not in the table; its only caller passes a base that
// IdeChannelOf returned.
std::size_t ChannelIndex(std::uint16_t channel) {
    return static_cast<std::size_t>(std::find(IdeChannels.begin(), IdeChannels.end(), channel) -
                                    IdeChannels.begin());
}

// The IDE channel whose registers include any byte of the access, or 0.
std::uint16_t IdeChannelOf(std::uint16_t port, unsigned width) {
    // Any overlap counts: In16(0x1F7) touches 0x1F7 and 0x1F8 and so belongs to 0x1F0, and
    // In32(0x3F4) reaches 0x3F6 and belongs to 0x1F0 as well. No base is 0, so 0 can mean no
    // channel.
    for (const std::uint16_t channel : IdeChannels) {
        const unsigned base = channel;
        const unsigned control = base + ControlBlockOffset;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned byte = port + i;
            if ((byte >= base && byte <= base + 7) || (byte >= control && byte <= control + 1)) {
                return channel;
            }
        }
    }
    return 0;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class HostPorts final : public HostPortAccess {
public:
    HostPorts(std::shared_ptr<PortInstructions> instructions, std::shared_ptr<ChannelHandover> handover,
              std::function<void(const std::string&)> report)
        : Instructions(std::move(instructions)), Handover(std::move(handover)), Report(std::move(report)) {}
    ~HostPorts() override { ReleaseChannels(); }
    HostPorts(const HostPorts&) = delete;
    HostPorts& operator=(const HostPorts&) = delete;

    // Refused reads give all ones, as on a bus nobody drives.
    std::uint8_t In8(std::uint16_t port) override {
        return Allowed(port, 1) ? Instructions->Inb(port) : 0xFF;
    }
    std::uint16_t In16(std::uint16_t port) override {
        return Allowed(port, 2) ? Instructions->Inw(port) : 0xFFFF;
    }
    std::uint32_t In32(std::uint16_t port) override {
        return Allowed(port, 4) ? Instructions->Inl(port) : 0xFFFFFFFFu;
    }
    void Out8(std::uint16_t port, std::uint8_t value) override {
        if (Allowed(port, 1)) {
            Instructions->Outb(port, value);
        }
    }
    void Out16(std::uint16_t port, std::uint16_t value) override {
        if (Allowed(port, 2)) {
            Instructions->Outw(port, value);
        }
    }
    void Out32(std::uint16_t port, std::uint32_t value) override {
        if (Allowed(port, 4)) {
            Instructions->Outl(port, value);
        }
    }

    // A user-space process cannot mask the processor's interrupts; the
    // driver's requests are short and bounded, so they run with them on.
    void DisableInterrupts() override {}
    void EnableInterrupts() override {}

    // Without a handover no channel was ever opened, so its decisions and messages stay as they
    // are. Holding HandoverLock keeps any channel decision from running during the release.
    void ReleaseChannels() override {
        if (!Handover) {
            return;
        }
        std::lock_guard handoverLock(HandoverLock);
        const std::vector<std::string> problems = Handover->Release();
        for (std::atomic<ChannelState>& state : Channels) {
            state.store(ChannelState::Untouched);
        }
        {
            // A later route says again what happens to its channels.
            std::lock_guard lock(Lock);
            // Cleared before the release's own problems are reported, so those are always said.
            Reported.clear();
        }
        for (const std::string& problem : problems) {
            ReportOnce(problem);
        }
    }

private:
    // Untouched until a channel's first access; Open or Closed then holds until ReleaseChannels.
    enum class ChannelState : std::uint8_t { Untouched, Open, Closed };

    // Port permissions belong to the thread that asked for them, so each
    // thread that reaches the ports asks for its own. One cache per thread,
    // for the object it was filled for.
    struct ThreadGrants {
        std::uint64_t Owner = 0;
        std::bitset<65536> Granted;
    };

    // The thread_local cache is reset whenever it was filled for an object with another serial, so
    // a new object, even at a reused address, starts with no grants. A thread that alternates
    // between two objects refills its cache each time.
    ThreadGrants& GrantsOfThisThread() {
        thread_local ThreadGrants grants;
        if (grants.Owner != Serial) {
            grants = ThreadGrants{Serial, {}};
        }
        return grants;
    }

    bool Allowed(std::uint16_t port, unsigned width) {
        // Stops In32(0xFFFE), whose last byte would be 0x10001, before it can index past the
        // bitset.
        if (port + width > 0x10000u) {
            return false;
        }
        // The channel check comes first, so a closed channel is refused without a call to ioperm.
        if (const std::uint16_t channel = IdeChannelOf(port, width)) {
            if (!ChannelOpen(channel)) {
                return false;
            }
        }
        if (Refused.load()) {
            return false;
        }
        ThreadGrants& grants = GrantsOfThisThread();
        bool granted = true;
        // A single missing byte makes the whole range be asked for again.
        for (unsigned i = 0; i < width; ++i) {
            granted = granted && grants.Granted.test(port + i);
        }
        if (granted) {
            return true;
        }
        if (!AskForPorts(port, width)) {
            return false;
        }
        for (unsigned i = 0; i < width; ++i) {
            grants.Granted.set(port + i);
        }
        return true;
    }

    bool AskForPorts(std::uint16_t from, unsigned count) {
        const int result = Instructions->Ioperm(from, static_cast<std::uint16_t>(count));
        if (result != 0) {
            // Once refused, every later access from any thread fails here without asking again.
            Refused.store(true);
            // The stubs give -ENOSYS and therefore get the "not available" message.
            ReportOnce(result == -EPERM ? "varnex: port I/O refused: the process lacks CAP_SYS_RAWIO"
                                        : "varnex: port I/O is not available on this machine");
            return false;
        }
        return true;
    }

    // A channel is decided once, by the first access, and stays as decided
    // until the release: a route must never see its channel change hands
    // half-way.
    bool ChannelOpen(std::uint16_t channel) {
        // Double-checked: the lock-free load serves channels already decided, and the second look
        // under HandoverLock lets only one thread run TakeChannel; the others wait and then read
        // its verdict.
        std::atomic<ChannelState>& state = Channels[ChannelIndex(channel)];
        const ChannelState seen = state.load();
        if (seen != ChannelState::Untouched) {
            return seen == ChannelState::Open;
        }
        std::lock_guard handoverLock(HandoverLock);
        if (state.load() == ChannelState::Untouched) {
            state.store(TakeChannel(channel) ? ChannelState::Open : ChannelState::Closed);
        }
        return state.load() == ChannelState::Open;
    }

    bool TakeChannel(std::uint16_t channel) {
        if (!Handover) {
            ReportOnce(
                "varnex: the IDE channel at " + Hex(channel) +
                " is still driven by the kernel's ATA driver; the direct-port driver may not use its ports");
            return false;
        }
        // Absent and Refused close the channel; Free and Driven go on to the handover.
        const ChannelVerdict verdict = Handover->Inspect(channel);
        switch (verdict.What) {
        case ChannelVerdict::Kind::Absent:
        case ChannelVerdict::Kind::Refused:
            if (!verdict.Message.empty()) {
                ReportOnce(verdict.Message);
            }
            return false;
        case ChannelVerdict::Kind::Free:
        case ChannelVerdict::Kind::Driven:
            break;
        }
        // The right to the ports comes first: without it, unbinding the
        // driver would only take the disks away. The command block asked
        // for here is this thread's from now on.
        if (Refused.load() || !AskForPorts(channel, CommandBlockSize)) {
            return false;
        }
        // Only the eight command-block bytes are recorded; the first access to the control block
        // still goes through ioperm.
        ThreadGrants& grants = GrantsOfThisThread();
        for (unsigned i = 0; i < CommandBlockSize; ++i) {
            grants.Granted.set(channel + i);
        }
        std::string message;
        // The handover's own message is reported whether or not the channel was taken.
        const bool taken = Handover->HandOver(channel, verdict, message);
        if (!message.empty()) {
            ReportOnce(message);
        }
        return taken;
    }

    // Repeats are detected by exact text. When this is called from TakeChannel, Lock is taken
    // inside HandoverLock, in the order the field comments require.
    void ReportOnce(const std::string& message) {
        std::lock_guard lock(Lock);
        if (Reported.insert(message).second) {
            Report(message);
        }
    }

    // Starts at 1, so the default Owner of 0 never matches a live object.
    static std::uint64_t NextSerial() {
        static std::atomic<std::uint64_t> next{1};
        return next++;
    }

    std::shared_ptr<PortInstructions> Instructions;
    std::shared_ptr<ChannelHandover> Handover; // null: the channels stay closed
    std::function<void(const std::string&)> Report;
    const std::uint64_t Serial = NextSerial(); // never reused, unlike an address
    std::atomic<bool> Refused{false};
    // Each channel starts as Untouched, the enumerator with value 0.
    std::array<std::atomic<ChannelState>, IdeChannels.size()> Channels{};
    std::mutex HandoverLock; // guards Handover and the channels' decisions; taken before Lock
    std::mutex Lock;         // guards Reported
    std::set<std::string> Reported;
};

class X86PortInstructions final : public PortInstructions {
public:
#ifdef VARNEX_HAVE_PORT_IO
    int Ioperm(std::uint16_t from, std::uint16_t count) override {
        // ioperm reports failure as -1 with errno; this turns it into the -errno the interface
        // promises.
        return ::ioperm(from, count, 1) == 0 ? 0 : -errno;
    }
    std::uint8_t Inb(std::uint16_t port) override {
        return ::inb(port);
    }
    std::uint16_t Inw(std::uint16_t port) override {
        return ::inw(port);
    }
    std::uint32_t Inl(std::uint16_t port) override {
        return ::inl(port);
    }
    void Outb(std::uint16_t port, std::uint8_t value) override {
        ::outb(value, port);
    }
    void Outw(std::uint16_t port, std::uint16_t value) override {
        ::outw(value, port);
    }
    void Outl(std::uint16_t port, std::uint32_t value) override {
        ::outl(value, port);
    }
#else
    // Without port I/O every request for ports fails, and the reads float as on the real path.
    int Ioperm(std::uint16_t, std::uint16_t) override {
        return -ENOSYS;
    }
    std::uint8_t Inb(std::uint16_t) override {
        return 0xFF;
    }
    std::uint16_t Inw(std::uint16_t) override {
        return 0xFFFF;
    }
    std::uint32_t Inl(std::uint16_t) override {
        return 0xFFFFFFFFu;
    }
    void Outb(std::uint16_t, std::uint8_t) override {}
    void Outw(std::uint16_t, std::uint16_t) override {}
    void Outl(std::uint16_t, std::uint32_t) override {}
#endif
};

} // namespace

std::unique_ptr<PortInstructions> MakeX86PortInstructions() {
    return std::make_unique<X86PortInstructions>();
}

std::unique_ptr<kernel::PortIo> MakeHostPorts(std::shared_ptr<PortInstructions> instructions,
                                              std::function<void(const std::string&)> report) {
    // Without a handover, the first access to any IDE channel closes it and reports that the
    // kernel's driver still drives it.
    return std::make_unique<HostPorts>(std::move(instructions), nullptr, std::move(report));
}

std::unique_ptr<HostPortAccess> MakeHostPorts(std::shared_ptr<PortInstructions> instructions,
                                              std::shared_ptr<ChannelHandover> handover,
                                              std::function<void(const std::string&)> report) {
    return std::make_unique<HostPorts>(std::move(instructions), std::move(handover), std::move(report));
}

std::unique_ptr<HostPortAccess> MakeHostPorts(std::shared_ptr<SystemCalls> calls,
                                              std::filesystem::path sysRoot, std::filesystem::path procRoot) {
    // Pairs the real instructions with this system's handover and writes each message as one line
    // on stderr.
    return MakeHostPorts(
        MakeX86PortInstructions(),
        std::make_shared<ChannelHandover>(std::move(calls), std::move(sysRoot), std::move(procRoot)),
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
}

std::unique_ptr<HostPortAccess> MakeHostPorts() {
    // The system's own sysfs and procfs roots.
    return MakeHostPorts(MakeLinuxSystemCalls(), "/sys", "/proc");
}

} // namespace host
