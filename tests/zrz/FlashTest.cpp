// The direct-port flash procedure on simulated drives: what the chip holds
// afterwards, what the drive then reports, the step texts and progress
// values, and each way the flash step fails. The drive's flash chip judges
// the command cycles it receives as the part's data sheet says.

#include "tests/zrz/FlashSession.h"
#include "zrz/FlashChipTable.h"

#include <algorithm>

namespace {

using testsupport::FlashSession;
using testsupport::Reports;

// The step texts of a programming run, in order.
const std::vector<std::string> ProgramSteps = {
    "Stop CDROM ...",     "DetectSiSChip ...", "RecordPCIData ...", "SetSiSTimming ...",
    "UpdateMessage ...",  "GetDMAMode ...",    "WriteCmd ...",      "Updating ...",
    "RestorePCIData ...", "ResetDevice ...",   "SetDMAMode ...",
};

std::string RevisionIn(const std::vector<std::uint8_t>& image) {
    const auto header = firmware::ReadSampleHeader(image);
    return header ? header->Identity.Revision : std::string("(no image)");
}

using Flash = FlashSession;

TEST_F(Flash, AByteProgramChipTakesA1MiBImage) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("SST39VF080", 1u << 20)};
    Install(config);
    ASSERT_EQ(Driver->PresentDriveCount(), 1);
    EXPECT_STREQ(Driver->DriveRecords[2].Revision, "BY01");
    std::vector<std::uint8_t> image = NewImage(1u << 20);
    const std::vector<std::uint8_t> original = image;

    FlashImage(2, image, 1u << 20);

    EXPECT_EQ(Driver->FlashResult, 0);
    EXPECT_EQ(Driver->ChipIndex, 0);
    EXPECT_EQ(Reports::Messages, ProgramSteps);
    // 0 before the first block, then one value per block of 128 bytes:
    // block n reports n x 100 / 8192 (integer division), so 0 for the first
    // 81 blocks and 1 from block 82 on.
    ASSERT_EQ(Reports::Progress.size(), 8193u);
    EXPECT_TRUE(
        std::all_of(Reports::Progress.begin(), Reports::Progress.begin() + 82, [](int p) { return p == 0; }));
    EXPECT_EQ(Reports::Progress[82], 1);
    EXPECT_EQ(Reports::Progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(Reports::Progress.begin(), Reports::Progress.end()));

    EXPECT_EQ(Machine->Drive('D').FlashContents(), original);
    EXPECT_EQ(RevisionIn(Machine->Drive('D').FlashContents()), "RI02");
    // The list is read again at the end and shows the new firmware.
    EXPECT_STREQ(Driver->DriveRecords[2].Revision, "RI02");
    EXPECT_EQ(TraceWith("chip erase").size(), 1u);
}

TEST_F(Flash, APageWriteChipIsProgrammedPageByPageWithoutAnErase) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("W29C040", 512u << 10)};
    Install(config);
    std::vector<std::uint8_t> image = NewImage(512u << 10);
    const std::vector<std::uint8_t> original = image;

    FlashImage(2, image, 512u << 10);

    EXPECT_EQ(Driver->FlashResult, 0);
    EXPECT_EQ(Driver->ChipIndex, 16);
    EXPECT_EQ(Driver->ChipType, 0);
    EXPECT_EQ(Machine->Drive('D').FlashContents(), original);
    EXPECT_STREQ(Driver->DriveRecords[2].Revision, "RI02");
    EXPECT_EQ(TraceWith("page write").size(), 4096u);
    EXPECT_TRUE(TraceWith("erase").empty());
}

TEST_F(Flash, Ids7FAFAreRow8AndALengthOf0ProgramsNothing) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("IM29F004T", 512u << 10)};
    Install(config);
    const std::vector<std::uint8_t> before = Machine->Drive('D').FlashContents();
    std::vector<std::uint8_t> image = NewImage(512u << 10);

    FlashImage(2, image, 0);

    EXPECT_EQ(Driver->FlashResult, 0);
    EXPECT_EQ(Driver->ChipIndex, 8);
    EXPECT_EQ(Reports::Progress, std::vector<int>{0});
    EXPECT_TRUE(TraceWith("byte program").empty());
    // A byte-program chip is erased before programming, even for nothing.
    EXPECT_EQ(TraceWith("chip erase").size(), 1u);
    (void)before;
}

TEST_F(Flash, AnUnknownChipGives13BeforeAnythingIsErased) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("", 512u << 10)};
    config.Drives[0].FlashIdentity = {0x04, 0x5B, 0x00, 0x00};
    Install(config);
    const std::vector<std::uint8_t> before = Machine->Drive('D').FlashContents();
    std::vector<std::uint8_t> image = NewImage(512u << 10);

    FlashImage(2, image, 512u << 10);

    EXPECT_EQ(Driver->FlashResult, 13);
    EXPECT_EQ(Driver->ChipIndex, UnknownFlashChip);
    // Asked with both unlock addressings.
    EXPECT_TRUE(Driver->AltAddressingUsed);
    EXPECT_TRUE(TraceWith("erase").empty());
    EXPECT_TRUE(TraceWith("byte program").empty());
    EXPECT_EQ(Machine->Drive('D').FlashContents(), before);
    // The recovery steps ran all the same.
    EXPECT_EQ(Reports::Messages.back(), "SetDMAMode ...");
}

