#include "tools/pack/AreaWriter.h"

#include "app/ImageScrambler.h"
#include "app/PatchReaders.h"
#include "firmware/SampleFirmware.h"
#include "tools/pack/ExecutableArea.h"
#include "tools/pack/KeyBlockMaker.h"
#include "tools/pack/PackError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace pack {
namespace {

using namespace patch;

// The shipped marker; its 20th character is rewritten for the handshake.
constexpr char ShippedMarker[] = "[Programmed by Vesk]";
constexpr char ShippedMarkerLast = ']';
static_assert(sizeof(ShippedMarker) == PatchMarker.Size);
static_assert(ShippedMarker[MarkerStarOffset] == ShippedMarkerLast);

void PutText(MutableAreaView area, std::size_t offset, std::size_t slot, std::string_view text) {
    std::fill_n(area.begin() + std::ptrdiff_t(offset), slot, std::uint8_t{0});
    std::copy(text.begin(), text.end(), area.begin() + std::ptrdiff_t(offset));
}

void PutSlot(MutableAreaView area, TextSlot slot, std::string_view text) {
    PutText(area, slot.Offset, slot.Size, text);
}

std::string Digits(std::size_t value) {
    char text[NumberDigits + 1];
    std::snprintf(text, sizeof text, "%010zu", value);
    return text;
}

void PutEmptyEntry(MutableAreaView area, int group, int entry) {
    const std::size_t base = EntryOffset(group, entry);
    const std::string marker = "#FLSH" + std::to_string(group + 1) + std::to_string(entry + 1);
    PutText(area, base + RevFromField.Offset, RevFromField.Slot, marker);
    PutText(area, base + RevToField.Offset, RevToField.Slot, "#");
    PutText(area, base + VendorField.Offset, VendorField.Slot, "#");
    PutText(area, base + ProductField.Offset, ProductField.Slot, "#");
}

void PutAcceptedEntry(MutableAreaView area, int group, int entry, const AcceptedDrive& drive) {
    const std::size_t base = EntryOffset(group, entry);
    // INQUIRY reports vendor and product blank-padded, and the comparison
    // includes the blanks; an empty field stays empty and accepts anything.
    const auto padded = [](const std::string& text, std::size_t width) {
        return text.empty() ? text : firmware::PadField(text, width);
    };
    PutText(area, base + RevFromField.Offset, RevFromField.Slot, drive.RevFrom);
    PutText(area, base + RevToField.Offset, RevToField.Slot, drive.RevTo);
    PutText(area, base + VendorField.Offset, VendorField.Slot, padded(drive.Vendor, VendorField.Width));
    PutText(area, base + ProductField.Offset, ProductField.Slot, padded(drive.Product, ProductField.Width));
}

void PutGroup(MutableAreaView area, int group, const ProfileImage* image) {
    int entry = 0;
    if (image != nullptr && !image->AnyDrive) {
        for (const auto& drive : image->Accepted) {
            PutAcceptedEntry(area, group, entry++, drive);
        }
    }
    for (; entry < EntriesPerGroup; ++entry) {
        PutEmptyEntry(area, group, entry);
    }
}

void PutSwitch(MutableAreaView area, const SwitchSlot& slot, int value) {
    area[slot.Offset + slot.Size - 2] = static_cast<std::uint8_t>('0' + value);
}

void PutImageEntries(MutableAreaView area, int n, std::string_view newFw, std::size_t start,
                     std::size_t size) {
    PutText(area, NewFwValueOffset(n), NewFwValueSize, newFw);
    const std::string startDigits = Digits(start);
    const std::string sizeDigits = Digits(size);
    std::copy(startDigits.begin(), startDigits.end(), area.begin() + std::ptrdiff_t(BinStartValueOffset(n)));
    std::copy(sizeDigits.begin(), sizeDigits.end(), area.begin() + std::ptrdiff_t(BinSizeValueOffset(n)));
}

void PutImage(MutableAreaView area, int n, const ProfileImage& image, std::size_t start) {
    PutImageEntries(area, n, image.NewFw, start, image.Data.size());
    const KeyBlockBytes key = MakeKeyBlock(image.Data, n);
    std::copy(key.begin(), key.end(), area.begin() + std::ptrdiff_t(KeyBlockOffset(n)));
    auto stored = area.subspan(ImageAreaOffset + start, image.Data.size());
    std::copy(image.Data.begin(), image.Data.end(), stored.begin());
    // The restoring step applied to the drive image gives its stored form.
    const RestoreResult result = RestoreImage(stored, KeyBlockView(key), NewFwSum(area, n));
    if (result != RestoreResult::Restored) {
        throw PackError("image " + std::to_string(n) + ": " + RestoreResultText(result));
    }
}

// The header texts are stored as bytes, whatever characters they encode.
// The marker is the one text they may not hold: the finder would meet it
// twice in the packed copy and refuse to dump or repack it.
void CheckText(const std::string& what, const std::string& text, std::size_t maxBytes) {
    if (text.find('\0') != std::string::npos) {
        throw PackError(what + " contains a NUL character");
    }
    if (text.find(MarkerPrefix) != std::string::npos) {
        throw PackError(what + " holds the patch marker \"" + std::string(MarkerPrefix) +
                        "\", which may occur only at the start of the area");
    }
    if (text.size() > maxBytes) {
        throw PackError(what + " is " + std::to_string(text.size()) + " bytes long; its slot holds at most " +
                        std::to_string(maxBytes));
    }
}

void CheckSlotText(const char* what, const std::optional<std::string>& text, TextSlot slot) {
    if (text) {
        CheckText(what, *text, slot.Size - 1);
    }
}

// Identity fields and revisions are compared with what a drive reports in
// INQUIRY, which is printable ASCII; in them a character is a byte.
void CheckPrintableAscii(const std::string& what, const std::string& text) {
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        throw PackError(what + " holds a character that is not printable ASCII");
    }
}

