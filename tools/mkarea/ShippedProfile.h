#pragma once

#include "tools/pack/PackProfile.h"

namespace mkarea {

// The profile the generic executable is built with: the TAVO DVD RW PZK-356C
// utility that takes BY0x and 0Y07 drives to RI02, with a sample image.
pack::PackProfile ShippedProfile();

} // namespace mkarea
