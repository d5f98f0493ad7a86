// Around an update: the check of its images against the digests recorded
// when the copy was packed, before anything is sent to a drive, and the
// history line of each drive when the update has ended.

#include "app/DigestTexts.h"
#include "app/Eligibility.h"
#include "app/ExitStatus.h"
#include "app/ImageDigest.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "app/VarnexMain.h"
#include "drive/AtapiDevice.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/win32/Api.h"
#include "platform/win32/HistoryFile.h"
#include "zrz/ZrzDriver.h"

#include <chrono>
#include <cstdio>

namespace {

std::string Trimmed(std::string text) {
    // Only trailing spaces are removed; leading blanks and other characters stay.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::int64_t CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// A failed or non-positive frequency gives 0 instead of a division by it. With a frequency of
// 10000000 and 25000000 ticks elapsed, the result is 2.5 seconds.
double SecondsSince(std::int64_t start) {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return 0;
    }
    return static_cast<double>(CounterNow() - start) / static_cast<double>(frequency.QuadPart);
}

// Seconds since the system clock's epoch, used for the history line's time.
long long WallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool TVarnexMain::ImagesOfUpdateIntact() {
    // The journal and all per-image digest texts are cleared first, so nothing from an earlier
    // update carries over.
    Journal.clear();
    for (std::string& digest : ImageDigestHex) {
        digest.clear();
    }
    for (const DriveRecord* record : DrivesOfThisUpdate()) {
        const int imageIndex = record->ImageIndex;
        // Each image is checked once. An index outside 0..MaxImages-1 is skipped, and so is an
        // image whose digest text is already filled from an earlier drive of this update.
        if (imageIndex < 0 || imageIndex >= patch::MaxImages || !ImageDigestHex[imageIndex].empty()) {
            continue;
        }
        // Restored as the worker will restore it: what the drive would get.
        const patch::DigestCheck check = patch::CheckImageDigest(PatchView, DigestsView, imageIndex + 1);
        if (!patch::DigestAllowsFlash(check.Verdict)) {
            RefuseDamagedImage(imageIndex);
            // The first refused image ends the check with false, and the digests of later images
            // stay empty.
            return false;
        }
        // A passing check may carry no restored digest; the hex text then stays empty and the
        // journal records an empty ImageSha256.
        if (check.Restored) {
            ImageDigestHex[imageIndex] = patch::DigestHex(*check.Restored);
        }
    }
    return true;
}

void TVarnexMain::RefuseDamagedImage(int imageIndex) {
    // Also on the standard error, for whoever runs an automatic copy from a
    // script and reads its log rather than its screen.
    std::fprintf(stderr,
                 "varnex: image %d differs from the image packed into this copy (its SHA-256 does not match "
                 "the recorded one); nothing was sent to any drive\n",
                 imageIndex + 1);
    ui::MessageDlg(QString::fromUtf8(DigestTextsFor(PatchSettings.Language).ImageDamaged),
                   ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok);
    if (ui::Application* app = ui::Application::Current()) {
        // The exit code is set only when an Application exists; the message box and RequestEnd
        // happen either way.
        app->SetExitCode(static_cast<int>(ExitStatus::ImageDamaged));
    }
    RequestEnd();
}

void TVarnexMain::JournalDrive(int position, int imageIndex) {
    UpdateJournalEntry noted;
    const DriveRecord* record = nullptr;
    if (Zrz != nullptr) {
        record = Zrz->SelectedDriveRecord();
        noted.Entry.Route = RouteDirectPort;
        if (record != nullptr) {
            // The drive number on this route is HostAdapter * 2 + Target, so adapter 1 with target
            // 1 gives 3.
            noted.Drive = record->HostAdapter * 2 + record->Target;
        }
    } else {
        noted.Entry.Route = RoutePassThrough;
        // Devices[position + 1] holds this position's drive, and Devices[0] supplies the record
        // for that drive's index.
        noted.Drive = Devices[position + 1]->GetCurrentIndex();
        record = Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(noted.Drive));
    }
    if (record != nullptr) {
        noted.Entry.Address = std::to_string(record->HostAdapter) + ":" + std::to_string(record->PathId) +
                              ":" + std::to_string(record->Target) + ":" + std::to_string(record->Lun);
        // A letter is taken only when RootPath has the form "E:...", a character followed by a
        // colon.
        if (record->RootPath[0] != '\0' && record->RootPath[1] == ':') {
            noted.Entry.Letter = std::string(1, record->RootPath[0]);
        }
        noted.Entry.Vendor = Trimmed(RecordField(record->VendorId, 8));
        noted.Entry.Product = Trimmed(RecordField(record->ProductId, 16));
        // The revision keeps its blanks, unlike vendor and product, which are trimmed.
        noted.Entry.RevisionBefore = RecordField(record->Revision, 4);
    }
    // An image number outside 1..MaxImages reads as an empty revision text.
    noted.Entry.ImageRevision = patch::NewFwDisplayText(PatchView, imageIndex + 1);
    if (imageIndex >= 0 && imageIndex < patch::MaxImages) {
        noted.Entry.ImageSha256 = ImageDigestHex[imageIndex];
    }
    noted.Entry.Time = HistoryTime(WallClockSeconds());
    noted.StartCounter = CounterNow();
    // If a position arrives beyond the current end, resizing fills the gap with default entries.
    if (static_cast<int>(Journal.size()) <= position) {
        Journal.resize(static_cast<std::size_t>(position) + 1);
    }
    Journal[static_cast<std::size_t>(position)] = noted;
}

void TVarnexMain::JournalOutcomes() {
    for (std::size_t position = 0; position < Journal.size(); ++position) {
        bool succeeded = false;
        if (Zrz != nullptr) {
            // On this route a single FlashResult decides every position. Otherwise each position
            // reads its own device's FlashFailed, and a missing device counts as failed.
            succeeded = Zrz->FlashResult == 0;
        } else if (position + 1 < std::size(Devices) && Devices[position + 1] != nullptr) {
            succeeded = Devices[position + 1]->FlashFailed == 0;
        }
        Journal[position].Entry.Succeeded = succeeded;
    }
}

void TVarnexMain::WriteHistory() {
    for (UpdateJournalEntry& noted : Journal) {
        // Entries with a negative drive number get no history line.
        if (noted.Drive < 0) {
            continue;
        }
        // The record is fetched again so that RevisionAfter shows the revision as it is now. When
        // no record is found, the field keeps its default.
        const DriveRecord* record = Zrz != nullptr ? Zrz->DriveRecordAt(noted.Drive)
                                    : Devices[0] != nullptr
                                        ? Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(noted.Drive))
                                        : nullptr;
        if (record != nullptr) {
            noted.Entry.RevisionAfter = RecordField(record->Revision, 4);
        }
        // The duration runs from the counter noted in JournalDrive up to now.
        noted.Entry.DurationSeconds = SecondsSince(noted.StartCounter);
        const win32::HistoryOutcome written = win32::AppendHistoryLine(HistoryLine(noted.Entry));
        if (!written.Ok) {
            // The update itself is over and told; a history that cannot be
            // kept is worth a line on the log, not a box.
            std::fprintf(stderr, "varnex: history not written: %s\n", written.Problem.c_str());
        }
    }
    // The journal is cleared after every line is written, so a later update starts empty.
    Journal.clear();
}
