// The host backend's translation of one pass-through command to SG_IO and
// of the kernel's answer back.

#include "platform/host/SgIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace {

using win32::PassThroughCommand;
using win32::TransferDirection;

// One row of the header table: how a pass-through command sets direction, buffer length and
// time-out in seconds, and the sg_io_hdr fields BuildSgIoHeader must turn them into.
struct HeaderCase {
    const char* Name;
    TransferDirection Direction;
    ULONG Length;
    ULONG TimeoutSeconds;
    int ExpectedDirection;
    unsigned ExpectedLength;
    unsigned ExpectedTimeoutMs;
};

// Each case sends the same 12-byte CDB and checks how it is turned into a header. Seconds become
// milliseconds (108000 s gives 108000000 ms). A FromDevice read of 0 bytes goes out as
// SG_DXFER_NONE with no buffer. A time-out of 0 is raised to 1000 ms.
TEST(SgIoHeader, CarriesDirectionBufferAndTimeout) {
    const HeaderCase cases[] = {
        {"read", TransferDirection::FromDevice, 96, 108000, SG_DXFER_FROM_DEV, 96, 108000000},
        {"write", TransferDirection::ToDevice, 2048, 30, SG_DXFER_TO_DEV, 2048, 30000},
        {"no data", TransferDirection::None, 0, 5, SG_DXFER_NONE, 0, 5000},
        {"read of 0 bytes", TransferDirection::FromDevice, 0, 5, SG_DXFER_NONE, 0, 5000},
        {"time-out 0 is never passed on", TransferDirection::None, 0, 0, SG_DXFER_NONE, 0, 1000},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UCHAR cdb[12] = {0x3B, 0x05, 0x01};
        UCHAR data[4096] = {};
        PassThroughCommand command;
        command.Cdb = cdb;
        command.CdbLength = 12;
        command.Direction = c.Direction;
        // Data is null exactly when Length is 0, so the expected dxferp below is null for every
        // zero-length case, whatever the direction.
        command.Data = c.Length != 0 ? data : nullptr;
        command.Length = c.Length;
        command.TimeoutSeconds = c.TimeoutSeconds;
        sg_io_hdr header;
        host::SgSenseBuffer sense;
        // The header and sense buffer are both outputs, and the header must point into this sense
        // object's own storage, as sbp and mx_sb_len check.
        host::BuildSgIoHeader(command, header, sense);
        EXPECT_EQ(header.interface_id, 'S');
        EXPECT_EQ(header.dxfer_direction, c.ExpectedDirection);
        EXPECT_EQ(header.dxfer_len, c.ExpectedLength);
        EXPECT_EQ(header.dxferp, c.ExpectedLength != 0 ? data : nullptr);
        EXPECT_EQ(header.cmdp, cdb);
        EXPECT_EQ(header.cmd_len, 12);
        EXPECT_EQ(header.sbp, sense.data());
        EXPECT_EQ(header.mx_sb_len, sense.size());
        EXPECT_EQ(header.timeout, c.ExpectedTimeoutMs);
    }
}

// Stands for a header as SG_IO leaves it. The value-initialised header keeps host_status,
// driver_status and sb_len_wr at 0, so only the given length, residue and status differ from a
// clean answer.
sg_io_hdr Answered(unsigned dxferLength, int resid, unsigned char status) {
    sg_io_hdr header{};
    header.interface_id = 'S';
    header.dxfer_len = dxferLength;
    header.resid = resid;
    header.status = status;
    return header;
}

// The byte count is dxfer_len minus resid, so 96 - 60 = 36. When the residue exceeds the length
// (16 against 100), the count is held at 0 instead of wrapping as an unsigned value.
TEST(SgIoResult, ResidualReducesTheTransferInBothDirections) {
    host::SgSenseBuffer sense{};
    // The second argument is the ioctl's own return value, and 0 means the call itself went
    // through.
    const auto in = host::ReadSgIoResult(Answered(96, 60, 0), 0, sense);
    EXPECT_EQ(in.Error, ERROR_SUCCESS);
    EXPECT_EQ(in.Transferred, 36u);
    EXPECT_EQ(in.SenseLength, 0);
    const auto overRun = host::ReadSgIoResult(Answered(16, 100, 0), 0, sense);
    EXPECT_EQ(overRun.Transferred, 0u);
}

// Status 0x02 with driver_status 0x08 is a CHECK CONDITION that came with sense. Fixed-format
// sense (0x70) comes back with its 18 bytes. Descriptor-format sense (0x72) holds key, ASC and
// ASCQ in bytes 1 to 3; it is rewritten into an 18-byte fixed answer even though the kernel wrote
// only 8 bytes.
TEST(SgIoResult, SenseComesBackInFixedFormatFromEitherFormat) {
    host::SgSenseBuffer fixed{};
    fixed[0] = 0x70;
    fixed[2] = 0x02;
    // Byte 7 is the additional length: 10 bytes after byte 7 make the 18-byte answer.
    fixed[7] = 10;
    fixed[12] = 0x3A;
    fixed[13] = 0x01;
    sg_io_hdr header = Answered(0, 0, 0x02);
    header.driver_status = 0x08; // DRIVER_SENSE
    header.sb_len_wr = 18;
    auto outcome = host::ReadSgIoResult(header, 0, fixed);
    EXPECT_EQ(outcome.Error, ERROR_SUCCESS);
    EXPECT_EQ(outcome.ScsiStatus, 0x02);
    ASSERT_EQ(outcome.SenseLength, 18);
    // Only the low four bits of byte 2 hold the sense key.
    EXPECT_EQ(outcome.Sense[2] & 0x0F, 0x02);
    EXPECT_EQ(outcome.Sense[12], 0x3A);
    EXPECT_EQ(outcome.Sense[13], 0x01);

    host::SgSenseBuffer descriptor{};
    descriptor[0] = 0x72;
    descriptor[1] = 0x06;
    descriptor[2] = 0x29;
    descriptor[3] = 0x00;
    // The same CHECK CONDITION header is reused, and only the written sense length changes for the
    // descriptor answer.
    header.sb_len_wr = 8;
    outcome = host::ReadSgIoResult(header, 0, descriptor);
    ASSERT_EQ(outcome.SenseLength, 18);
    EXPECT_EQ(outcome.Sense[0], 0x70);
    EXPECT_EQ(outcome.Sense[2], 0x06);
    EXPECT_EQ(outcome.Sense[12], 0x29);
    EXPECT_EQ(outcome.Sense[13], 0x00);
}

