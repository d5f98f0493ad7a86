#pragma once

// The driver as the program gets it: the embedded module written to a
// temporary file, started, its device opened. Requests go through the
// kernel side's DeviceControl.

#include "platform/kernel/DriverHost.h"
#include "tests/kernel/ModuleCopy.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

struct Reply {
    bool Ok = false;
    std::uint32_t Error = 0;
    std::uint32_t Returned = 0;
    std::vector<std::uint8_t> Bytes; // the whole output buffer after the call
};

class LoadedDriver {
public:
    enum class Build { Nt, Windows9x };
    explicit LoadedDriver(Build build = Build::Nt);
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    bool Opened() const { return Handle >= 0; }
    std::uint32_t OpenError() const { return Error; }
    int DeviceHandle() const { return Handle; }

    // One request with `input` as input and an output of `outputLength`
    // bytes (the same buffer when `shared`, as the program sends most).
    Reply Request(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t outputLength);

    // Helpers for the request blocks.
    static std::vector<std::uint8_t> Block(std::size_t size) { return std::vector<std::uint8_t>(size, 0); }
    static void Put32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value);
    static std::uint32_t Get32(const std::vector<std::uint8_t>& block, std::size_t offset);

    // CHANGE_DEVICE to a base port and select.
    void Select(std::uint16_t base, std::uint8_t select);

private:
    Build Kind;
    std::unique_ptr<ModuleCopy> File;
    int Handle = -1;
    std::uint32_t Error = 0;
};

} // namespace testsupport
