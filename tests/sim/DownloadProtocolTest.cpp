// The firmware update protocol as a drive sees it: download RAM, commit and
// restart, recovery, flash profiles, the loader and the handshake.

#include "SimTestSupport.h"

#include "drive/FlashProfileTable.h"
#include "drive/HandshakeResponse.h"
#include "firmware/SampleFirmware.h"

#include <cstdio>
#include <thread>

namespace {

using namespace simtest;

// Builds a sample image with vendor TAVO and the given product and revision, 1 MiB unless `size`
// says otherwise. The reopen check compares flash contents against a second call with the same
// arguments.
std::vector<std::uint8_t> ImageFor(const std::string& revision, std::size_t size = 1u << 20,
                                   const std::string& product = "DVD RW PZK-356C") {
    return firmware::MakeSampleImage({"TAVO", product, revision}, size);
}

// Waits out the restart the way the program does and returns the
// answers of TEST UNIT READY that followed the not-ready phase.
std::vector<std::string> AnswersAfterRestart(sim::Machine& machine, sim::OpticalDrive& drive) {
    // Each poll is one TEST UNIT READY. Answers of 2/04/01 are skipped and any other answer is
    // kept. The loop stops at the first kept answer that is not a unit attention (6/...). For
    // example, 2/04/01, 2/04/01, 6/29/00, 2/3A/01 yields {6/29/00, 2/3A/01}.
    std::vector<std::string> answers;
    for (int i = 0; i < 1000; ++i) {
        const std::string outcome = Outcome(NoData(drive, {0x00}).Result);
        if (outcome != "2/04/01") {
            answers.push_back(outcome);
            if (outcome.rfind("6/", 0) != 0) {
                break;
            }
        }
        // 300 ms of machine time between polls bounds the wait at 1000 polls, or 300 s. A drive
        // that never leaves the not-ready phase yields an empty list.
        machine.Clock().Sleep(300);
    }
    return answers;
}

TEST(Commit, ValidImageRestartsWithNewRevisionAndSurvivesReopen) {
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    // A 5 s restart makes the not-ready phase long enough to check that the clock really moved by
    // at least that much.
    config.Readiness.RestartMs = 5000;
    {
        auto machine = OpenMachine(dir.Path(), OneDrive(config));
        sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
        ASSERT_EQ(Revision(drive), "BY01");
        ASSERT_EQ(Download(drive, ImageFor("RI02")), "GOOD");
        ASSERT_EQ(Commit(drive), "GOOD");
        const double committedAt = machine->Clock().NowSeconds();

        // Right after the commit the drive is programming, so Revision gets the not-ready sense in
        // parentheses instead of a revision.
        EXPECT_EQ(Revision(drive), "(2/04/01)") << "the drive is programming its flash";
        EXPECT_EQ(AnswersAfterRestart(*machine, drive), (std::vector<std::string>{"6/29/00", "2/3A/01"}));
        EXPECT_GE(machine->Clock().NowSeconds() - committedAt, 5.0);
        EXPECT_EQ(Revision(drive), "RI02");
        EXPECT_EQ(drive.Status().Commits, 1u);
    }
    // The first machine was destroyed at the end of the block above, so this reads only what it
    // left in the directory.
    auto reopened = sim::Machine::Open(dir.Path());
    EXPECT_EQ(Revision(reopened->OpticalDriveAt(0)), "RI02");
    EXPECT_EQ(reopened->OpticalDriveAt(0).FlashContents(), ImageFor("RI02"));

    // A second process sees the same.
    const std::string command = std::string(VARNEX_MACHINE_TOOL) + " show '" + dir.Path().string() + "'";
    // A separate process runs the machine tool's show command on the same directory. Its exit
    // status must be 0, and its output must name the new revision and one commit.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) {
        output += buf;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(output.find("\"RI02\""), std::string::npos) << output;
    EXPECT_NE(output.find("1 commits"), std::string::npos) << output;
}

TEST(Commit, BootBlockControlIsCounted) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    ASSERT_EQ(Download(drive, ImageFor("RI02")), "GOOD");
    // The drive counts a commit with 0xA0 as the second argument as a boot block write.
    ASSERT_EQ(Commit(drive, 0xA0), "GOOD");
    EXPECT_EQ(drive.Status().BootBlockWrites, 1u);
}

