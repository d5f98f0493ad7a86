#pragma once

// The records an update hands to a flash worker: the worker's whole request
// (_STRUCT_THREAD_PARAMETER) and, inside it, the direct-port flash request
// (_ZRZFLASH_PARAMETER). Both are plain values the worker copies before it
// runs; every pointer in them is borrowed from the main window or the patch
// area, and the only thing a record owns is the dump file name.

#include "zrz/ZrzFlashParameter.h"

#include <cstdint>

class AtapiDevice;
class TVarnexMain;
class ZrzDriver;

struct _STRUCT_THREAD_PARAMETER {
    ZrzDriver* Zrz = nullptr;
    AtapiDevice* Device = nullptr;
    std::uint8_t* Image = nullptr;
    const std::uint8_t* KeyBlock = nullptr;
    std::int32_t NewFwSum = 0;
    std::int32_t ImageSize = 0;
    std::uint8_t BootCode = 0;
    std::uint8_t MarkerStar = 0;
    std::uint8_t UseZrz = 0;
    _ZRZFLASH_PARAMETER ZrzParam;
    TVarnexMain* Owner = nullptr;
};