// The buffer is filled with counting bytes, so any copy can be measured. The first Expected bytes
// must match, and the rest of the outcome's sense must be zero. Eight written bytes still reach
// the key in byte 2. Two do not, so that call fails.
TEST(SgIoResult, FixedSenseIsKeptAsFarAsTheKernelWroteIt) {
    struct Case {
        const char* Name;
        unsigned char Written; // sb_len_wr
        UCHAR Expected;
    };
    const Case cases[] = {
        {"a whole 18-byte answer", 18, 18}, {"more than 18 bytes", 40, 40}, {"all the kernel keeps", 96, 96},
        {"short but with the key", 8, 8},   {"too short for a key", 2, 0},
    };
    host::SgSenseBuffer sense{};
    for (std::size_t i = 0; i < sense.size(); ++i) {
        sense[i] = static_cast<unsigned char>(i + 1);
    }
    // Bytes 0 and 2 are set after the fill, so the counting data reads as fixed-format sense with
    // a key.
    sense[0] = 0x70;
    sense[2] = 0x04; // HARDWARE ERROR
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sg_io_hdr header = Answered(0, 0, 0x02);
        header.driver_status = 0x08;
        header.sb_len_wr = c.Written;
        const auto outcome = host::ReadSgIoResult(header, 0, sense);
        if (c.Expected == 0) {
            // A CHECK CONDITION without a sense key is no answer at all.
            EXPECT_NE(outcome.Error, ERROR_SUCCESS);
            continue;
        }
        ASSERT_EQ(outcome.Error, ERROR_SUCCESS);
        ASSERT_EQ(outcome.SenseLength, c.Expected);
        EXPECT_TRUE(std::equal(sense.begin(), sense.begin() + c.Expected, outcome.Sense.begin()));
        EXPECT_TRUE(std::all_of(outcome.Sense.begin() + c.Expected, outcome.Sense.end(),
                                [](UCHAR b) { return b == 0; }));
    }
}

// Each row puts one fault on an otherwise clean 2048-byte answer: a DID_* host status, a DRIVER_*
// driver status, or a negative errno as the ioctl result. Both kinds of time-out become
// ERROR_SEM_TIMEOUT, and both DID_ERROR and DRIVER_ERROR become ERROR_IO_DEVICE.
TEST(SgIoResult, TransportFailuresAndTimeOutsFailTheCall) {
    struct Case {
        const char* Name;
        int IoctlResult;
        unsigned short HostStatus;
        unsigned short DriverStatus;
        DWORD Error;
    };
    const Case cases[] = {
        {"DID_TIME_OUT", 0, 0x03, 0, ERROR_SEM_TIMEOUT},
        {"DRIVER_TIMEOUT", 0, 0, 0x06, ERROR_SEM_TIMEOUT},
        {"DID_NO_CONNECT", 0, 0x01, 0, ERROR_DEVICE_NOT_CONNECTED},
        {"DID_ERROR", 0, 0x07, 0, ERROR_IO_DEVICE},
        {"DRIVER_ERROR", 0, 0, 0x04, ERROR_IO_DEVICE},
        {"ioctl refused", -EACCES, 0, 0, ERROR_ACCESS_DENIED},
        {"device gone", -ENODEV, 0, 0, ERROR_DEVICE_NOT_CONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sg_io_hdr header = Answered(2048, 0, 0);
        header.host_status = c.HostStatus;
        header.driver_status = c.DriverStatus;
        EXPECT_EQ(host::ReadSgIoResult(header, c.IoctlResult, host::SgSenseBuffer{}).Error, c.Error);
    }
}

// ErrorFromErrno takes positive errno values, while the ioctl result above carries them negated.
// EACCES and EPERM both come out as ERROR_ACCESS_DENIED, and ENOMEDIUM, a drive without a disc,
// comes out as ERROR_NOT_READY.
TEST(SgIoErrno, MapsToTheWindowsErrorTheProgramReads) {
    const std::pair<int, DWORD> cases[] = {
        {EACCES, ERROR_ACCESS_DENIED}, {EPERM, ERROR_ACCESS_DENIED}, {ENOENT, ERROR_FILE_NOT_FOUND},
        {EBUSY, ERROR_BUSY},           {ENOMEDIUM, ERROR_NOT_READY}, {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
        {EIO, ERROR_IO_DEVICE},        {ELOOP, ERROR_GEN_FAILURE},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(host::ErrorFromErrno(error), expected) << "errno " << error;
    }
}

} // namespace
