/*
 * Writes, reads and shows the update history, one JSON object per line. HistoryLine turns an entry
 * into a line holding the twelve fields of Fields in a fixed order, and HistoryTime gives the UTC
 * text for its time. ParseHistory reads the lines back and keeps only the objects that IsRecord
 * accepts. HistoryTable lays those records out in aligned columns, reading every field with at()
 * and get, which throw on a missing or mistyped field, so it must only be given records that
 * passed IsRecord.
 */
#include "app/History.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

using nlohmann::ordered_json;

// The fields every record has, in the order they are written and shown.
constexpr std::array<const char*, 12> Fields = {
    "time",           "route",        "address",         "letter",
    "vendor",         "product",      "revision_before", "revision_after",
    "image_revision", "image_sha256", "outcome",         "duration_seconds"};

// A record is an object holding every name of Fields, with duration_seconds a number and the other
// eleven strings; extra members do not reject it.
bool IsRecord(const ordered_json& value) {
    if (!value.is_object()) {
        return false;
    }
    return std::all_of(Fields.begin(), Fields.end(), [&](const char* field) {
        const auto it = value.find(field);
        if (it == value.end()) {
            return false;
        }
        return std::string(field) == "duration_seconds" ? it->is_number() : it->is_string();
    });
}

// Only for records that passed IsRecord: at() throws on a missing field and get throws on a value
// that is not a string.
std::string Text(const ordered_json& record, const char* field) {
    return record.at(field).get<std::string>();
}

} // namespace

// Assigning members of an ordered_json keeps insertion order, so the line lists the fields in the
// same order as Fields; Succeeded becomes the text "succeeded" or "failed".
std::string HistoryLine(const HistoryEntry& entry) {
    ordered_json line;
    line["time"] = entry.Time;
    line["route"] = entry.Route;
    line["address"] = entry.Address;
    line["letter"] = entry.Letter;
    line["vendor"] = entry.Vendor;
    line["product"] = entry.Product;
    line["revision_before"] = entry.RevisionBefore;
    line["revision_after"] = entry.RevisionAfter;
    line["image_revision"] = entry.ImageRevision;
    line["image_sha256"] = entry.ImageSha256;
    line["outcome"] = entry.Succeeded ? "succeeded" : "failed";
    // Milliseconds are as fine as a transfer's length is worth telling.
    line["duration_seconds"] = std::round(entry.DurationSeconds * 1000.0) / 1000.0;
    // Texts from a drive may hold any byte: replaced, never a broken line.
    return line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// gmtime_r breaks the seconds into UTC fields and strftime formats them, so 0 gives
// "1970-01-01T00:00:00Z", 20 characters plus the NUL, well inside the 32-byte buffer for
// four-digit years.
std::string HistoryTime(long long secondsSinceEpoch) {
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

ParsedHistory ParseHistory(const std::string& text) {
    ParsedHistory parsed;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Every line read is counted, blank ones too, so a skipped number names the same line in
        // the file.
        ++number;
        // Blank lines, such as a final line feed, are passed over without being reported as
        // skipped.
        if (line.empty()) {
            continue;
        }
        // With no callback and exceptions turned off, parse returns a discarded value instead of
        // throwing on text that is not JSON.
        ordered_json value = ordered_json::parse(line, nullptr, false);
        if (value.is_discarded() || !IsRecord(value)) {
            parsed.SkippedLines.push_back(number);
            continue;
        }
        parsed.Records.push_back(std::move(value));
    }
    return parsed;
}

// Cells are gathered column by column, then every column but the last is padded to its widest cell
// or heading plus two spaces. With no records the result is only the heading line.
std::string HistoryTable(const std::vector<ordered_json>& records) {
    struct Column {
        const char* Heading;
        std::vector<std::string> Cells;
    };
    std::vector<Column> columns = {{"TIME", {}},    {"ROUTE", {}},  {"ADDRESS", {}}, {"DRIVE", {}},
                                   {"BEFORE", {}},  {"AFTER", {}},  {"IMAGE", {}},   {"SHA-256", {}},
                                   {"OUTCOME", {}}, {"SECONDS", {}}};
    for (const ordered_json& record : records) {
        // DRIVE joins vendor and product and is prefixed with the letter and a colon when a letter
        // is set: letter "D", vendor "V", product "P" give "D: V P".
        std::string drive = Text(record, "vendor") + " " + Text(record, "product");
        if (!Text(record, "letter").empty()) {
            drive = Text(record, "letter") + ": " + drive;
        }
        char seconds[32];
        // Shown to a tenth of a second, so 12.345 from the line appears as "12.3".
        std::snprintf(seconds, sizeof seconds, "%.1f", record.at("duration_seconds").get<double>());
        // The cells must follow the order of the columns above; a digest shorter than 12
        // characters is kept whole.
        const std::vector<std::string> cells = {Text(record, "time"),
                                                Text(record, "route"),
                                                Text(record, "address"),
                                                drive,
                                                Text(record, "revision_before"),
                                                Text(record, "revision_after"),
                                                Text(record, "image_revision"),
                                                Text(record, "image_sha256").substr(0, 12),
                                                Text(record, "outcome"),
                                                seconds};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i].Cells.push_back(cells[i]);
        }
    }
    std::vector<std::size_t> widths;
    for (const Column& column : columns) {
        std::size_t width = std::string(column.Heading).size();
        for (const std::string& cell : column.Cells) {
            width = std::max(width, cell.size());
        }
        widths.push_back(width);
    }
    std::string table;
    // resize only ever lengthens a cell, since each width is at least the longest cell of its
    // column; the last cell is left unpadded so rows end without trailing blanks.
    const auto addRow = [&](auto cellOf) {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string cell = cellOf(i);
            if (i + 1 < columns.size()) {
                cell.resize(widths[i] + 2, ' ');
            }
            row += cell;
        }
        table += row + '\n';
    };
    addRow([&](std::size_t i) { return std::string(columns[i].Heading); });
    for (std::size_t r = 0; r < records.size(); ++r) {
        // r indexes the same position in every column, because each record pushed exactly one cell
        // to each.
        addRow([&](std::size_t i) { return columns[i].Cells[r]; });
    }
    return table;
}
