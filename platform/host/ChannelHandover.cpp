/*
 * Finds who holds a legacy IDE channel, and unbinds or rebinds the PCI function behind it. Inspect
 * finds the owner through ClaimInIoports, else IdeFunctionDecoding. It then reads the function's
 * driver link and asks BlockDeviceUses whether its disks are busy, which yields a ChannelVerdict.
 * HandOver acts on that verdict: it writes the function's name to the driver's unbind file and
 * records it in Taken. Release writes each recorded function to its bind file, newest first, and
 * empties Taken.
 */
#include "platform/host/ChannelHandover.h"

#include "platform/host/BlockDeviceUse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace host {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::uint16_t, 4> LegacyChannels = {0x1F0, 0x170, 0x1E8, 0x168};
// A channel's command block is eight ports: for 0x170 it is 0x170-0x177.
constexpr unsigned CommandBlockLast = 7;
constexpr unsigned IdeClass = 0x0101;       // mass storage, IDE
constexpr unsigned long IoResource = 0x100; // IORESOURCE_IO in a sysfs resource line
constexpr unsigned PrimaryNative = 0x01;    // programming interface: the primary channel is not at 0x1F0
constexpr unsigned SecondaryNative = 0x04;  // ... the secondary channel is not at 0x170

// Drivers that hand a function to a virtual machine: its ports are the
// guest's, and taking them would pull the controller from under it.
constexpr std::array<const char*, 3> GuestDrivers = {"vfio-pci", "pci-stub", "xen-pciback"};

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The system calls report failure as a negative errno, which is turned positive to look up its
// message.
std::string ErrorText(int negativeErrno) {
    return std::generic_category().message(-negativeErrno);
}

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ParseHex(std::string_view text, unsigned long& value) {
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    // from_chars takes no "0x" prefix, hence the strip. Worked example: "0x1f0" gives 0x1F0, while
    // "0x", "" and "1f0 " fail, because the whole text must be used.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "0000:00:01.1": domain, bus, device and function, as the PCI core names
// a function (and its resources in /proc/ioports).
bool IsPciFunction(const std::string& name) {
    const std::size_t first = name.find(':');
    const std::size_t second = name.find(':', first + 1);
    const std::size_t dot = name.find('.', second + 1);
    // Worked example: "0000:00:01.1" has its colons at 4 and 7 and its dot at 10, and its length
    // of 12 is dot + 2. Every other character is hex, the last is a function digit from 0 to 7,
    // and the domain has at least four digits.
    if (first == std::string::npos || second != first + 3 || dot != second + 3 || dot + 2 != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != first && i != second && i != dot && !std::isxdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return first >= 4 && name[dot + 1] >= '0' && name[dot + 1] <= '7';
}

// The innermost claim on a port range in /proc/ioports, which nests each
// claim two blanks deeper under the range it lies in:
//   0000-0cf7 : PCI Bus 0000:00
//     0170-0177 : 0000:00:01.1
//       0170-0177 : ata_piix
struct IoportsClaim {
    bool Found = false;
    std::string Function; // the PCI function the claim lies in
    std::string Holder;   // the innermost claimant below it that is not a PCI function
};

IoportsClaim ClaimInIoports(const fs::path& procRoot, unsigned first, unsigned last) {
    IoportsClaim best;
    std::size_t bestDepth = 0;
    std::vector<std::pair<std::size_t, std::string>> chain; // indent and name of the enclosing ranges
    std::ifstream in(procRoot / "ioports");
    for (std::string line; std::getline(in, line);) {
        // A line's depth is its count of leading blanks. A line without a start-end pair and " : "
        // is skipped.
        const std::size_t indent = line.find_first_not_of(' ');
        const std::size_t dash = line.find('-', indent);
        const std::size_t colon = line.find(" : ", dash);
        unsigned long start = 0;
        unsigned long end = 0;
        if (indent == std::string::npos || dash == std::string::npos || colon == std::string::npos ||
            !ParseHex(std::string_view(line).substr(indent, dash - indent), start) ||
            !ParseHex(std::string_view(line).substr(dash + 1, colon - dash - 1), end)) {
            continue;
        }
        // Entries at the same or a deeper indent are siblings or their children, so they are
        // dropped and the chain holds only ranges enclosing this line. This happens before the
        // overlap test, so non-matching lines still shape the nesting.
        while (!chain.empty() && chain.back().first >= indent) {
            chain.pop_back();
        }
        chain.emplace_back(indent, line.substr(colon + 3));
        // A bus window spans the whole legacy range; it is a place for
        // claims, not one.
        if (start > last || end < first || end < start || chain.size() <= bestDepth ||
            chain.back().second.starts_with("PCI Bus")) {
            continue;
        }
        best = IoportsClaim{true, "", ""};
        bestDepth = chain.size();
        // Walks outward from the new line: the nearest PCI function becomes Function, and the
        // nearest other name below it becomes Holder. Traced on the example above for 0x170: the
        // function line gives Function only, then the deeper ata_piix line gives Holder ata_piix
        // and Function 0000:00:01.1.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (IsPciFunction(it->second)) {
                best.Function = it->second;
                break;
            }
            if (best.Holder.empty() && !it->second.starts_with("PCI Bus")) {
                best.Holder = it->second;
            }
        }
    }
    return best;
}

