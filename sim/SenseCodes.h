#pragma once

// The sense answers the drive model gives, named after what they mean. The
// values are those of the SPC/MMC additional sense code tables, with the
// qualifiers a real DVD writer reports (QEMU's emulated drive leaves some
// qualifiers at zero).

#include "sim/ScsiCommand.h"

namespace sim::sense {

inline constexpr SenseCode NoSense{0x0, 0x00, 0x00};
// NOT READY
inline constexpr SenseCode BecomingReady{0x2, 0x04, 0x01};
inline constexpr SenseCode NoMediumTrayClosed{0x2, 0x3A, 0x01};
inline constexpr SenseCode NoMediumTrayOpen{0x2, 0x3A, 0x02};
// ILLEGAL REQUEST
inline constexpr SenseCode InvalidOpcode{0x5, 0x20, 0x00};
inline constexpr SenseCode InvalidFieldInCdb{0x5, 0x24, 0x00};
inline constexpr SenseCode InvalidFieldInParameterList{0x5, 0x26, 0x00};
inline constexpr SenseCode CommandSequenceError{0x5, 0x2C, 0x00};
inline constexpr SenseCode SavingParametersNotSupported{0x5, 0x39, 0x00};
inline constexpr SenseCode MediumRemovalPrevented{0x5, 0x53, 0x02};
// UNIT ATTENTION
inline constexpr SenseCode MediumChanged{0x6, 0x28, 0x00};
inline constexpr SenseCode PowerOnOrReset{0x6, 0x29, 0x00};

} // namespace sim::sense
