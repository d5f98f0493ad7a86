/*
 * Builds the --list output. ScanDrivesByInquiry gathers identity-only records, and DriveListJson
 * judges each record against the patch area and describes it in an ordered JSON document.
 * DriveListText renders that same document as plain lines, so both outputs carry the same
 * verdicts.
 */
#include "app/DriveListing.h"

#include "app/DriveLine.h"
#include "app/Eligibility.h"
#include "app/History.h"
#include "app/PatchReaders.h"
#include "app/VarnexMainTexts.h"
#include "drive/AtapiDevice.h"

namespace {

using nlohmann::ordered_json;

// Only trailing blanks go: the space-padded vendor "TAVO    " becomes "TAVO".
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Adapter 1, path 0, target 0 and LUN 0 give "1:0:0:0".
std::string Address(const DriveRecord& record) {
    return std::to_string(record.HostAdapter) + ":" + std::to_string(record.PathId) + ":" +
           std::to_string(record.Target) + ":" + std::to_string(record.Lun);
}

} // namespace

std::vector<DriveRecord> ScanDrivesByInquiry() {
    AtapiDevice scan(AtapiDevice::ScanMode::IdentityOnly);
    std::vector<DriveRecord> records;
    for (int i = 0; i < scan.GetDriveCount(); ++i) {
        // A drive that gave no identity is left out, as the window leaves it.
        if (const DriveRecord* record = scan.GetDriveRecord(static_cast<std::uint32_t>(i))) {
            records.push_back(*record);
        }
    }
    return records;
}

// The records are taken by value because JudgeDrive writes Eligible, ImageIndex and UpToDate into
// each one, and the caller's vector stays unchanged.
ordered_json DriveListJson(std::vector<DriveRecord> records, patch::AreaView area,
                           const PatchSettingsRecord& settings) {
    const VarnexMainTexts& texts = VarnexMainTextsFor(settings.Language);
    ordered_json list;
    list["title"] = patch::ReadSlotText(area, patch::WindowTitle);
    list["model"] = patch::ReadSlotText(area, patch::ModelName);
    ordered_json drives = ordered_json::array();
    for (DriveRecord& record : records) {
        JudgeDrive(area, settings, record);
        ordered_json drive;
        drive["address"] = Address(record);
        // A letter is given only when RootPath starts with a character and a colon, so "E:" gives
        // "E". Anything else gives an empty string.
        drive["letter"] = record.RootPath[0] != '\0' && record.RootPath[1] == ':'
                              ? std::string(1, record.RootPath[0])
                              : std::string();
        drive["vendor"] = Trimmed(RecordField(record.VendorId, 8));
        drive["product"] = Trimmed(RecordField(record.ProductId, 16));
        drive["revision"] = RecordField(record.Revision, 4);
        drive["line"] = FormatDriveLine(record);
        // The route follows the settings, not the scan: the drives were found by INQUIRY either
        // way.
        drive["route"] = settings.UseZrzFlash != 0 ? RouteDirectPort : RoutePassThrough;
        drive["eligible"] = record.Present != 0 && record.Eligible != 0;
        if (drive["eligible"].get<bool>()) {
            drive["from"] = RecordField(record.Revision, 4);
            // ImageIndex is the 0-based group, while the image slots count from 1, so group 0
            // shows image 1's new revision.
            drive["to"] = patch::NewFwDisplayText(area, record.ImageIndex + 1);
            drive["up_to_date"] = record.UpToDate == 1;
        } else {
            drive["reason"] = texts.RefusalText;
        }
        drives.push_back(drive);
    }
    list["drives"] = drives;
    return list;
}

std::string DriveListText(const ordered_json& list) {
    std::string text;
    // at() throws when a key is missing. A document not shaped by DriveListJson therefore ends in
    // RunCommand's failure line rather than in partial output.
    for (const ordered_json& drive : list.at("drives")) {
        text += drive.at("line").get<std::string>() + "  ";
        if (drive.at("eligible").get<bool>()) {
            text += drive.at("from").get<std::string>() + " -> " + drive.at("to").get<std::string>();
            if (drive.at("up_to_date").get<bool>()) {
                text += " (already current)";
            }
        } else {
            text += drive.at("reason").get<std::string>();
        }
        text += '\n';
    }
    return text;
}