// An IDE function whose I/O resources cover the range; where sysfs shows no
// resources, one in compatibility mode for its channel.
std::string IdeFunctionDecoding(const fs::path& sysRoot, unsigned first, unsigned last) {
    std::vector<fs::path> functions;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(sysRoot / "bus" / "pci" / "devices", error)) {
        functions.push_back(entry.path());
    }
    std::sort(functions.begin(), functions.end());
    for (const fs::path& function : functions) {
        unsigned long classCode = 0;
        // Worked example: class 0x010180 shifted right by 8 is 0x0101, IDE; the low byte, 0x80, is
        // the programming interface.
        if (!ParseHex(ReadFirstLine(function / "class"), classCode) || (classCode >> 8) != IdeClass) {
            continue;
        }
        bool anyResource = false;
        std::ifstream resources(function / "resource");
        for (std::string line; std::getline(resources, line);) {
            const std::size_t a = line.find(' ');
            const std::size_t b = line.find(' ', a + 1);
            unsigned long start = 0;
            unsigned long end = 0;
            unsigned long flags = 0;
            if (a == std::string::npos || b == std::string::npos ||
                !ParseHex(std::string_view(line).substr(0, a), start) ||
                !ParseHex(std::string_view(line).substr(a + 1, b - a - 1), end) ||
                !ParseHex(std::string_view(line).substr(b + 1), flags) || (start == 0 && end == 0)) {
                continue;
            }
            anyResource = true;
            // Only I/O-port resources can match; memory resources only mark the function as
            // showing resources.
            if ((flags & IoResource) != 0 && start <= last && end >= first) {
                return function.filename().string();
            }
        }
        const unsigned progIf = static_cast<unsigned>(classCode & 0xFF);
        // With no resources shown, a clear native bit means compatibility mode for that channel.
        // Progif 0x80 has both bits clear, so it answers for 0x1F0 and 0x170. 0x1E8 and 0x168 are
        // never matched this way.
        if (!anyResource && ((first == 0x1F0 && (progIf & PrimaryNative) == 0) ||
                             (first == 0x170 && (progIf & SecondaryNative) == 0))) {
            return function.filename().string();
        }
    }
    return {};
}

std::string DriverOf(const fs::path& functionDir) {
    std::error_code error;
    const fs::path target = fs::read_symlink(functionDir / "driver", error);
    // No driver link means no driver is bound, and the empty name stands for that.
    return error ? std::string() : target.filename().string();
}

bool AnyLegacyChannel(const fs::path& sysRoot, const fs::path& procRoot) {
    return std::any_of(LegacyChannels.begin(), LegacyChannels.end(), [&](std::uint16_t base) {
        return ClaimInIoports(procRoot, base, base + CommandBlockLast).Found ||
               !IdeFunctionDecoding(sysRoot, base, base + CommandBlockLast).empty();
    });
}

std::string ChannelText(std::uint16_t base, const std::string& why) {
    return "varnex: the IDE channel at " + Hex(base) + " " + why;
}

} // namespace

ChannelHandover::ChannelHandover(std::shared_ptr<SystemCalls> calls, fs::path sysRoot, fs::path procRoot)
    : Calls(std::move(calls)), SysRoot(std::move(sysRoot)), ProcRoot(std::move(procRoot)) {}

