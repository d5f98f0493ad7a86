// The simulated drive with arbitrary command blocks, data and faults: what
// any host, not only this program, may send a drive of a simulated machine.
//
// Input: the drive (flags for disc, tray and lock, the flash chip, the flash
// size, the readiness delays), up to four faults (kind, command prefix,
// trigger, sense, stall, byte), then commands until the input ends (at most
// 256): each a CDB of 6 to 16 bytes, a direction, a length, a time-out and
// where the data-out comes from (the input, the sample image the drive
// would accept, the profile its chip takes, or the handshake answer), or a
// pause on the clock.
//
// Beyond "no crash": a command never moves more than the host offered and
// none when it did not complete; CHECK CONDITION comes with fixed-format
// sense holding a key; the drive writes no byte of the host's buffer past
// what it reports moving (for a command that completed) and never one of a
// data-out buffer; the flash
// changes only through an accepted commit (or loader finish) and never
// outgrows the chip; time only moves forward; and a drive opened again on
// the same state holds the same flash and counts the same commits.

#include "drive/FlashProfileTable.h"
#include "drive/HandshakeResponse.h"
#include "firmware/SampleFirmware.h"
#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"
#include "fuzz/support/ScratchFolder.h"
#include "sim/MachineConfig.h"
#include "sim/OpticalDrive.h"
#include "sim/Trace.h"
#include "sim/VirtualClock.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using fuzzing::ByteReader;

constexpr std::uint32_t FlashSizes[] = {1024, 4096, 8192, 65536, 131072, 262144};
constexpr std::size_t MaxCommands = 256;
constexpr std::uint8_t Canary = 0xC5;

sim::DriveConfig ReadDrive(ByteReader& in) {
    sim::DriveConfig config;
    const std::uint8_t flags = in.U8();
    config.DiscPresent = (flags & 0x01) != 0;
    config.TrayOpen = (flags & 0x02) != 0;
    config.TrayLocked = (flags & 0x04) != 0;
    config.OperatorTakesDisc = (flags & 0x08) == 0;
    config.Format = static_cast<sim::BackgroundFormat>((flags >> 4) & 0x03);
    const std::uint8_t chip = in.U8();
    if (chip < drive::ProfileCount) {
        config.FlashIdentity = drive::ProfileTable[chip].Identity;
    } else {
        for (auto& b : config.FlashIdentity) {
            b = in.U8();
        }
    }
    config.FlashSize = FlashSizes[in.U8() % std::size(FlashSizes)];
    config.FirmwareSize =
        std::max<std::uint32_t>(firmware::MinimumImageSize, config.FlashSize / (1 + in.U8() % 2));
    config.Readiness.PowerOnMs = in.U16();
    config.Readiness.SpinUpMs = in.U16();
    config.Readiness.RestartMs = in.U16();
    return config;
}

std::vector<sim::FaultConfig> ReadFaults(ByteReader& in) {
    std::vector<sim::FaultConfig> faults(in.U8() % 5);
    for (sim::FaultConfig& fault : faults) {
        fault.Kind = static_cast<sim::FaultKind>(in.U8() % 8);
        fault.CdbPrefix = in.TakeVector(in.U8() % 4);
        const std::uint8_t trigger = in.U8();
        if ((trigger & 0x03) == 1) {
            fault.When.Nth = 1 + in.U8();
        } else if ((trigger & 0x03) == 2) {
            fault.When.Pass = 1 + in.U8() % 4;
            fault.When.Chunk = in.U8();
        }
        fault.Sense = {static_cast<std::uint8_t>(1 + in.U8() % 15), in.U8(), in.U8()};
        fault.Seconds = in.U8() / 4.0;
        fault.ByteInChunk = in.U16() % 2048;
        fault.AfterRestart = (trigger & 0x04) != 0;
        if (fault.Kind == sim::FaultKind::CorruptReadBack && fault.CdbPrefix.empty()) {
            fault.CdbPrefix = {0x3C};
        }
    }
    return faults;
}

// What the harness remembers of the drive's answers, to answer it back.
struct Conversation {
    std::array<std::uint16_t, 6> Words{};
    std::uint8_t Key32 = 0, Key33 = 0;
};

