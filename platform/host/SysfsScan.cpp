#include "platform/host/SysfsScan.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace host {
namespace fs = std::filesystem;
namespace {

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// sr0, sr1, ... sr10 in the order the kernel numbered them.
int BlockNumber(const std::string& name) {
    int number = -1;
    std::from_chars(name.data() + 2, name.data() + name.size(), number);
    return number;
}

std::string SubsystemOf(const fs::path& device) {
    std::error_code error;
    const fs::path target = fs::read_symlink(device / "subsystem", error);
    return error ? std::string() : target.filename().string();
}

// Walks from the SCSI device up through its parents: a USB or FireWire
// bridge on the way makes the drive a drive on that bus; libata's "ataN"
// port an ATAPI drive; anything else a SCSI one.
STORAGE_BUS_TYPE BusOf(const fs::path& device, const fs::path& sysRoot) {
    const fs::path devicesRoot = sysRoot / "devices";
    bool onAtaPort = false;
    for (fs::path p = device; !p.empty() && p != devicesRoot && p != p.parent_path(); p = p.parent_path()) {
        const std::string subsystem = SubsystemOf(p);
        if (subsystem == "usb") {
            return BusTypeUsb;
        }
        if (subsystem == "firewire" || subsystem == "ieee1394") {
            return BusType1394;
        }
        const std::string name = p.filename().string();
        if (name.rfind("ata", 0) == 0 && name.size() > 3 &&
            std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            onAtaPort = true;
        }
    }
    return onAtaPort ? BusTypeAtapi : BusTypeScsi;
}

} // namespace

bool ParseHctl(const std::string& text, win32::DriveAddress& address) {
    unsigned values[4] = {};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(p, end, values[i]);
        if (error != std::errc() || values[i] > 255) {
            return false;
        }
        p = next;
        if (i < 3) {
            if (p == end || *p != ':') {
                return false;
            }
            ++p;
        }
    }
    if (p != end) {
        return false;
    }
    address = {static_cast<UCHAR>(values[0]), static_cast<UCHAR>(values[1]), static_cast<UCHAR>(values[2]),
               static_cast<UCHAR>(values[3])};
    return true;
}

std::vector<OpticalDevice> ScanOpticalDevices(const fs::path& sysRoot) {
    std::vector<OpticalDevice> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(sysRoot / "block", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 3 || name.rfind("sr", 0) != 0 || BlockNumber(name) < 0) {
            continue;
        }
        const fs::path deviceLink = entry.path() / "device";
        if (ReadFirstLine(deviceLink / "type") != "5") {
            continue;
        }
        OpticalDevice device;
        device.BlockName = name;
        std::error_code linkError;
        const fs::path deviceDir = fs::canonical(deviceLink, linkError);
        if (!linkError) {
            device.HasAddress = ParseHctl(deviceDir.filename().string(), device.Address);
            device.Bus = BusOf(deviceDir, fs::canonical(sysRoot, linkError));
        }
        std::error_code sgError;
        for (const fs::directory_entry& sg : fs::directory_iterator(deviceLink / "scsi_generic", sgError)) {
            device.GenericName = sg.path().filename().string();
            break;
        }
        found.push_back(device);
    }
    std::sort(found.begin(), found.end(), [](const OpticalDevice& a, const OpticalDevice& b) {
        return BlockNumber(a.BlockName) < BlockNumber(b.BlockName);
    });
    return found;
}

} // namespace host