TEST(Commit, ImageTheMachineCannotKeepLeavesTheOldOneRunning) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    const auto before = drive.FlashContents();
    const auto flashFile = sim::OpticalDrive::FlashFile(sim::Machine::StateDirectory(dir.Path()), 'D');
    // Replacing the flash file with a directory leaves the drive unable to store the image. The
    // commit must then fail with 4/44/00 and leave flash, commit count and revision untouched.
    std::filesystem::remove(flashFile);
    std::filesystem::create_directory(flashFile); // the image cannot be put in its place
    ASSERT_EQ(Download(drive, ImageFor("RI02")), "GOOD");
    EXPECT_EQ(Commit(drive), "4/44/00");
    EXPECT_EQ(drive.FlashContents(), before);
    EXPECT_EQ(drive.Status().Commits, 0u);
    EXPECT_EQ(Revision(drive), "BY01");

    // Once the directory is gone, the same download can be committed without sending it again.
    std::filesystem::remove(flashFile);
    EXPECT_EQ(Commit(drive), "GOOD") << "the downloaded image is still there to commit";
    AnswersAfterRestart(*machine, drive);
    EXPECT_EQ(Revision(drive), "RI02");
}

TEST(Commit, RefusedWithoutADownloadOrWithALength) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    // A commit before any download is refused with 5/2C/00.
    EXPECT_EQ(Commit(drive), "5/2C/00");
    ASSERT_EQ(Download(drive, ImageFor("RI02", 4096)), "GOOD");
    // WRITE BUFFER mode 05h with a parameter list length of 2048 (bytes 6..8 = 00 08 00) is
    // refused with 5/24/00 and commits nothing.
    EXPECT_EQ(Outcome(NoData(drive, {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0x08, 0, 0x80}).Result), "5/24/00");
    EXPECT_EQ(Revision(drive), "BY01");
}

TEST(Recovery, CorruptImageLeavesALoaderThatTakesADownloadAgain) {
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    config.DiscPresent = true;
    config.Readiness.RestartMs = 1000;
    auto machine = OpenMachine(dir.Path(), OneDrive(config));
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    std::vector<std::uint8_t> image = ImageFor("RI02");
    // Flipping one bit in the middle of the image still lets download and commit answer GOOD; the
    // damage shows only after the restart.
    image[0x40000] ^= 0x01;
    ASSERT_EQ(Download(drive, image), "GOOD");
    ASSERT_EQ(Commit(drive), "GOOD");
    AnswersAfterRestart(*machine, drive);

    // In recovery the drive still answers INQUIRY with its vendor and product, but refuses READ
    // DISC INFORMATION and eject with 5/20/00. Command DFh 11h still works.
    const Sent inquiry = In(drive, {0x12, 0, 0, 0, 96}, 96);
    ASSERT_EQ(Outcome(inquiry.Result), "GOOD");
    EXPECT_EQ(std::string(inquiry.Data.begin() + 8, inquiry.Data.begin() + 36),
              "TAVO    DVD RW PZK-356C     ");
    EXPECT_TRUE(drive.Status().Recovery);
    EXPECT_EQ(Outcome(In(drive, {0x51, 0, 0, 0, 0, 0, 0, 0x01, 0}, 256).Result), "5/20/00");
    EXPECT_EQ(Outcome(NoData(drive, {0x1B, 0, 0, 0, 0x02}).Result), "5/20/00");
    EXPECT_EQ(Outcome(In(drive, {0xDF, 0x11}, 128).Result), "GOOD");

    // Still bricked in the next run: the flash holds what was programmed.
    machine.reset();
    machine = sim::Machine::Open(dir.Path());
    sim::OpticalDrive& again = machine->OpticalDriveAt(0);
    EXPECT_EQ(Revision(again), "    ");
    ASSERT_EQ(Download(again, ImageFor("RI02")), "GOOD");
    ASSERT_EQ(Commit(again), "GOOD");
    AnswersAfterRestart(*machine, again);
    EXPECT_EQ(Revision(again), "RI02");
    EXPECT_FALSE(again.Status().Recovery);
}

