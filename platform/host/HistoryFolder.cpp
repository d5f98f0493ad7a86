/*
 * Picks the folder: systemState for user 0, else xdgStateHome/varnex, else
 * home/.local/state/varnex. An empty or relative value is skipped, and an empty path means none
 * applies.
 */
#include "platform/host/HistoryFolder.h"

namespace host {

std::filesystem::path HistoryFolderFor(unsigned effectiveUser, const std::string& xdgStateHome,
                                       const std::string& home, const std::filesystem::path& systemState) {
    if (effectiveUser == 0) {
        return systemState;
    }
    if (!xdgStateHome.empty() && xdgStateHome.front() == '/') {
        return std::filesystem::path(xdgStateHome) / "varnex";
    }
    if (!home.empty() && home.front() == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "varnex";
    }
    return {};
}

} // namespace host
