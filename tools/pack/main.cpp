// varnex-pack: turns the generic varnex executable into the update utility
// for one drive model, or shows what a packaged executable holds.
//
//   varnex-pack --profile PROFILE.json --input varnex --output varnex-model
//   varnex-pack --dump varnex-model
//
// Refusals print one line on standard error and exit with status 2.

#include "sim/fileio/MessageText.h"
#include "tools/pack/PackError.h"
#include "tools/pack/PackTool.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

namespace {

constexpr int RefusedStatus = 2;

// File names and keys in a message come from the user: escaped, so that the
// message stays one line and sends the terminal no control sequence.
int Refuse(const std::string& message) {
    std::cerr << "varnex-pack: " << fileio::EscapeForMessage(message) << '\n';
    return RefusedStatus;
}

int RunPack(int argc, char** argv) {
    CLI::App app{"Packages firmware images and a drive profile into a copy of varnex"};
    std::string profile, input, output, dump;
    auto* dumpOption = app.add_option("--dump", dump, "print what a packaged executable holds, as JSON");
    auto* profileOption = app.add_option("--profile", profile, "the profile (JSON)");
    auto* inputOption = app.add_option("--input", input, "the generic executable");
    auto* outputOption = app.add_option("--output", output, "where the packaged copy goes");
    dumpOption->excludes(profileOption)->excludes(inputOption)->excludes(outputOption);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        return Refuse(e.what());
    }

    if (!dump.empty()) {
        std::cout << pack::DumpExecutable(dump) << '\n';
        return 0;
    }
    if (profile.empty() || input.empty() || output.empty()) {
        return Refuse("give --profile, --input and --output to pack, or --dump FILE");
    }
    if (!pack::PackExecutable(profile, input, output)) {
        // Not a refusal: such a copy works, only without the image check.
        std::cerr << "varnex-pack: note: " << fileio::EscapeForMessage(input)
                  << " has no digest section; the copy is packed without image digests\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes ends as one line and status 2, never as an abort.
    try {
        return RunPack(argc, argv);
    } catch (const pack::PackError& e) {
        return Refuse(e.what());
    } catch (const std::bad_alloc&) {
        return Refuse("out of memory");
    } catch (const std::exception& e) {
        return Refuse(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        return Refuse("unexpected failure");
    }
}
