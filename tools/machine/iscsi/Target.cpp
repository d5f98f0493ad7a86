/*
 * Listens on a loopback TCP address and runs each accepted connection on its own thread until
 * SIGTERM or SIGINT, read through a signalfd, ends the accept loop. ServeMachine blocks the stop
 * signals, opens the signalfd, binds and listens, reports the port, then polls the listener and
 * the signal descriptor together. ConnectionSet keeps each connection's socket and thread:
 * finished ones are reaped when the next connection starts, and the rest are shut down and joined
 * on stop. The target identity, the LogicalUnits and the session counter live on ServeMachine's
 * stack and every connection thread holds references to them.
 */
#include "tools/machine/iscsi/Target.h"

#include "tools/machine/iscsi/Connection.h"
#include "tools/machine/iscsi/LogicalUnits.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace iscsi {
namespace {

// The message takes errno at the time of the call, so it must be built before anything else can
// change errno.
std::runtime_error SystemFailure(const std::string& what) {
    return std::runtime_error(what + " (" + std::strerror(errno) + ")");
}

// A socket address for `address`, which ParseListenAddress has checked.
struct SocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;
};

// A host containing ':' is treated as IPv6, since ParseListenAddress has already removed the
// brackets. For example, "::1" with port 3260 fills a sockaddr_in6 with the port in network order.
// Length tells bind how much of Storage to read.
SocketAddress ToSocketAddress(const ListenAddress& address) {
    SocketAddress result;
    if (address.Host.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.Storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.Port);
        ::inet_pton(AF_INET6, address.Host.c_str(), &v6->sin6_addr);
        result.Length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&result.Storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.Port);
        ::inet_pton(AF_INET, address.Host.c_str(), &v4->sin_addr);
        result.Length = sizeof(sockaddr_in);
    }
    return result;
}

// Owns one descriptor and closes it on destruction. Copies are deleted so that two owners never
// close the same number. A negative value from a failed call is held but never closed, so the
// constructor can take a call's result before it is checked.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : Fd(fd) {}
    ~FileDescriptor() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// The connections being served, so that a stop can end them all.
class ConnectionSet {
public:
    ~ConnectionSet() { StopAll(); }

    // Entry is heap-allocated, so the raw pointer the thread keeps stays valid when the unique_ptr
    // moves into the list. Both reaping and StopAll join the thread before erasing its Entry.
    void Start(int socket, const TargetIdentity& identity, LogicalUnits& units,
               std::atomic<std::uint16_t>& sessions) {
        std::lock_guard guard(Lock);
        ReapFinished();
        auto entry = std::make_unique<Entry>();
        entry->Socket = socket;
        Entry* raw = entry.get();
        entry->Thread = std::thread([raw, &identity, &units, &sessions] {
            Connection(raw->Socket, identity, units, sessions).Run();
            // The initiator learns at once that the connection is over
            // (after a failed login or a logout both sides close it); the
            // descriptor itself is closed when the thread is reaped.
            ::shutdown(raw->Socket, SHUT_RDWR);
            // Set last, after the shutdown, so a reaped thread has nothing left to do but return
            // and the join cannot wait on it.
            raw->Done = true;
        });
        Entries.push_back(std::move(entry));
    }

    // Ends every connection: reads and writes on it fail, the thread
    // finishes the command it is running and returns.
    void StopAll() {
        // All sockets are shut down before any join, so every thread is ending at once rather than
        // one at a time. Each socket is closed only after its thread has joined, so the descriptor
        // number cannot be reused while that thread still reads it. Lock is held throughout, so
        // Start cannot add a connection mid-stop.
        std::lock_guard guard(Lock);
        for (auto& entry : Entries) {
            ::shutdown(entry->Socket, SHUT_RDWR);
        }
        for (auto& entry : Entries) {
            entry->Thread.join();
            ::close(entry->Socket);
        }
        Entries.clear();
    }

private:
    struct Entry {
        int Socket = -1;
        std::thread Thread;
        // Atomic because the connection thread writes it while the accepting thread reads it in
        // ReapFinished.
        std::atomic<bool> Done{false};
    };

