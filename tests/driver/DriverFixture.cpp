/*
 * Loads one build of the driver for a test and talks to it. The constructor writes the embedded
 * module to a file and then starts and opens it. Request runs one device-control call, and Put32
 * and Get32 write and read the little-endian words of request blocks. Select is built on top of
 * Request and Get32. Handle stays -1 when loading fails, and the destructor closes the handle only
 * when it was opened.
 */
#include "tests/driver/DriverFixture.h"

#include "ZRZSYS/DriverImages.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

LoadedDriver::LoadedDriver(Build build) : Kind(build) {
    if (Kind == Build::Nt) {
        // The ModuleCopy is kept as a member, so the module file exists for as long as the driver
        // is loaded.
        File = std::make_unique<ModuleCopy>(DriverImageSys, DriverImageSysSize, "ZRZ.SYS");
        // A failed start returns with Handle still -1 and Error set, which Opened() and
        // OpenError() then report.
        if (!kernel::StartDriver(File->File(), Error)) {
            return;
        }
        Handle = kernel::OpenDevice("ZrzSys", Error);
    } else {
        File = std::make_unique<ModuleCopy>(DriverImageVxd, DriverImageVxdSize, "ZRZVXD.VXD");
        Handle = kernel::OpenVxd(File->File(), Error);
    }
}

LoadedDriver::~LoadedDriver() {
    if (Handle >= 0) {
        kernel::CloseDevice(Handle);
    }
    // The NT driver is stopped even when its start succeeded but opening the device failed.
    if (Kind == Build::Nt) {
        kernel::StopDriver("ZRZ");
    }
}

Reply LoadedDriver::Request(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t outputLength) {
    Reply reply;
    // The buffer has at least one byte so that data() has storage. The CCh filler marks bytes the
    // driver did not write. The resize below trims Bytes to outputLength, so a zero length gives
    // an empty Bytes.
    reply.Bytes.assign(std::max<std::size_t>(outputLength, 1), 0xCC);
    void* in = input.empty() ? nullptr : input.data();
    void* out = outputLength == 0 ? nullptr : reply.Bytes.data();
    reply.Ok = kernel::DeviceControl(Handle, code, in, static_cast<std::uint32_t>(input.size()), out,
                                     outputLength, reply.Returned, reply.Error);
    reply.Bytes.resize(outputLength);
    return reply;
}

// Stores the word low byte first: Put32(block, 0, 0x12345) writes 45h 23h 01h 00h. at() throws
// when offset + 3 lies past the end of the block.
void LoadedDriver::Put32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        block.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t LoadedDriver::Get32(const std::vector<std::uint8_t>& block, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(block.at(offset + i)) << (8 * i);
    }
    return value;
}

// Block layout: the base port goes in bytes 0-1 low byte first, so 1F0h gives F0h and 01h, and the
// select byte goes in byte 4.
void LoadedDriver::Select(std::uint16_t base, std::uint8_t select) {
    auto block = Block(16);
    block[0] = static_cast<std::uint8_t>(base);
    block[1] = static_cast<std::uint8_t>(base >> 8);
    block[4] = select;
    // 0x95002414 is 0x95002400 + 4*5, the same as CodeOf(5) in the tests.
    const std::uint32_t code = Kind == Build::Nt ? 0x95002414u : 0x1009u;
    const Reply reply = Request(code, block, 16);
    // A failed call or a result word other than 1 throws, so a test stops at the first selection
    // that does not take.
    if (!reply.Ok || Get32(reply.Bytes, 0) != 1) {
        throw std::runtime_error("CHANGE_DEVICE failed");
    }
}

} // namespace testsupport