std::uint32_t Be24(const std::vector<std::uint8_t>& cdb, std::size_t at) {
    return std::uint32_t{cdb[at]} << 16 | std::uint32_t{cdb[at + 1]} << 8 | cdb[at + 2];
}

// Data-out as a host that knows the protocol would send it.
void FillOut(std::vector<std::uint8_t>& data, std::uint8_t source, ByteReader& in,
             const std::vector<std::uint8_t>& cdb, const sim::DriveConfig& config,
             const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& loaderImage,
             const Conversation& talk) {
    switch (source % 4) {
    case 0: {
        const auto bytes = in.Take(data.size());
        std::copy(bytes.begin(), bytes.end(), data.begin());
        break;
    }
    case 1: { // the image chunk at the CDB's offset
        if (cdb[0] == 0xF2 && cdb[1] == 0x03 && cdb.size() >= 10 && !data.empty()) {
            // A loader chunk of the 128 KiB image, then the sum of its bytes.
            const std::uint32_t offset = std::uint32_t{cdb[2]} << 24 | Be24(cdb, 3);
            const std::size_t count = data.size() >= 2 ? data.size() - 2 : 0;
            std::uint16_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                data[i] = offset + i < loaderImage.size() ? loaderImage[offset + i] : 0;
                sum = static_cast<std::uint16_t>(sum + data[i]);
            }
            if (data.size() >= 2) {
                data[count] = static_cast<std::uint8_t>(sum);
                data[count + 1] = static_cast<std::uint8_t>(sum >> 8);
            }
            break;
        }
        const std::uint32_t offset = Be24(cdb, 3);
        for (std::size_t i = 0; i < data.size() && offset + i < image.size(); ++i) {
            data[i] = image[offset + i];
        }
        break;
    }
    case 2: { // the profile of the drive's chip, with its header
        const int entry = drive::FindProfileEntry(config.FlashIdentity);
        if (entry < 0) {
            break;
        }
        const auto& row = drive::ProfileTable[std::size_t(entry)];
        const drive::ProfileTransfer transfer = drive::ProfileTransferFor(entry);
        std::vector<std::uint8_t> profile(row.Identity.begin(), row.Identity.end());
        if (transfer.HeaderLength == 6) {
            profile.push_back(static_cast<std::uint8_t>(row.Length >> 8));
            profile.push_back(static_cast<std::uint8_t>(row.Length));
        }
        const auto blob = drive::ProfileBlob(entry);
        profile.insert(profile.end(), blob.begin(), blob.end());
        std::copy_n(profile.begin(), std::min(profile.size(), data.size()), data.begin());
        break;
    }
    case 3: { // the handshake answer to the last challenge
        const auto response = drive::HandshakeResponse(talk.Words, talk.Key32, talk.Key33);
        if (data.size() >= 36) {
            data[34] = response[0];
            data[35] = response[1];
        }
        break;
    }
    }
}

void Remember(Conversation& talk, const std::vector<std::uint8_t>& cdb, const std::vector<std::uint8_t>& data,
              std::uint32_t moved) {
    if (cdb[0] != 0xDF) {
        return;
    }
    if (cdb[1] == 0x89 && moved >= 12) {
        for (std::size_t i = 0; i < talk.Words.size(); ++i) {
            talk.Words[i] = static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
            talk.Words[i] = talk.Words[i] == 0 ? 1 : talk.Words[i];
        }
    } else if (cdb[1] == 0x00 && moved >= 34) {
        talk.Key32 = data[32];
        talk.Key33 = data[33];
    }
}

bool Programs(const std::vector<std::uint8_t>& cdb) {
    return (cdb[0] == 0x3B && cdb.size() >= 10 && (cdb[9] == 0x80 || cdb[9] == 0xA0)) ||
           (cdb[0] == 0xF2 && cdb[1] == 0x04);
}

void CheckResult(const sim::ScsiRequest& request, const sim::ScsiResult& result) {
    FUZZ_EXPECT(result.Transferred <= request.Length, "no more bytes moved than the host offered");
    if (!result.Delivered) {
        FUZZ_EXPECT(result.Transferred == 0, "a command that did not complete moves nothing");
    }
    if (result.TimedOut) {
        FUZZ_EXPECT(!result.Delivered, "a command aborted at its time-out did not complete");
    }
    if (result.Delivered && result.Status == sim::StatusCheckCondition) {
        FUZZ_EXPECT(result.Sense[0] == 0x70 && result.Sense[7] == 10 && result.SenseKey() != 0,
                    "CHECK CONDITION comes with fixed-format sense holding a key");
    }
}

