/*
 * Carries out a parsed CommandRequest. RunCommand dispatches on its kind, and each handler writes
 * its result to standard output and returns the exit status. Any std::exception thrown on the way
 * becomes one line on standard error with CommandFailedStatus. Version and list read the copy's
 * patch area, while history reads the machine's history file.
 */
#include "app/CommandRun.h"

#include "app/DriveListing.h"
#include "app/History.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "platform/win32/HistoryFile.h"

#include <exception>
#include <iostream>

namespace {

// Failures go to standard error with the program's prefix, so standard output carries only
// results.
int Failed(const std::string& why) {
    std::cerr << "varnex: " << why << '\n';
    return CommandFailedStatus;
}

int PrintVersion(patch::AreaView area) {
    std::cout << "varnex " << VARNEX_VERSION << '\n' << patch::ReadSlotText(area, patch::WindowTitle) << '\n';
    return 0;
}

int ListDrives(patch::AreaView area, bool json) {
    PatchSettingsRecord settings;
    // The switches come from the area first, because DriveListJson takes the language and route
    // from them and JudgeDrive takes the group count and the up-to-date switch.
    ConvertSwitches(area, settings);
    const nlohmann::ordered_json list = DriveListJson(ScanDrivesByInquiry(), area, settings);
    if (json) {
        // error_handler_t::replace puts replacement characters in place of invalid UTF-8 in drive
        // or slot texts, instead of letting dump throw.
        std::cout << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else {
        std::cout << DriveListText(list);
    }
    return 0;
}

int PrintHistory(bool json) {
    std::string text;
    const win32::HistoryOutcome read = win32::ReadHistory(text);
    if (!read.Ok) {
        return Failed("cannot read the history: " + read.Problem);
    }
    const ParsedHistory history = ParseHistory(text);
    // Each line that is not a record is reported with the file path and its line number. The rest
    // still print, and the status stays 0.
    for (int line : history.SkippedLines) {
        std::cerr << "varnex: " << win32::HistoryFilePath().string() << ":" << line
                  << ": not a history record, left out\n";
    }
    if (json) {
        const nlohmann::ordered_json records(history.Records);
        std::cout << records.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else if (history.Records.empty()) {
        std::cout << "No update recorded in " << win32::HistoryFilePath().string() << ".\n";
    } else {
        std::cout << HistoryTable(history.Records);
    }
    return 0;
}

} // namespace

int RunCommand(const CommandRequest& request, patch::AreaView area) {
    // The machine (VARNEX_MACHINE) may be unusable: one line, never an abort.
    try {
        switch (request.Kind) {
        case CommandKind::Window:
            return 0;
        case CommandKind::Help:
            std::cout << request.Text;
            return 0;
        case CommandKind::Version:
            return PrintVersion(area);
        case CommandKind::List:
            return ListDrives(area, request.Json);
        case CommandKind::History:
            return PrintHistory(request.Json);
        case CommandKind::Refused:
            std::cerr << "varnex: " << request.Text << "\nRun 'varnex --help' for the options.\n";
            return UsageStatus;
        }
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    // Reached only for a Kind value outside the enum's named members, since every named case
    // returns.
    return 0;
}
