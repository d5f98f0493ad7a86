/*
 * Lists the optical drives by walking the block directory under a given sysfs root and keeping
 * each srN entry whose SCSI device reports type 5. For each drive it resolves the device link to
 * its real directory, reads H:C:T:L from that directory's name, finds the bus by climbing its
 * parents and takes the first SCSI generic node. The list is then sorted by the kernel's block
 * number. NumberPorts runs last because a drive's port is its host's rank among all hosts in the
 * scan.
 */
#include "platform/host/SysfsScan.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace host {
namespace fs = std::filesystem;
namespace {

// A missing or unreadable file leaves the stream failed and the line empty, so the caller's
// comparison simply fails.
std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// sr0, sr1, ... sr10 in the order the kernel numbered them.
int BlockNumber(const std::string& name) {
    int number = -1;
    // Skips the "sr" prefix and reads only the leading digits: "sr10" gives 10, while "srx" leaves
    // -1, which makes the scan skip the entry.
    std::from_chars(name.data() + 2, name.data() + name.size(), number);
    return number;
}

std::string SubsystemOf(const fs::path& device) {
    std::error_code error;
    // The subsystem link's last component names the bus class, such as "usb"; a missing link gives
    // an empty string, which matches no case in BusOf.
    const fs::path target = fs::read_symlink(device / "subsystem", error);
    return error ? std::string() : target.filename().string();
}

// Walks from the SCSI device up through its parents: a USB or FireWire
// bridge on the way makes the drive a drive on that bus; libata's "ataN"
// port an ATAPI drive; anything else a SCSI one.
STORAGE_BUS_TYPE BusOf(const fs::path& device, const fs::path& sysRoot) {
    const fs::path devicesRoot = sysRoot / "devices";
    bool onAtaPort = false;
    // Stops at the devices root or at the filesystem root, so a path outside the devices tree
    // still ends the walk.
    for (fs::path p = device; !p.empty() && p != devicesRoot && p != p.parent_path(); p = p.parent_path()) {
        const std::string subsystem = SubsystemOf(p);
        if (subsystem == "usb") {
            return BusTypeUsb;
        }
        if (subsystem == "firewire" || subsystem == "ieee1394") {
            return BusType1394;
        }
        const std::string name = p.filename().string();
        // Matches "ata" followed only by digits: "ata3" counts, while "ata" and "ata3.00" do not.
        // It is only noted, so a USB or FireWire parent further up still wins.
        if (name.rfind("ata", 0) == 0 && name.size() > 3 &&
            std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            onAtaPort = true;
        }
    }
    return onAtaPort ? BusTypeAtapi : BusTypeScsi;
}

// Windows numbers its SCSI ports from 0 without gaps; the kernel's host
// numbers grow with every adapter that ever arrived. The drives' hosts, in
// the order of their numbers, become ports 0, 1, 2, ...
void NumberPorts(std::vector<OpticalDevice>& devices) {
    // Example: hosts 7, 2, 7 and 12 become [2, 7, 12] after sorting and dropping duplicates, and a
    // drive on host 7 gets rank 1, so port 1.
    std::vector<unsigned> hosts;
    for (const OpticalDevice& device : devices) {
        if (device.HasHctl) {
            hosts.push_back(device.Hctl.Host);
        }
    }
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    constexpr unsigned ByteLimit = 255;
    for (OpticalDevice& device : devices) {
        if (!device.HasHctl) {
            continue;
        }
        const auto rank = static_cast<std::size_t>(
            std::lower_bound(hosts.begin(), hosts.end(), device.Hctl.Host) - hosts.begin());
        const ScsiHctl& h = device.Hctl;
        // The LUN is 64-bit and the others are unsigned, so any of the four above 255 leaves the
        // drive without an address.
        device.HasAddress =
            rank <= ByteLimit && h.Channel <= ByteLimit && h.Target <= ByteLimit && h.Lun <= ByteLimit;
        if (device.HasAddress) {
            device.Address = {static_cast<UCHAR>(rank), static_cast<UCHAR>(h.Channel),
                              static_cast<UCHAR>(h.Target), static_cast<UCHAR>(h.Lun)};
        }
    }
}

} // namespace

// Needs three numbers each followed by ':', then a fourth that reaches the end. "1:0:2" and
// "1:0:2:0x" both fail, and so does a sign, which from_chars rejects for unsigned. Parsing goes
// into a local, so `hctl` is unchanged on failure.
bool ParseHctl(const std::string& text, ScsiHctl& hctl) {
    const char* p = text.data();
    const char* end = text.data() + text.size();
    ScsiHctl parsed;
    unsigned* const fields[3] = {&parsed.Host, &parsed.Channel, &parsed.Target};
    for (unsigned* field : fields) {
        const auto [next, error] = std::from_chars(p, end, *field);
        if (error != std::errc() || next == end || *next != ':') {
            return false;
        }
        p = next + 1;
    }
    const auto [next, error] = std::from_chars(p, end, parsed.Lun);
    if (error != std::errc() || next != end) {
        return false;
    }
    hctl = parsed;
    return true;
}

fs::path DevicePathOfNode(const fs::path& sysRoot, const std::string& node) {
    // A generic node hangs under its SCSI device in the scsi_generic class;
    // a block node is a link in /sys/block.
    const fs::path link = node.rfind("sg", 0) == 0 ? sysRoot / "class" / "scsi_generic" / node / "device"
                                                   : sysRoot / "block" / node / "device";
    std::error_code error;
    // canonical resolves the link to the same real directory that the scan stores in DevicePath,
    // so the two can be compared; any error, such as the node having gone, gives an empty path.
    fs::path device = fs::canonical(link, error);
    return error ? fs::path() : device;
}

std::vector<OpticalDevice> ScanOpticalDevices(const fs::path& sysRoot) {
    std::vector<OpticalDevice> found;
    std::error_code error;
    // If the block directory cannot be opened, the loop runs zero times and the result is empty.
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
        // If the link does not resolve, DevicePath stays empty, HasHctl stays false and Bus stays
        // BusTypeUnknown.
        const fs::path deviceDir = fs::canonical(deviceLink, linkError);
        if (!linkError) {
            device.DevicePath = deviceDir;
            device.HasHctl = ParseHctl(deviceDir.filename().string(), device.Hctl);
            device.Bus = BusOf(deviceDir, fs::canonical(sysRoot, linkError));
        }
        std::error_code sgError;
        // Only the first entry is taken. With no entry or no directory, GenericName stays empty.
        for (const fs::directory_entry& sg : fs::directory_iterator(deviceLink / "scsi_generic", sgError)) {
            device.GenericName = sg.path().filename().string();
            break;
        }
        found.push_back(device);
    }
    // Compares numbers, not text, so sr2 comes before sr10.
    std::sort(found.begin(), found.end(), [](const OpticalDevice& a, const OpticalDevice& b) {
        return BlockNumber(a.BlockName) < BlockNumber(b.BlockName);
    });
    NumberPorts(found);
    return found;
}

} // namespace host
