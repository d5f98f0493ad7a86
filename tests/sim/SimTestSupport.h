#pragma once

// A machine directory of its own for each test, and a terse way to send
// command blocks to a simulated drive.

#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace simtest {

// A fresh directory under the test temp dir, removed afterwards.
class MachineDir {
public:
    MachineDir();
    ~MachineDir();
    const std::filesystem::path& Path() const { return Dir; }

private:
    std::filesystem::path Dir;
};

// A 12-byte CDB from the leading bytes given.
std::vector<std::uint8_t> Cdb(std::initializer_list<std::uint8_t> bytes);

struct Sent {
    sim::ScsiResult Result;
    std::vector<std::uint8_t> Data; // what came back (In), Transferred bytes
};

// Sends one command: `length` bytes in (data-in) or `out` (data-out).
Sent In(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb, std::uint32_t length);
Sent Out(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> out);
Sent Out(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t> out);
Sent NoData(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb);

// "GOOD", "5/24/00", "NO-DEVICE" or "TIMEOUT": what a case table compares.
std::string Outcome(const sim::ScsiResult& result);

// Writes `config` to a new machine and opens it.
std::unique_ptr<sim::Machine> OpenMachine(const std::filesystem::path& dir, const sim::MachineConfig& config);
sim::MachineConfig OneDrive(const sim::DriveConfig& drive = sim::DefaultDrive());

// A WRITE BUFFER (3Bh) or READ BUFFER (3Ch) block: mode, buffer 1, 24-bit
// offset and length, then the vendor control byte.
std::vector<std::uint8_t> BufferCdb(std::uint8_t opcode, std::uint8_t mode, std::uint32_t offset,
                                    std::uint32_t length, std::uint8_t control);

// The WRITE BUFFER / READ BUFFER download of `image` in 2048-byte chunks;
// returns the outcome of the first command that fails, or "GOOD".
std::string Download(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& image);
// The commit: WRITE BUFFER offset 0, length 0, `control`.
std::string Commit(sim::OpticalDrive& drive, std::uint8_t control = 0x80);
// The INQUIRY revision (bytes 32..35).
std::string Revision(sim::OpticalDrive& drive);
// Runs TEST UNIT READY, sleeping 300 ms between polls, while the drive is
// becoming ready or reports UNIT ATTENTION, for at most `limitSeconds` of
// virtual time; returns the outcome of the last one.
std::string WaitReady(sim::Machine& machine, sim::OpticalDrive& drive, double limitSeconds);

} // namespace simtest
