/*
 * Holds the process's single PatchSettingsRecord and fills it from the switch entries of the patch
 * area. ConvertSwitches walks the switch slots in table order, reads each slot's one-character
 * value and stores it into the matching field. Store narrows the value to that field's type. The
 * function also points ImageData at the image area and zeroes ImageStart and ImageSize.
 */
#include "app/PatchSettings.h"

#include "app/PatchReaders.h"

PatchSettingsRecord PatchSettings;

namespace {

template <typename Field> void Store(Field& field, std::int32_t value) {
    // Switch values come from a single character and so lie in 0..9; narrowing to the uint8_t or
    // uint16_t fields keeps them unchanged.
    field = static_cast<Field>(value);
}

} // namespace

void ConvertSwitches(patch::AreaView area, PatchSettingsRecord& settings) {
    using patch::Switch;
    settings.ImageData = area.data() + patch::ImageAreaOffset;
    for (const auto& slot : patch::SwitchSlots) {
        const std::int32_t value = patch::SwitchValue(area, slot);
        switch (slot.Id) {
        case Switch::Language:
            Store(settings.Language, value);
            break;
        case Switch::ChkDisc:
            Store(settings.ChkDisc, value);
            break;
        case Switch::N2oMessage:
            Store(settings.N2oMessage, value);
            break;
        case Switch::BootCode:
            Store(settings.BootCode, value);
            break;
        case Switch::CloseAp:
            Store(settings.CloseAp, value);
            break;
        case Switch::Warning:
            Store(settings.Warning, value);
            break;
        case Switch::Reboot:
            Store(settings.Reboot, value);
            break;
        case Switch::AutoMode:
            Store(settings.AutoMode, value);
            break;
        case Switch::HowManyBin:
            Store(settings.HowManyBin, value);
            break;
        case Switch::VisualStyle:
            Store(settings.VisualStyle, value);
            break;
        case Switch::HiddenDrives:
            Store(settings.HiddenDrives, value);
            break;
        case Switch::NbWarning:
            // Read like every switch; the program gives it no meaning.
            break;
        case Switch::UseZrzFlash:
            Store(settings.UseZrzFlash, value);
            break;
        }
    }
    // Both start at 0 after conversion; the per-drive values are set later, during the update.
    settings.ImageStart = 0;
    settings.ImageSize = 0;
}
