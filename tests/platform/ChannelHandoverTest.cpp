// Taking an IDE channel from the kernel's ATA driver for the direct-port
// driver and giving it back, on a fixture tree of /sys and /proc. The fake
// kernel below keeps the PCI driver links as sysfs does: unbinding a
// function its driver does not have, or binding one that is bound, fails
// as it would on a running system. The port instructions are recorded,
// never executed.

#include "platform/host/ChannelHandover.h"
#include "platform/host/HostPorts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr const char* Piix = "0000:00:01.1";
constexpr const char* Ahci = "0000:00:1f.2";

// The I/O resources of an IDE function in compatibility mode, as the PCI
// core shows them: both channels at their legacy places, then the bus
// master block.
constexpr const char* CompatibilityResources = "0x00000000000001f0 0x00000000000001f7 0x0000000000000110\n"
                                               "0x00000000000003f6 0x00000000000003f6 0x0000000000000110\n"
                                               "0x0000000000000170 0x0000000000000177 0x0000000000000110\n"
                                               "0x0000000000000376 0x0000000000000376 0x0000000000000110\n"
                                               "0x000000000000c040 0x000000000000c04f 0x0000000000040101\n"
                                               "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";

constexpr const char* PiixIoports = "0000-0cf7 : PCI Bus 0000:00\n"
                                    "  0000-001f : dma1\n"
                                    "  0170-0177 : 0000:00:01.1\n"
                                    "    0170-0177 : ata_piix\n"
                                    "  01f0-01f7 : 0000:00:01.1\n"
                                    "    01f0-01f7 : ata_piix\n"
                                    "  0376-0376 : 0000:00:01.1\n"
                                    "    0376-0376 : ata_piix\n"
                                    "  03f6-03f6 : 0000:00:01.1\n"
                                    "    03f6-03f6 : ata_piix\n"
                                    "0d00-ffff : PCI Bus 0000:00\n"
                                    "  c040-c04f : 0000:00:01.1\n"
                                    "    c040-c04f : ata_piix\n"
                                    "  d000-d01f : 0000:00:1f.2\n"
                                    "    d000-d01f : ahci\n";

constexpr const char* AhciIoports = "0000-0cf7 : PCI Bus 0000:00\n"
                                    "  0000-001f : dma1\n"
                                    "  0060-0060 : keyboard\n"
                                    "0d00-ffff : PCI Bus 0000:00\n"
                                    "  d000-d01f : 0000:00:1f.2\n"
                                    "    d000-d01f : ahci\n";

// The root file system on a SATA disk of the AHCI controller: in use, but
// not on the IDE controller, so it must never stop a handover.
constexpr const char* RootOnSata = "22 1 8:17 / / rw,relatime shared:1 - ext4 /dev/sdb1 rw\n";
constexpr const char* SwapsTitles = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

// /sys and /proc of a small machine.
class MachineTree {
public:
    MachineTree()
        : Root(fs::temp_directory_path() /
               ("varnex-handover-" + std::to_string(::getpid()) + "-" + std::to_string(NextTree++))),
          Sys(Root / "sys"), Proc(Root / "proc") {
        fs::remove_all(Root);
        fs::create_directories(Sys / "block");
        fs::create_directories(Sys / "bus" / "pci" / "devices");
        fs::create_directories(Proc / "self");
        Write(Proc / "swaps", SwapsTitles);
    }
    ~MachineTree() {
        std::error_code error;
        fs::remove_all(Root, error);
    }
    MachineTree(const MachineTree&) = delete;
    MachineTree& operator=(const MachineTree&) = delete;

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    fs::path FunctionDir(const std::string& address) const {
        return Sys / "devices" / "pci0000:00" / address;
    }
    fs::path DriverDir(const std::string& driver) const { return Sys / "bus" / "pci" / "drivers" / driver; }

