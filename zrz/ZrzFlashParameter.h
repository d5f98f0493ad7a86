#pragma once

// The direct-port flash request that the update procedure prepares and the
// flash worker hands to ZrzDriver::SetFlashRequest. A plain value: the image
// belongs to the worker, and the only thing the record owns is the dump file
// name.

#include <cstdint>
#include <string>

struct _ZRZFLASH_PARAMETER {
    std::uint8_t* Data = nullptr; // the image, up to 32 chunks of 32 KiB
    std::string DumpFile;         // read-back mode: where the chip's contents go
    std::uint32_t Length = 0;     // bytes to program from drive-memory address 0
    std::uint8_t WriteFlag = 0;   // non-zero: program; 0: read the whole chip into DumpFile
    std::uint8_t PreserveFlag = 0;
    std::uint32_t PreserveStart = 0;
    std::uint32_t PreserveLength = 0;
    void (*ProgressProc)(int) = nullptr;
    void (*MessageProc)(const char*) = nullptr;
};
