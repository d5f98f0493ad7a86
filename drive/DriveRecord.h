#pragma once

// One drive of a drive table. The pass-through route and the direct-port
// route fill records of this type, so the main window treats both alike.

#include <cstdint>

struct DriveRecord {
    char DisplayName[32];    // INQUIRY vendor (8) then product (16), then zero bytes
    char VendorId[9];        // INQUIRY bytes 8 to 15
    char ProductId[17];      // 16 to 31
    char Revision[5];        // 32 to 35
    char VendorSpecific[17]; // 36 to 51
    char RootPath[4];        // "D:\" (pass-through scan only)
    std::uint8_t FlashId[4]; // first 4 bytes of the flash-information reply
    std::int16_t HostAdapter;
    std::int16_t Target;
    std::int16_t Lun;
    std::int16_t PathId;
    std::uint8_t Present;  // 1 = this entry holds a drive
    std::uint8_t Eligible; // set by the eligibility pass
    std::uint8_t ViaAspi;  // 1 = found through ASPI
    std::uint16_t ImageIndex;
    std::uint16_t UpToDate;
};
