#pragma once

// The iSCSI target of `varnex-machine serve`: listens on a loopback
// address, serves each connection on a thread of its own, and stops when
// SIGTERM or SIGINT arrives, closing every connection and waiting for the
// command under way on each to finish, so that the machine's trace and
// state are whole when the process ends.

#include "sim/Machine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace iscsi {

struct ListenAddress {
    std::string Host; // a loopback address: 127.0.0.0/8 or ::1
    std::uint16_t Port = 0;
};

// "127.0.0.1:3260", "[::1]:3260" into an address; throws
// std::invalid_argument for anything else, or an address that is not on the
// loopback interface (the simulated drives are nobody else's business).
ListenAddress ParseListenAddress(const std::string& text);

// The name initiators log in to (one target per served machine).
inline constexpr const char* TargetName = "iqn.2004-09.org.varnex:machine";

// Serves until SIGTERM or SIGINT. `ready` is called once the socket listens,
// with the port it got (the given one, or the one the system chose for 0).
// Throws std::runtime_error when the address cannot be bound.
void ServeMachine(sim::Machine& machine, const ListenAddress& address,
                  const std::function<void(std::uint16_t port)>& ready);

} // namespace iscsi
