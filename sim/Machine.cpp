#include "sim/Machine.h"

#include "firmware/SampleFirmware.h"
#include "sim/FlashStore.h"
#include "sim/MachineFileFields.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>

namespace sim {
namespace {

std::filesystem::path RestartFile(const std::filesystem::path& dir) {
    return Machine::StateDirectory(dir) / "restarts.json";
}

void MakeDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw MachineError(dir.string() + ": cannot be created (" + error.message() + ")");
    }
}

} // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& dir) {
    MachineConfig config = ReadMachineConfig(MachineFile(dir));
    MakeDirectory(StateDirectory(dir));
    return std::unique_ptr<Machine>(new Machine(dir, std::move(config)));
}

void Machine::Create(const std::filesystem::path& dir, const MachineConfig& config) {
    const std::string text = MachineConfigText(config);
    // Read back what is about to be written, so that a description the
    // file format cannot hold fails here with the field named.
    const MachineConfig checked = ParseMachineConfig(text, "machine.json");
    MakeDirectory(dir);
    std::error_code error;
    std::filesystem::remove_all(StateDirectory(dir), error);
    std::filesystem::remove(TraceFile(dir), error);
    MakeDirectory(StateDirectory(dir));
    for (const DriveConfig& drive : checked.Drives) {
        FlashStore store(StateDirectory(dir), drive.Letter);
        store.SaveImage(firmware::MakeSampleImage({drive.Vendor, drive.Product, drive.FirmwareRevision},
                                                  drive.FirmwareSize));
    }
    WriteFileAtomically(MachineFile(dir), text);
}

Machine::Machine(std::filesystem::path dir, MachineConfig config)
    : Dir(std::move(dir)), Cfg(std::move(config)), Log(TraceFile(Dir)) {
    for (const DriveConfig& drive : Cfg.Drives) {
        Drives.push_back(std::make_unique<OpticalDrive>(drive, Time, Log, StateDirectory(Dir)));
    }
}

Machine::~Machine() = default;

OpticalDrive* Machine::OpticalDriveByLetter(char letter) {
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
    std::ifstream in(RestartFile(Dir), std::ios::binary);
    if (!in) {
        return restarts;
    }
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object() || !document.contains("restarts") || !document["restarts"].is_array()) {
        throw MachineError("state/restarts.json: restarts: expected a list of exit flags");
    }
    for (const auto& flags : document["restarts"]) {
        if (!flags.is_number_unsigned()) {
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
    std::vector<unsigned> restarts = ReadRestarts();
    restarts.push_back(flags);
    const nlohmann::json document{{"restarts", restarts}};
    WriteFileAtomically(RestartFile(Dir), document.dump() + "\n");
    char line[64];
    std::snprintf(line, sizeof line, "%14.6f restart requested, flags 0x%X", Time.NowSeconds(), flags);
    Log.Note(line);
}

} // namespace sim