// Describes one profile upload. `Chip` is the drive's flash identity and `Entry` picks the table
// row whose data is sent. The deltas and the flipped byte alter the transfer; only the drive's
// own, unaltered profile is accepted.
struct ProfileCase {
    const char* Name;
    std::array<std::uint8_t, 4> Chip;
    int Entry; // the entry whose profile is sent
    int OffsetDelta = 0;
    int LengthDelta = 0;
    int FlipByte = -1; // a byte of the data sent, altered
    const char* Expected = "GOOD";
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.Name;
}

// Entries 11 and 7 are other chips' profiles. Entry 11, sent with its own transfer, is refused
// with 5/24/00. Entry 7 uses the same layout as the drive's chip and is refused with 5/26/00.
const ProfileCase ProfileCases[] = {
    {"OldChipAtHighWindow", {0xDA, 0xC8, 0x00, 0x00}, 0},
    {"SecondOldChip", {0xBF, 0xB4, 0x00, 0x00}, 1},
    {"ShortTransferChip", {0xBF, 0xB6, 0x00, 0x01}, 3},
    {"SixByteHeaderChip", {0xBF, 0xD7, 0x00, 0x03}, 5},
    {"LastEntry", {0xC2, 0x37, 0x00, 0x06}, 27},
    {"ProfileOfAnotherChipSentTheWayItsChipTakesIt", {0xBF, 0xD7, 0x00, 0x03}, 11, 0, 0, -1, "5/24/00"},
    {"ProfileOfAnotherChipWithTheSameLayout", {0xBF, 0xD6, 0x00, 0x02}, 7, 0, 0, -1, "5/26/00"},
    {"IdentityAltered", {0xDA, 0xC8, 0x00, 0x00}, 0, 0, 0, 1, "5/26/00"},
    {"BlobAltered", {0xBF, 0xD7, 0x00, 0x03}, 5, 0, 0, 100, "5/26/00"},
    {"WrongLength", {0xBF, 0xD7, 0x00, 0x03}, 5, 0, 2, -1, "5/24/00"},
    {"WrongOffset", {0xBF, 0xD7, 0x00, 0x03}, 5, 0x800, 0, -1, "5/24/00"},
    {"ChipWithoutProfile", {0x12, 0x34, 0x56, 0x78}, 5, 0, 0, -1, "5/24/00"},
};

class FlashProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(FlashProfile, AcceptedOnlyForTheDrivesOwnChip) {
    const ProfileCase& c = GetParam();
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    config.FlashIdentity = c.Chip;
    auto machine = OpenMachine(dir.Path(), OneDrive(config));
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);

    const drive::ProfileTransfer transfer = drive::ProfileTransferFor(c.Entry);
    const auto& row = drive::ProfileTable[c.Entry];
    std::vector<std::uint8_t> data(row.Identity.begin(), row.Identity.end());
    // Six-byte-header transfers put the row's length, high byte first, between identity and blob;
    // a length of 0x1234 adds 12h, 34h.
    if (transfer.HeaderLength == 6) {
        data.push_back(static_cast<std::uint8_t>(row.Length >> 8));
        data.push_back(static_cast<std::uint8_t>(row.Length));
    }
    const auto blob = drive::ProfileBlob(c.Entry);
    data.insert(data.end(), blob.begin(), blob.end());
    // resize pads with zeros or cuts. A LengthDelta of 2 adds two zero bytes and announces the
    // longer length in the command.
    const std::size_t length = transfer.Length + c.LengthDelta;
    data.resize(length, 0);
    if (c.FlipByte >= 0) {
        // XOR with 0x5A changes the byte whatever its value.
        data[c.FlipByte] ^= 0x5A;
    }
    const std::uint32_t offset = transfer.Offset + c.OffsetDelta;
    const auto cdb = BufferCdb(0x3B, 0x05, offset, static_cast<std::uint32_t>(length), transfer.Control);
    EXPECT_EQ(Outcome(Out(drive, cdb, data).Result), c.Expected);
    // Only an accepted upload records its entry; any refusal leaves -1.
    EXPECT_EQ(drive.Status().ProfileEntry, std::string(c.Expected) == "GOOD" ? c.Entry : -1);
}

