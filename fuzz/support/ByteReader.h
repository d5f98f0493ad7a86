#pragma once

// Reads a fuzz input from the front, field by field, the way the seeds in
// fuzz/corpus are laid out. A read past the end gives zeros (and an empty
// byte run), so every input, however short, describes one whole case.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzzing {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : Bytes(data, size) {}

    bool Empty() const { return Next >= Bytes.size(); }
    std::size_t Remaining() const { return Bytes.size() - std::min(Next, Bytes.size()); }

    std::uint8_t U8() { return Empty() ? 0 : Bytes[Next++]; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
    std::uint32_t U24() { return std::uint32_t{U16()} | std::uint32_t{U8()} << 16; }
    std::uint32_t U32() { return std::uint32_t{U16()} | std::uint32_t{U16()} << 16; }
    bool Flag() { return (U8() & 1) != 0; }

    // Up to `count` bytes, fewer at the end of the input.
    std::span<const std::uint8_t> Take(std::size_t count) {
        const std::size_t n = std::min(count, Remaining());
        const auto run = Bytes.subspan(std::min(Next, Bytes.size()), n);
        Next += n;
        return run;
    }
    std::vector<std::uint8_t> TakeVector(std::size_t count) {
        const auto run = Take(count);
        return {run.begin(), run.end()};
    }
    std::string TakeText(std::size_t count) {
        const auto run = Take(count);
        return {run.begin(), run.end()};
    }
    std::span<const std::uint8_t> Rest() { return Take(Remaining()); }

private:
    std::span<const std::uint8_t> Bytes;
    std::size_t Next = 0;
};

} // namespace fuzzing