    void AddFunction(const std::string& address, const std::string& classCode, const std::string& driver,
                     const std::string& resources) {
        const fs::path dir = FunctionDir(address);
        Write(dir / "class", classCode + "\n");
        Write(dir / "resource", resources);
        fs::create_directory_symlink(dir, Sys / "bus" / "pci" / "devices" / address);
        if (!driver.empty()) {
            Write(DriverDir(driver) / "bind", "");
            Write(DriverDir(driver) / "unbind", "");
            fs::create_directory_symlink(DriverDir(driver), dir / "driver");
        }
    }

    // A block device `name` (number "8:0") below the function, at `parents`.
    void AddBlock(const std::string& function, const std::string& parents, const std::string& name,
                  const std::string& number) {
        const fs::path dir = FunctionDir(function) / parents / "block" / name;
        Write(dir / "dev", number + "\n");
        fs::create_directories(dir / "holders");
        fs::create_directory_symlink(dir, Sys / "block" / name);
    }

    void AddPartition(const std::string& disk, const std::string& name, const std::string& number) {
        const fs::path dir = fs::canonical(Sys / "block" / disk) / name;
        Write(dir / "dev", number + "\n");
        Write(dir / "partition", name.substr(disk.size()) + "\n");
        fs::create_directories(dir / "holders");
    }

    // `device` is "sda" or "sda/sda2".
    void AddHolder(const std::string& device, const std::string& holder) {
        fs::create_directories(Sys / "block" / device / "holders" / holder);
    }

    // The driver the function's `driver` link names now; empty when unbound.
    std::string BoundDriver(const std::string& function) const {
        std::error_code error;
        const fs::path target = fs::read_symlink(FunctionDir(function) / "driver", error);
        return error ? std::string() : target.filename().string();
    }

    // A PIIX function bound to ata_piix, in compatibility mode, with its
    // optical drive on the secondary channel; and an AHCI controller whose
    // SATA disk holds the root file system.
    void BuildPiixMachine() {
        AddFunction(Piix, "0x01018a", "ata_piix", CompatibilityResources);
        AddBlock(Piix, "ata2/host1/target1:0:0/1:0:0:0", "sr0", "11:0");
        BuildAhciController();
        Write(Proc / "ioports", PiixIoports);
    }

    // ... and a disk with two partitions on its primary channel.
    void AddPiixDisk() {
        AddBlock(Piix, "ata1/host0/target0:0:0/0:0:0:0", "sda", "8:0");
        AddPartition("sda", "sda1", "8:1");
        AddPartition("sda", "sda2", "8:2");
    }

    void BuildAhciController() {
        AddFunction(Ahci, "0x010601", "ahci", "0x000000000000d000 0x000000000000d01f 0x0000000000040101\n");
        AddBlock(Ahci, "ata3/host2/target2:0:0/2:0:0:0", "sdb", "8:16");
        AddPartition("sdb", "sdb1", "8:17");
        Write(Proc / "self" / "mountinfo", RootOnSata);
        Write(Proc / "mounts", "/dev/sdb1 / ext4 rw,relatime 0 0\n");
    }

    static inline int NextTree = 0;
    const fs::path Root;
    const fs::path Sys;
    const fs::path Proc;
};

struct SysfsWrite {
    std::string Path;
    std::string Value;
    friend bool operator==(const SysfsWrite&, const SysfsWrite&) = default;
};

// The kernel's side of the PCI drivers' bind and unbind files, over the
// fixture tree.
class FakeKernel final : public host::SystemCalls {
public:
    explicit FakeKernel(const MachineTree& tree) : Tree(tree) {}

    int WriteSysfsAttribute(const std::string& path, const std::string& value) override {
        Writes.push_back({path, value});
        const fs::path file(path);
        const std::string driver = file.parent_path().filename().string();
        if (file.parent_path() != Tree.DriverDir(driver) || !fs::exists(file)) {
            return -ENOENT;
        }
        const fs::path link = Tree.FunctionDir(value) / "driver";
        if (!fs::exists(Tree.FunctionDir(value))) {
            return -ENODEV;
        }
        if (file.filename() == "unbind") {
            if (Tree.BoundDriver(value) != driver) {
                return -ENODEV; // the driver does not have that device
            }
            fs::remove(link);
            return 0;
        }
        if (file.filename() == "bind") {
            if (BindRefusal != 0) {
                return -BindRefusal;
            }
            if (!Tree.BoundDriver(value).empty()) {
                return -EBUSY;
            }
            fs::create_directory_symlink(Tree.DriverDir(driver), link);
            return 0;
        }
        return -EINVAL;
    }