INSTANTIATE_TEST_SUITE_P(Uploads, FlashProfile, ::testing::ValuesIn(ProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.Name; });

TEST(FlashInformation, ReportsTheChipIdentity) {
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    config.FlashIdentity = {0xBF, 0xB6, 0x00, 0x01};
    auto machine = OpenMachine(dir.Path(), OneDrive(config));
    // The first four bytes of the 128-byte flash information block are the chip identity set in
    // the config.
    const Sent info = In(machine->OpticalDriveAt(0), {0xDF, 0x11}, 128);
    ASSERT_EQ(info.Data.size(), 128u);
    EXPECT_EQ(std::vector<std::uint8_t>(info.Data.begin(), info.Data.begin() + 4),
              (std::vector<std::uint8_t>{0xBF, 0xB6, 0x00, 0x01}));
}

// Offset is big-endian in bytes 2..5 and length in bytes 8..9: offset 0x1000 with length 4098
// gives 00 00 10 00 and 10 02.
std::vector<std::uint8_t> LoaderCdb(std::uint32_t offset, std::uint16_t length) {
    return {0xF2,
            0x03,
            static_cast<std::uint8_t>(offset >> 24),
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            0,
            0,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0,
            0};
}

// Appends the 16-bit sum of the bytes, wrapping at 65536, low byte first: bytes 01 02 FF sum to
// 0x0102 and gain 02 01.
std::vector<std::uint8_t> WithSum(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> data(bytes, bytes + count);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    }
    data.push_back(static_cast<std::uint8_t>(sum));
    data.push_back(static_cast<std::uint8_t>(sum >> 8));
    return data;
}

TEST(Loader, SmallImageProgramsTheFlash) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    const auto image = ImageFor("LD01", 131072);
    // Sub-command 04h before any data is refused with 5/2C/00.
    EXPECT_EQ(Outcome(NoData(drive, {0xF2, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x01}).Result), "5/2C/00");
    // Sub-command 01h answers GOOD twice in a row, so repeating it is accepted.
    EXPECT_EQ(Outcome(NoData(drive, {0xF2, 0x01}).Result), "GOOD");
    EXPECT_EQ(Outcome(NoData(drive, {0xF2, 0x01}).Result), "GOOD");
    auto bad = WithSum(image.data(), 4096);
    // bad[4096] is the low byte of the sum, so the chunk is refused with 5/26/00.
    bad[4096] ^= 1;
    EXPECT_EQ(Outcome(Out(drive, LoaderCdb(0, 4098), bad).Result), "5/26/00");
    // 128 KiB in 4096-byte chunks is 32 commands, each carrying 4098 bytes including the sum.
    for (std::uint32_t offset = 0; offset < image.size(); offset += 4096) {
        ASSERT_EQ(Outcome(Out(drive, LoaderCdb(offset, 4098), WithSum(image.data() + offset, 4096)).Result),
                  "GOOD");
    }
    // After all chunks, sub-command 04h is accepted, and the drive restarts with the new revision.
    EXPECT_EQ(Outcome(NoData(drive, {0xF2, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x01}).Result), "GOOD");
    AnswersAfterRestart(*machine, drive);
    EXPECT_EQ(Revision(drive), "LD01");
}

