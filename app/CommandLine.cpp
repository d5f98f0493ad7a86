/*
 * Turns the program's arguments into a CommandRequest. If the first argument is not exactly one of
 * our options, the default Window request comes back untouched. Otherwise CLI11 reads the whole
 * line. The result is Help with the generated help text, Refused with the parser's message or a
 * local reason, or one of Version, List and History, with Json set only next to list or history.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 6> OwnOptions = {"--help", "-h",        "--version",
                                                        "--list", "--history", "--json"};

bool IsOwnOption(const std::string& arg) {
    // The match must be exact, so "--LIST" or "--list=1" as the first argument leaves the window
    // route in place.
    return std::find(OwnOptions.begin(), OwnOptions.end(), arg) != OwnOptions.end();
}

} // namespace

CommandRequest ParseCommandLine(const std::vector<std::string>& args) {
    CommandRequest request;
    // The window keeps every command line it had before: the wizard's
    // /QKCHECK and the toolkit's own options never start with ours.
    if (args.empty() || !IsOwnOption(args.front())) {
        return request;
    }

    CLI::App app{"Updates the firmware of ATAPI optical drives. Without options it opens its window.",
                 "varnex"};
    app.footer("The wizard edition's arguments (/QKCHECK index revision) open the window as before.");
    bool version = false, list = false, history = false, json = false;
    auto* versionFlag = app.add_flag("--version", version, "print the version and this copy's title");
    auto* listFlag = app.add_flag("--list", list, "list the drives and whether this copy would update each");
    auto* historyFlag = app.add_flag("--history", history, "print the updates recorded on this machine");
    app.add_flag("--json", json, "with --list or --history: print JSON");
    // The three action flags exclude one another in pairs. "--version --list" raises an
    // ExcludesError, a ParseError, and so ends as Refused.
    versionFlag->excludes(listFlag)->excludes(historyFlag);
    listFlag->excludes(historyFlag);

    // CLI11 takes its arguments in reverse order when given a vector.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Unknown options and extra positional arguments, such as a /QKCHECK after --list, make
        // CLI11 throw a ParseError.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        request.Kind = CommandKind::Help;
        request.Text = app.help();
        return request;
    } catch (const CLI::ParseError& e) {
        request.Kind = CommandKind::Refused;
        request.Text = e.what();
        return request;
    }
    // CLI11 has no rule tying --json to the other flags, so the check is made here. "--json" alone
    // or "--json --version" is refused.
    if (json && !list && !history) {
        request.Kind = CommandKind::Refused;
        request.Text = "--json goes with --list or --history";
        return request;
    }
    request.Json = json;
    request.Kind = version   ? CommandKind::Version
                   : list    ? CommandKind::List
                   : history ? CommandKind::History
                             : CommandKind::Refused;
    if (request.Kind == CommandKind::Refused) {
        request.Text = "nothing to do";
    }
    return request;
}
