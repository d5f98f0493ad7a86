#pragma once

// The update history: one JSON object per drive and update, one per line,
// appended by the program when an update ends (UpdateHistory.cpp) and shown
// by `varnex --history`. Fields, in this order:
//
//   time              when the drive's transfer started, UTC, "2024-05-02T10:04:00Z"
//   route             "pass-through" or "direct-port"
//   address           "H:C:T:L" (port or IDE channel, path, target or device, LUN)
//   letter            the drive letter ("D"), empty on the direct-port route
//   vendor, product   INQUIRY identification, trailing blanks removed
//   revision_before   the revision the drive reported before the update
//   revision_after    the revision it reported when re-read afterwards
//   image_revision    NEW_FW of the image sent
//   image_sha256      SHA-256 of the image as sent (lower-case hexadecimal)
//   outcome           "succeeded" or "failed"
//   duration_seconds  from the start of the drive's transfer to the end of the update

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct HistoryEntry {
    std::string Time;
    std::string Route;
    std::string Address;
    std::string Letter;
    std::string Vendor;
    std::string Product;
    std::string RevisionBefore;
    std::string RevisionAfter;
    std::string ImageRevision;
    std::string ImageSha256;
    bool Succeeded = false;
    double DurationSeconds = 0;
};

inline constexpr const char* RoutePassThrough = "pass-through";
inline constexpr const char* RouteDirectPort = "direct-port";

// The entry as one line of JSON, without a line feed.
std::string HistoryLine(const HistoryEntry& entry);

// A point in time as the history writes it (seconds since 1970, UTC).
std::string HistoryTime(long long secondsSinceEpoch);

struct ParsedHistory {
    std::vector<nlohmann::ordered_json> Records;
    // 1-based numbers of the lines that are not a history record (a line cut
    // short by a full disk, a foreign line): they are left out.
    std::vector<int> SkippedLines;
};

ParsedHistory ParseHistory(const std::string& text);

// The records as a table with a heading, one line per record, the digest
// shortened to its first 12 characters.
std::string HistoryTable(const std::vector<nlohmann::ordered_json>& records);