// What the 128 KiB loader takes: an image of the drive's own identity.
const std::vector<std::uint8_t>& LoaderImage(const sim::DriveConfig& config) {
    static const std::vector<std::uint8_t> image =
        firmware::MakeSampleImage({config.Vendor, config.Product, "RI02"}, 128 * 1024);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    sim::DriveConfig config = ReadDrive(in);
    config.Faults = ReadFaults(in);
    const std::filesystem::path state = fuzzing::FreshFolder("drive");
    const std::vector<std::uint8_t> image =
        firmware::MakeSampleImage({config.Vendor, config.Product, "RI02"},
                                  std::min<std::uint32_t>(config.FirmwareSize, config.FlashSize));

    sim::VirtualClock clock;
    sim::Trace trace(state / "trace.log");
    std::vector<std::uint8_t> flash;
    std::uint32_t commits = 0;
    {
        sim::OpticalDrive drive(config, clock, trace, state);
        flash = drive.FlashContents();
        Conversation talk;
        for (std::size_t n = 0; n < MaxCommands && !in.Empty(); ++n) {
            const std::uint8_t kind = in.U8();
            if ((kind & 0x80) != 0) {
                clock.Advance(std::uint64_t{in.U16()} * 10'000'000);
                continue;
            }
            std::vector<std::uint8_t> cdb = in.TakeVector(6 + in.U8() % 11);
            cdb.resize(std::max<std::size_t>(cdb.size(), 6), 0);
            const auto dir = static_cast<sim::Direction>(kind % 3);
            const std::uint32_t length = (kind & 0x40) != 0 ? in.U24() % (1u << 20) : in.U16();
            const std::uint8_t timeout = in.U8();
            std::vector<std::uint8_t> buffer(length, Canary);
            if (dir == sim::Direction::Out) {
                FillOut(buffer, in.U8(), in, cdb, config, image, LoaderImage(config), talk);
            }
            const std::vector<std::uint8_t> sent = buffer;

            sim::ScsiRequest request;
            request.Cdb = cdb;
            request.Dir = dir;
            request.Data = length != 0 && (kind & 0x08) == 0 ? buffer.data() : nullptr;
            request.Length = request.Data != nullptr ? length : 0;
            request.TimeoutSeconds = timeout;
            const std::uint64_t before = clock.NowNanoseconds();
            const sim::ScsiResult result = drive.Execute(request);
            FUZZ_EXPECT(clock.NowNanoseconds() >= before, "time only moves forward");
            CheckResult(request, result);
            // A command aborted at its time-out leaves the host's buffer
            // undefined, as a transfer cut off on a real bus does.
            if (dir == sim::Direction::In && request.Data != nullptr && result.Delivered) {
                FUZZ_EXPECT(std::all_of(buffer.begin() + result.Transferred, buffer.end(),
                                        [](std::uint8_t b) { return b == Canary; }),
                            "nothing is written past the bytes the drive reports moving");
            }
            if (dir == sim::Direction::In) {
                Remember(talk, cdb, buffer, result.Transferred);
            } else {
                FUZZ_EXPECT(buffer == sent, "the host's buffer is not the drive's to change");
            }

            const std::vector<std::uint8_t> now = drive.FlashContents();
            if (now != flash) {
                FUZZ_EXPECT(Programs(cdb) && result.Delivered && result.Status == sim::StatusGood,
                            "the flash changes only through an accepted commit");
                flash = now;
            }
            const sim::DriveStatus status = drive.Status();
            FUZZ_EXPECT(status.FlashLength == flash.size() && flash.size() <= config.FlashSize,
                        "the image fits the chip");
            commits = status.Commits;
        }
    }
    // The flash and the counters outlive the drive, as they outlive a run.
    sim::OpticalDrive reopened(config, clock, trace, state);
    FUZZ_EXPECT(reopened.FlashContents() == flash, "the flash is kept");
    FUZZ_EXPECT(reopened.Status().Commits == commits, "the commits are counted across runs");
    return 0;
}