    // Nothing else of the system is reached by a handover.
    int Open(const std::string&, int) override { return -ENOSYS; }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr&) override { return -ENOSYS; }
    unsigned EffectiveUserId() override { return 0; }
    bool HasRebootCapability() override { return false; }
    bool RequestRestart(bool) override { return false; }
    std::int64_t MonotonicNanoseconds() override { return 0; }
    std::string EnvironmentValue(const std::string&) override { return {}; }
    bool LookUpUser(unsigned, std::string&, unsigned&) override { return false; }
    int WriteFileAsUser(const std::string&, const std::string&, unsigned, unsigned) override {
        return -ENOSYS;
    }
    void SleepMilliseconds(std::uint32_t) override {}

    const MachineTree& Tree;
    std::vector<SysfsWrite> Writes;
    int BindRefusal = 0;
};

struct Instruction {
    std::string What; // ioperm, in, out
    unsigned Width = 0;
    std::uint16_t Port = 0;
    std::uint32_t Value = 0;
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

// A drive that answers every read with DRDY and DSC set.
constexpr std::uint8_t DriveStatus = 0x50;

class RecordingInstructions final : public host::PortInstructions {
public:
    int Ioperm(std::uint16_t from, std::uint16_t count) override {
        Done.push_back({"ioperm", count, from, 0});
        return IopermResult;
    }
    std::uint8_t Inb(std::uint16_t port) override {
        Done.push_back({"in", 1, port, 0});
        return DriveStatus;
    }
    std::uint16_t Inw(std::uint16_t port) override {
        Done.push_back({"in", 2, port, 0});
        return DriveStatus;
    }
    std::uint32_t Inl(std::uint16_t port) override {
        Done.push_back({"in", 4, port, 0});
        return DriveStatus;
    }
    void Outb(std::uint16_t port, std::uint8_t value) override { Done.push_back({"out", 1, port, value}); }
    void Outw(std::uint16_t port, std::uint16_t value) override { Done.push_back({"out", 2, port, value}); }
    void Outl(std::uint16_t port, std::uint32_t value) override { Done.push_back({"out", 4, port, value}); }

    int IopermResult = 0;
    std::vector<Instruction> Done;
};

// The ports of one run of the program on the tree.
struct PortsOnTree {
    explicit PortsOnTree(const MachineTree& tree)
        : Kernel(std::make_shared<FakeKernel>(tree)),
          Ports(host::MakeHostPorts(Instructions,
                                    std::make_shared<host::ChannelHandover>(Kernel, tree.Sys, tree.Proc),
                                    [this](const std::string& message) { Reports.push_back(message); })) {}

