#include "sim/ScsiCommand.h"

namespace sim {

std::array<std::uint8_t, 18> FixedSense(SenseCode code) {
    std::array<std::uint8_t, 18> sense{};
    sense[0] = 0x70; // current error, fixed format
    sense[2] = code.Key & 0x0F;
    sense[7] = 10; // additional sense length: bytes 8..17
    sense[12] = code.Asc;
    sense[13] = code.Ascq;
    return sense;
}

} // namespace sim
