#pragma once

// `varnex --list`: the drives of the machine and this copy's verdict on each,
// as the window would give it, without opening the window. The drives are
// found by INQUIRY alone: no unit attention is cleared, no flash
// information read, no driver installed, so a listing leaves every drive as
// it was. On a copy set for the direct-port route the drives are listed by
// their SCSI address all the same: reaching them by their IDE position would
// mean installing the port driver just to list them.

#include "app/PatchLayout.h"
#include "app/PatchSettings.h"
#include "drive/DriveRecord.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The identified drives of one INQUIRY-only scan, in the scan's order.
std::vector<DriveRecord> ScanDrivesByInquiry();

// Judges each record by the area's eligibility table and describes it:
// address ("H:C:T:L"), letter, vendor, product, revision (texts without
// their trailing blanks), route, eligible, and then "from", "to" and
// "up_to_date" for an eligible drive or "reason" (the window's refusal
// text in the copy's language) for one that is not.
nlohmann::ordered_json DriveListJson(std::vector<DriveRecord> records, patch::AreaView area,
                                     const PatchSettingsRecord& settings);

// The same as lines of text: the window's drive line and the verdict.
std::string DriveListText(const nlohmann::ordered_json& list);
