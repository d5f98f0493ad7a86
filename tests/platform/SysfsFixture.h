#pragma once

// A small sysfs tree as the kernel lays it out for optical drives: the SCSI
// device directories under /sys/devices with their parents, /sys/block/srN
// links into them and the scsi_generic node beside the block device.

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testsupport {

class SysfsFixture {
public:
    SysfsFixture()
        : Root(std::filesystem::temp_directory_path() / ("varnex-sysfs-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root / "block");
        std::filesystem::create_directories(Root / "bus" / "usb");
        std::filesystem::create_directories(Root / "bus" / "firewire");
    }
    ~SysfsFixture() {
        std::error_code error;
        std::filesystem::remove_all(Root, error);
    }

    // Adds a SCSI device at devices/<parents>/<hctl> of `type` with block
    // node `block` and (when not empty) generic node `generic`.
    void AddDevice(const std::string& parents, const std::string& hctl, int type, const std::string& block,
                   const std::string& generic) {
        const auto device = Root / "devices" / parents / hctl;
        std::filesystem::create_directories(device / "block" / block);
        std::ofstream(device / "type") << type << "\n";
        if (!generic.empty()) {
            std::filesystem::create_directories(device / "scsi_generic" / generic);
        }
        std::filesystem::create_directory_symlink("../..", device / "block" / block / "device");
        std::filesystem::create_directory_symlink(device / "block" / block, Root / "block" / block);
    }

    // Marks devices/<path> as a device of the bus subsystem `bus`.
    void SetSubsystem(const std::string& path, const std::string& bus) {
        std::filesystem::create_directories(Root / "devices" / path);
        std::filesystem::create_directory_symlink(Root / "bus" / bus, Root / "devices" / path / "subsystem");
    }

    const std::filesystem::path Root;
};

} // namespace testsupport