void CheckIdentityText(const std::string& what, const std::string& text, std::size_t maxLength) {
    CheckPrintableAscii(what, text);
    if (text.size() > maxLength) {
        throw PackError(what + " is " + std::to_string(text.size()) + " characters long; at most " +
                        std::to_string(maxLength) + " fit");
    }
}

void CheckRevision(const std::string& where, const std::string& revision, bool mayBeEmpty) {
    CheckPrintableAscii(where, revision);
    if (revision.size() != NewFwWidth && !(mayBeEmpty && revision.empty())) {
        throw PackError(where + " \"" + revision + "\" is not 4 characters");
    }
}

// The table marks an unused entry with texts that begin with '#' ("#FLSH11",
// "#"); an unused first entry makes its group accept every drive. No drive
// reports such an identity, so a field that begins with '#' is refused
// rather than risk being read as the marker.
void CheckNotMarker(const std::string& where, const std::string& text) {
    if (text.starts_with('#')) {
        throw PackError(where + " \"" + text + "\" begins with '#', which marks unused entries");
    }
}

void CheckAcceptedDrive(const std::string& where, const AcceptedDrive& drive) {
    CheckIdentityText(where + " vendor", drive.Vendor, VendorField.Width);
    CheckIdentityText(where + " product", drive.Product, ProductField.Width);
    CheckRevision(where + " from", drive.RevFrom, true);
    CheckRevision(where + " to", drive.RevTo, true);
    CheckNotMarker(where + " vendor", drive.Vendor);
    CheckNotMarker(where + " product", drive.Product);
    CheckNotMarker(where + " from", drive.RevFrom);
    CheckNotMarker(where + " to", drive.RevTo);
    // The program compares revisions in byte order; a range whose start
    // lies above its end accepts no drive at all.
    if (!drive.RevFrom.empty() && !drive.RevTo.empty() && drive.RevFrom > drive.RevTo) {
        throw PackError(where + " from \"" + drive.RevFrom + "\" is above to \"" + drive.RevTo +
                        "\"; no drive could match");
    }
}

