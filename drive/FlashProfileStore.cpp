#include "drive/FlashProfileStore.h"

#include <array>

namespace drive {
namespace {

// The blob payload is opaque to the program and to a drive's download
// logic. The store holds stand-in payload laid out as the supplier's file
// is: blob g (g counting groups from 0) is as long as the supplier made it,
// starts with g and is filled from a generator seeded by g, so that a blob
// taken from the wrong place is detectable.
constexpr std::array<std::uint16_t, 23> BlobLengths = {
    314, 452, 1280, 1280, 998, 796, 694, 698,  1280, 854,  830,  742,
    946, 798, 710,  942,  802, 986, 754, 1234, 1078, 1122, 1138,
};

constexpr std::array<std::uint8_t, ProfileStoreSize> MakeStore() {
    std::array<std::uint8_t, ProfileStoreSize> store{};
    std::size_t begin = 0;
    for (std::uint32_t group = 0; group < BlobLengths.size(); ++group) {
        std::uint32_t state = 0x9E3779B9u ^ (group * 0x85EBCA6Bu);
        for (std::size_t b = 0; b < BlobLengths[group]; ++b) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            store[begin + b] = static_cast<std::uint8_t>(state >> 8);
        }
        store[begin] = static_cast<std::uint8_t>(group);
        begin += BlobLengths[group];
    }
    return store;
}

constexpr std::array<std::uint8_t, ProfileStoreSize> Store = MakeStore();

constexpr std::size_t StoreLength() {
    std::size_t total = 0;
    for (std::uint16_t length : BlobLengths) {
        total += length;
    }
    return total;
}
static_assert(StoreLength() == ProfileStoreSize, "the blobs fill the store exactly");

} // namespace

std::span<const std::uint8_t, ProfileStoreSize> ProfileStore() {
    return Store;
}

} // namespace drive