// A 128 KiB image into a 64 KiB chip. Every chunk is still accepted; the refusal, 5/24/00, comes
// only at the final 04h, with flash and revision unchanged.
TEST(Loader, ImageLargerThanTheChipIsRefusedAndTheFlashKept) {
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    config.FlashSize = 65536;
    config.FirmwareSize = 65536;
    auto machine = OpenMachine(dir.Path(), OneDrive(config));
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    const auto before = drive.FlashContents();
    const auto image = ImageFor("LD01", 131072);
    ASSERT_EQ(Outcome(NoData(drive, {0xF2, 0x01}).Result), "GOOD");
    for (std::uint32_t offset = 0; offset < image.size(); offset += 4096) {
        ASSERT_EQ(Outcome(Out(drive, LoaderCdb(offset, 4098), WithSum(image.data() + offset, 4096)).Result),
                  "GOOD");
    }
    EXPECT_EQ(Outcome(NoData(drive, {0xF2, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x01}).Result), "5/24/00");
    EXPECT_EQ(drive.FlashContents(), before);
    EXPECT_EQ(drive.Status().Commits, 0u);
    EXPECT_EQ(Revision(drive), "BY01") << "the drive still runs its image";
}

TEST(Handshake, AcceptsOnlyTheComputedResponse) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    std::vector<std::uint8_t> block(128, 0x11);
    // Sending the response block before any challenge was fetched is refused with 5/2C/00.
    EXPECT_EQ(Outcome(Out(drive, {0xDF, 0x00, 0x0A, 0x01}, block).Result), "5/2C/00");

    for (bool correct : {false, true}) {
        // Each pass fetches a fresh challenge, and its first 12 bytes form six big-endian words.
        const Sent challenge = In(drive, {0xDF, 0x89, 0, 0, 0, 0, 0, 0, 0}, 128);
        ASSERT_EQ(challenge.Data.size(), 128u);
        std::array<std::uint16_t, 6> words{};
        for (int i = 0; i < 6; ++i) {
            words[i] = static_cast<std::uint16_t>(challenge.Data[2 * i] << 8 | challenge.Data[2 * i + 1]);
        }
        const Sent keys = In(drive, {0xDF, 0x00, 0x0A, 0x00}, 128);
        ASSERT_EQ(keys.Data.size(), 128u);
        // The response is computed from the words and key bytes 32 and 33 and goes into bytes 34
        // and 35 of the block. The first pass flips the low bit of the second byte, which must be
        // refused with 5/26/00.
        const auto response = drive::HandshakeResponse(words, keys.Data[32], keys.Data[33]);
        block[34] = response[0];
        block[35] = static_cast<std::uint8_t>(correct ? response[1] : response[1] ^ 0x01);
        EXPECT_EQ(Outcome(Out(drive, {0xDF, 0x00, 0x0A, 0x01}, block).Result), correct ? "GOOD" : "5/26/00");
    }
    EXPECT_EQ(drive.Status().HandshakesAccepted, 1u);
}

TEST(Concurrency, TwoDrivesFlashedAtOnceFromTwoThreads) {
    MachineDir dir;
    sim::MachineConfig config = OneDrive();
    sim::DriveConfig second = sim::DefaultDrive();
    second.Letter = 'E';
    second.Scsi.Target = 1;
    config.Drives.push_back(second);
    auto machine = OpenMachine(dir.Path(), config);
    const auto image = ImageFor("RI02");
    std::string results[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i) {
        // Each thread uses its own drive and writes only its own slot of `results`. `image` is
        // shared and only read.
        workers[i] = std::thread([&, i] {
            sim::OpticalDrive& drive = machine->OpticalDriveAt(i);
            results[i] = Download(drive, image);
            results[i] += " " + Commit(drive);
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(results[0], "GOOD GOOD");
    EXPECT_EQ(results[1], "GOOD GOOD");
    // 60 s of machine time lets both drives finish their restarts before the revisions are read.
    machine->Clock().Sleep(60'000);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(machine->OpticalDriveAt(i).Status().Revision, "RI02");
    }
}

} // namespace
