// varnex-machine: creates and inspects simulated machines.
//   varnex-machine new DIR [--family NT|9x] [--no-admin] [--no-shutdown-privilege] [--battery PERCENT]
//                          [--drive SPEC]...
//   varnex-machine show DIR
//   varnex-machine trace DIR
//   varnex-machine serve DIR --iscsi ADDRESS:PORT
// Bad input, damaged files and any other failure: one line on stderr and exit
// status 2.

#include "DriveOption.h"
#include "ShowMachine.h"

#include "sim/Machine.h"
#include "sim/fileio/MessageText.h"
#include "sim/fileio/SafeFile.h"
#include "tools/machine/iscsi/Target.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>

namespace {

constexpr int BadInput = 2;

// Names and keys in a message come from the user's files and arguments:
// escaped, so that the message stays one line and sends the terminal no
// control sequence.
int Fail(const std::string& message) {
    std::cerr << "varnex-machine: " << fileio::EscapeForMessage(message) << "\n";
    return BadInput;
}

struct NewOptions {
    std::string Dir;
    std::string Family = "NT";
    bool NoAdmin = false;
    bool NoShutdownPrivilege = false;
    std::optional<unsigned> Battery; // runs on its battery with this charge left
    std::vector<std::string> Drives;
};

sim::MachineConfig BuildMachine(const NewOptions& options) {
    sim::MachineConfig config;
    config.Family = options.Family == "9x" ? sim::PlatformFamily::Win9x : sim::PlatformFamily::NT;
    config.Administrator = !options.NoAdmin;
    config.ShutdownPrivilege = !options.NoShutdownPrivilege;
    if (options.Battery) {
        config.Power.OnBattery = true;
        config.Power.BatteryPercent = static_cast<std::uint8_t>(*options.Battery);
    }
    config.Drives.push_back(sim::DefaultDrive());
    for (const std::string& option : options.Drives) {
        sim::DriveConfig drive = sim::DefaultDrive();
        machine_tool::ApplyDriveOption(option, drive);
        auto same = std::find_if(config.Drives.begin(), config.Drives.end(),
                                 [&](const sim::DriveConfig& d) { return d.Letter == drive.Letter; });
        // Each drive sits at its own place on the bus unless its option says otherwise.
        const auto index = static_cast<std::uint8_t>(same - config.Drives.begin());
        if (option.find("port=") == std::string::npos) {
            drive.Scsi.Port = static_cast<std::uint8_t>(1 + index / 2);
        }
        if (option.find("target=") == std::string::npos) {
            drive.Scsi.Target = static_cast<std::uint8_t>(index % 2);
        }
        drive.IdeChannel = static_cast<std::uint8_t>(1 - (index / 2) % 2);
        drive.IdeDevice = index % 2 == 0 ? sim::IdePosition::Master : sim::IdePosition::Slave;
        if (same != config.Drives.end()) {
            *same = drive; // an option for D replaces the default drive
        } else {
            config.Drives.push_back(drive);
        }
    }
    return config;
}

int PrintTrace(const std::string& dir) {
    sim::ReadMachineConfig(sim::Machine::MachineFile(dir)); // a directory that is a machine
    const std::filesystem::path file = sim::Machine::TraceFile(dir);
    if (!std::filesystem::exists(std::filesystem::symlink_status(file))) {
        return 0; // no command yet
    }
    // Streamed: a trace grows with every command and may be large.
    if (const std::string problem = fileio::CopyRegularFile(file, std::cout); !problem.empty()) {
        return Fail(file.string() + " " + problem);
    }
    return 0;
}

// Prints where the target listens and which drive each LUN is, then serves
// until SIGTERM. The machine is closed (its trace flushed) before the exit.
int Serve(const std::string& dir, const std::string& addressText) {
    const iscsi::ListenAddress address = iscsi::ParseListenAddress(addressText);
    auto machine = sim::Machine::Open(dir);
    iscsi::ServeMachine(*machine, address, [&](std::uint16_t port) {
        std::cout << "target " << iscsi::TargetName << " on " << address.Host << ":" << port << "\n";
        for (std::size_t lun = 0; lun < machine->OpticalDriveCount(); ++lun) {
            std::cout << "lun " << lun << " drive " << machine->OpticalDriveAt(lun).Letter() << ":\n";
        }
        std::cout << std::flush;
    });
    return 0;
}

int RunMachineTool(int argc, char** argv) {
    CLI::App app{"Creates and inspects simulated machines for Varnex."};
    app.require_subcommand(1);

    NewOptions options;
    CLI::App* create = app.add_subcommand("new", "make a new machine directory");
    create->add_option("DIR", options.Dir, "machine directory")->required();
    create->add_option("--family", options.Family, "platform family")->check(CLI::IsMember({"NT", "9x"}));
    create->add_flag("--no-admin", options.NoAdmin, "the user is not an administrator");
    create->add_flag("--no-shutdown-privilege", options.NoShutdownPrivilege, "the user may not restart");
    create->add_option("--battery", options.Battery, "the machine runs on its battery, with PERCENT left")
        ->check(CLI::Range(0u, 100u));
    create->add_option(
        "--drive", options.Drives,
        "another drive, or changes to D: LETTER[:key=value,...] with keys vendor, product, "
        "revision, size, flash (8 hex digits), disc (yes/no), format, tray (closed/open/locked), "
        "mounted (folder), port, target");

    std::string showDir;
    CLI::App* show = app.add_subcommand("show", "print the machine's drives and what they hold");
    show->add_option("DIR", showDir, "machine directory")->required();

    std::string traceDir;
    CLI::App* trace = app.add_subcommand("trace", "print the command trace");
    trace->add_option("DIR", traceDir, "machine directory")->required();

    std::string serveDir;
    std::string serveAddress;
    CLI::App* serve = app.add_subcommand(
        "serve",
        "expose the machine's drives to a real kernel as the LUNs of an iSCSI target, until SIGTERM");
    serve->add_option("DIR", serveDir, "machine directory")->required();
    serve->add_option("--iscsi", serveAddress, "loopback ADDRESS:PORT to listen on (port 0: any free port)")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& error) {
        return Fail(error.what());
    }

    if (*create) {
        sim::Machine::Create(options.Dir, BuildMachine(options));
        return 0;
    }
    if (*show) {
        auto machine = sim::Machine::Open(showDir);
        machine_tool::ShowMachine(*machine, std::cout);
        return 0;
    }
    if (*serve) {
        return Serve(serveDir, serveAddress);
    }
    return PrintTrace(traceDir);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes ends as one line and status 2, never as an abort.
    try {
        return RunMachineTool(argc, argv);
    } catch (const std::invalid_argument& error) {
        return Fail(error.what());
    } catch (const sim::MachineError& error) {
        return Fail(error.what());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(std::string("unexpected failure: ") + error.what());
    } catch (...) {
        return Fail("unexpected failure");
    }
}
