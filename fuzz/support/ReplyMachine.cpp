/*
 * Implements a win32 Backend whose drives answer pass-through commands from answers scripted in a
 * shared ReplyScript. Every channel the machine opens holds the same script, so the answers, the
 * virtual clock, the log and the staging buffer are common to all drives. Each Execute call takes
 * the next answer and advances the clock by its duration. It then builds an sg_io_hdr with the
 * host's own builder, fills in data and sense, and converts the result back with ReadSgIoResult. A
 * successful WRITE BUFFER copies its data into the staging buffer, and a later READ BUFFER answer
 * can echo it.
 */
#include "fuzz/support/ReplyMachine.h"

#include "platform/host/SgIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fuzzing {
namespace {

// Answer flags (first byte of an answer).
constexpr std::uint8_t IoctlFails = 0x01;      // SG_IO itself fails with an errno
constexpr std::uint8_t DescriptorSense = 0x02; // sense in descriptor format (72h) instead of fixed (70h)
constexpr std::uint8_t Sticky = 0x04;          // this answer repeats for every later command
constexpr std::uint8_t EchoStaged = 0x08;      // data-in is what WRITE BUFFER staged at that offset
constexpr std::uint8_t CorruptEcho = 0x10;     // ... with one byte changed
constexpr std::uint8_t RawSense = 0x20;        // sense bytes taken as they come

// The errno byte is taken modulo the table size: index 12 gives 12 % 10 = 2, ENXIO.
constexpr int Errnos[] = {EIO, ENODEV, ENXIO, EBUSY, ETIMEDOUT, ENOMEDIUM, EINTR, EINVAL, ENOMEM, EACCES};

// One answer, read from its bytes:
//   flags, errno index, SCSI status, host status, driver status,
//   residual (2 bytes, signed), duration in ms (2 bytes),
//   sense key, ASC, ASCQ, sense length written,
//   [raw sense: that many bytes], data length (2 bytes), data bytes.
struct Answer {
    std::uint8_t Flags = 0;
    int Errno = 0;
    std::uint8_t Status = 0, HostStatus = 0, DriverStatus = 0;
    int Residual = 0;
    std::uint32_t DurationMs = 0;
    std::uint8_t Key = 0, Asc = 0, Ascq = 0, SenseLength = 0;
    std::vector<std::uint8_t> Sense;
    std::vector<std::uint8_t> Data;
    // A copy of the first data byte, used modulo the transfer length to choose which echoed byte
    // to flip.
    std::uint8_t CorruptAt = 0;
};

// Fields are read in a fixed order, and an input that runs short yields zeros. An answer made of
// nothing is therefore GOOD, with no sense and no data. Raw sense bytes are consumed only when
// RawSense is set, so that flag shifts where the data length is read.
Answer ReadAnswer(ByteReader& in) {
    Answer a;
    a.Flags = in.U8();
    a.Errno = Errnos[in.U8() % std::size(Errnos)];
    a.Status = in.U8();
    a.HostStatus = in.U8();
    a.DriverStatus = in.U8();
    // The two bytes are reinterpreted as signed: 0xFFFF gives a residual of -1.
    a.Residual = static_cast<std::int16_t>(in.U16());
    a.DurationMs = in.U16();
    a.Key = in.U8();
    a.Asc = in.U8();
    a.Ascq = in.U8();
    a.SenseLength = in.U8();
    if ((a.Flags & RawSense) != 0) {
        a.Sense = in.TakeVector(a.SenseLength);
    }
    a.Data = in.TakeVector(in.U16());
    a.CorruptAt = a.Data.empty() ? 0 : a.Data[0];
    return a;
}

// Returns the next scripted answer. After an answer marked Sticky, it re-parses that answer's
// saved bytes on every call and ignores the rest of the input.
Answer NextAnswer(ReplyScript& script) {
    if (script.Replies.Empty()) {
        if (script.HasSticky) {
            ByteReader sticky(script.StickyReply.data(), script.StickyReply.size());
            return ReadAnswer(sticky);
        }
        return Answer{};
    }
    const std::size_t before = script.Replies.Remaining();
    // The copy still points at the answer's first byte. The byte count consumed by ReadAnswer is
    // then taken from it to keep the sticky answer's exact bytes.
    ByteReader copy = script.Replies;
    Answer answer = ReadAnswer(script.Replies);
    if ((answer.Flags & Sticky) != 0) {
        const auto bytes = copy.Take(before - script.Replies.Remaining());
        script.StickyReply.assign(bytes.begin(), bytes.end());
        script.HasSticky = true;
        // Emptying the reader sends every later call to the sticky branch.
        script.Replies = ByteReader(nullptr, 0);
    }
    return answer;
}

// Writes the sense buffer for one answer. The length the host is told is set separately from
// SenseLength, whatever bytes were written here.
void FillSense(const Answer& a, host::SgSenseBuffer& sense) {
    sense.fill(0);
    if ((a.Flags & RawSense) != 0) {
        std::copy_n(a.Sense.begin(), std::min(a.Sense.size(), sense.size()), sense.begin());
    } else if ((a.Flags & DescriptorSense) != 0) {
        sense[0] = 0x72;
        sense[1] = a.Key;
        sense[2] = a.Asc;
        sense[3] = a.Ascq;
    } else {
        sense[0] = 0x70;
        sense[2] = a.Key;
        // The additional sense length of the fixed format: 10 bytes follow byte 7, which places
        // ASC and ASCQ at 12 and 13.
        sense[7] = 10;
        sense[12] = a.Asc;
        sense[13] = a.Ascq;
    }
}

// Big-endian: bytes 01 02 03 give 0x010203.
std::uint32_t Be24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// WRITE BUFFER's image chunks go to the staging buffer, as a drive keeps
// them (24-bit offsets: at most 16 MiB).
void Stage(ReplyScript& script, const win32::PassThroughCommand& command) {
    // Only WRITE BUFFER (opcode 3Bh) sending data to the drive is staged.
    if (command.CdbLength < 10 || command.Cdb[0] != 0x3B ||
        command.Direction != win32::TransferDirection::ToDevice) {
        return;
    }
    const std::uint32_t offset = Be24(command.Cdb + 3);
    const auto* data = static_cast<const std::uint8_t*>(command.Data);
    // The buffer grows with zero fill, so gaps between chunks read back as zeros.
    if (script.Staged.size() < offset + command.Length) {
        script.Staged.resize(offset + command.Length, 0);
    }
    std::copy_n(data, command.Length, script.Staged.begin() + offset);
}

void FillData(ReplyScript& script, const Answer& a, const win32::PassThroughCommand& command,
              std::uint8_t* data, std::uint32_t length) {
    // The buffer is cleared first, so any byte the answer does not supply reaches the host as
    // zero.
    std::memset(data, 0, length);
    if ((a.Flags & EchoStaged) != 0 && command.CdbLength >= 10 && command.Cdb[0] == 0x3C) {
        const std::uint32_t offset = Be24(command.Cdb + 3);
        // Echo stops at the end of what was staged, and the remaining bytes stay zero.
        for (std::uint32_t i = 0; i < length && std::size_t{offset} + i < script.Staged.size(); ++i) {
            data[i] = script.Staged[offset + i];
        }
        if ((a.Flags & CorruptEcho) != 0 && length != 0) {
            // Flips the low bit of one byte. A CorruptAt of 200 with a length of 64 changes byte
            // 8.
            data[a.CorruptAt % length] ^= 0x01;
        }
        return;
    }
    // Scripted data longer than the host buffer is cut to the buffer's length.
    std::copy_n(a.Data.begin(), std::min<std::size_t>(a.Data.size(), length), data);
}

class ReplyChannel final : public win32::DriveChannel {
public:
    explicit ReplyChannel(std::shared_ptr<ReplyScript> script) : Script(std::move(script)) {}

