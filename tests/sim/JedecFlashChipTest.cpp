// The drive's flash chip on its own: the JEDEC command cycles of each kind
// of part, its busy time in virtual time with the toggle bit and data
// polling, and the faults a drive's chip can be declared with. Times are
// given in nanoseconds; the expected figures are the datasheets' typical
// values the model states.

#include "sim/ide/JedecFlashChip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::ide::JedecFlashChip;

// Virtual time is in nanoseconds, so a microsecond is 1,000 and a millisecond 1,000,000. The busy
// times below are added to Now: a read exactly at the end of one sees the finished result, while a
// read one nanosecond earlier still sees the chip busy.
constexpr std::uint64_t Us = 1'000;
constexpr std::uint64_t Ms = 1'000'000;
constexpr std::uint64_t ByteProgramTime = 20 * Us;
constexpr std::uint64_t PageLoadTime = 200 * Us;
constexpr std::uint64_t PageProgramTime = 5 * Ms;
constexpr std::uint64_t ChipEraseTime = 100 * Ms;

// Wraps the model with a clock of its own. Read and Write pass Now and then advance it by 5 µs, so
// successive accesses fall at distinct times. Commands collects the text the model reports for
// each command it recognises.
struct Chip {
    JedecFlashChip Model;
    std::vector<std::string> Commands;
    std::uint64_t Now = 1 * Ms;

    // Looks the part up by name, passing 0 for the other two arguments; faults default to none.
    explicit Chip(const char* part, sim::FlashChipFaults faults = {})
        : Chip(*sim::ide::FindFlashPart(part, 0, 0), faults) {}
    Chip(const sim::ide::FlashPart& part, sim::FlashChipFaults faults)
        : Model(part, faults, [this](std::uint64_t, std::string_view what) { Commands.emplace_back(what); }) {
        // Every chip starts out filled with Image at its full size.
        Model.Load(Image(Model.Size()));
    }

    // The image it starts with: byte i is i's low byte XOR its second byte.
    static std::vector<std::uint8_t> Image(std::size_t size) {
        std::vector<std::uint8_t> image(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Only bits 0..15 of i matter, so Image(n) is a prefix of any larger image, and small
            // images such as Image(16) serve as the reference for low addresses. For example,
            // 2100h gives 00h ^ 21h = 21h.
            image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        }
        return image;
    }

    void Write(std::uint32_t address, std::uint8_t data) {
        Model.Write(address, data, Now);
        Now += 5 * Us;
    }
    std::uint8_t Read(std::uint32_t address) {
        const std::uint8_t byte = Model.Read(address, Now);
        Now += 5 * Us;
        return byte;
    }
    // The three JEDEC cycles: AAh and 55h at the two unlock addresses, then the command byte at
    // the first one. Now advances 15 µs over the three writes.
    void Command(std::uint8_t command, bool alternate = false) {
        Write(alternate ? 0xAAAA : 0x5555, 0xAA);
        Write(alternate ? 0x5555 : 0x2AAA, 0x55);
        Write(alternate ? 0xAAAA : 0x5555, command);
    }
};

struct IdCase {
    const char* Part;
    bool Alternate; // unlock at AAAAh/5555h
    std::uint8_t Maker;
    std::uint8_t Device;
    std::uint32_t DeviceAt; // address of the device code
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.Part;
}

// The codes as the parts answer them.
const IdCase Ids[] = {
    {"SST39SF040", false, 0xBF, 0xB7, 1},                                     // byte program
    {"W29C040", false, 0xDA, 0x46, 1},                                        // page write
    {"W29C512A", false, 0xDA, 0xC8, 1},                                       // page write
    {"AT49F002", false, 0x1F, 0x07, 1},   {"M29W400BB", true, 0x20, 0xEF, 2}, // a x16 part in byte mode
};

class SoftwareId : public ::testing::TestWithParam<IdCase> {};

// 90h enters software ID, where address 0 answers the maker code and DeviceAt the device code. F0h
// leaves, after which the same addresses read image data again, and only the entry and the exit
// were reported.
TEST_P(SoftwareId, AnswersTheCodesAndLeavesWithF0) {
    const IdCase& c = GetParam();
    Chip chip(c.Part);
    chip.Command(0x90, c.Alternate);
    EXPECT_EQ(chip.Read(0), c.Maker);
    EXPECT_EQ(chip.Read(c.DeviceAt), c.Device);
    chip.Command(0xF0, c.Alternate);
    EXPECT_EQ(chip.Read(0), Chip::Image(16)[0]);
    EXPECT_EQ(chip.Read(c.DeviceAt), Chip::Image(16)[c.DeviceAt]);
    EXPECT_EQ(chip.Commands, (std::vector<std::string>{"software ID entry", "software ID exit"}));
}

