/*
 * Computes SHA-256 through Qt's QCryptographicHash and returns it either as a 32-byte array or as
 * 64 lower-case hex characters.
 */
#include "app/Sha256.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>

namespace patch {

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())),
        QCryptographicHash::Sha256);
    Sha256Digest digest{};
    // The 32 digest bytes Qt returns are copied into the fixed array.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(hash.constData()), digest.size(), digest.begin());
    return digest;
}

std::string Sha256Hex(std::span<const std::uint8_t> data) {
    return DigestHex(Sha256(data));
}

std::string DigestHex(const Sha256Digest& digest) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // The high nibble comes first, so byte 0x3A becomes "3a".
        text += Hex[byte >> 4];
        text += Hex[byte & 0x0F];
    }
    return text;
}

} // namespace patch