ChannelVerdict ChannelHandover::Inspect(std::uint16_t base) const {
    const unsigned last = base + CommandBlockLast;
    const IoportsClaim claim = ClaimInIoports(ProcRoot, base, last);
    const fs::path functions = SysRoot / "bus" / "pci" / "devices";
    std::error_code error;
    std::string function = claim.Function;
    // The claim's function is used only if sysfs has a folder for it; otherwise the IDE functions
    // in sysfs are searched.
    if (function.empty() || !fs::exists(functions / function, error)) {
        function = IdeFunctionDecoding(SysRoot, base, last);
    }
    ChannelVerdict verdict;
    if (function.empty()) {
        if (claim.Found) {
            // Holder is empty only when the claim lies in a PCI function. That function has no
            // sysfs folder here, so its name is shown instead.
            const std::string holder = claim.Holder.empty() ? claim.Function : claim.Holder;
            verdict.What = ChannelVerdict::Kind::Refused;
            verdict.Message =
                ChannelText(base, "is held by " + holder +
                                      ", which is no PCI function's driver and cannot be handed "
                                      "over: unload it first (modprobe -r " +
                                      holder + ")");
        } else if (!AnyLegacyChannel(SysRoot, ProcRoot)) {
            verdict.Message = "varnex: no IDE controller decodes the legacy channels (0x1F0, 0x170, 0x1E8, "
                              "0x168) on this machine, whose drives are on AHCI, USB or another bus: the "
                              "direct-port route has nothing to reach here";
        }
        return verdict;
    }
    verdict.Function = function;
    verdict.Driver = DriverOf(functions / function);
    if (verdict.Driver.empty()) {
        // The claim lies outside any PCI function, so the function found through sysfs is not what
        // holds the ports. With no claim, or a claim inside the function, the ports are Free.
        if (claim.Function.empty() && !claim.Holder.empty()) {
            // The ports are claimed, but not by the function's driver.
            verdict.What = ChannelVerdict::Kind::Refused;
            verdict.Message =
                ChannelText(base, "is held by " + claim.Holder + ", not by the driver of " + function +
                                      ": unload it first (modprobe -r " + claim.Holder + ")");
            return verdict;
        }
        verdict.What = ChannelVerdict::Kind::Free;
        return verdict;
    }
    const std::string owner = function + " (" + verdict.Driver + ")";
    if (std::find(GuestDrivers.begin(), GuestDrivers.end(), verdict.Driver) != GuestDrivers.end()) {
        verdict.What = ChannelVerdict::Kind::Refused;
        verdict.Message = ChannelText(base, "belongs to " + owner +
                                                ", which gives it to a virtual machine: it is left alone");
        return verdict;
    }
    // BlockDeviceUses compares canonical paths, so the devices link is resolved first.
    const fs::path functionDir = fs::canonical(functions / function, error);
    if (error) {
        // Its disks cannot be told, so none of them may be lost.
        verdict.What = ChannelVerdict::Kind::Refused;
        verdict.Message =
            ChannelText(base, "belongs to " + owner + ", whose devices cannot be read: " + error.message());
        return verdict;
    }
    const std::vector<std::string> uses = BlockDeviceUses(SysRoot, ProcRoot, functionDir);
    // The uses are joined by "; " after "whose", for example "whose disk sda1 is mounted on /home:
    // unmount it first".
    if (!uses.empty()) {
        std::string text;
        for (const std::string& use : uses) {
            text += (text.empty() ? "" : "; ") + use;
        }
        verdict.What = ChannelVerdict::Kind::Refused;
        verdict.Message = ChannelText(base, "belongs to " + owner + ", whose " + text);
        return verdict;
    }
    verdict.What = ChannelVerdict::Kind::Driven;
    return verdict;
}

bool ChannelHandover::HandOver(std::uint16_t base, const ChannelVerdict& verdict, std::string& message) {
    message.clear();
    switch (verdict.What) {
    case ChannelVerdict::Kind::Absent:
    case ChannelVerdict::Kind::Refused:
        message = verdict.Message;
        return false;
    case ChannelVerdict::Kind::Free:
        return true;
    case ChannelVerdict::Kind::Driven:
        break;
    }
    // A function's two channels give two Driven verdicts for the same function. The second finds
    // it in Taken and succeeds without a second unbind.
    const bool alreadyTaken = std::any_of(Taken.begin(), Taken.end(), [&](const HandedOver& taken) {
        return taken.Function == verdict.Function;
    });
    if (alreadyTaken) {
        return true;
    }
    // Writing the function's name to the driver's unbind file detaches it. A nonzero result is
    // read as a negative errno.
    const int result =
        Calls->WriteSysfsAttribute(DriverControl(verdict.Driver, "unbind").string(), verdict.Function);
    if (result != 0) {
        message = ChannelText(base, "could not be handed over: unbinding " + verdict.Function + " from " +
                                        verdict.Driver + " failed: " + ErrorText(result));
        return false;
    }
    // A function is recorded only after a successful unbind, so Release binds only what was
    // unbound.
    Taken.push_back({verdict.Function, verdict.Driver});
    // Should the program not end normally, the user's disks stay away until
    // the function is bound again: the line says how.
    message = ChannelText(
        base, "is handed over: " + verdict.Function + " is unbound from " + verdict.Driver +
                  " until the update ends (should varnex not end normally, give it back with: echo " +
                  verdict.Function + " > " + DriverControl(verdict.Driver, "bind").string() + ")");
    return true;
}

std::vector<std::string> ChannelHandover::Release() {
    std::vector<std::string> problems;
    // Taken is emptied even when a bind fails, so a second Release writes nothing. Each failure
    // says how to rebind by hand.
    for (auto it = Taken.rbegin(); it != Taken.rend(); ++it) {
        const fs::path bind = DriverControl(it->Driver, "bind");
        const int result = Calls->WriteSysfsAttribute(bind.string(), it->Function);
        if (result != 0) {
            problems.push_back("varnex: " + it->Function + " could not be bound back to " + it->Driver +
                               " (" + ErrorText(result) + "): give it back with: echo " + it->Function +
                               " > " + bind.string());
        }
    }
    Taken.clear();
    return problems;
}

fs::path ChannelHandover::DriverControl(const std::string& driver, const char* file) const {
    // Worked example: driver ata_piix and "unbind" give <sysRoot>/bus/pci/drivers/ata_piix/unbind.
    return SysRoot / "bus" / "pci" / "drivers" / driver / file;
}

} // namespace host
