// Holds what a served drive received against golden files:
//   varnex-guest-trace-check TRACE LETTER GAP-TOLERANCE GOLDEN...
// The golden files are read one after the other as one sequence. A guest
// kernel sends the drive commands of its own (the attach: MODE SENSE, READ
// CAPACITY, READ TOC, GET CONFIGURATION, media events, reads of the disc);
// the product's download never uses those opcodes, so they are left out, and
// the sequence must appear whole, in order, somewhere in what is left.
// Exit status 0 when it does; 1 with the first difference otherwise.

#include "tests/e2e/GoldenTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr std::uint8_t KernelOnlyOpcodes[] = {0x03, 0x1A, 0x25, 0x28, 0x43, 0x46,
                                              0x4A, 0x51, 0x52, 0x5A, 0xA0, 0xBD};

bool SentByTheKernel(const golden::ReceivedCommand& command) {
    return !command.Cdb.empty() && std::find(std::begin(KernelOnlyOpcodes), std::end(KernelOnlyOpcodes),
                                             command.Cdb[0]) != std::end(KernelOnlyOpcodes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: varnex-guest-trace-check TRACE LETTER GAP-TOLERANCE GOLDEN...\n");
        return 2;
    }
    try {
        std::vector<golden::ExpectedCommand> expected;
        for (int i = 4; i < argc; ++i) {
            const auto part = golden::LoadGolden(argv[i]);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        std::vector<golden::ReceivedCommand> received = golden::ReadDriveTrace(argv[1], argv[2][0]);
        std::erase_if(received, SentByTheKernel);
        const double tolerance = std::atof(argv[3]);

        std::string nearest = "the drive received nothing that starts the sequence";
        for (std::size_t start = 0; start < received.size(); ++start) {
            const std::vector<golden::ReceivedCommand> window(
                received.begin() + static_cast<std::ptrdiff_t>(start),
                received.begin() +
                    static_cast<std::ptrdiff_t>(std::min(received.size(), start + expected.size())));
            const std::string difference = golden::FirstDifference(expected, window, tolerance);
            if (difference.empty()) {
                std::printf("drive %c received the golden sequence (%zu commands) from its command %zu on\n",
                            argv[2][0], expected.size(), start);
                return 0;
            }
            if (difference.rfind("command 0 ", 0) != 0) {
                nearest = difference; // a start that got somewhere
            }
        }
        std::fprintf(stderr, "drive %c: %s\n", argv[2][0], nearest.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnex-guest-trace-check: %s\n", error.what());
        return 2;
    }
}