    std::shared_ptr<FakeKernel> Kernel;
    std::shared_ptr<RecordingInstructions> Instructions = std::make_shared<RecordingInstructions>();
    std::vector<std::string> Reports;
    std::unique_ptr<host::HostPortAccess> Ports;
};

std::string PiixControl(const MachineTree& tree, const char* file) {
    return (tree.DriverDir("ata_piix") / file).string();
}

// Unbinding the PIIX function takes the disks of both its channels away, so
// any use of any of them refuses the handover, and nothing is unbound.
TEST(ChannelHandover, ControllerWithADiskInUseIsRefusedAndNamesTheUse) {
    struct Case {
        const char* Name;
        std::function<void(MachineTree&)> Use;
        std::string Why; // empty: nothing in use, the channel is handed over
    };
    const std::string owner = "varnex: the IDE channel at 0x170 belongs to 0000:00:01.1 (ata_piix), whose ";
    const Case cases[] = {
        {"nothing in use", [](MachineTree&) {}, ""},
        {"a partition mounted through a by-uuid link",
         [](MachineTree& t) {
             MachineTree::Write(
                 t.Proc / "self" / "mountinfo",
                 std::string(RootOnSata) +
                     "40 22 8:1 / /home rw,relatime shared:2 - ext4 /dev/disk/by-uuid/0b5e rw\n");
         },
         "disk sda1 is mounted on /home: unmount it first"},
        {"a partition that only /proc/mounts names, at a path with a blank",
         [](MachineTree& t) {
             fs::remove(t.Proc / "self" / "mountinfo");
             MachineTree::Write(t.Proc / "mounts",
                                "/dev/sdb1 / ext4 rw 0 0\n/dev/sda2 /srv\\040data btrfs rw 0 0\n");
         },
         "disk sda2 is mounted on /srv data: unmount it first"},
        {"a partition used as swap",
         [](MachineTree& t) {
             MachineTree::Write(t.Proc / "swaps", std::string(SwapsTitles) +
                                                      "/dev/sda2                               partition\t"
                                                      "1048572\t\t0\t\t-2\n");
         },
         "disk sda2 is used as swap: turn it off first (swapoff /dev/sda2)"},
        {"a partition held by device mapper", [](MachineTree& t) { t.AddHolder("sda/sda2", "dm-0"); },
         "disk sda2 is held by dm-0: take it out of dm-0 first"},
        {"the whole disk held by a RAID", [](MachineTree& t) { t.AddHolder("sda", "md127"); },
         "disk sda is held by md127: take it out of md127 first"},
        {"a disc mounted from the drive itself",
         [](MachineTree& t) {
             MachineTree::Write(t.Proc / "self" / "mountinfo",
                                std::string(RootOnSata) +
                                    "45 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n");
         },
         "drive sr0 is mounted on /media/cd: unmount it first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MachineTree tree;
        tree.BuildPiixMachine();
        tree.AddPiixDisk();
        c.Use(tree);
        PortsOnTree run(tree);

        const std::uint8_t status = run.Ports->In8(0x177);
        run.Ports->Out8(0x176, 0xB0);

        if (c.Why.empty()) {
            EXPECT_EQ(status, DriveStatus);
            EXPECT_EQ(run.Kernel->Writes, (std::vector<SysfsWrite>{{PiixControl(tree, "unbind"), Piix}}));
            EXPECT_EQ(tree.BoundDriver(Piix), "");
            continue;
        }
        EXPECT_EQ(status, 0xFF) << "the refused channel floats";
        EXPECT_TRUE(run.Kernel->Writes.empty()) << "nothing is unbound";
        EXPECT_TRUE(run.Instructions->Done.empty()) << "no port of the channel is touched";
        EXPECT_EQ(tree.BoundDriver(Piix), "ata_piix");
        EXPECT_EQ(run.Reports, std::vector<std::string>{owner + c.Why}) << "said once, for both accesses";
    }
}

// A controller with only the optical drive is handed over at the first
// access and bound back to the same driver when the route is released: by
// the release call after an update, or when the port access goes with the
// backend, however the update ended.
TEST(ChannelHandover, OpticalDriveOnlyControllerIsHandedOverAndBoundBack) {
    enum class End { ReleaseCalled, ProgramEnds };
    struct Case {
        const char* Name;
        End How;
        // The worker's accesses: a whole update, or one that fails after
        // its first look at the drive.
        bool WholeUpdate;
    };
    const Case cases[] = {
        {"good update, the route released", End::ReleaseCalled, true},
        {"failed update, the route released", End::ReleaseCalled, false},
        {"failed update, the program ends without a release", End::ProgramEnds, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MachineTree tree;
        tree.BuildPiixMachine();
        PortsOnTree run(tree);
        const std::vector<SysfsWrite> unbind = {{PiixControl(tree, "unbind"), Piix}};
        const std::vector<SysfsWrite> unbindAndBind = {{PiixControl(tree, "unbind"), Piix},
                                                       {PiixControl(tree, "bind"), Piix}};

        std::thread worker([&] {
            run.Ports->Out8(0x176, 0xB0);
            if (run.Ports->In8(0x177) != DriveStatus || !c.WholeUpdate) {
                return;
            }
            run.Ports->Out8(0x376, 0x0A); // the control block of the same channel
            run.Ports->In8(0x1F7);        // the primary channel of the same function
        });
        worker.join();

        EXPECT_EQ(run.Kernel->Writes, unbind) << "one unbind for the function, whichever channel";
        EXPECT_EQ(tree.BoundDriver(Piix), "");
        std::vector<Instruction> expected = {
            {"ioperm", 8, 0x170, 0}, {"out", 1, 0x176, 0xB0}, {"in", 1, 0x177, 0}};
        if (c.WholeUpdate) {
            expected.insert(expected.end(), {{"ioperm", 1, 0x376, 0},
                                             {"out", 1, 0x376, 0x0A},
                                             {"ioperm", 8, 0x1F0, 0},
                                             {"in", 1, 0x1F7, 0}});
        }
        EXPECT_EQ(run.Instructions->Done, expected);
        ASSERT_FALSE(run.Reports.empty());
        EXPECT_EQ(run.Reports[0],
                  "varnex: the IDE channel at 0x170 is handed over: 0000:00:01.1 is unbound from "
                  "ata_piix until the update ends (should varnex not end normally, give it back "
                  "with: echo 0000:00:01.1 > " +
                      PiixControl(tree, "bind") + ")");

        if (c.How == End::ReleaseCalled) {
            run.Ports->ReleaseChannels();
            EXPECT_EQ(run.Kernel->Writes, unbindAndBind);
            EXPECT_EQ(tree.BoundDriver(Piix), "ata_piix");
            EXPECT_EQ(run.Ports->In8(0x177), DriveStatus) << "a later route hands the channel over afresh";
        }
        run.Ports.reset();
        EXPECT_EQ(tree.BoundDriver(Piix), "ata_piix");
        const std::vector<SysfsWrite> all = c.How == End::ReleaseCalled
                                                ? std::vector<SysfsWrite>{unbindAndBind[0], unbindAndBind[1],
                                                                          unbindAndBind[0], unbindAndBind[1]}
                                                : unbindAndBind;
        EXPECT_EQ(run.Kernel->Writes, all);
    }
}

// Who holds the channel: the claim nested under its PCI function, a claim
// of its own that the IDE function's resources explain, or no claim at all
// beside a function in compatibility mode; a driver that is no PCI
// function's, or that gives the function to a virtual machine, is left
// alone.
TEST(ChannelHandover, OwnerOfTheChannelComesFromIoportsOrThePciFunctions) {
    struct Case {
        const char* Name;
        std::function<void(MachineTree&)> Build;
        bool Unbound;
        bool PortsUsed;
        std::string Report; // the first line said; empty: what a handover says
    };
    const auto piixWith = [](const char* driver, const char* resources, const char* ioports) {
        return [=](MachineTree& t) {
            t.AddFunction(Piix, "0x01018a", driver, resources);
            t.AddBlock(Piix, "ata2/host1/target1:0:0/1:0:0:0", "sr0", "11:0");
            t.BuildAhciController();
            MachineTree::Write(t.Proc / "ioports", ioports);
        };
    };
    const Case cases[] = {
        {"claim nested under the function", piixWith("ata_piix", CompatibilityResources, PiixIoports), true,
         true, ""},
        {"a claim of its own, the function found by its resources",
         piixWith("ata_piix", CompatibilityResources, "0170-0177 : libata\n"), true, true, ""},
        {"no claim, the function in compatibility mode shows no resources",
         piixWith("ata_piix", "", AhciIoports), true, true, ""},
        {"the function without a driver", piixWith("", CompatibilityResources, AhciIoports), false, true,
         "-"},
        {"a driver of no PCI function",
         [](MachineTree& t) {
             t.BuildAhciController();
             MachineTree::Write(t.Proc / "ioports",
                                "0000-0cf7 : PCI Bus 0000:00\n  0170-0177 : pata_legacy\n");
         },
         false, false,
         "varnex: the IDE channel at 0x170 is held by pata_legacy, which is no PCI function's driver and "
         "cannot "
         "be handed over: unload it first (modprobe -r pata_legacy)"},
        {"the function given to a virtual machine", piixWith("vfio-pci", CompatibilityResources, AhciIoports),
         false, false,
         "varnex: the IDE channel at 0x170 belongs to 0000:00:01.1 (vfio-pci), which gives it to a virtual "
         "machine: it is left alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MachineTree tree;
        c.Build(tree);
        PortsOnTree run(tree);
        const std::string driver = tree.BoundDriver(Piix);

        EXPECT_EQ(run.Ports->In8(0x177), c.PortsUsed ? DriveStatus : 0xFF);

        const std::vector<SysfsWrite> unbind = {{PiixControl(tree, "unbind"), Piix}};
        EXPECT_EQ(run.Kernel->Writes, c.Unbound ? unbind : std::vector<SysfsWrite>{});
        EXPECT_EQ(tree.BoundDriver(Piix), c.Unbound ? "" : driver);
        if (c.Report == "-") {
            EXPECT_TRUE(run.Reports.empty()) << "a free channel is used without a word";
        } else if (!c.Report.empty()) {
            EXPECT_EQ(run.Reports, std::vector<std::string>{c.Report});
        }
    }
}

TEST(ChannelHandover, AhciOnlyMachineHasNothingToHandOverAndSaysSoOnce) {
    MachineTree tree;
    tree.BuildAhciController();
    MachineTree::Write(tree.Proc / "ioports", AhciIoports);
    PortsOnTree run(tree);

    for (const std::uint16_t channel : {0x1F0, 0x170, 0x1E8, 0x168}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(run.Ports->In8(channel + 7), 0xFF);
        EXPECT_EQ(run.Ports->In16(channel), 0xFFFF);
        run.Ports->Out8(channel + 6, 0xA0);
    }
    run.Ports.reset();

    EXPECT_TRUE(run.Kernel->Writes.empty());
    EXPECT_TRUE(run.Instructions->Done.empty());
    EXPECT_EQ(run.Reports,
              std::vector<std::string>{
                  "varnex: no IDE controller decodes the legacy channels (0x1F0, 0x170, 0x1E8, 0x168) "
                  "on this machine, whose drives are on AHCI, USB or another bus: the direct-port "
                  "route has nothing to reach here"});
}

// Without the right to the ports the channel is of no use, so the driver
// keeps it: taking the disks away for nothing is worse than the refusal.
TEST(ChannelHandover, WithoutThePortRightNothingIsUnbound) {
    MachineTree tree;
    tree.BuildPiixMachine();
    PortsOnTree run(tree);
    run.Instructions->IopermResult = -EPERM;

    EXPECT_EQ(run.Ports->In8(0x177), 0xFF);
    EXPECT_EQ(run.Ports->In8(0x1F7), 0xFF);

    EXPECT_TRUE(run.Kernel->Writes.empty());
    EXPECT_EQ(tree.BoundDriver(Piix), "ata_piix");
    EXPECT_EQ(run.Instructions->Done, (std::vector<Instruction>{{"ioperm", 8, 0x170, 0}}));
    EXPECT_EQ(run.Reports,
              std::vector<std::string>{"varnex: port I/O refused: the process lacks CAP_SYS_RAWIO"});
}

// The user's disks stay away while the function is unbound: when the
// kernel refuses to bind it back, the user is told how to do it by hand.
TEST(ChannelHandover, RefusedBindBackTellsHowToGiveTheControllerBack) {
    MachineTree tree;
    tree.BuildPiixMachine();
    PortsOnTree run(tree);
    ASSERT_EQ(run.Ports->In8(0x177), DriveStatus);
    run.Kernel->BindRefusal = EIO;

    run.Ports->ReleaseChannels();

    ASSERT_EQ(run.Kernel->Writes.size(), 2u);
    EXPECT_EQ(run.Kernel->Writes[1], (SysfsWrite{PiixControl(tree, "bind"), Piix}));
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[1],
              "varnex: 0000:00:01.1 could not be bound back to ata_piix (Input/output error): "
              "give it back with: echo 0000:00:01.1 > " +
                  PiixControl(tree, "bind"));
}

} // namespace
