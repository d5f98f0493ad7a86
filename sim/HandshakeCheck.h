#pragma once

// The drive's side of the post-download handshake: the response the drive
// expects in bytes 34 and 35 of the block the host writes back, computed by
// the firmware from the six challenge words it handed out and the two key
// bytes (32 and 33) of its own block. The host must know the same
// computation; the drive holds its own copy of it, as a real drive does.

#include <array>
#include <cstdint>

namespace sim {

std::array<std::uint8_t, 2> ExpectedHandshakeResponse(const std::array<std::uint16_t, 6>& challengeWords,
                                                      std::uint8_t key32, std::uint8_t key33);

} // namespace sim
