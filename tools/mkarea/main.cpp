// varnex-mkarea OUTPUT: writes the shipped patch area (base area plus the
// shipped profile) that the build links into the generic executable.

#include "sim/fileio/MessageText.h"
#include "sim/fileio/SafeFile.h"
#include "tools/mkarea/ShippedProfile.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/PackError.h"

#include <iostream>

namespace {

int Fail(const std::string& message) {
    std::cerr << "varnex-mkarea: " << fileio::EscapeForMessage(message) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: varnex-mkarea OUTPUT\n";
        return 2;
    }
    try {
        std::vector<std::uint8_t> area = pack::MakeBaseArea();
        pack::WriteProfile(patch::MutableAreaView(area.data(), patch::AreaSize), mkarea::ShippedProfile());
        const fileio::WriteOutcome written = fileio::WriteFileSafely(argv[1], area, 0644);
        if (!written) {
            return Fail(std::string(argv[1]) + " " + written.Problem);
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("unexpected failure");
    }
    return 0;
}
