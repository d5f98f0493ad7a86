#pragma once

// SHA-256 of a byte run, as bytes and as lower-case hexadecimal text. The
// packaging tool records the digest of each drive image in a packaged copy;
// the program checks the image it restores against it before a drive sees
// any of it.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace patch {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> data);
std::string Sha256Hex(std::span<const std::uint8_t> data);
std::string DigestHex(const Sha256Digest& digest);

} // namespace patch
