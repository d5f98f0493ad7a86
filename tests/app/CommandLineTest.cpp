// Which command lines open the window and which are the program's own
// options, and what is refused.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, EachCommandLineGetsItsRequest) {
    struct Case {
        std::vector<std::string> Args;
        CommandKind Kind;
        bool Json;
    };
    // Arguments that are not the program's own options open the window, even when an option
    // follows them. These are the wizard arguments and a platform flag. Refused lines: --json
    // alone, two requests together, an unknown option, or a wizard argument after an option.
    const Case cases[] = {
        {{}, CommandKind::Window, false},
        {{"/QKCHECK", "0", "RI02"}, CommandKind::Window, false},
        {{"/QKCHECK", "0", "RI02", "--list"}, CommandKind::Window, false},
        {{"-platform", "offscreen"}, CommandKind::Window, false},
        {{"--help"}, CommandKind::Help, false},
        {{"-h"}, CommandKind::Help, false},
        {{"--version"}, CommandKind::Version, false},
        {{"--list"}, CommandKind::List, false},
        {{"--list", "--json"}, CommandKind::List, true},
        {{"--json", "--list"}, CommandKind::List, true},
        {{"--history"}, CommandKind::History, false},
        {{"--history", "--json"}, CommandKind::History, true},
        {{"--list", "--history"}, CommandKind::Refused, false},
        {{"--version", "--list"}, CommandKind::Refused, false},
        {{"--json"}, CommandKind::Refused, false},
        {{"--list", "--verbose"}, CommandKind::Refused, false},
        {{"--list", "/QKCHECK"}, CommandKind::Refused, false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.Args) {
            line += arg + " ";
        }
        // The space-joined arguments name the failing case; the empty line traces as an empty
        // string.
        SCOPED_TRACE(line);
        const CommandRequest request = ParseCommandLine(c.Args);
        EXPECT_EQ(request.Kind, c.Kind);
        EXPECT_EQ(request.Json, c.Json);
        // A refusal must come with a message.
        if (c.Kind == CommandKind::Refused) {
            EXPECT_FALSE(request.Text.empty());
        }
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndTheWizardArguments) {
    const std::string help = ParseCommandLine({"--help"}).Text;
    // Each option must appear somewhere in the help text as written.
    for (const char* option : {"--version", "--list", "--history", "--json", "/QKCHECK"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}
