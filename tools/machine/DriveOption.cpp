/*
 * Turns one "--drive" option text into settings on a sim::DriveConfig. ApplyDriveOption checks the
 * drive letter, splits the rest at commas into key=value items, and hands each item to ApplyKey.
 * ApplyKey picks the field by key and checks the value with Number, IdentityText or its own tests.
 * Items are applied in the order given, so a repeated key keeps its last value. When an item
 * throws std::invalid_argument, the items before it stay applied to `drive`.
 */
#include "DriveOption.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace machine_tool {
namespace {

// from_chars reads plain decimal digits only, so an empty value, a sign, a space or trailing text
// ("12x" stops at 'x') is refused, as is anything above `max` or too big for 32 bits.
std::uint32_t Number(const std::string& key, const std::string& value, std::uint32_t max) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number > max) {
        throw std::invalid_argument(key + "=" + value + ": expected a number 0.." + std::to_string(max));
    }
    return number;
}

// INQUIRY identity fields are printable ASCII, as machine.json requires.
std::string IdentityText(const std::string& key, const std::string& value, std::size_t maxLength) {
    // Printable means 0x20 to 0x7E, so a space is allowed but a tab or any byte above 0x7E is not.
    const bool printable =
        std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    // The callers give the longest allowed text: 8 for vendor, 16 for product, 4 for revision.
    if (value.empty() || value.size() > maxLength || !printable) {
        throw std::invalid_argument(key + "=" + value + ": expected 1 to " + std::to_string(maxLength) +
                                    " printable ASCII characters");
    }
    return value;
}

void ApplyKey(const std::string& key, const std::string& value, sim::DriveConfig& drive) {
    if (key == "vendor") {
        drive.Vendor = IdentityText(key, value, 8);
    } else if (key == "product") {
        drive.Product = IdentityText(key, value, 16);
    } else if (key == "revision") {
        drive.FirmwareRevision = IdentityText(key, value, 4);
    } else if (key == "size") {
        // The limit is drive.FlashSize as it stands when this item is read, so an image size can
        // never exceed the flash it goes into.
        drive.FirmwareSize = Number(key, value, drive.FlashSize);
    } else if (key == "flash") {
        // Exactly 8 hex digits in either case; anything else throws before any byte of
        // FlashIdentity changes.
        if (value.size() != 8 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw std::invalid_argument("flash=" + value + ": expected 8 hex digits, like DAC80000");
        }
        // Digit pair i becomes byte i, e.g. "12345678" gives 0x12, 0x34, 0x56, 0x78.
        for (std::size_t i = 0; i < 4; ++i) {
            drive.FlashIdentity[i] =
                static_cast<std::uint8_t>(std::stoul(value.substr(2 * i, 2), nullptr, 16));
        }
    } else if (key == "disc") {
        if (value != "yes" && value != "no") {
            throw std::invalid_argument("disc=" + value + ": expected yes or no");
        }
        drive.DiscPresent = value == "yes";
    } else if (key == "format") {
        static const std::pair<const char*, sim::BackgroundFormat> formats[] = {
            {"none", sim::BackgroundFormat::None},
            {"suspended", sim::BackgroundFormat::Suspended},
            {"in_progress", sim::BackgroundFormat::InProgress},
            {"completed", sim::BackgroundFormat::Completed}};
        // A name that matches no entry falls out of the loop to the throw below.
        for (const auto& [name, format] : formats) {
            if (value == name) {
                drive.Format = format;
                return;
            }
        }
        throw std::invalid_argument("format=" + value +
                                    ": expected none, suspended, in_progress or completed");
    } else if (key == "tray") {
        if (value != "closed" && value != "open" && value != "locked") {
            throw std::invalid_argument("tray=" + value + ": expected closed, open or locked");
        }
        // "closed" clears both flags; "open" and "locked" each set one and clear the other, so a
        // tray is never open and locked at once.
        drive.TrayOpen = value == "open";
        drive.TrayLocked = value == "locked";
    } else if (key == "mounted") {
        // The option's commas separate settings, so a folder cannot hold one.
        const bool printable =
            std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        // The value must begin with '/' and hold at most 4096 printable characters.
        if (value.empty() || value[0] != '/' || value.size() > 4096 || !printable) {
            throw std::invalid_argument("mounted=" + value +
                                        ": expected a folder from the root, like /media/cdrom");
        }
        drive.MountPoint = value;
    } else if (key == "port") {
        // Number caps the value at 255, so the cast to one byte never cuts it short.
        drive.Scsi.Port = static_cast<std::uint8_t>(Number(key, value, 255));
    } else if (key == "target") {
        drive.Scsi.Target = static_cast<std::uint8_t>(Number(key, value, 255));
    } else {
        throw std::invalid_argument(key + ": unknown drive setting");
    }
}

} // namespace

void ApplyDriveOption(const std::string& option, sim::DriveConfig& drive) {
    // The letter must be an upper-case D to Z. A lone letter such as "E" is accepted and sets only
    // the letter; a longer option needs ':' as its second character.
    if (option.empty() || option[0] < 'D' || option[0] > 'Z' || (option.size() > 1 && option[1] != ':')) {
        throw std::invalid_argument("--drive " + option + ": expected a letter D..Z, then :key=value,...");
    }
    drive.Letter = option[0];
    // Settings begin after the letter and its colon; for "E" or "E:" the loop never runs.
    std::size_t at = 2;
    while (at < option.size()) {
        const std::size_t comma = option.find(',', at);
        // The item runs up to the next comma, or to the end when no comma follows.
        const std::string item =
            option.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t equals = item.find('=');
        // An empty item, as in "a=1,,b=2", has no '=' and throws; the value is split at the first
        // '=', so it may itself contain '='.
        if (equals == std::string::npos) {
            throw std::invalid_argument("--drive " + option + ": " + item + ": expected key=value");
        }
        ApplyKey(item.substr(0, equals), item.substr(equals + 1), drive);
        // A trailing comma leaves `at` at the end of the option, so "E:a=1," ends the loop without
        // an error.
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
}

} // namespace machine_tool
