#pragma once

// Texts that reach a terminal from files and arguments a user controls: a
// file name, a JSON key, a drive's identity. Printed raw, a line feed would
// split a one-line message and an escape sequence would command the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace fileio {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of valid UTF-8 written as an escape: \n, \r, \t, or \xNN.
// Printable ASCII and other valid UTF-8 characters stay as they are.
std::string EscapeForMessage(std::string_view text);

// At most `maxBytes` bytes of `text`, with "..." when it was cut: for names
// that a message quotes, so that a huge key does not make a huge message.
std::string ShortName(std::string_view text, std::size_t maxBytes = 64);

} // namespace fileio
