// Drive answers through the program's device object: the scan and the
// identities, the readiness waits, the tray and disc commands, the download
// (chunks and loader) and the handshake, over SPTI or ASPI, with every
// command answered from the input (fuzz/support/ReplyMachine.h).
//
// Input: the machine (family and counter flags, ASPI status, up to three
// drives each with letter, address and how it opens), up to eight
// operations with their arguments, then one answer per command block.
//
// Beyond "no crash": identity texts stay terminated; bytes a short reply did
// not send read as zero; every operation sends no more commands than its
// loop bounds allow (a readiness wait polls only until its limit, on the
// virtual clock); no command moves more than the transfer buffers hold; an
// image is committed only after a pass in which every chunk was written
// with the image's bytes and read back equal, both accepted by the drive
// (and, where the transport reports it, the whole chunk came back); a
// loader image is finished only after every chunk (with its sum) was
// accepted; the handshake block is written only after its two reads.

#include "drive/AtapiDevice.h"
#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"
#include "fuzz/support/ReplyMachine.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/DialogService.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzzing::ReplyRecord;
using fuzzing::ReplyScript;

class SilentDialogs final : public win32::DialogService {
public:
    int ShowMessageBox(HWND, std::string_view, std::string_view, UINT) override { return IDOK; }
    void ProcessMessages() override {}
};

enum class Op : std::uint8_t {
    WaitReady,
    NoMedium,
    TrayOpen,
    QuietDisc,
    Tray,
    Refresh,
    Download,
    LoaderDownload,
    Handshake,
    ClearAttention,
    Oversized,
    Select,
    Rescan,
    Count,
};

struct Step {
    Op Kind;
    std::uint8_t A;
    std::uint16_t B;
};

constexpr std::uint32_t ChunkSize = 2048;
constexpr std::uint32_t LoaderChunkSize = 4096;
constexpr std::uint32_t LoaderImageSize = 131072;
constexpr int Passes = 3;
constexpr int ReadyLimits[] = {30, 60, 120};
// Polls of a wait of `seconds`: one every 300 ms, plus the first and the
// closing TEST UNIT READY.
std::size_t WaitBound(int seconds) {
    return std::size_t(seconds) * 1000 / 300 + 3;
}

void ReadMachine(fuzzing::ByteReader& in, ReplyScript& script) {
    const std::uint8_t flags = in.U8();
    script.Family = (flags & 1) != 0 ? win32::PlatformFamily::Windows9x : win32::PlatformFamily::Nt;
    script.HasCounter = (flags & 2) == 0;
    const std::uint8_t aspi = in.U8();
    script.AspiStatus = aspi >= 0xE0 ? aspi : 0x01;
    const int drives = in.U8() % 4;
    constexpr DWORD OpenErrors[] = {ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_BUSY};
    for (int i = 0; i < drives; ++i) {
        fuzzing::ReplyDrive drive;
        drive.Letter = static_cast<char>('D' + i);
        drive.Address = {static_cast<UCHAR>(in.U8() % 4), static_cast<UCHAR>(in.U8() % 2),
                         static_cast<UCHAR>(in.U8() % 4), static_cast<UCHAR>(in.U8() % 2)};
        drive.AddressAnswer = static_cast<win32::AddressReply>(in.U8() % 3);
        drive.OpenError = OpenErrors[in.U8() % std::size(OpenErrors)];
        script.Drives.push_back(drive);
    }
}

std::vector<Step> ReadSteps(fuzzing::ByteReader& in) {
    std::vector<Step> steps(in.U8() % 9);
    for (Step& step : steps) {
        step.Kind = static_cast<Op>(in.U8() % std::uint8_t(Op::Count));
        step.A = in.U8();
        step.B = in.U16();
    }
    return steps;
}

