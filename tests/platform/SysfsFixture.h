#pragma once

// A small sysfs tree as the kernel lays it out for optical drives: the SCSI
// device directories under /sys/devices with their parents, /sys/block/srN
// links into them, the scsi_generic node beside the block device and its
// link in /sys/class/scsi_generic.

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
        std::filesystem::create_directories(Root / "class" / "scsi_generic");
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
            std::filesystem::create_directory_symlink("../..", device / "scsi_generic" / generic / "device");
            std::filesystem::create_directory_symlink(device / "scsi_generic" / generic,
                                                      Root / "class" / "scsi_generic" / generic);
        }
        std::filesystem::create_directory_symlink("../..", device / "block" / block / "device");
        std::filesystem::create_directory_symlink(device / "block" / block, Root / "block" / block);
    }

    // Takes away the device that AddDevice put at devices/<parents>/<hctl>
    // with its nodes, as the kernel does when a drive goes.
    void RemoveDevice(const std::string& parents, const std::string& hctl, const std::string& block,
                      const std::string& generic) {
        std::filesystem::remove(Root / "block" / block);
        if (!generic.empty()) {
            std::filesystem::remove(Root / "class" / "scsi_generic" / generic);
        }
        std::filesystem::remove_all(Root / "devices" / parents / hctl);
    }

    // Marks devices/<path> as a device of the bus subsystem `bus`.
    void SetSubsystem(const std::string& path, const std::string& bus) {
        std::filesystem::create_directories(Root / "devices" / path);
        std::filesystem::create_directory_symlink(Root / "bus" / bus, Root / "devices" / path / "subsystem");
    }

    const std::filesystem::path Root;
};

} // namespace testsupport
