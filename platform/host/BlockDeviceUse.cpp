/*
 * Lists why the block devices below one sysfs device folder are busy. BlockNodesBelow finds each
 * disk whose /sys/block link resolves below that folder, with its partitions. Mounts merges both
 * mount tables and SwapNames reads the swap list. BlockDeviceUses checks each node against both,
 * and against its holders folder, with one message per use. Sorted listings keep the order of
 * messages the same from run to run.
 */
#include "platform/host/BlockDeviceUse.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace host {
namespace fs = std::filesystem;
namespace {

struct BlockNode {
    std::string Name;   // "sda1"
    std::string Number; // "8:1"
    fs::path Dir;
};

struct Mount {
    std::string Number; // the file system's device as major:minor; "0:NN" for btrfs and the like
    std::string Source; // "/dev/sda1" as the mount names it
    std::string Point;
};

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// The kernel writes a blank, a tab, a line feed and a backslash in a path of
// these tables as \040, \011, \012 and \134.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto octal = [&](std::size_t at) {
            return at < text.size() && text[at] >= '0' && text[at] <= '7';
        };
        // Worked example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A backslash without three
        // octal digits after it is kept as it is.
        if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            plain +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // The error_code overload turns a folder that cannot be listed into an empty list instead of
    // an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool IsBelow(const fs::path& path, const fs::path& folder) {
    const std::string text = path.string();
    // The trailing slash keeps ".../0000:00:01.10" from counting as below ".../0000:00:01.1". The
    // strict size test leaves the folder itself out.
    const std::string prefix = folder.string() + "/";
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The whole devices below `deviceDir`, each followed by its partitions.
std::vector<BlockNode> BlockNodesBelow(const fs::path& sysRoot, const fs::path& deviceDir) {
    std::vector<BlockNode> nodes;
    for (const fs::path& link : SortedEntries(sysRoot / "block")) {
        std::error_code error;
        // Resolving the link gives the device's real place in the devices tree, which is what
        // deviceDir is compared with. A link that cannot be resolved is skipped.
        const fs::path dir = fs::canonical(link, error);
        if (error || !IsBelow(dir, deviceDir)) {
            continue;
        }
        nodes.push_back({link.filename().string(), ReadFirstLine(dir / "dev"), dir});
        for (const fs::path& part : SortedEntries(dir)) {
            // Only subfolders that hold a `partition` file are partitions; the other subfolders
            // are attributes of the disk.
            if (fs::exists(part / "partition", error)) {
                nodes.push_back({part.filename().string(), ReadFirstLine(part / "dev"), part});
            }
        }
    }
    return nodes;
}

// mountinfo knows each mount's device number, which also finds a disk
// mounted through a /dev/disk/by-uuid link; /proc/mounts the name the mount
// was made with, which also finds a btrfs volume (its number is an
// anonymous one).
std::vector<Mount> Mounts(const fs::path& procRoot) {
    std::vector<Mount> mounts;
    std::ifstream info(procRoot / "self" / "mountinfo");
    for (std::string line; std::getline(info, line);) {
        const std::vector<std::string> f = Fields(line);
        // Optional fields come before the "-" separator, so the source is found two fields after
        // it, not at a fixed place. f[2] is major:minor and f[4] the mount point; shorter lines
        // are skipped.
        const auto separator = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || separator == f.end() || f.end() - separator < 3) {
            continue;
        }
        mounts.push_back({f[2], Unescaped(*(separator + 2)), Unescaped(f[4])});
    }
    std::ifstream table(procRoot / "mounts");
    for (std::string line; std::getline(table, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 2) {
            // These entries have no number, so they match only by their source name.
            mounts.push_back({"", Unescaped(f[0]), Unescaped(f[1])});
        }
    }
    return mounts;
}

std::vector<std::string> PointsOf(const std::vector<Mount>& mounts, const std::string& number,
                                  const std::string& path) {
    std::vector<std::string> points;
    for (const Mount& mount : mounts) {
        // An empty number is not compared, so it cannot match the numberless entries. Each folder
        // is kept once, since one mount is usually listed in both tables.
        const bool same = (!number.empty() && mount.Number == number) || mount.Source == path;
        if (same && std::find(points.begin(), points.end(), mount.Point) == points.end()) {
            points.push_back(mount.Point);
        }
    }
    return points;
}

std::vector<std::string> SwapNames(const fs::path& procRoot) {
    std::vector<std::string> names;
    std::ifstream in(procRoot / "swaps");
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (!f.empty()) {
            names.push_back(Unescaped(f[0]));
        }
    }
    return names;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

} // namespace

std::vector<std::string> BlockDeviceUses(const fs::path& sysRoot, const fs::path& procRoot,
                                         const fs::path& deviceDir) {
    const std::vector<BlockNode> nodes = BlockNodesBelow(sysRoot, deviceDir);
    // With no block device below the folder, procfs is not read at all.
    if (nodes.empty()) {
        return {};
    }
    const std::vector<Mount> mounts = Mounts(procRoot);
    const std::vector<std::string> swaps = SwapNames(procRoot);
    std::vector<std::string> uses;
    for (const BlockNode& node : nodes) {
        // A name starting with "sr" is a drive, any other a disk: "sr0" gives "drive sr0", "sda1"
        // gives "disk sda1".
        const std::string what = (node.Name.rfind("sr", 0) == 0 ? "drive " : "disk ") + node.Name;
        const std::string path = "/dev/" + node.Name;
        const std::vector<std::string> points = PointsOf(mounts, node.Number, path);
        if (!points.empty()) {
            uses.push_back(what + " is mounted on " + Joined(points) + ": unmount it first");
        }
        if (std::find(swaps.begin(), swaps.end(), path) != swaps.end()) {
            uses.push_back(what + " is used as swap: turn it off first (swapoff " + path + ")");
        }
        // Each entry in holders is a block device stacked on this node; each one gives its own
        // line.
        for (const fs::path& holder : SortedEntries(node.Dir / "holders")) {
            const std::string name = holder.filename().string();
            uses.push_back(what + " is held by " + name + ": take it out of " + name + " first");
        }
    }
    return uses;
}

std::vector<std::string> MountPointsOf(const fs::path& procRoot, const std::string& number,
                                       const std::string& devicePath) {
    return PointsOf(Mounts(procRoot), number, devicePath);
}

} // namespace host
