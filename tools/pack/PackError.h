#pragma once

#include <stdexcept>
#include <string>

namespace pack {

// A refusal of the packaging tool: bad profile, unusable firmware file or an
// input that is not a generic executable. The message is one line for the
// user.
class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pack
