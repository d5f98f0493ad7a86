#pragma once

// What the restart buttons do: ask the system for a forced restart through a
// temporary OSInfo. A refusal (no shutdown privilege) is not reported: the
// form closes and the program ends as after any restart request.

void RequestRestart();
