#pragma once

// The wizard's texts. The wizard is one OEM edition's window and speaks
// English only.

namespace qk {

inline constexpr const char* WizardVersionText = "v2.1.2d Aug 18 2004";
inline constexpr const char* DesignCaption = "Brannock Firmware Update";

extern const char* const WelcomeText;
extern const char* const SelectText;
extern const char* const ProgressText;
extern const char* const CompleteText;
inline constexpr const char* VerifyingText = "Verifying Firmware update.";
inline constexpr const char* SuccessText = "The firmware update was successful.";
extern const char* const FailureText;

inline constexpr const char* ConfirmUpdatePrefix =
    "The firmware of the selected drive will now be updated to version ";
inline constexpr const char* ConfirmUpdateSuffix = ".\n\nContinue with the update ?";
inline constexpr const char* ConfirmCancelText = "Cancel the Firmware update ?";
inline constexpr const char* RebootFailedText =
    "The application was unable to reboot the computer. Please reboot your computer manually.";
inline constexpr const char* MismatchFirst = "The firmware version reported by the drive ";
inline constexpr const char* MismatchSecond = "not match the expected version(";

// The RunOnce value under HKEY_LOCAL_MACHINE that brings the wizard back
// after the restart, and the argument that makes it a verification run.
inline constexpr const char* RunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* RunOnceValue = "QKFWUpdate";
inline constexpr const char* CheckArgument = "/QKCHECK";

} // namespace qk
