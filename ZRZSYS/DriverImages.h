#pragma once

// The driver modules the program carries and writes to disk before it
// installs the driver: ZRZ.SYS (NT family) and ZRZVXD.VXD (Windows 9x),
// byte for byte as the build made them.

#include <cstddef>

extern "C" {
extern const unsigned char DriverImageSys[];
extern const std::size_t DriverImageSysSize;
extern const unsigned char DriverImageVxd[];
extern const std::size_t DriverImageVxdSize;
}
