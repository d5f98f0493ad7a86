#pragma once

// A stand-in for the generic varnex executable, as varnex-pack finds it: a
// 64-bit ELF header, one writable loadable segment, and in that segment's
// file bytes a fresh patch area (pack::MakeBaseArea) at AreaOffset.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

inline constexpr std::size_t GenericAreaOffset = 0x1010;

std::vector<std::uint8_t> MakeGenericExecutable();

} // namespace fuzzing
