/*
 * Opens and creates machine directories and keeps the list of restart requests. Open reads
 * machine.json and makes sure state/ exists before constructing the Machine, which builds one
 * OpticalDrive per configured drive and then the port bus over them. Create checks the description
 * by parsing its own text, then writes machine.json followed by each drive's sample flash image.
 * Restart requests are kept in state/restarts.json as a list of unsigned flags, and StateLock
 * serializes reading it and RecordRestart's read, append and write.
 */
#include "sim/Machine.h"

#include "firmware/SampleFirmware.h"
#include "sim/FlashStore.h"
#include "sim/MachineDirectory.h"
#include "sim/MachineFileFields.h"
#include "sim/fileio/SafeFile.h"
#include "sim/fileio/StrictJson.h"
#include "sim/ide/MachinePorts.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>

namespace sim {
namespace {

// Room for tens of thousands of requests; a larger file is not ours.
constexpr std::uintmax_t MaxRestartFileSize = 1u << 20;

std::filesystem::path RestartFile(const std::filesystem::path& dir) {
    return Machine::StateDirectory(dir) / "restarts.json";
}

void MakeDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    // With the error_code overload nothing throws, and an already existing directory is not an
    // error; only a real failure becomes a MachineError naming the directory.
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw MachineError(dir.string() + ": cannot be created (" + error.message() + ")");
    }
}

} // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& dir) {
    MachineConfig config = ReadMachineConfig(MachineFile(dir));
    MakeDirectory(StateDirectory(dir));
    // The constructor is private, so std::make_unique cannot reach it and the object is built with
    // new here.
    return std::unique_ptr<Machine>(new Machine(dir, std::move(config)));
}

void Machine::Create(const std::filesystem::path& dir, const MachineConfig& config) {
    const std::string text = MachineConfigText(config);
    // Read back what is about to be written, so that a description the
    // file format cannot hold fails here with the field named.
    const MachineConfig checked = ParseMachineConfig(text, "machine.json");
    PrepareNewMachineDirectory(dir);
    // machine.json first: a folder left half made by a failure is still a
    // machine that the next `new` may replace.
    WriteFileAtomically(MachineFile(dir), text);
    MakeDirectory(StateDirectory(dir));
    // Iterates the parsed copy, so each image matches exactly what machine.json now says about
    // that drive's identity and firmware size.
    for (const DriveConfig& drive : checked.Drives) {
        FlashStore store(StateDirectory(dir), drive.Letter);
        store.SaveImage(firmware::MakeSampleImage({drive.Vendor, drive.Product, drive.FirmwareRevision},
                                                  drive.FirmwareSize));
    }
}

Machine::Machine(std::filesystem::path dir, MachineConfig config)
    : Dir(std::move(dir)), Cfg(std::move(config)), Log(TraceFile(Dir)) {
    for (const DriveConfig& drive : Cfg.Drives) {
        // Every drive shares the machine's clock, trace and state directory; the order follows the
        // configuration, so OpticalDriveAt(0) is the first drive listed.
        Drives.push_back(std::make_unique<OpticalDrive>(drive, Time, Log, StateDirectory(Dir)));
    }
    PortBus = std::make_unique<ide::MachinePorts>(Cfg, Drives, Time, Log);
}

Machine::~Machine() = default;

PortSpace& Machine::Ports() {
    return *PortBus;
}

OpticalDrive* Machine::OpticalDriveByLetter(char letter) {
    // Converted through unsigned char so that a negative char value is valid for toupper; 'd' and
    // 'D' both find the drive whose Letter() is 'D'.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& drive : Drives) {
        if (drive->Letter() == upper) {
            return drive.get();
        }
    }
    return nullptr;
}

std::vector<unsigned> Machine::Restarts() const {
    std::lock_guard guard(StateLock);
    return ReadRestarts();
}

std::vector<unsigned> Machine::ReadRestarts() const {
    std::vector<unsigned> restarts;
    const fileio::FileContents contents =
        fileio::ReadRegularFile(RestartFile(Dir), MaxRestartFileSize, fileio::Links::Refuse);
    if (contents.Failure == fileio::ReadFailure::Missing) {
        return restarts;
    }
    if (!contents) {
        throw MachineError("state/restarts.json " + contents.Problem);
    }
    const fileio::JsonDocument document = fileio::ParseStrictJson(contents.Bytes);
    if (!document) {
        throw MachineError("state/restarts.json: " + document.Problem);
    }
    const nlohmann::json& value = document.Value;
    // The file must be an object whose "restarts" is an array: {"restarts":[0,2]} gives {0, 2},
    // while a negative, fractional or larger-than-32-bit entry is refused.
    if (!value.is_object() || !value.contains("restarts") || !value["restarts"].is_array()) {
        throw MachineError("state/restarts.json: restarts: expected a list of exit flags");
    }
    for (const auto& flags : value["restarts"]) {
        if (!flags.is_number_unsigned() || flags.get<std::uint64_t>() > 0xFFFFFFFFu) {
            throw MachineError("state/restarts.json: restarts: expected a list of exit flags");
        }
        restarts.push_back(flags.get<unsigned>());
    }
    return restarts;
}

void Machine::RecordRestart(unsigned flags) {
    // Read, append and write back under one lock, so that two requests made
    // at the same time are both kept.
    std::lock_guard guard(StateLock);
    // A malformed file throws here, before anything is appended, so the file on disk stays as it
    // was.
    std::vector<unsigned> restarts = ReadRestarts();
    restarts.push_back(flags);
    const nlohmann::json document{{"restarts", restarts}};
    WriteFileAtomically(RestartFile(Dir), document.dump() + "\n");
    char line[64];
    // The line holds the virtual time in seconds with six decimals, right aligned in 14
    // characters, then the flags in hexadecimal; snprintf truncates anything past the 64-byte
    // buffer.
    std::snprintf(line, sizeof line, "%14.6f restart requested, flags 0x%X", Time.NowSeconds(), flags);
    Log.Note(line);
}

} // namespace sim