void CheckIdentities(AtapiDevice& device) {
    FUZZ_EXPECT(device.DriveCount <= AtapiDevice::MaxDrives, "at most 16 drives");
    for (const DriveRecord& record : device.Drives) {
        FUZZ_EXPECT(record.VendorId[8] == 0 && record.ProductId[16] == 0 && record.Revision[4] == 0 &&
                        record.VendorSpecific[16] == 0,
                    "identity texts stay terminated");
    }
    FUZZ_EXPECT(device.VendorId[8] == 0 && device.ProductId[16] == 0 && device.Revision[4] == 0 &&
                    device.VendorSpecific[16] == 0,
                "the open drive's identity texts stay terminated");
    for (std::uint32_t i = 0; i < AtapiDevice::MaxDrives; ++i) {
        const DriveRecord* record = device.GetDriveRecord(i);
        FUZZ_EXPECT(record == nullptr || (i < device.DriveCount && record->DisplayName[0] != '\0'),
                    "only listed drives with a name are handed out");
    }
}

// What the last command left in the device's fields.
void CheckLastCommand(const AtapiDevice& device, const ReplyScript& script, std::size_t before) {
    FUZZ_EXPECT(device.LastStatus <= 2, "LastStatus is 0, 1 or 2");
    if (script.Log.size() == before) {
        return;
    }
    const ReplyRecord& last = script.Log.back();
    FUZZ_EXPECT(last.Length <= AtapiDevice::BufferSize, "no transfer beyond the buffers");
    if (last.Direction != win32::TransferDirection::FromDevice ||
        std::memcmp(device.LastCdb, last.Cdb.data(), std::min<std::size_t>(12, last.Cdb.size())) != 0) {
        return;
    }
    FUZZ_EXPECT(device.LastLength <= last.Length, "no more bytes arrived than were asked for");
    for (std::uint32_t i = device.LastLength; i < last.Length; ++i) {
        FUZZ_EXPECT(device.InBuffer[i] == 0, "bytes a short reply did not send read as zero");
    }
}

bool IsCommit(const ReplyRecord& r) {
    return r.Cdb.size() >= 10 && r.Cdb[0] == 0x3B && (r.Cdb[9] == 0x80 || r.Cdb[9] == 0xA0);
}

std::uint32_t OffsetOf(const ReplyRecord& r) {
    return std::uint32_t{r.Cdb[3]} << 16 | std::uint32_t{r.Cdb[4]} << 8 | r.Cdb[5];
}

// Whether a READ BUFFER brought `chunk` back. Over SPTI the drive reports
// how much it moved, and the whole chunk must have come; ASPI reports no
// residual, so there the buffer's contents are all the device can judge.
bool BroughtBack(const ReplyRecord& r, std::span<const std::uint8_t> chunk, bool reportsResidual) {
    if (!r.Accepted() || (reportsResidual && r.Outcome.Transferred < chunk.size())) {
        return false;
    }
    return std::ranges::equal(r.DataIn, chunk);
}

// A commit is sent only after a pass in which chunk 0, 1, ... n-1 were each
// written with the image's bytes and read back the same, all accepted.
void CheckCommitFollowsVerifiedPass(const std::vector<ReplyRecord>& log, std::size_t from,
                                    const std::vector<std::uint8_t>& image, bool reportsResidual) {
    const std::size_t chunks = image.size() / ChunkSize;
    std::size_t next = 0; // the chunk the current pass is at
    bool written = false; // chunk `next` was written and accepted
    bool verified = false;
    for (std::size_t i = from; i < log.size(); ++i) {
        const ReplyRecord& r = log[i];
        if (IsCommit(r)) {
            FUZZ_EXPECT(chunks > 0 && verified, "a commit follows a verified pass over the whole image");
            continue;
        }
        if (r.Cdb.size() < 10 || (r.Cdb[0] != 0x3B && r.Cdb[0] != 0x3C) || r.Cdb[9] != 0x00) {
            continue;
        }
        const std::uint32_t offset = OffsetOf(r);
        if (r.Cdb[0] == 0x3B && offset == 0 && r.Cdb[1] == 0x05) {
            next = 0; // a new pass
            written = false;
        }
        if (offset % ChunkSize != 0 || offset / ChunkSize >= chunks) {
            continue;
        }
        const std::size_t j = offset / ChunkSize;
        const auto chunk = std::span(image).subspan(j * ChunkSize, ChunkSize);
        if (r.Cdb[0] == 0x3B) {
            FUZZ_EXPECT(std::equal(r.DataOut.begin(), r.DataOut.end(), chunk.begin(), chunk.end()),
                        "a chunk carries the image's bytes at its offset");
            written = j == next && r.Accepted();
        } else {
            if (j == next && written && BroughtBack(r, chunk, reportsResidual)) {
                ++next;
                verified = next == chunks;
            } else {
                verified = false;
            }
            written = false;
        }
    }
}

