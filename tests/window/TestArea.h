#pragma once

// A writable copy of the shipped patch area for tests: change a switch, a
// text, a table entry or a NEW_FW value, then hand View() to the code under
// test the way a packaged executable's area would be.

#include "app/PatchArea.h"
#include "app/PatchLayout.h"
#include "app/PatchReaders.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_window {

class TestArea {
public:
    TestArea() : Bytes(patch::LinkedArea().begin(), patch::LinkedArea().end()) {}

    patch::AreaView View() const { return patch::AreaView(Bytes.data(), patch::AreaSize); }

    // The value character just before the entry's NUL.
    TestArea& Switch(patch::Switch id, int value) {
        const patch::SwitchSlot& slot = patch::SlotOf(id);
        Bytes[slot.Offset + slot.Key.size() + 1] = static_cast<std::uint8_t>('0' + value);
        return *this;
    }

    TestArea& Text(patch::TextSlot slot, std::string_view text) {
        Fill(slot.Offset, slot.Size, text);
        return *this;
    }

    TestArea& NewFw(int n, std::string_view revision) {
        Fill(patch::NewFwValueOffset(n), patch::NewFwValueSize, revision);
        return *this;
    }

    TestArea& Entry(int group, int entry, const patch::EligibilityEntry& fields) {
        const std::size_t base = patch::EntryOffset(group, entry);
        Fill(base + patch::RevFromField.Offset, patch::RevFromField.Slot, fields.RevFrom);
        Fill(base + patch::RevToField.Offset, patch::RevToField.Slot, fields.RevTo);
        Fill(base + patch::VendorField.Offset, patch::VendorField.Slot, fields.Vendor);
        Fill(base + patch::ProductField.Offset, patch::ProductField.Slot, fields.Product);
        return *this;
    }

private:
    void Fill(std::size_t offset, std::size_t size, std::string_view text) {
        std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{0});
        std::copy_n(text.begin(), std::min(text.size(), size - 1),
                    Bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    std::vector<std::uint8_t> Bytes;
};

} // namespace testing_window
