// The eight ATA positions probed into drive records, and the accessors the
// main window reads them with.

#include "zrz/ZrzDriver.h"

#include <cstring>

namespace {

// INQUIRY data in the probe's reply.
constexpr std::size_t NameOffset = 8; // vendor (8) and product (16)
constexpr std::size_t NameLength = 24;
constexpr std::size_t RevisionOffset = 32;
constexpr std::size_t RevisionLength = 4;

} // namespace

// The probe's INQUIRY data into the position's name, revision and record.
void ZrzDriver::FillDriveRecord(int position) {
    PositionPresent[position] = 1;
    std::memset(PositionNames[position], 0, sizeof PositionNames[position]);
    std::memcpy(PositionNames[position], ProbeBlock.Data + NameOffset, NameLength);
    std::memset(PositionRevisions[position], 0, sizeof PositionRevisions[position]);
    std::memcpy(PositionRevisions[position], ProbeBlock.Data + RevisionOffset, RevisionLength);

    DriveRecord& record = DriveRecords[position];
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.DisplayName, PositionNames[position], NameLength);
    std::memcpy(record.VendorId, PositionNames[position], 8);
    std::memcpy(record.ProductId, PositionNames[position] + 8, 16);
    std::memcpy(record.Revision, PositionRevisions[position], RevisionLength);
    record.HostAdapter = static_cast<std::int16_t>(position / 2);
    record.Target = static_cast<std::int16_t>(position % 2);
    record.Lun = 0;
    record.PathId = 0;
    record.Present = 1;
}

void ZrzDriver::EnumerateDrives() {
    // The drive records stay: a drive that is gone keeps its old record.
    std::memset(PositionPresent, 0, sizeof PositionPresent);
    std::memset(PositionNames, 0, sizeof PositionNames);
    std::memset(PositionRevisions, 0, sizeof PositionRevisions);
    for (int position = 0; position < 8; ++position) {
        if (ProbePosition(zrz::Positions[position].BasePort, zrz::Positions[position].Select) &&
            ProbeBlock.Kind == zrz::KindAtapi) {
            FillDriveRecord(position);
        }
    }
}

void ZrzDriver::RefreshSelectedDrive() {
    if (ProbePosition(CurrentPort, CurrentSelect) && ProbeBlock.Kind == zrz::KindAtapi) {
        FillDriveRecord(CurrentPosition);
    }
}

int ZrzDriver::PresentDriveCount() const {
    int count = 0;
    for (const std::uint8_t present : PositionPresent) {
        count += present == 1 ? 1 : 0;
    }
    return count;
}

DriveRecord* ZrzDriver::DriveRecordAt(int position) {
    return position >= 0 && position < 8 ? &DriveRecords[position] : nullptr;
}

DriveRecord* ZrzDriver::PresentDriveRecord(int n) {
    for (DriveRecord& record : DriveRecords) {
        if (record.Present == 1 && n-- == 0) {
            return &record;
        }
    }
    return nullptr;
}

DriveRecord* ZrzDriver::SelectedDriveRecord() {
    return DriveRecordAt(CurrentPosition);
}
