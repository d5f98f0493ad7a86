#include "sim/ProfileLayoutTable.h"

#include "drive/FlashProfileStore.h"

#include <algorithm>

namespace sim {
namespace {

// Three generations of the download logic take profiles three ways:
// the oldest two chips at the high window of the download RAM with control
// 0 and the identity alone in front of the blob; three chips with the
// 6-byte header but a transfer of the bare (even) blob length, so the drive
// stops reading 6 bytes before the blob's end; all later chips with the
// 6-byte header and the whole blob.
constexpr std::uint32_t HighWindow = 0x80000;
constexpr std::uint8_t Profile = 0x7F;

} // namespace

// clang-format off
const std::array<ProfileLayout, ProfileLayoutCount> ProfileLayoutTable = {{
    // identity (flash info 0-3) blob group offset      control  header sent
    {{0xDA, 0xC8, 0x00, 0x00},  314,  0, HighWindow, 0x00,    4,  318},
    {{0xBF, 0xB4, 0x00, 0x00},  452,  1, HighWindow, 0x00,    4,  456},
    {{0xBF, 0xD6, 0x00, 0x01}, 1280,  2, 0,          Profile, 6, 1280},
    {{0xBF, 0xB6, 0x00, 0x01}, 1280,  2, 0,          Profile, 6, 1280},
    {{0x37, 0x8C, 0x00, 0x01}, 1280,  3, 0,          Profile, 6, 1280},
    {{0xBF, 0xD7, 0x00, 0x03},  998,  4, 0,          Profile, 6, 1004},
    {{0x37, 0x0D, 0x00, 0x02},  796,  5, 0,          Profile, 6,  802},
    {{0xBF, 0xB6, 0x00, 0x02},  694,  6, 0,          Profile, 6,  700},
    {{0xBF, 0xD6, 0x00, 0x02},  694,  6, 0,          Profile, 6,  700},
    {{0xDA, 0xB5, 0x00, 0x02},  698,  7, 0,          Profile, 6,  704},
    {{0xDA, 0xB5, 0x00, 0x01}, 1280,  8, 0,          Profile, 6, 1286},
    {{0xBF, 0xD7, 0x00, 0x04},  854,  9, 0,          Profile, 6,  860},
    {{0xC2, 0xB6, 0x00, 0x03},  830, 10, 0,          Profile, 6,  836},
    {{0xDA, 0x46, 0x00, 0x03},  742, 11, 0,          Profile, 6,  748},
    {{0x37, 0xB5, 0x00, 0x03},  946, 12, 0,          Profile, 6,  952},
    {{0xC2, 0xB6, 0x00, 0x07},  798, 13, 0,          Profile, 6,  804},
    {{0xDA, 0x46, 0x00, 0x07},  710, 14, 0,          Profile, 6,  716},
    {{0x37, 0xB5, 0x00, 0x04},  942, 15, 0,          Profile, 6,  948},
    {{0x37, 0xB5, 0x00, 0x07},  802, 16, 0,          Profile, 6,  808},
    {{0x9D, 0x3E, 0x00, 0x04},  986, 17, 0,          Profile, 6,  992},
    {{0xDA, 0xB6, 0x00, 0x07},  754, 18, 0,          Profile, 6,  760},
    {{0xBF, 0xD8, 0x00, 0x05}, 1234, 19, 0,          Profile, 6, 1240},
    {{0x01, 0x37, 0x00, 0x05}, 1234, 19, 0,          Profile, 6, 1240},
    {{0xC2, 0x37, 0x00, 0x05}, 1234, 19, 0,          Profile, 6, 1240},
    {{0xC2, 0x38, 0x00, 0x05}, 1234, 19, 0,          Profile, 6, 1240},
    {{0xBF, 0xD8, 0x00, 0x06}, 1078, 20, 0,          Profile, 6, 1084},
    {{0x01, 0x37, 0x00, 0x06}, 1122, 21, 0,          Profile, 6, 1128},
    {{0xC2, 0x37, 0x00, 0x06}, 1138, 22, 0,          Profile, 6, 1144},
}};
// clang-format on

const ProfileLayout* FindProfileLayout(std::span<const std::uint8_t, 4> identity) {
    const auto row =
        std::find_if(ProfileLayoutTable.begin(), ProfileLayoutTable.end(), [&](const auto& layout) {
            return std::equal(identity.begin(), identity.end(), layout.Identity.begin());
        });
    return row == ProfileLayoutTable.end() ? nullptr : &*row;
}

int ProfileLayoutIndex(const ProfileLayout& layout) {
    return static_cast<int>(&layout - ProfileLayoutTable.data());
}

std::size_t ProfileBlobStart(const ProfileLayout& layout) {
    std::size_t start = 0;
    int counted = -1; // the last group whose blob is already behind `start`
    for (const ProfileLayout& row : ProfileLayoutTable) {
        if (row.Group >= layout.Group) {
            break;
        }
        if (row.Group != counted) {
            start += row.BlobLength;
            counted = row.Group;
        }
    }
    return start;
}

std::array<std::uint8_t, 2048> ExpectedProfileTransfer(const ProfileLayout& layout) {
    std::array<std::uint8_t, 2048> bytes{};
    std::copy(layout.Identity.begin(), layout.Identity.end(), bytes.begin());
    if (layout.HeaderLength == 6) {
        bytes[4] = static_cast<std::uint8_t>(layout.BlobLength >> 8);
        bytes[5] = static_cast<std::uint8_t>(layout.BlobLength);
    }
    const auto blob = drive::ProfileStore().subspan(ProfileBlobStart(layout), layout.BlobLength);
    std::copy(blob.begin(), blob.end(), bytes.begin() + layout.HeaderLength);
    return bytes;
}

} // namespace sim