    // Connections whose initiator went away (dropped or logged out).
    void ReapFinished() {
        // Runs only from Start, so a finished connection keeps its thread and descriptor until the
        // next connection arrives or StopAll runs.
        for (auto it = Entries.begin(); it != Entries.end();) {
            if ((*it)->Done) {
                (*it)->Thread.join();
                ::close((*it)->Socket);
                it = Entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex Lock;
    std::list<std::unique_ptr<Entry>> Entries;
};

// Reads back the port actually bound, which is the system's choice when 0 was asked for. The
// family decides which structure holds it.
std::uint16_t BoundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

} // namespace

ListenAddress ParseListenAddress(const std::string& text) {
    ListenAddress address;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            throw std::invalid_argument("--iscsi " + text + ": expected [ADDRESS]:PORT");
        }
        address.Host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) {
            throw std::invalid_argument("--iscsi " + text + ": expected ADDRESS:PORT");
        }
        address.Host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Digits only and at most five of them, so stoul cannot throw. "99999" passes those checks but
    // fails the 65535 bound, and an empty port is refused.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535) {
        throw std::invalid_argument("--iscsi " + text + ": the port must be a number from 0 to 65535");
    }
    address.Port = static_cast<std::uint16_t>(std::stoul(port));
    in_addr v4{};
    in6_addr v6{};
    const bool loopback =
        (::inet_pton(AF_INET, address.Host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) ||
        (::inet_pton(AF_INET6, address.Host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
    if (!loopback) {
        throw std::invalid_argument("--iscsi " + text +
                                    ": the target listens on a loopback address only "
                                    "(127.0.0.0/8 or [::1])");
    }
    return address;
}

void ServeMachine(sim::Machine& machine, const ListenAddress& address,
                  const std::function<void(std::uint16_t port)>& ready) {
    // The stop signals arrive through a descriptor, never as handlers, and
    // no connection thread (which inherits this mask) ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        throw SystemFailure("the stop signals cannot be blocked");
    }
    // Created after the mask is set, so a stop signal waits in the descriptor instead of ending
    // the process.
    const FileDescriptor stop(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (stop.Get() < 0) {
        throw SystemFailure("signalfd");
    }

    const SocketAddress socketAddress = ToSocketAddress(address);
    const FileDescriptor listener(::socket(socketAddress.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0) {
        throw SystemFailure("socket");
    }
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&socketAddress.Storage),
               socketAddress.Length) != 0 ||
        ::listen(listener.Get(), 8) != 0) {
        throw SystemFailure("--iscsi " + address.Host + ":" + std::to_string(address.Port) +
                            " cannot be bound");
    }
    const std::uint16_t port = BoundPort(listener.Get());
    // The portal text puts an IPv6 host back in brackets and uses the bound port, e.g.
    // "[::1]:3260".
    const TargetIdentity identity{
        TargetName, (address.Host.find(':') != std::string::npos ? "[" + address.Host + "]" : address.Host) +
                        ":" + std::to_string(port)};
    LogicalUnits units(machine);
    std::atomic<std::uint16_t> sessions{1};
    // Declared after units and sessions, so its destructor, which stops every thread, runs before
    // those are destroyed.
    ConnectionSet connections;
    // Called only after listen succeeds, so an initiator told the port can connect at once.
    ready(port);

    for (;;) {
        pollfd waits[2] = {{listener.Get(), POLLIN, 0}, {stop.Get(), POLLIN, 0}};
        // A timeout of -1 waits with no limit, and a poll interrupted by a signal is simply
        // retried.
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SystemFailure("poll");
        }
        // The stop is checked before the listener, so a connection pending at the same moment is
        // not started.
        if (waits[1].revents & POLLIN) {
            break;
        }
        if (waits[0].revents & POLLIN) {
            const int socket = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                continue; // the initiator gave up before we took it
            }
            // Small PDUs (responses, R2Ts) leave at once rather than waiting
            // for more to send.
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            connections.Start(socket, identity, units, sessions);
        }
    }
    connections.StopAll();
}

} // namespace iscsi