    win32::PassThroughOutcome Execute(const win32::PassThroughCommand& command) override {
        // The command is recorded before the answer, so DataOut keeps exactly what the host sent.
        ReplyRecord record;
        record.Cdb.assign(command.Cdb, command.Cdb + command.CdbLength);
        record.Direction = command.Direction;
        record.Length = command.Length;
        if (command.Direction == win32::TransferDirection::ToDevice && command.Data != nullptr) {
            const auto* out = static_cast<const std::uint8_t*>(command.Data);
            record.DataOut.assign(out, out + command.Length);
        }
        const Answer answer = NextAnswer(*Script);
        // The clock advances before the header is built, so the command's duration counts even
        // when the command fails.
        Script->Advance(answer.DurationMs);

        sg_io_hdr header;
        host::SgSenseBuffer sense;
        host::BuildSgIoHeader(command, header, sense);
        if (header.dxfer_direction == SG_DXFER_FROM_DEV && header.dxferp != nullptr) {
            FillData(*Script, answer, command, static_cast<std::uint8_t*>(header.dxferp), header.dxfer_len);
            const auto* in = static_cast<const std::uint8_t*>(header.dxferp);
            // DataIn is taken after FillData, so it is exactly what the host's buffer holds.
            record.DataIn.assign(in, in + header.dxfer_len);
        }
        FillSense(answer, sense);
        header.status = answer.Status;
        header.host_status = answer.HostStatus;
        header.driver_status = answer.DriverStatus;
        header.resid = answer.Residual;
        header.sb_len_wr = answer.SenseLength;
        header.duration = answer.DurationMs;
        // A failing ioctl is passed as a negative errno, and the status fields set above still go
        // through the translation.
        const int result = (answer.Flags & IoctlFails) != 0 ? -answer.Errno : 0;
        record.Outcome = host::ReadSgIoResult(header, result, sense);
        if (record.Outcome.Error == ERROR_SUCCESS) {
            // Staging happens only after success, so a rejected WRITE BUFFER leaves nothing to
            // echo.
            Stage(*Script, command);
        }
        Script->Log.push_back(std::move(record));
        // The outcome is returned from the log entry, after the record has been moved in.
        return Script->Log.back().Outcome;
    }

