#pragma once

// The drive's download RAM (buffer 1 of WRITE BUFFER / READ BUFFER). A real
// drive has it on board whatever the host does; the model allocates it page
// by page as the host writes, so a machine of many idle drives stays small.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sim {

class StagingBuffer {
public:
    static constexpr std::size_t PageSize = 64 * 1024;

    explicit StagingBuffer(std::size_t capacity);

    std::size_t Capacity() const { return Size; }
    // Bytes from 0 up to the end of the furthest write since the last Clear.
    std::size_t Extent() const { return End; }

    // The caller has checked that the range lies within the capacity.
    void Write(std::size_t offset, std::span<const std::uint8_t> bytes);
    // Bytes never written read as zero.
    void Read(std::size_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> Copy(std::size_t length) const;
    void Clear();

private:
    using Page = std::array<std::uint8_t, PageSize>;
    std::size_t Size;
    std::size_t End = 0;
    std::vector<std::unique_ptr<Page>> Pages;
};

} // namespace sim