// On the pass-through route an image goes to the drive in whole 2,048-byte
// chunks (the 131,072-byte loader images in 4,096-byte ones), so the bytes
// after the last whole chunk would never reach the drive.
void CheckWholeChunks(const std::string& name, std::size_t size) {
    constexpr std::size_t ChunkSize = 2048;
    if (size % ChunkSize != 0) {
        throw PackError(name + " is " + std::to_string(size) +
                        " bytes, not a multiple of 2048; the pass-through route would leave out its last " +
                        std::to_string(size % ChunkSize) + " bytes");
    }
}

void CheckImage(const ProfileImage& image, int n, bool passThrough) {
    const std::string name = "image " + std::to_string(n) + " (" + image.Source + ")";
    if (image.Data.size() < MinimumScrambledSize) {
        throw PackError(name + " is " + std::to_string(image.Data.size()) +
                        " bytes; an image needs at least 1024");
    }
    if (passThrough) {
        CheckWholeChunks(name, image.Data.size());
    }
    CheckRevision(name + " new_fw", image.NewFw, false);
    if (image.AnyDrive) {
        return;
    }
    if (image.Accepted.empty() || image.Accepted.size() > std::size_t(EntriesPerGroup)) {
        throw PackError(name + " must accept \"any\" drive or list 1 to 8 drives, not " +
                        std::to_string(image.Accepted.size()));
    }
    for (std::size_t i = 0; i < image.Accepted.size(); ++i) {
        CheckAcceptedDrive(name + " drive " + std::to_string(i + 1), image.Accepted[i]);
    }
}

int SwitchOf(const PackProfile& profile, Switch id) {
    for (std::size_t i = 0; i < SwitchCount; ++i) {
        if (SwitchSlots[i].Id == id) {
            return profile.Switches[i];
        }
    }
    return 0;
}

} // namespace

std::vector<std::uint8_t> MakeBaseArea() {
    std::vector<std::uint8_t> bytes(AreaSize, 0);
    const MutableAreaView area(bytes.data(), AreaSize);
    PutSlot(area, PatchMarker, ShippedMarker);
    PutSlot(area, TableKeyword, TableKeywordText);
    for (int group = 0; group < GroupCount; ++group) {
        PutGroup(area, group, nullptr);
    }
    for (const auto& slot : SwitchSlots) {
        PutText(area, slot.Offset, slot.Size, std::string(slot.Key) + "=0");
    }
    for (int n = 1; n <= MaxImages; ++n) {
        const std::string index = std::to_string(n);
        PutText(area, BinStartEntryOffset(n), BinStartSlot, "BIN_START" + index + "=");
        PutText(area, BinSizeEntryOffset(n), BinSizeSlot, "BIN_SIZE" + index + "=");
        PutText(area, NewFwEntryOffset(n), NewFwSlot, "NEW_FW" + index + "=");
        PutImageEntries(area, n, UnusedNewFw, 0, 0);
    }
    return bytes;
}

void ValidateProfile(const PackProfile& profile) {
    CheckText("title", profile.Title, WindowTitle.Size - 1);
    CheckText("model", profile.Model, ModelName.Size - 1);
    CheckSlotText("version", profile.Version, ProgramVersion);
    CheckSlotText("contact", profile.Contact, ContactText);
    CheckSlotText("date", profile.Date, BuildDate);
    CheckSlotText("tag", profile.Tag, BuildTag);
    for (std::size_t i = 0; i < SwitchCount; ++i) {
        if (SwitchSlots[i].Id != Switch::HowManyBin && (profile.Switches[i] < 0 || profile.Switches[i] > 9)) {
            throw PackError("switch " + std::string(SwitchSlots[i].Key) + " is " +
                            std::to_string(profile.Switches[i]) + "; a switch is one digit 0..9");
        }
    }
    if (profile.Images.empty()) {
        throw PackError("the profile has no image; a packaged utility needs 1 to 4");
    }
    if (profile.Images.size() > std::size_t(MaxImages)) {
        throw PackError("the profile has " + std::to_string(profile.Images.size()) +
                        " images; at most 4 fit");
    }
    // USE_ZRZFLASH 0 selects the pass-through route; any other digit the
    // direct-port route, which programs any length.
    const bool passThrough = SwitchOf(profile, Switch::UseZrzFlash) == 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < profile.Images.size(); ++i) {
        CheckImage(profile.Images[i], int(i) + 1, passThrough);
        total += profile.Images[i].Data.size();
    }
    if (total > ImageAreaSize) {
        throw PackError("the images take " + std::to_string(total) + " bytes; the image area holds " +
                        std::to_string(ImageAreaSize));
    }
}

