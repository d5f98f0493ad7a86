#include "app/DriveLine.h"

#include "app/Eligibility.h"

#include <cstdio>

std::string FormatDriveLine(const DriveRecord& record) {
    // The record's texts are fixed-size fields; each is taken up to its NUL
    // or its size, so a full field cannot make the format read past it.
    const std::string root = RecordField(record.RootPath, sizeof(record.RootPath));
    const std::string name = RecordField(record.DisplayName, sizeof(record.DisplayName));
    const std::string revision = RecordField(record.Revision, sizeof(record.Revision));
    char line[96];
    std::snprintf(line, sizeof line, "%2d-%d-%d-%d %.2s%24.24s %4s", record.HostAdapter, record.PathId,
                  record.Target, record.Lun, root.c_str(), name.c_str(), revision.c_str());
    return line;
}
