#pragma once

// What the registry's RunOnce value becomes on a Linux desktop: the command
// must run when the desktop user logs in again after the restart, not as
// part of the system's start, and with the rights it needs. The program runs
// as root (through pkexec or sudo); the entry goes into the autostart folder
// of the user who started it (PKEXEC_UID, else SUDO_UID, else the effective
// user), owned by that user. It removes itself before anything else, so it
// runs once, and starts the command through pkexec, which asks for the
// password in the desktop's own dialog.

#include <string>
#include <vector>

namespace host {

// A RunOnce command line split as Windows splits one: blanks separate words,
// double quotes group a word with blanks in it.
std::vector<std::string> SplitCommandLine(const std::string& command);

// The desktop entry's text. The words of the command reach pkexec as
// separate arguments of a fixed shell script, never as shell text, and are
// quoted as the desktop-entry format wants.
std::string AutostartEntryText(const std::string& name, const std::string& entryPath,
                               const std::vector<std::string>& command);

// The entry's file name for a RunOnce value name: only letters, digits, '-'
// and '_' are kept.
std::string AutostartFileName(const std::string& valueName);

} // namespace host
