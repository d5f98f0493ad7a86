#pragma once

// The eligibility decision for one drive: which image group accepts it, and
// whether it already carries the image's revision or a newer one. The main
// window's CheckEligibility runs it over every drive record of its access
// object.

#include "app/PatchLayout.h"
#include "app/PatchSettings.h"
#include "drive/DriveRecord.h"

#include <cstddef>
#include <string>

// A fixed-width character field of a drive record, ending early at a NUL.
std::string RecordField(const char* field, std::size_t width);

// Writes Eligible, and for an accepted drive ImageIndex and UpToDate, into
// `record` from the eligibility table of `area` (groups 0..HowManyBin-1).
void JudgeDrive(patch::AreaView area, const PatchSettingsRecord& settings, DriveRecord& record);

// The version test: 1 when `revision` is the same as or newer than `newFw`
// and `n2oMessage` is 1.
std::uint16_t UpToDateFlag(const std::string& revision, const std::string& newFw, std::uint8_t n2oMessage);
