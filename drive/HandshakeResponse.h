#pragma once

// The answer to the drive's post-download challenge. After a new image is
// running, the drive hands out six challenge words and a 128-byte block; the
// host must put the response computed here into bytes 34 and 35 of the block
// it writes back. The drive runs the same computation in its own firmware to
// check it.

#include <array>
#include <cstdint>

namespace drive {

// `words`: the first six big-endian words of the challenge reply.
// `key32`, `key33`: bytes 32 and 33 of the handshake block the drive sent.
// Returns the two bytes that go to positions 34 and 35.
std::array<std::uint8_t, 2> HandshakeResponse(const std::array<std::uint16_t, 6>& words, std::uint8_t key32,
                                              std::uint8_t key33);

} // namespace drive
