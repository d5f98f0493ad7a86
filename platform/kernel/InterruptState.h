#pragma once

// Interrupts of the executing processor, as a driver turns them off and on.
// Pairs nest; the machine hears of the outermost pair only. A driver that
// returns to the kernel side with interrupts still off has them turned back
// on there (and the trace says so), so that one faulty request cannot leave
// the machine deaf.

namespace kernel {

void DisableInterrupts();
void EnableInterrupts();

// Called when a driver routine has returned on this thread: false (after
// turning interrupts back on) when it left them off.
bool InterruptsRestoredAfterDriver();

} // namespace kernel