TEST_P(SoftwareId, TheOtherUnlockAddressesAreRefused) {
    const IdCase& c = GetParam();
    Chip chip(c.Part);
    // Unlocking at the other pair of addresses is no command: the reads show image data and
    // nothing is reported.
    chip.Command(0x90, !c.Alternate);
    EXPECT_EQ(chip.Read(0x100), Chip::Image(0x200)[0x100]);
    EXPECT_EQ(chip.Read(0x101), Chip::Image(0x200)[0x101]);
    EXPECT_TRUE(chip.Commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Parts, SoftwareId, ::testing::ValuesIn(Ids),
                         [](const auto& info) { return std::string(info.param.Part); });

TEST(JedecFlashChip, AChipDeclaredForAlternateAddressingAnswersOnlyThem) {
    sim::FlashChipFaults faults;
    faults.AlternateAddressingOnly = true;
    Chip chip("SST39SF040", faults);
    // With this fault the normal 5555h/2AAAh sequence is ignored. After the alternate sequence,
    // the device code reads at 2 instead of 1.
    chip.Command(0x90);
    EXPECT_EQ(chip.Read(0x100), Chip::Image(0x200)[0x100]);
    chip.Command(0x90, true);
    EXPECT_EQ(chip.Read(0), 0xBF);
    EXPECT_EQ(chip.Read(2), 0xB7);
}

TEST(JedecFlashChip, ByteProgramOnlyClearsBits) {
    Chip chip("SST39SF040");
    // Each program waits out ByteProgramTime so that the next command never reaches a busy chip.
    const auto program = [&chip](std::uint32_t address, std::uint8_t data) {
        chip.Command(0xA0);
        chip.Write(address, data);
        chip.Now += ByteProgramTime;
    };
    // Address 0x0F0F holds 0x0F ^ 0x0F = 00; 0x1234 holds 0x34 ^ 0x12 = 26h.
    program(0x1234, 0xFF);
    // Programming ANDs the data into the byte: 26h & FFh leaves 26h, 26h & F3h gives 22h, and 00h
    // stays 00h.
    EXPECT_EQ(chip.Read(0x1234), 0x26);
    program(0x1234, 0xF3);
    EXPECT_EQ(chip.Read(0x1234), 0x22);
    program(0x0F0F, 0xFF);
    EXPECT_EQ(chip.Read(0x0F0F), 0x00);
    chip.Write(0x1234, 0x00); // no A0h before it: not a program
    EXPECT_EQ(chip.Read(0x1234), 0x22);
    // The bare write reported nothing, so the last report is the third program, shown with a
    // six-digit address.
    EXPECT_EQ(chip.Commands.back(), "byte program 000F0F <- FF");
}

TEST(JedecFlashChip, ByteProgramBusyShowsDataPollingAndToggleThenTheByte) {
    Chip chip("SST39SF040");
    chip.Command(0xA0);
    const std::uint64_t start = chip.Now;
    // Writes and reads at explicit times bypass the wrapper's clock. The first read is of the byte
    // being programmed and the second is of an unrelated address; both show status instead of
    // data.
    chip.Model.Write(0x4000, 0x80, start);
    const std::uint8_t first = chip.Model.Read(0x4000, start + 1 * Us);
    const std::uint8_t second = chip.Model.Read(0x0000, start + 2 * Us);
    EXPECT_EQ(first & 0x80, 0x00) << "DQ7 is the complement of the data's bit 7";
    EXPECT_EQ(second & 0x80, 0x00);
    EXPECT_NE(first & 0x40, second & 0x40) << "DQ6 toggles";
    chip.Model.Write(0x4000, 0x00, start + 3 * Us); // not taken while busy
    // The two reads share one timestamp yet differ in DQ6, so the bit flips with each read rather
    // than with time.
    const std::uint8_t late = chip.Model.Read(0x4000, start + ByteProgramTime - 1);
    const std::uint8_t later = chip.Model.Read(0x4000, start + ByteProgramTime - 1);
    EXPECT_NE(late & 0x40, later & 0x40) << "still busy just before the program time is up";
    // 4000h held 40h; programming 80h into it can only clear bits.
    EXPECT_EQ(chip.Model.Read(0x4000, start + ByteProgramTime), 0x00);
}

TEST(JedecFlashChip, PageWriteProgramsTheLoadedBytesOfOnePageAfterThePageLoadTime) {
    Chip chip("W29C040");
    chip.Command(0xA0);
    // 100 bytes of the page at 1000h, one byte of another page.
    for (std::uint32_t i = 0; i < 100; ++i) {
        chip.Write(0x1000 + i, static_cast<std::uint8_t>(0xFF - i));
    }
    chip.Write(0x1100, 0x00);
    // Now − 5 µs is the time of the last write, the one to 1100h, and the page-load and program
    // times count from it.
    const std::uint64_t lastLoad = chip.Now - 5 * Us;
    // The last byte loaded into the page is 9Ch (FFh − 99), which has bit 7 set, so its complement
    // reads 0 while the page is loading.
    EXPECT_EQ(chip.Model.Read(0x1000, lastLoad + PageLoadTime - 1) & 0x80, 0x00)
        << "still loading: DQ7 of the last byte loaded inverted";
    const std::uint64_t programmed = lastLoad + PageLoadTime + PageProgramTime;
    // One nanosecond before programming ends, 1000h still shows status; at the end it reads its
    // data, FFh.
    EXPECT_NE(chip.Model.Read(0x1000, programmed - 1), 0xFF);
    EXPECT_EQ(chip.Model.Read(0x1000, programmed), 0xFF);
    chip.Now = programmed;
    for (std::uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(chip.Read(0x1000 + i), 0xFF - i) << i;
    }
    for (std::uint32_t i = 100; i < 128; ++i) {
        ASSERT_EQ(chip.Read(0x1000 + i), 0xFF) << "a page is erased before it is programmed";
    }
    // Bytes outside the page keep their image values, both before it and in the next page; 1100h
    // was never loaded.
    EXPECT_EQ(chip.Read(0x0FFF), Chip::Image(0x2000)[0x0FFF]);
    EXPECT_EQ(chip.Read(0x1100), Chip::Image(0x2000)[0x1100]);
    // The report gives the whole page's range and counts only the 100 bytes loaded into it.
    EXPECT_EQ(chip.Commands.back(), "page write 001000..00107F, 100 bytes loaded");
}

TEST(JedecFlashChip, AFullPageOf128BytesReplacesThePage) {
    Chip chip("W29C512A");
    chip.Command(0xA0);
    // 2080h is 65 × 128, the start of a page. i × 7 wraps to a byte, so i = 127 gives 889 mod 256
    // = 79h.
    for (std::uint32_t i = 0; i < 128; ++i) {
        chip.Write(0x2080 + i, static_cast<std::uint8_t>(i * 7));
    }
    chip.Now += PageLoadTime + PageProgramTime;
    for (std::uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(chip.Read(0x2080 + i), static_cast<std::uint8_t>(i * 7)) << i;
    }
    // 2100h starts the next page and is left unchanged.
    EXPECT_EQ(chip.Read(0x2100), Chip::Image(0x4000)[0x2100]);
}

TEST(JedecFlashChip, ChipEraseTogglesForItsBusyTimeThenReadsErased) {
    Chip chip("SST39SF040");
    chip.Command(0x80);
    chip.Command(0x10);
    // This is the time of the last command write, the 10h.
    const std::uint64_t start = chip.Now - 5 * Us;
    std::uint8_t previous = chip.Model.Read(0, start + 1 * Us);
    // Reads every 10 ms, from 10 to 90 ms into the erase, and each read differs in DQ6 from the
    // one before it.
    for (std::uint64_t t = start + 10 * Ms; t < start + ChipEraseTime; t += 10 * Ms) {
        const std::uint8_t status = chip.Model.Read(0x7FFFF, t);
        EXPECT_EQ(status & 0x80, 0x00) << "DQ7 reads 0 while erasing";
        EXPECT_NE(status & 0x40, previous & 0x40);
        previous = status;
    }
    // Still erasing one nanosecond before the 100 ms are up. At exactly 100 ms the first, a middle
    // and the last byte of the 512 KiB part read FFh.
    EXPECT_EQ(chip.Model.Read(0, start + ChipEraseTime - 1) & 0x80, 0x00);
    for (std::uint32_t address : {0x00000u, 0x12345u, 0x7FFFFu}) {
        EXPECT_EQ(chip.Model.Read(address, start + ChipEraseTime), 0xFF);
    }
    EXPECT_EQ(chip.Commands.back(), "chip erase");
}

TEST(JedecFlashChip, SectorEraseClearsOnlyItsSector) {
    Chip chip("SST39SF040"); // 4 KiB sectors
    chip.Command(0x80);
    chip.Write(0x5555, 0xAA);
    chip.Write(0x2AAA, 0x55);
    // Sector erase is 80h, the two unlock writes, then 30h at any address in the sector; 2345h
    // selects the 4 KiB sector 2000h..2FFFh.
    chip.Write(0x2345, 0x30);
    chip.Now += 25 * Ms;
    EXPECT_EQ(chip.Read(0x2000), 0xFF);
    EXPECT_EQ(chip.Read(0x2FFF), 0xFF);
    EXPECT_EQ(chip.Read(0x1FFF), Chip::Image(0x4000)[0x1FFF]);
    EXPECT_EQ(chip.Read(0x3000), Chip::Image(0x4000)[0x3000]);
    EXPECT_EQ(chip.Commands.back(), "sector erase 002000..002FFF");
}

TEST(JedecFlashChip, AStuckToggleBitDoesNotToggleWhileDataPollingStillWorks) {
    sim::FlashChipFaults faults;
    faults.ToggleBitStuck = true;
    Chip chip("SST39SF040", faults);
    chip.Command(0xA0);
    chip.Write(0x100, 0x00);
    const std::uint8_t first = chip.Model.Read(0x100, chip.Now);
    const std::uint8_t second = chip.Model.Read(0x100, chip.Now + 1 * Us);
    // DQ6 stays the same across reads, so a toggle-bit wait would stop early. DQ7 shows the
    // complement of bit 7 of 00h, which is 1, until the program time ends.
    EXPECT_EQ(first & 0x40, second & 0x40);
    EXPECT_EQ(first & 0x80, 0x80) << "DQ7: complement of the data's bit 7";
    EXPECT_EQ(chip.Model.Read(0x100, chip.Now + ByteProgramTime), 0x00);
}

TEST(JedecFlashChip, ABadByteNeverReadsBackAsWritten) {
    sim::FlashChipFaults faults;
    faults.BadByte = 0x0040;
    for (const char* part : {"SST39SF040", "W29C040"}) {
        for (std::uint8_t data : {0x00, 0x5A, 0xFE, 0xFF}) {
            SCOPED_TRACE(std::string(part) + " " + std::to_string(data));
            Chip chip(part, faults);
            chip.Command(0x80);
            chip.Command(0x10);
            chip.Now += ChipEraseTime;
            chip.Command(0xA0);
            chip.Write(0x0040, data);
            chip.Write(0x0041, data);
            chip.Now += PageLoadTime + PageProgramTime;
            // The bad byte differs from what was written, even for FFh, which the erase had
            // already left there.
            EXPECT_NE(chip.Read(0x0040), data);
            // A byte-program part programs only the first write after A0h, so 41h stays erased.
            // The page-write part, picked by the first letter of its name, loads both bytes into
            // one page.
            EXPECT_EQ(chip.Read(0x0041), part[0] == 'W' ? data : 0xFF);
        }
    }
}

TEST(JedecFlashChip, AnEraseThatNeverEndsLastsUntilAReset) {
    sim::FlashChipFaults faults;
    faults.EraseNeverEnds = true;
    Chip chip("SST39SF040", faults);
    chip.Command(0x80);
    chip.Command(0x10);
    // 1,000,000 ms of virtual time is far beyond ChipEraseTime, yet the chip still shows erase
    // status.
    const std::uint8_t a = chip.Model.Read(0, chip.Now + 1000'000 * Ms);
    const std::uint8_t b = chip.Model.Read(0, chip.Now + 1000'000 * Ms + 1);
    EXPECT_EQ(a & 0x80, 0x00);
    EXPECT_NE(a & 0x40, b & 0x40);
    // Only Reset ends the erase; afterwards the byte reads erased.
    chip.Model.Reset();
    EXPECT_EQ(chip.Model.Read(0, chip.Now + 1000'001 * Ms), 0xFF);
}

struct PartRow {
    std::uint8_t Maker;
    std::uint8_t Device;
    int Kind; // 0 page write, 1 byte program
    // Size in KiB. Rows are in the order FlashParts returns the parts, so index i pairs each row
    // with its part.
    std::uint32_t KiB;
};

// The flash chip table the drives' parts come from, row by row.
const PartRow Rows[] = {
    {0xBF, 0xD8, 1, 1024}, {0x20, 0xEF, 1, 512}, {0x37, 0x34, 1, 512}, {0x37, 0xB5, 1, 512},
    {0x37, 0x86, 1, 512},  {0x1F, 0x13, 1, 512}, {0x1C, 0x04, 1, 512}, {0x7F, 0xAE, 1, 512},
    {0x7F, 0xAF, 1, 512},  {0xC2, 0xB6, 1, 512}, {0xC2, 0xB5, 1, 512}, {0xC2, 0x4F, 1, 512},
    {0xC2, 0xA4, 1, 512},  {0xBF, 0xD7, 1, 512}, {0xBF, 0xB7, 1, 512}, {0xBF, 0x87, 1, 512},
    {0xDA, 0x46, 0, 512},  {0x37, 0x8C, 1, 256}, {0x37, 0x0D, 1, 256}, {0x1F, 0x07, 1, 256},
    {0x1F, 0x08, 1, 256},  {0x8C, 0x00, 1, 256}, {0x1C, 0x92, 1, 256}, {0x1C, 0x97, 1, 256},
    {0xAD, 0xB0, 1, 256},  {0x7F, 0xA1, 1, 256}, {0x7F, 0xA2, 1, 256}, {0x7F, 0xAF, 1, 256},
    {0x40, 0x02, 1, 256},  {0x40, 0xA2, 1, 256}, {0xC2, 0xB0, 1, 256}, {0xC2, 0x34, 1, 256},
    {0x9D, 0x1D, 1, 256},  {0xBF, 0xB6, 1, 256}, {0xBF, 0xD6, 1, 256}, {0xDA, 0x0B, 1, 256},
    {0xDA, 0x45, 0, 256},  {0xDA, 0xB5, 1, 256}, {0x01, 0x20, 1, 128}, {0x01, 0xED, 1, 128},
    {0x01, 0x6D, 1, 128},  {0x9D, 0x1C, 1, 128}, {0x37, 0xA1, 1, 128}, {0x37, 0x4C, 1, 128},
    {0x1F, 0xD5, 0, 128},  {0x1F, 0x05, 1, 128}, {0x1F, 0x04, 1, 128}, {0x40, 0x01, 1, 128},
    {0x40, 0xA1, 1, 128},  {0xC2, 0x18, 1, 128}, {0xC2, 0x19, 1, 128}, {0xBF, 0x01, 1, 128},
    {0xBF, 0x07, 0, 128},  {0xBF, 0xD5, 1, 128}, {0xBF, 0xB5, 1, 128}, {0x7F, 0xA0, 1, 128},
    {0x7F, 0xA3, 1, 128},  {0xDA, 0xC1, 0, 128}, {0xDA, 0x06, 0, 128}, {0xDA, 0xA1, 1, 128},
    {0x20, 0x20, 1, 128},  {0x1F, 0x03, 1, 64},  {0x1F, 0x5D, 0, 64},  {0x1F, 0x3D, 0, 64},
    {0xC2, 0x17, 1, 64},   {0xBF, 0x5D, 0, 64},  {0xBF, 0xB4, 1, 64},  {0xBF, 0xD4, 1, 64},
    {0xDA, 0xC8, 0, 64},
};

TEST(JedecFlashChip, EveryPartAnswersItsCodesProgramsItsWayAndHasItsSize) {
    const auto parts = sim::ide::FlashParts();
    ASSERT_EQ(parts.size(), std::size(Rows));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const PartRow& row = Rows[i];
        const bool byteMode = row.Maker == 0x20 && row.Device == 0xEF; // M29W400BB, x16 in byte mode
        Chip chip(parts[i], {});
        // 55h everywhere makes both the wrapped write and the untouched byte recognisable.
        chip.Model.Load(std::vector<std::uint8_t>(row.KiB * 1024, 0x55));
        chip.Command(0x90, byteMode);
        EXPECT_EQ(chip.Read(0), row.Maker);
        EXPECT_EQ(chip.Read(byteMode ? 2 : 1), row.Device);
        chip.Command(0xF0, byteMode);
        // One byte behind A0h at the last address of twice the size: the
        // chip wraps it to its own last byte.
        const std::uint32_t size = row.KiB * 1024;
        chip.Command(0xA0, byteMode);
        // 2 × size − 1 lies beyond the chip, and the chip takes it as size − 1; for a 64 KiB part,
        // 1FFFFh becomes FFFFh.
        chip.Write(2 * size - 1, 0x00);
        chip.Now += ByteProgramTime;
        // A page-write part starts programming only after the page-load time, so after
        // ByteProgramTime the byte does not read 00h yet, and the test waits out the rest.
        if (row.Kind == 0) {
            EXPECT_NE(chip.Read(size - 1), 0x00) << "a page-write part is still loading its page";
            chip.Now += PageLoadTime + PageProgramTime;
        }
        EXPECT_EQ(chip.Read(size - 1), 0x00);
        // size/2 − 1 keeps 55h, so the write did not land on the last byte of a half-size alias.
        EXPECT_EQ(chip.Read(size / 2 - 1), 0x55);
    }
}

} // namespace