    win32::AddressReply QueryAddress(win32::DriveAddress& address) override {
        // Answers with the drive copied into this channel when it was opened.
        address = Drive.Address;
        return Drive.AddressAnswer;
    }
    STORAGE_BUS_TYPE BusType() override { return BusTypeAtapi; }

    ReplyDrive Drive;

private:
    std::shared_ptr<ReplyScript> Script;
};

class ReplyMachine final : public win32::Backend {
public:
    explicit ReplyMachine(std::shared_ptr<ReplyScript> script) : Script(std::move(script)) {}

    win32::PlatformFamily Family() override { return Script->Family; }
    bool UserIsAdministrator() override { return true; }
    bool HoldsShutdownPrivilege() override { return false; }
    bool Restart(UINT) override { return false; }
    bool HasModule(std::string_view) override { return true; }
    bool HasEntryPoint(std::string_view, std::string_view) override { return true; }
    BYTE AspiSupportStatus() override { return Script->AspiStatus; }
    // A counter frequency of 1 MHz, or 0 when the script has no counter.
    LONGLONG CounterFrequency() override { return Script->HasCounter ? 1'000'000 : 0; }
    // Each read moves the counter by 10 ticks, so two reads in a row always differ even when no
    // time has passed.
    LONGLONG CounterNow() override { return Script->Counter += 10; }
    // Virtual milliseconds are truncated to DWORD.
    DWORD TickMilliseconds() override { return static_cast<DWORD>(Script->Milliseconds); }
    void SleepMilliseconds(DWORD ms) override { Script->Advance(ms); }
    bool VirtualTime() override { return true; }

    std::vector<char> DriveLetters() override {
        // Drive C is always listed first and reported as fixed. The script's drives follow it.
        std::vector<char> letters = {'C'};
        for (const ReplyDrive& drive : Script->Drives) {
            letters.push_back(drive.Letter);
        }
        return letters;
    }
    UINT DriveTypeOf(char letter) override { return Find(letter) != nullptr ? DRIVE_CDROM : DRIVE_FIXED; }
    DWORD OpenDrive(char letter, std::unique_ptr<win32::DriveChannel>& channel) override {
        const ReplyDrive* drive = Find(letter);
        if (drive == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // OpenError is checked only when a drive is opened by letter. OpenAddress ignores it.
        if (drive->OpenError != ERROR_SUCCESS) {
            return drive->OpenError;
        }
        channel = Open(*drive);
        return ERROR_SUCCESS;
    }
    std::vector<win32::DriveAddress> OpticalDriveAddresses() override {
        std::vector<win32::DriveAddress> addresses;
        for (const ReplyDrive& drive : Script->Drives) {
            addresses.push_back(drive.Address);
        }
        return addresses;
    }
    std::unique_ptr<win32::DriveChannel> OpenAddress(const win32::DriveAddress& address) override {
        for (const ReplyDrive& drive : Script->Drives) {
            if (drive.Address == address) {
                return Open(drive);
            }
        }
        // No drive has that address.
        return nullptr;
    }
    DWORD RegistryOpenKey(const std::string&) override { return ERROR_ACCESS_DENIED; }
    DWORD RegistrySetString(const std::string&, const std::string&, const std::string&) override {
        return ERROR_ACCESS_DENIED;
    }

private:
    // With duplicate letters, the first matching drive wins.
    const ReplyDrive* Find(char letter) const {
        for (const ReplyDrive& drive : Script->Drives) {
            if (drive.Letter == letter) {
                return &drive;
            }
        }
        return nullptr;
    }
    std::unique_ptr<win32::DriveChannel> Open(const ReplyDrive& drive) {
        auto channel = std::make_unique<ReplyChannel>(Script);
        // The channel gets its own copy of the drive, so later edits to Script->Drives do not
        // reach an open channel.
        channel->Drive = drive;
        return channel;
    }

    std::shared_ptr<ReplyScript> Script;
};

} // namespace

// The caller keeps its own pointer to the script so it can read Log and the clock after the run.
std::unique_ptr<win32::Backend> MakeReplyMachine(std::shared_ptr<ReplyScript> script) {
    return std::make_unique<ReplyMachine>(std::move(script));
}

} // namespace fuzzing
