#pragma once

// Why the program ended, as its exit status tells a script that runs a
// packaged copy (the README and varnex(1) list them).

enum class ExitStatus : int {
    Normal = 0,       // whatever happened was told in a message box
    OnBattery = 3,    // the update was not started: the machine runs on a low battery
    DriveInUse = 4,   // the update was not started: a drive to update is mounted or in use
    ImageDamaged = 5, // the update was not started: an image differs from the one packed
};
