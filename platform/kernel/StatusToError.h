#pragma once

// What a driver's NTSTATUS becomes for the caller of DeviceIoControl,
// CreateFileA or StartServiceA: the Windows error code the NT kernel's
// translation (RtlNtStatusToDosError) gives for it. The Windows codes the
// kernel side itself reports are listed here too, so that this layer needs
// nothing from the Windows layer.

#include <cstdint>

namespace kernel {

inline constexpr std::uint32_t ErrorSuccess = 0;
inline constexpr std::uint32_t ErrorInvalidFunction = 1;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorPathNotFound = 3;
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorInvalidHandle = 6;
inline constexpr std::uint32_t ErrorNotReady = 21;
inline constexpr std::uint32_t ErrorGenFailure = 31;
inline constexpr std::uint32_t ErrorNotSupported = 50;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t ErrorInvalidName = 123;
inline constexpr std::uint32_t ErrorAlreadyExists = 183;
inline constexpr std::uint32_t ErrorBadExeFormat = 193;
inline constexpr std::uint32_t ErrorMoreData = 234;
inline constexpr std::uint32_t ErrorMrMidNotFound = 317; // no translation for the status
inline constexpr std::uint32_t ErrorNoAccess = 998;      // a buffer the caller named is not there
inline constexpr std::uint32_t ErrorIoPending = 997;
inline constexpr std::uint32_t ErrorIoDevice = 1117;
inline constexpr std::uint32_t ErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t ErrorNoSystemResources = 1450;

std::uint32_t Win32ErrorFromStatus(std::int32_t status);

} // namespace kernel
