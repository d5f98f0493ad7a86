/*
 * Holds the table of flash parts a simulated drive can carry and looks a part up in it, first by
 * part number and then by manufacturer and device codes. FlashParts exposes the whole table, and
 * both searches walk the rows in order and return the first hit, so row order decides between rows
 * that share a name or codes.
 */
#include "sim/ide/FlashChipTable.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace sim::ide {
namespace {

// Short aliases so each row of the table fits on one line.
constexpr ProgramKind Page = ProgramKind::PageWrite;
constexpr ProgramKind Byte = ProgramKind::ByteProgram;

// Manufacturer and device codes, programming method, size and sector size
// as the parts' datasheets give them.
constexpr std::array<FlashPart, 69> Parts = {{
    {"SST39LF080/SST39VF080", 0xBF, 0xD8, Byte, 1024, 0x10000, false},
    {"M29W400BB", 0x20, 0xEF, Byte, 512, 0x2000, true},
    {"A29L004T", 0x37, 0x34, Byte, 512, 0x2000, false},
    {"A29L004U", 0x37, 0xB5, Byte, 512, 0x2000, false},
    {"AM29040A", 0x37, 0x86, Byte, 512, 0x10000, false},
    {"AT49F040", 0x1F, 0x13, Byte, 512, 0x4000, false},
    {"EN29F040", 0x1C, 0x04, Byte, 512, 0x10000, false},
    {"IM29F004B", 0x7F, 0xAE, Byte, 512, 0x400, false},
    {"IM29F004T", 0x7F, 0xAF, Byte, 512, 0x400, false},
    {"MX29LV004B", 0xC2, 0xB6, Byte, 512, 0x2000, false},
    {"MX29LV004T", 0xC2, 0xB5, Byte, 512, 0x2000, false},
    {"MX29LV040", 0xC2, 0x4F, Byte, 512, 0x10000, false},
    {"MX29F040", 0xC2, 0xA4, Byte, 512, 0x10000, false},
    {"SST39LV040/SST39VF040", 0xBF, 0xD7, Byte, 512, 0x1000, false},
    {"SST39SF040", 0xBF, 0xB7, Byte, 512, 0x1000, false},
    {"SST39VF040", 0xBF, 0x87, Byte, 512, 0x1000, false},
    {"W29C040", 0xDA, 0x46, Page, 512, 0x80, false},
    {"A29002L", 0x37, 0x8C, Byte, 256, 0x2000, false},
    {"A29002U", 0x37, 0x0D, Byte, 256, 0x2000, false},
    {"AT49F002/AT49F002N", 0x1F, 0x07, Byte, 256, 0x2000, false},
    {"AT49F002T/AT49F002NT", 0x1F, 0x08, Byte, 256, 0x2000, false},
    {"F49B002UA", 0x8C, 0x00, Byte, 256, 0x2000, false},
    {"EN29F002/EN29F002NT", 0x1C, 0x92, Byte, 256, 0x2000, false},
    {"EN29F002NB", 0x1C, 0x97, Byte, 256, 0x2000, false},
    {"HY29F002T", 0xAD, 0xB0, Byte, 256, 0x10000, false},
    {"IM29002T", 0x7F, 0xA1, Byte, 256, 0x200, false},
    {"IM29002B", 0x7F, 0xA2, Byte, 256, 0x200, false},
    // A second listing of the MOSEL/SYNCMOS part under the codes of the
    // IM29F004T, whose row comes first: no part number or code leads here.
    {"", 0x7F, 0xAF, Byte, 256, 0x200, false},
    {"V29C51002T/F29C51002T", 0x40, 0x02, Byte, 256, 0x200, false},
    {"V29C51002B/F29C51002B", 0x40, 0xA2, Byte, 256, 0x200, false},
    {"MX29F002T", 0xC2, 0xB0, Byte, 256, 0x2000, false},
    {"MX29F002B", 0xC2, 0x34, Byte, 256, 0x2000, false},
    {"PM29F002T", 0x9D, 0x1D, Byte, 256, 0x20000, false},
    {"SST39SF020", 0xBF, 0xB6, Byte, 256, 0x1000, false},
    {"SST39VF020", 0xBF, 0xD6, Byte, 256, 0x1000, false},
    {"W49F002U", 0xDA, 0x0B, Byte, 256, 0x20000, false},
    {"W29C020CP/W29C020", 0xDA, 0x45, Page, 256, 0x80, false},
    {"W39L020", 0xDA, 0xB5, Byte, 256, 0x1000, false},
    {"AM29F010/NX29F010", 0x01, 0x20, Byte, 128, 0x4000, false},
    {"AM29LV001BT", 0x01, 0xED, Byte, 128, 0x1000, false},
    {"AM29LV001BB", 0x01, 0x6D, Byte, 128, 0x1000, false},
    {"PM39LV010R/PM39LV010", 0x9D, 0x1C, Byte, 128, 0x1000, false},
    {"A29001/A290011", 0x37, 0xA1, Byte, 128, 0x1000, false},
    {"A29001U/A290011U", 0x37, 0x4C, Byte, 128, 0x1000, false},
    {"AT29C010A", 0x1F, 0xD5, Page, 128, 0x80, false},
    {"AT49F001N/AT49F001", 0x1F, 0x05, Byte, 128, 0x2000, false},
    {"AT49F001NT/AT49F001T", 0x1F, 0x04, Byte, 128, 0x2000, false},
    {"V29C51001T/F29C51001T", 0x40, 0x01, Byte, 128, 0x200, false},
    {"V29C51001B/F29C51001B", 0x40, 0xA1, Byte, 128, 0x200, false},
    {"MX29F001T", 0xC2, 0x18, Byte, 128, 0x1000, false},
    {"MX29F001B", 0xC2, 0x19, Byte, 128, 0x1000, false},
    {"SST27SF010", 0xBF, 0x01, Byte, 128, 0x1000, false},
    {"SST29EE010", 0xBF, 0x07, Page, 128, 0x80, false},
    {"SST39VF010", 0xBF, 0xD5, Byte, 128, 0x1000, false},
    {"SST39SF010", 0xBF, 0xB5, Byte, 128, 0x1000, false},
    {"IM29001T", 0x7F, 0xA0, Byte, 128, 0x200, false},
    {"IM29001B", 0x7F, 0xA3, Byte, 128, 0x200, false},
    {"W29C011A", 0xDA, 0xC1, Page, 128, 0x80, false},
    {"W29EE011P/W29EE011", 0xDA, 0x06, Page, 128, 0x80, false},
    {"W39F010", 0xDA, 0xA1, Byte, 128, 0x1000, false},
    {"M29F010B", 0x20, 0x20, Byte, 128, 0x4000, false},
    {"AT49F512", 0x1F, 0x03, Byte, 64, 0x10000, false},
    {"AT29C512", 0x1F, 0x5D, Page, 64, 0x80, false},
    {"AT29LV512", 0x1F, 0x3D, Page, 64, 0x80, false},
    {"MX29F512T", 0xC2, 0x17, Byte, 64, 0x1000, false},
    {"SST29EE512", 0xBF, 0x5D, Page, 64, 0x80, false},
    {"SST39SF512", 0xBF, 0xB4, Byte, 64, 0x1000, false},
    {"SST39VF512", 0xBF, 0xD4, Byte, 64, 0x1000, false},
    {"W29C512A/W29EE512", 0xDA, 0xC8, Page, 64, 0x80, false},
}};

// Sizes are compared first so std::equal never reads past b; each char goes through unsigned char
// because std::toupper is undefined for negative values other than EOF.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Walks the '/'-separated list one name at a time; substr with npos takes the rest, so the last
// name needs no trailing slash. For a row "ABC/ABCD" and the name "abcd", the first name fails on
// length and the second matches. An empty list never enters the loop, so a row with no part number
// is never found by name.
bool Lists(const FlashPart& part, std::string_view partNumber) {
    std::string_view numbers = part.PartNumbers;
    while (!numbers.empty()) {
        const auto slash = numbers.find('/');
        if (SameIgnoringCase(numbers.substr(0, slash), partNumber)) {
            return true;
        }
        numbers = slash == std::string_view::npos ? std::string_view{} : numbers.substr(slash + 1);
    }
    return false;
}

} // namespace

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const FlashPart> FlashParts() {
    return Parts;
}

std::optional<FlashPart> FindFlashPart(std::string_view partNumber, std::uint8_t maker, std::uint8_t device) {
    // An empty name skips the name search, so lookup goes by codes alone; a name match wins even
    // when the row's codes differ from the ones given.
    if (!partNumber.empty()) {
        for (const FlashPart& part : Parts) {
            if (Lists(part, partNumber)) {
                return part;
            }
        }
    }
    // When codes repeat, the earlier row is returned, just as a name listed in two rows finds only
    // the earlier one.
    for (const FlashPart& part : Parts) {
        if (part.Maker == maker && part.Device == device) {
            return part;
        }
    }
    // Nothing found lets the caller build a part of its own, as ChipPartFor does from the drive's
    // flash size.
    return std::nullopt;
}

} // namespace sim::ide
