// machine.json read and written again, as varnex-machine and every
// simulated run do.
//
// Input: the text of a machine.json.
//
// Beyond "no crash": a description is refused with a MachineError or read;
// what was read writes out as a text that reads back, and writing that
// again gives the same text (nothing is lost or changed on the way round).

#include "fuzz/support/Expect.h"
#include "sim/Machine.h"
#include "sim/MachineError.h"

#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::MachineConfig config;
    try {
        config = sim::ParseMachineConfig(text, "machine.json");
    } catch (const sim::MachineError&) {
        return 0;
    }
    const std::string written = sim::MachineConfigText(config);
    std::string again;
    try {
        again = sim::MachineConfigText(sim::ParseMachineConfig(written, "machine.json"));
    } catch (const sim::MachineError& error) {
        std::fprintf(stderr, "%s\n%s\n", written.c_str(), error.what());
        FUZZ_EXPECT(false, "a written description reads back");
    }
    if (again != written) {
        std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n", written.c_str(),
                     again.c_str());
    }
    FUZZ_EXPECT(again == written, "a description survives being written and read back");
    return 0;
}
