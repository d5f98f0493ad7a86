#pragma once

#include <stdexcept>

namespace sim {

// A machine file or machine state that cannot be used. what() names the
// file and the field, for example
// "machine.json: drives[1].scsi.target: expected an integer 0..255".
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sim
