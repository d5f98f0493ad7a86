/*
 * Builds, reads and checks sample firmware images: a filler body fixed by the identity, with a
 * header at a fixed place that names the identity and carries the length and a CRC-32.
 * MakeSampleImage fills the whole buffer first, then writes the header over it. It writes the CRC
 * last, because ComputeImageCrc covers every other header byte and counts the CRC field as zero.
 * CheckSampleImage reads the header through ReadSampleHeader, then compares its length and its CRC
 * with the image, and reports the first mismatch it finds.
 */
#include "SampleFirmware.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace firmware {
namespace {

constexpr char Magic[8] = {'V', 'N', 'X', 'S', 'F', 'W', '0', '1'};
// 0x100 + 40 = 296, the place of the header's Crc32 field.
constexpr std::size_t CrcFieldOffset = HeaderOffset + 40;

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t GetLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    // zlib takes a uInt length; images are at most a few MiB, far below it.
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(length)));
}

// xorshift32 seeded from the identity: cheap, deterministic filler that is
// not a constant pattern, so a misplaced or dropped chunk shows in the CRC.
void FillBody(std::vector<std::uint8_t>& image, const SampleIdentity& identity) {
    // The three identity fields are hashed with FNV-1a into the seed, so images of the same
    // identity share their filler and images of different identities differ.
    std::uint32_t state = 2166136261u;
    for (const std::string* field : {&identity.Vendor, &identity.Product, &identity.Revision}) {
        for (unsigned char c : *field) {
            state = (state ^ c) * 16777619u;
        }
    }
    // xorshift32 keeps a zero state at zero forever, so a zero seed is replaced by 1.
    if (state == 0) {
        state = 1;
    }
    for (auto& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
}

void CheckWidth(const std::string& text, std::size_t width, const char* name) {
    if (text.size() > width) {
        throw std::invalid_argument(std::string(name) + " is longer than " + std::to_string(width) +
                                    " characters");
    }
}

} // namespace

std::string PadField(std::string_view text, std::size_t width) {
    // Example: "AB" at width 4 gives "AB  ", and a nine-letter text at width 8 loses its last
    // letter.
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::uint32_t ComputeImageCrc(std::span<const std::uint8_t> image) {
    std::uint32_t crc = Crc(0, nullptr, 0);
    // Images too short to hold the field are summed as they are.
    if (image.size() < CrcFieldOffset + 4) {
        return Crc(crc, image.data(), image.size());
    }
    static constexpr std::uint8_t Zero[4] = {};
    // Summing the prefix, four zero bytes and then the rest gives the CRC of the image with its
    // field zeroed, without copying the image. For 1,024 bytes the three runs are 296, 4 and 724
    // bytes.
    crc = Crc(crc, image.data(), CrcFieldOffset);
    crc = Crc(crc, Zero, 4);
    return Crc(crc, image.data() + CrcFieldOffset + 4, image.size() - CrcFieldOffset - 4);
}

std::vector<std::uint8_t> MakeSampleImage(const SampleIdentity& identity, std::size_t size) {
    if (size < MinimumImageSize) {
        throw std::invalid_argument("a sample image needs at least " + std::to_string(MinimumImageSize) +
                                    " bytes");
    }
    // The header's Length field holds only 32 bits.
    if (size > 0xFFFFFFFFu) {
        throw std::invalid_argument("a sample image cannot exceed 4 GiB");
    }
    CheckWidth(identity.Vendor, 8, "vendor");
    CheckWidth(identity.Product, 16, "product");
    CheckWidth(identity.Revision, 4, "revision");

    std::vector<std::uint8_t> image(size);
    FillBody(image, identity);
    std::uint8_t* h = image.data() + HeaderOffset;
    // Zeroing the header clears the reserved bytes and the CRC field, so both are already in the
    // state that ComputeImageCrc assumes.
    std::memset(h, 0, HeaderSize);
    std::memcpy(h, Magic, 8);
    const std::string vendor = PadField(identity.Vendor, 8);
    const std::string product = PadField(identity.Product, 16);
    const std::string revision = PadField(identity.Revision, 4);
    std::memcpy(h + 8, vendor.data(), 8);
    std::memcpy(h + 16, product.data(), 16);
    std::memcpy(h + 32, revision.data(), 4);
    // Example: a size of 1,024 is stored as the bytes 00 04 00 00.
    PutLe32(h + 36, static_cast<std::uint32_t>(size));
    PutLe32(h + 40, ComputeImageCrc(image));
    return image;
}

std::optional<SampleHeader> ReadSampleHeader(std::span<const std::uint8_t> image) {
    if (image.size() < HeaderOffset + HeaderSize) {
        return std::nullopt;
    }
    const std::uint8_t* h = image.data() + HeaderOffset;
    if (std::memcmp(h, Magic, 8) != 0) {
        return std::nullopt;
    }
    SampleHeader header;
    // The fields keep their blank padding, so Vendor is always 8 characters here.
    header.Identity.Vendor.assign(reinterpret_cast<const char*>(h + 8), 8);
    header.Identity.Product.assign(reinterpret_cast<const char*>(h + 16), 16);
    header.Identity.Revision.assign(reinterpret_cast<const char*>(h + 32), 4);
    header.Length = GetLe32(h + 36);
    header.Crc32 = GetLe32(h + 40);
    return header;
}

ImageCheck CheckSampleImage(std::span<const std::uint8_t> image) {
    // This is checked here as well as in ReadSampleHeader so that a short image is reported as
    // TooShort rather than BadMagic.
    if (image.size() < HeaderOffset + HeaderSize) {
        return ImageCheck::TooShort;
    }
    const auto header = ReadSampleHeader(image);
    if (!header) {
        return ImageCheck::BadMagic;
    }
    if (header->Length != image.size()) {
        return ImageCheck::BadLength;
    }
    if (header->Crc32 != ComputeImageCrc(image)) {
        return ImageCheck::BadChecksum;
    }
    return ImageCheck::Valid;
}

const char* ImageCheckText(ImageCheck check) {
    switch (check) {
    case ImageCheck::Valid:
        return "valid";
    case ImageCheck::TooShort:
        return "too short for a header";
    case ImageCheck::BadMagic:
        return "no firmware header";
    case ImageCheck::BadLength:
        return "length differs from the header";
    case ImageCheck::BadChecksum:
        return "checksum mismatch";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

} // namespace firmware