namespace {

// Nothing the profile put into the area may repeat the marker: only the
// area's own first bytes may hold it. Images are stored as bytes of the
// user's files, scrambled at a few places only, so they can.
void CheckMarkerOnlyAtStart(AreaView area) {
    const auto found = std::search(area.begin() + 1, area.end(), MarkerPrefix.begin(), MarkerPrefix.end());
    if (found == area.end()) {
        return;
    }
    const std::size_t at = std::size_t(found - area.begin());
    std::string where = "the area";
    for (int n = 1; n <= MaxImages; ++n) {
        const std::size_t start = ImageAreaOffset + std::size_t(BinStart(area, n));
        if (at + MarkerPrefix.size() > start && at < start + std::size_t(BinSize(area, n))) {
            where = "the stored bytes of image " + std::to_string(n);
            break;
        }
    }
    throw PackError(where + " would hold the patch marker \"" + std::string(MarkerPrefix) +
                    "\" again; the packed copy could not be found again");
}

void WriteArea(MutableAreaView area, const PackProfile& profile) {
    PutSlot(area, WindowTitle, profile.Title);
    PutSlot(area, ModelName, profile.Model);
    const std::pair<const std::optional<std::string>*, TextSlot> optionalTexts[] = {
        {&profile.Version, ProgramVersion},
        {&profile.Contact, ContactText},
        {&profile.Date, BuildDate},
        {&profile.Tag, BuildTag},
    };
    for (const auto& [text, slot] : optionalTexts) {
        if (*text) {
            PutSlot(area, slot, **text);
        }
    }
    area[MarkerStarOffset] = static_cast<std::uint8_t>(profile.Handshake ? MarkerStar : ShippedMarkerLast);

    const int count = static_cast<int>(profile.Images.size());
    for (int group = 0; group < GroupCount; ++group) {
        PutGroup(area, group, group < count ? &profile.Images[std::size_t(group)] : nullptr);
    }

    for (std::size_t i = 0; i < SwitchCount; ++i) {
        if (SwitchSlots[i].Id != Switch::HowManyBin) {
            PutSwitch(area, SwitchSlots[i], profile.Switches[i]);
        }
    }

    // Images back to back from the start of the area; the rest is zero so
    // that nothing of an earlier packaging lingers.
    std::fill(area.begin() + std::ptrdiff_t(ImageAreaOffset), area.end(), std::uint8_t{0});
    std::size_t start = 0;
    for (int n = 1; n <= MaxImages; ++n) {
        if (n <= count) {
            const ProfileImage& image = profile.Images[std::size_t(n - 1)];
            PutImage(area, n, image, start);
            start += image.Data.size();
        } else {
            PutImageEntries(area, n, UnusedNewFw, 0, 0);
            std::fill_n(area.begin() + std::ptrdiff_t(KeyBlockOffset(n)), KeyBlockSize, std::uint8_t{0});
        }
    }

    PutSwitch(area, SlotOf(Switch::HowManyBin), count);
}

} // namespace

void WriteProfile(MutableAreaView area, const PackProfile& profile) {
    ValidateProfile(profile);
    // Written into a copy first: the marker check needs the stored images,
    // and a refusal leaves the area as it was.
    std::vector<std::uint8_t> copy(area.begin(), area.end());
    const MutableAreaView written(copy.data(), AreaSize);
    WriteArea(written, profile);
    CheckMarkerOnlyAtStart(written);
    std::copy(copy.begin(), copy.end(), area.begin());
}

} // namespace pack