void CheckLoader(const std::vector<ReplyRecord>& log, std::size_t from,
                 const std::vector<std::uint8_t>& image) {
    std::vector<bool> accepted(LoaderImageSize / LoaderChunkSize, false);
    for (std::size_t i = from; i < log.size(); ++i) {
        const ReplyRecord& r = log[i];
        if (r.Cdb.size() < 12 || r.Cdb[0] != 0xF2) {
            continue;
        }
        if (r.Cdb[1] == 0x03) {
            const std::uint32_t offset = std::uint32_t{r.Cdb[2]} << 24 | std::uint32_t{r.Cdb[3]} << 16 |
                                         std::uint32_t{r.Cdb[4]} << 8 | r.Cdb[5];
            FUZZ_EXPECT(offset % LoaderChunkSize == 0 && offset < LoaderImageSize,
                        "loader chunks in the image");
            FUZZ_EXPECT(r.DataOut.size() == LoaderChunkSize + 2, "a loader chunk and its sum");
            std::uint16_t sum = 0;
            for (std::uint32_t b = 0; b < LoaderChunkSize; ++b) {
                FUZZ_EXPECT(r.DataOut[b] == image[offset + b], "a loader chunk carries the image's bytes");
                sum = static_cast<std::uint16_t>(sum + r.DataOut[b]);
            }
            FUZZ_EXPECT(r.DataOut[LoaderChunkSize] == (sum & 0xFF) &&
                            r.DataOut[LoaderChunkSize + 1] == sum >> 8,
                        "the sum follows the chunk, low byte first");
            if (offset == 0) {
                std::fill(accepted.begin(), accepted.end(), false);
            }
            accepted[offset / LoaderChunkSize] = r.Accepted();
        }
        if (r.Cdb[1] == 0x04) {
            FUZZ_EXPECT(std::all_of(accepted.begin(), accepted.end(), [](bool a) { return a; }),
                        "the loader finishes only after every chunk was accepted");
        }
    }
}

void CheckHandshake(const std::vector<ReplyRecord>& log, std::size_t from) {
    bool challenge = false;
    bool block = false;
    for (std::size_t i = from; i < log.size(); ++i) {
        const ReplyRecord& r = log[i];
        if (r.Cdb[0] != 0xDF) {
            continue;
        }
        if (r.Cdb[1] == 0x89) {
            challenge = r.Accepted();
        } else if (r.Cdb[1] == 0x00 && r.Cdb[3] == 0x00) {
            block = challenge && r.Accepted();
        } else if (r.Cdb[1] == 0x00 && r.Cdb[3] == 0x01) {
            FUZZ_EXPECT(block, "the handshake block is written only after both reads");
        }
    }
}

// An image whose chunks differ from each other; with `padded`, its first
// chunk is all zeros, as the padding of many images is.
std::vector<std::uint8_t> PatternImage(std::size_t size, std::uint8_t seed, bool padded) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = padded ? ChunkSize : 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 11));
    }
    return image;
}

