#pragma once

// Where the update history lives on this Linux system. Root (the usual
// way to run a firmware updater) keeps it with the system's state in
// `systemState` (/var/lib/varnex); any other user in the XDG state folder:
// $XDG_STATE_HOME/varnex when that is an absolute path (the base directory
// rules ignore a relative one), else <home>/.local/state/varnex. Empty when
// neither is known.

#include <filesystem>
#include <string>

namespace host {

std::filesystem::path HistoryFolderFor(unsigned effectiveUser, const std::string& xdgStateHome,
                                       const std::string& home, const std::filesystem::path& systemState);

} // namespace host
