/*
 * Holds a sparse byte buffer as a vector of 64 KiB pages. Write allocates a page the first time it
 * touches it and Clear frees them all at once, while Read and Copy treat absent pages as zeros.
 */
#include "sim/StagingBuffer.h"

#include <algorithm>

namespace sim {

StagingBuffer::StagingBuffer(std::size_t capacity)
    : Size(capacity), Pages((capacity + PageSize - 1) / PageSize) {}

void StagingBuffer::Write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PageSize;
        // Each step stops at a page boundary: 10 bytes at offset 65530 go 6 into page 0 and 4 into
        // page 1 at 0.
        const std::size_t count = std::min(bytes.size() - done, PageSize - inPage);
        auto& page = Pages[at / PageSize];
        if (!page) {
            page = std::make_unique<Page>();
            // The page is zeroed so its untouched rest reads as zero, the same as an absent page.
            page->fill(0);
        }
        std::copy_n(bytes.data() + done, count, page->data() + inPage);
        done += count;
    }
    End = std::max(End, offset + bytes.size());
}

void StagingBuffer::Read(std::size_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t at = offset + done;
        const std::size_t inPage = at % PageSize;
        const std::size_t count = std::min(out.size() - done, PageSize - inPage);
        const auto& page = Pages[at / PageSize];
        if (page) {
            std::copy_n(page->data() + inPage, count, out.data() + done);
        } else {
            std::fill_n(out.data() + done, count, std::uint8_t{0});
        }
        done += count;
    }
}

std::vector<std::uint8_t> StagingBuffer::Copy(std::size_t length) const {
    std::vector<std::uint8_t> bytes(std::min(length, Size));
    Read(0, bytes);
    return bytes;
}

void StagingBuffer::Clear() {
    for (auto& page : Pages) {
        page.reset();
    }
    End = 0;
}

} // namespace sim
