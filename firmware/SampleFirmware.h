#pragma once

// The firmware image format that the simulated drives run and that the demo
// build ships. A real drive's firmware is opaque to this program; the sample
// format only has to let a simulated drive tell which identity an image
// carries and whether the image arrived intact.
//
// Layout: the image is exactly `Length` bytes; a 48-byte header sits at
// HeaderOffset; every other byte is filler derived from the identity, so that
// two images differ wherever a real pair would.
//
//   header +0   8  Magic "VNXSFW01"
//   header +8   8  Vendor   (INQUIRY vendor, blank-padded)
//   header +16 16  Product  (INQUIRY product, blank-padded)
//   header +32  4  Revision
//   header +36  4  Length   (little-endian, the whole image)
//   header +40  4  Crc32    (little-endian, CRC-32 of the whole image with
//                            these four bytes taken as zero)
//   header +44  4  reserved, zero

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace firmware {

inline constexpr std::size_t HeaderOffset = 0x100;
inline constexpr std::size_t HeaderSize = 48;
// Below this size an image cannot hold its header (and the update utility
// refuses images under 1,024 bytes anyway).
inline constexpr std::size_t MinimumImageSize = 1024;

struct SampleIdentity {
    std::string Vendor;   // 8 characters as INQUIRY reports them
    std::string Product;  // 16 characters
    std::string Revision; // 4 characters
};

struct SampleHeader {
    SampleIdentity Identity;
    std::uint32_t Length = 0;
    std::uint32_t Crc32 = 0;
};

enum class ImageCheck {
    Valid,
    TooShort,    // smaller than the header's place
    BadMagic,    // no header at HeaderOffset
    BadLength,   // the header's length is not the image's length
    BadChecksum, // the bytes changed after the image was made
};

// Pads or cuts a text to exactly `width` characters with blanks, the way
// INQUIRY reports identification fields.
std::string PadField(std::string_view text, std::size_t width);

// Builds a valid image of `size` bytes for the identity. Throws
// std::invalid_argument when the size is below MinimumImageSize or a field
// is longer than its slot. The same arguments always give the same bytes.
std::vector<std::uint8_t> MakeSampleImage(const SampleIdentity& identity, std::size_t size);

// Reads the header without checking the CRC; nullopt when there is no magic.
std::optional<SampleHeader> ReadSampleHeader(std::span<const std::uint8_t> image);

ImageCheck CheckSampleImage(std::span<const std::uint8_t> image);

const char* ImageCheckText(ImageCheck check);

// CRC-32 of the image with the header's checksum field taken as zero.
std::uint32_t ComputeImageCrc(std::span<const std::uint8_t> image);

} // namespace firmware
