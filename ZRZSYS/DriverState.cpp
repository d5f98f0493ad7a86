#include "ZRZSYS/DriverState.h"

namespace zrzsys {
namespace {

// Zero-initialised storage: a module has no constructors to run.
DriverState TheState;

} // namespace

DriverState& State() {
    return TheState;
}

void ResetState() {
    RtlZeroMemory(&TheState, sizeof TheState);
}

int PositionOf(USHORT base, UCHAR select) {
    for (int channel = 0; channel < 4; ++channel) {
        if (KnownBases[channel] == base && (select == SelectMaster || select == SelectSlave)) {
            return 2 * channel + (select == SelectSlave ? 1 : 0);
        }
    }
    return -1;
}

} // namespace zrzsys
