/*
 * Holds the wizard's longer page messages, defined here and declared extern in the header, where
 * the short texts are constexpr. Each is plain text with embedded line breaks, which the wizard
 * turns into a QString with fromLatin1 and shows in its message label.
 */
#include "forms/MainQKTexts.h"

namespace qk {

const char* const WelcomeText =
    "Welcome to the Brannock firmware update program.\n\nThis program will update the firmware for the\n"
    "Brannock drive you select.\n\nIt is strongly recommended that you close all files and exit any\n"
    "Windows applications before you continue with this update.\nAt the end of the update you will be "
    "required to restart your\ncomputer; any files left open may result in lose of data.\nRemove any disc "
    "from the drive that you will be updating.";

// The lines of four blanks and the gap after 'version' keep the text clear of the version labels
// the select page shows.
const char* const SelectText =
    "Select the supported Brannock drive to be updated.\n    \n    \n    \n    \n"
    "The firmware of the selected drive will be changed from\nversion             to "
    "version";

const char* const ProgressText =
    "Waiting for the update operation to complete.\n    \nWARNING: DO not turn off the computer while the "
    "firmware\nis being updated. However,if the progress indicator stops for\nmore than a minute you will "
    "need to restart your computer.\nThe firmware update program will then continue\nautomatically after "
    "the restart.";

const char* const CompleteText =
    "Firmware update complete.\n    \nRemove all flopies, click the Shut Down button, "
    "and then\nTURN OFF your computer. When you restart your computer\nthe firmware "
    "update will be in effect.";

const char* const FailureText =
    "Firmware update failed.\n    \nThe firmware update program could not verify that\n"
    "the selected drive has been properly updated.";

} // namespace qk
