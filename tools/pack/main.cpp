// varnex-pack: turns the generic varnex executable into the update utility
// for one drive model, or shows what a packaged executable holds.
//
//   varnex-pack --profile PROFILE.json --input varnex --output varnex-model
//   varnex-pack --dump varnex-model
//
// Refusals print one line on standard error and exit with status 2.

#include "tools/pack/PackError.h"
#include "tools/pack/PackTool.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

constexpr int RefusedStatus = 2;

int Refuse(const std::string& message) {
    std::cerr << "varnex-pack: " << message << '\n';
    return RefusedStatus;
}

} // namespace

int main(int argc, char** argv) {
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

    try {
        if (!dump.empty()) {
            std::cout << pack::DumpExecutable(dump) << '\n';
            return 0;
        }
        if (profile.empty() || input.empty() || output.empty()) {
            return Refuse("give --profile, --input and --output to pack, or --dump FILE");
        }
        pack::PackExecutable(profile, input, output);
        return 0;
    } catch (const pack::PackError& e) {
        return Refuse(e.what());
    } catch (const std::exception& e) {
        return Refuse(e.what());
    }
}
