// varnex-mkfirmware: writes a sample firmware image for one drive identity,
// the kind the simulated drives run, for demos and tests.
//
//   varnex-mkfirmware --vendor TAVO --product "DVD RW PZK-356C" --revision RI03
//                     [--size 1048576] --output RI03.bin
//
// Refusals print one line on standard error and exit with status 2; the
// output is written whole or not at all.

#include "firmware/SampleFirmware.h"
#include "sim/fileio/MessageText.h"
#include "sim/fileio/SafeFile.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <stdexcept>

namespace {

constexpr int RefusedStatus = 2;
// An image is data, readable by all like any file written under the usual
// umask.
constexpr unsigned ImagePermissions = 0644;

int Refuse(const std::string& message) {
    std::cerr << "varnex-mkfirmware: " << fileio::EscapeForMessage(message) << '\n';
    return RefusedStatus;
}

int RunMkfirmware(int argc, char** argv) {
    CLI::App app{"Writes a sample firmware image for a drive identity"};
    firmware::SampleIdentity identity;
    std::size_t size = 1048576;
    std::string output;
    app.add_option("--vendor", identity.Vendor, "INQUIRY vendor, up to 8 characters")->required();
    app.add_option("--product", identity.Product, "INQUIRY product, up to 16 characters")->required();
    app.add_option("--revision", identity.Revision, "firmware revision, 4 characters")->required();
    app.add_option("--size", size, "image size in bytes (at least 1024)");
    app.add_option("--output", output, "the image file to write")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        return Refuse(e.what());
    }
    if (identity.Revision.size() != 4) {
        return Refuse("the revision must be 4 characters");
    }
    const auto image = firmware::MakeSampleImage(identity, size);
    const fileio::WriteOutcome written = fileio::WriteFileSafely(output, image, ImagePermissions);
    if (!written) {
        return Refuse(output + " " + written.Problem);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes ends as one line and status 2, never as an abort.
    try {
        return RunMkfirmware(argc, argv);
    } catch (const std::invalid_argument& e) {
        return Refuse(e.what());
    } catch (const std::bad_alloc&) {
        return Refuse("out of memory");
    } catch (const std::exception& e) {
        return Refuse(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        return Refuse("unexpected failure");
    }
}
