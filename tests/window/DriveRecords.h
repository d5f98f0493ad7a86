#pragma once

// Drive records as a scan fills them, for tests of the verdicts and the list.

#include "drive/DriveRecord.h"

#include <cstring>
#include <string>

namespace testing_window {

inline void CopyField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Vendor and product blank-padded to 8 and 16 characters, as INQUIRY reports.
inline DriveRecord MakeRecord(std::string vendor, std::string product, const std::string& revision,
                              bool present = true) {
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    DriveRecord record{};
    CopyField(record.VendorId, sizeof record.VendorId, vendor);
    CopyField(record.ProductId, sizeof record.ProductId, product);
    CopyField(record.Revision, sizeof record.Revision, revision);
    CopyField(record.DisplayName, sizeof record.DisplayName, vendor + product);
    record.Present = present ? 1 : 0;
    return record;
}

} // namespace testing_window
