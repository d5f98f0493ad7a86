// varnex-mkarea OUTPUT: writes the shipped patch area (base area plus the
// shipped profile) that the build links into the generic executable.

#include "tools/mkarea/ShippedProfile.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/PackError.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: varnex-mkarea OUTPUT\n";
        return 2;
    }
    try {
        std::vector<std::uint8_t> area = pack::MakeBaseArea();
        pack::WriteProfile(patch::MutableAreaView(area.data(), patch::AreaSize), mkarea::ShippedProfile());
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(area.data()), std::streamsize(area.size()));
        out.close();
        if (!out) {
            std::cerr << "varnex-mkarea: cannot write " << argv[1] << '\n';
            return 1;
        }
    } catch (const pack::PackError& e) {
        std::cerr << "varnex-mkarea: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
