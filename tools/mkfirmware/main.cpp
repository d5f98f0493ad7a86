// varnex-mkfirmware: writes a sample firmware image for one drive identity,
// the kind the simulated drives run, for demos and tests.
//
//   varnex-mkfirmware --vendor TAVO --product "DVD RW PZK-356C" --revision RI03
//                     [--size 1048576] --output RI03.bin

#include "firmware/SampleFirmware.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv) {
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
        std::cerr << "varnex-mkfirmware: " << e.what() << '\n';
        return 2;
    }
    if (identity.Revision.size() != 4) {
        std::cerr << "varnex-mkfirmware: the revision must be 4 characters\n";
        return 2;
    }
    try {
        const auto image = firmware::MakeSampleImage(identity, size);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        out.close();
        if (!out) {
            std::cerr << "varnex-mkfirmware: cannot write " << output << '\n';
            return 2;
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << "varnex-mkfirmware: " << e.what() << '\n';
        return 2;
    }
    return 0;
}
