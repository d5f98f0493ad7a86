#pragma once

// Little-endian fields of the request blocks, whatever the byte order of
// the machine the driver runs on.

#include "platform/kernel/Ntddk.h"

namespace zrzsys {

inline USHORT GetU16(const UCHAR* buffer, ULONG offset) {
    return static_cast<USHORT>(buffer[offset] | (buffer[offset + 1] << 8));
}

inline ULONG GetU32(const UCHAR* buffer, ULONG offset) {
    return static_cast<ULONG>(buffer[offset]) | (static_cast<ULONG>(buffer[offset + 1]) << 8) |
           (static_cast<ULONG>(buffer[offset + 2]) << 16) | (static_cast<ULONG>(buffer[offset + 3]) << 24);
}

inline void PutU32(UCHAR* buffer, ULONG offset, ULONG value) {
    for (ULONG i = 0; i < 4; ++i) {
        buffer[offset + i] = static_cast<UCHAR>(value >> (8 * i));
    }
}

// A 16-bit word of the data register into two bytes in bus order (low byte
// first), or swapped (high byte first) for ATA identify strings.
inline void PutWord(UCHAR* buffer, ULONG offset, USHORT word, bool swapped) {
    buffer[offset] = static_cast<UCHAR>(swapped ? word >> 8 : word);
    buffer[offset + 1] = static_cast<UCHAR>(swapped ? word : word >> 8);
}

} // namespace zrzsys