void Run(AtapiDevice& device, ReplyScript& script, const Step& step) {
    const std::size_t before = script.Log.size();
    const auto sent = [&] { return script.Log.size() - before; };
    const int limit = ReadyLimits[step.A % std::size(ReadyLimits)];
    switch (step.Kind) {
    case Op::WaitReady:
        device.WaitReady(limit);
        FUZZ_EXPECT(sent() <= WaitBound(limit), "a readiness wait ends at its limit");
        break;
    case Op::NoMedium:
        device.NoMediumPresent();
        FUZZ_EXPECT(sent() <= WaitBound(30), "the medium check waits at most 30 seconds");
        break;
    case Op::TrayOpen:
        device.IsTrayOpen();
        FUZZ_EXPECT(sent() <= 1, "one command asks for the tray");
        break;
    case Op::QuietDisc:
        if (device.GetBackgroundFormatStatus() == 2) {
            device.CloseTrackSession(0, 0, 0, 0);
        }
        device.StopDisc();
        FUZZ_EXPECT(sent() <= 3, "format status, close and stop");
        break;
    case Op::Tray:
        (step.A & 1) != 0 ? device.EjectTray() : device.LoadTray();
        FUZZ_EXPECT(sent() <= 1, "one command moves the tray");
        break;
    case Op::Refresh:
        device.RefreshIdentity();
        FUZZ_EXPECT(sent() <= 1000, "at most 1000 identity reads");
        break;
    case Op::Download: {
        // Sizes around the chunk size, whole and not, and none at all.
        const std::int32_t size =
            (step.A & 0x80) != 0 ? -int(ChunkSize) : (step.B % 9) * ChunkSize + step.A % 4 * 700;
        const std::vector<std::uint8_t> image =
            PatternImage(std::size_t(std::max(size, 0)), step.A, (step.A & 0x20) != 0);
        device.DownloadImage(image.data(), size, (step.A & 0x40) != 0);
        CheckCommitFollowsVerifiedPass(script.Log, before, image, script.Family == win32::PlatformFamily::Nt);
        const std::size_t chunks = std::size_t(std::max(size, 0)) / ChunkSize;
        FUZZ_EXPECT(sent() <= WaitBound(60) + 3 + Passes * 2 * chunks + 1,
                    "the download's commands are bounded");
        break;
    }
    case Op::LoaderDownload: {
        const std::vector<std::uint8_t> image = PatternImage(LoaderImageSize, step.A, false);
        device.DownloadSmallImage(image.data(), LoaderImageSize);
        CheckLoader(script.Log, before, image);
        FUZZ_EXPECT(sent() <= 2 + Passes * (LoaderImageSize / LoaderChunkSize) + 1,
                    "the loader's commands are bounded");
        break;
    }
    case Op::Handshake:
        device.PostFlashHandshake();
        CheckHandshake(script.Log, before);
        FUZZ_EXPECT(sent() <= 3, "the handshake is three commands");
        break;
    case Op::ClearAttention:
        device.ClearUnitAttention();
        FUZZ_EXPECT(sent() <= 16, "at most 16 unit attentions are cleared");
        break;
    case Op::Oversized:
        FUZZ_EXPECT(!device.ReadBuffer(0, AtapiDevice::BufferSize + 1 + step.B),
                    "an oversized read is refused");
        FUZZ_EXPECT(!device.WriteBuffer(0, AtapiDevice::BufferSize + 1 + step.B, 0),
                    "an oversized write is refused");
        FUZZ_EXPECT(sent() == 0, "an oversized transfer sends nothing");
        break;
    case Op::Select:
        device.SelectDrive(static_cast<std::int16_t>(static_cast<std::int8_t>(step.A) % 20));
        FUZZ_EXPECT(sent() == 0, "selecting a drive sends nothing");
        break;
    case Op::Rescan:
        device.ScanDrives();
        FUZZ_EXPECT(sent() <= script.Drives.size() * (16 + 10 + 1), "a scan's commands are bounded");
        break;
    case Op::Count:
        break;
    }
    CheckLastCommand(device, script, before);
    CheckIdentities(device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentDialogs dialogs;
    win32::SetDialogService(&dialogs);
    fuzzing::ByteReader in(data, size);
    auto script = std::make_shared<ReplyScript>(fuzzing::ByteReader(nullptr, 0));
    ReadMachine(in, *script);
    const std::vector<Step> steps = ReadSteps(in);
    script->Replies = in;
    win32::ActivateBackend(fuzzing::MakeReplyMachine(script));
    {
        AtapiDevice device;
        FUZZ_EXPECT(script->Log.size() <= script->Drives.size() * (16 + 10 + 1), "the first scan is bounded");
        CheckIdentities(device);
        device.SelectDrive(0);
        for (const Step& step : steps) {
            Run(device, *script, step);
        }
    }
    // The machine stays active until the next input brings its own: no
    // call of this process may ever reach the real system's drives.
    return 0;
}
