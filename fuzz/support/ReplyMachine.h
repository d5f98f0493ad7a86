#pragma once

// A machine whose drives answer every command block from the fuzz input, as
// the kernel's SG_IO would hand an answer back: SCSI status, host and
// driver status, residual count, sense in fixed or descriptor format (or
// raw bytes), the data, and how long the command took. The answer goes
// through the host backend's own translation (platform/host/SgIo.h), so
// the program sees it exactly as it would see a real drive's.
//
// The clock is virtual: Sleep and every command's duration advance it, so
// the program's waits end after their time-outs without real waiting.
// Every command and its answer is recorded for the target's checks.

#include "fuzz/support/ByteReader.h"
#include "platform/win32/Backend.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fuzzing {

// One drive of the machine: its letter (pass-through) and address (ASPI).
struct ReplyDrive {
    char Letter = 'D';
    win32::DriveAddress Address;
    win32::AddressReply AddressAnswer = win32::AddressReply::Answered;
    DWORD OpenError = ERROR_SUCCESS;
};

// One command as the drive received it and what it answered.
struct ReplyRecord {
    std::vector<std::uint8_t> Cdb;
    win32::TransferDirection Direction = win32::TransferDirection::None;
    std::uint32_t Length = 0;
    std::vector<std::uint8_t> DataOut; // what the host sent (ToDevice)
    std::vector<std::uint8_t> DataIn;  // what the drive put into the host's buffer (FromDevice)
    win32::PassThroughOutcome Outcome;
    // The drive took the command: it completed, and with no sense key.
    bool Accepted() const { return Outcome.Error == ERROR_SUCCESS && (Outcome.Sense[2] & 0x0F) == 0; }
};

struct ReplyScript {
    explicit ReplyScript(ByteReader replies) : Replies(replies) {}

    ByteReader Replies;
    win32::PlatformFamily Family = win32::PlatformFamily::Nt;
    BYTE AspiStatus = 1; // SS_COMP
    bool HasCounter = true;
    std::vector<ReplyDrive> Drives;

    LONGLONG Counter = 1000; // 1 MHz
    std::uint64_t Milliseconds = 0;
    std::vector<ReplyRecord> Log;
    // What WRITE BUFFER staged, for answers that echo it in READ BUFFER.
    std::vector<std::uint8_t> Staged;
    // An answer marked sticky answers every command from then on, like a
    // drive stuck in one state; otherwise an input that has run out
    // answers GOOD with no data.
    bool HasSticky = false;
    std::vector<std::uint8_t> StickyReply;

    void Advance(std::uint64_t ms) {
        Milliseconds += ms;
        Counter += static_cast<LONGLONG>(ms) * 1000;
    }
};

std::unique_ptr<win32::Backend> MakeReplyMachine(std::shared_ptr<ReplyScript> script);

} // namespace fuzzing
