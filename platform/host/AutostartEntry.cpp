#include "platform/host/AutostartEntry.h"

namespace host {
namespace {

// A word as the desktop-entry format's Exec key takes it: in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash; then every backslash and
// '%' doubled again for the key's own escaping.
std::string ExecArgument(const std::string& word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            escaped += "%%";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A line of the entry must not be split by what it carries.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return line;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::string AutostartEntryText(const std::string& name, const std::string& entryPath,
                               const std::vector<std::string>& command) {
    // sh -c SCRIPT ENTRY WORD...: the script removes $0 (the entry) and then
    // runs pkexec with the words as they are.
    std::string exec = "/bin/sh -c " + ExecArgument("rm -f -- \"$0\"; exec /usr/bin/pkexec \"$@\"") + " " +
                       ExecArgument(entryPath);
    for (const std::string& word : command) {
        exec += " " + ExecArgument(word);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           OneLine(name) +
           "\n"
           "Comment=Runs once after the restart, then removes itself\n"
           "Exec=" +
           OneLine(exec) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutostartFileName(const std::string& valueName) {
    std::string name = "varnex-runonce-";
    for (char c : valueName) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_') {
            name += c;
        }
    }
    return name + ".desktop";
}

} // namespace host
