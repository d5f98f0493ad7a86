/*
 * Declares SHA-256 of a byte span, as a 32-byte digest or as hex text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pack {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> data);
std::string Sha256Hex(std::span<const std::uint8_t> data);

} // namespace pack
