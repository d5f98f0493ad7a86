#include "app/Eligibility.h"

#include "app/PatchReaders.h"
#include "app/TextCollation.h"

#include <algorithm>
#include <cstring>

namespace {

// Four characters of a revision code, counted from 1; a missing character
// (a short text) reads as NUL and sorts before every other one.
char CharAt(const std::string& text, std::size_t position) {
    return position <= text.size() ? text[position - 1] : '\0';
}

std::string_view Chars(const std::string& text, std::size_t from, std::size_t count) {
    std::string_view view(text);
    if (from - 1 >= view.size()) {
        return {};
    }
    return view.substr(from - 1, count);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EntryAccepts(const patch::EligibilityEntry& entry, const std::string& vendor, const std::string& product,
                  const std::string& revision) {
    if (!entry.Vendor.empty() && CompareText(entry.Vendor, vendor) != 0) {
        return false;
    }
    if (!entry.Product.empty() && CompareText(entry.Product, product) != 0) {
        return false;
    }
    if (!entry.RevFrom.empty() && CompareText(revision, entry.RevFrom) < 0) {
        return false;
    }
    if (!entry.RevTo.empty() && CompareText(revision, entry.RevTo) > 0) {
        return false;
    }
    return true;
}

bool GroupAccepts(patch::AreaView area, int group, const std::string& vendor, const std::string& product,
                  const std::string& revision) {
    for (int e = 0; e < patch::EntriesPerGroup; ++e) {
        const patch::EligibilityEntry entry = patch::ReadEligibilityEntry(area, group, e);
        // A group whose first entry is the unused-entry marker takes any drive.
        if (e == 0 && patch::IsEmptyEntryMarker(entry)) {
            return true;
        }
        if (EntryAccepts(entry, vendor, product, revision)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string RecordField(const char* field, std::size_t width) {
    const void* end = std::memchr(field, '\0', width);
    return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : width);
}

std::uint16_t UpToDateFlag(const std::string& revision, const std::string& newFw, std::uint8_t n2oMessage) {
    if (CompareText(Chars(revision, 1, 2), Chars(newFw, 1, 2)) != 0) {
        return 0;
    }
    const char r3 = CharAt(revision, 3);
    const char n3 = CharAt(newFw, 3);
    if (r3 == n3) {
        const bool notOlder = CompareText(Chars(revision, 4, 1), Chars(newFw, 4, 1)) >= 0;
        return notOlder && n2oMessage == 1 ? 1 : 0;
    }
    // With differing third characters the last two are read as a two-digit
    // number, which only holds when both are digits: BY10 is newer than BY02,
    // while BYA0 is never taken for newer.
    const bool bothDigits = IsDigit(r3) && IsDigit(n3);
    const bool notOlder = CompareText(Chars(revision, 3, 2), Chars(newFw, 3, 2)) >= 0;
    return bothDigits && notOlder && n2oMessage == 1 ? 1 : 0;
}

void JudgeDrive(patch::AreaView area, const PatchSettingsRecord& settings, DriveRecord& record) {
    record.Eligible = 0;
    if (record.Present == 0) {
        return;
    }
    const std::string vendor = RecordField(record.VendorId, 8);
    const std::string product = RecordField(record.ProductId, 16);
    const std::string revision = RecordField(record.Revision, 4);
    // The table has four groups; a damaged HOW_MANY_BIN above 4 must not make
    // the switches behind the table count as entries.
    const int groups = std::min<int>(settings.HowManyBin, patch::GroupCount);
    for (int g = 0; g < groups; ++g) {
        if (GroupAccepts(area, g, vendor, product, revision)) {
            record.Eligible = 1;
            record.ImageIndex = static_cast<std::uint16_t>(g);
            record.UpToDate = UpToDateFlag(revision, patch::NewFwText(area, g + 1), settings.N2oMessage);
            return;
        }
    }
}