TEST_F(Flash, AChipThatOnlyAnswersTheAlternateAddressesIsFoundAtTheSecondAsk) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("M29W400BB", 512u << 10)};
    Install(config);
    std::vector<std::uint8_t> image = NewImage(512u << 10);
    const std::vector<std::uint8_t> original = image;

    // The first 16 KiB show that erase and program went to this chip.
    FlashImage(2, image, 16u << 10);

    EXPECT_EQ(Driver->FlashResult, 0);
    EXPECT_TRUE(Driver->AltAddressingUsed);
    EXPECT_EQ(Driver->ChipIndex, 1);
    const std::vector<std::uint8_t> chip = Machine->Drive('D').FlashContents();
    ASSERT_EQ(chip.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + (16 << 10), chip.begin()));
    // Erased beyond what was programmed.
    EXPECT_TRUE(std::all_of(chip.begin() + (16 << 10), chip.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(Flash, ABlockThatNeverReadsBackGives11AfterSixAttempts) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("SST39SF512", 64u << 10)};
    config.Drives[0].ChipFaults.BadByte = 0x1005;
    Install(config);
    std::vector<std::uint8_t> image = NewImage(64u << 10);

    FlashImage(2, image, 64u << 10);

    EXPECT_EQ(Driver->FlashResult, 11);
    // Blocks 0..31 once each; block 32 (0x1000..0x107F) six times; nothing
    // after it.
    EXPECT_EQ(TraceWith("byte program 001005").size(), 6u);
    EXPECT_EQ(TraceWith("byte program 000005").size(), 1u);
    EXPECT_TRUE(TraceWith("byte program 001080").empty());
    EXPECT_EQ(Reports::Progress.size(), 33u);
}

// A cell that reads back wrong after it is programmed: one wrong read is
// settled by the second look at the byte; two in a row fail the block's
// verification, and the block is written and verified once more. Either way
// the procedure goes on to the end with the image in the chip.
TEST_F(Flash, ABlockThatReadsBackWrongAtFirstPasses) {
    struct Case {
        const char* Part;
        std::uint32_t WrongReads;
        const char* BlockWrite; // the trace line of one write of the cell's block
        std::size_t BlockWrites;
    };
    const Case cases[] = {
        {"SST39SF512", 1, "byte program 001005", 1},
        {"SST39SF512", 2, "byte program 001005", 2},
        {"W29C512A", 2, "page write 001000..00107F", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Part) + ", wrong reads " + std::to_string(c.WrongReads));
        Reports::Clear();
        sim::MachineConfig config;
        config.Drives = {IdeDrive(c.Part, 64u << 10)};
        config.Drives[0].ChipFaults.FlakyByte = 0x1005;
        config.Drives[0].ChipFaults.FlakyReads = c.WrongReads;
        Install(config);
        std::vector<std::uint8_t> image = NewImage(64u << 10);
        const std::vector<std::uint8_t> original = image;

        FlashImage(2, image, 64u << 10);

        EXPECT_EQ(Driver->FlashResult, 0);
        EXPECT_EQ(TraceWith(c.BlockWrite).size(), c.BlockWrites);
        // The neighbouring block went once.
        const std::string next =
            std::string(c.BlockWrite).starts_with("byte") ? "byte program 001085" : "page write 001080..";
        EXPECT_EQ(TraceWith(next).size(), 1u);
        EXPECT_EQ(Machine->Drive('D').FlashContents(), original);
        EXPECT_EQ(Reports::Progress.back(), 100);
        EndRun(*Driver);
        Driver.reset();
        kernel::StopDriver("ZRZ");
        Machine.reset();
    }
}

TEST_F(Flash, APreservedRangeMayEndAtTheChipsEndButNotOneByteBeyond) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("SST39SF512", 64u << 10)};
    Install(config);
    const std::vector<std::uint8_t> before = Machine->Drive('D').FlashContents();
    std::vector<std::uint8_t> image = NewImage(64u << 10);
    // The range's bytes in the image differ from the chip's.
    std::fill(image.begin() + 0xF000, image.end(), std::uint8_t{0x5A});

    _ZRZFLASH_PARAMETER request;
    request.Data = image.data();
    request.Length = 64u << 10;
    request.WriteFlag = 1;
    request.PreserveFlag = 1;
    request.PreserveStart = 0xF000;
    request.PreserveLength = 0x1001;
    request.MessageProc = Reports::OnMessage;
    Run(2, request);
    EXPECT_EQ(Driver->FlashResult, 17);
    EXPECT_TRUE(TraceWith("erase").empty());
    EXPECT_EQ(Machine->Drive('D').FlashContents(), before);

    request.PreserveLength = 0x1000;
    Run(2, request);
    EXPECT_EQ(Driver->FlashResult, 0);
    const std::vector<std::uint8_t> after = Machine->Drive('D').FlashContents();
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 0xF000, NewImage(64u << 10).begin()));
    EXPECT_TRUE(std::equal(after.begin() + 0xF000, after.end(), before.begin() + 0xF000));
}

TEST_F(Flash, TheReadBackModeDumpsTheWholeChip) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("SST39SF512", 64u << 10)};
    Install(config);
    const std::vector<std::uint8_t> chip = Machine->Drive('D').FlashContents();

    _ZRZFLASH_PARAMETER request;
    request.DumpFile = "C:\\TEMP\\CHIP.BIN";
    request.WriteFlag = 0;
    request.ProgressProc = Reports::OnProgress;
    request.MessageProc = Reports::OnMessage;
    Run(2, request);

    EXPECT_EQ(Driver->FlashResult, 0);
    EXPECT_EQ(Driver->Length, 64u << 10);
    EXPECT_EQ(Bytes(Sandbox("temp/chip.bin")), std::vector<unsigned char>(chip.begin(), chip.end()));
    EXPECT_TRUE(Reports::Progress.empty());
    EXPECT_EQ(std::count(Reports::Messages.begin(), Reports::Messages.end(), "Updating ..."), 0);
    EXPECT_TRUE(TraceWith("erase").empty());
}

} // namespace
