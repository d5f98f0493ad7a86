#pragma once

// What the options of CommandLine.h do: each prints to the standard output
// and returns the process's exit status; none opens a window.

#include "app/CommandLine.h"
#include "app/PatchLayout.h"

// `area` is the copy's own patch area (the linked one in the program).
int RunCommand(const CommandRequest& request, patch::AreaView area);
