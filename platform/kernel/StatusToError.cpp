/*
 * Turns an NT status into the Windows error a user-mode caller sees, by looking it up in a fixed
 * table. Several statuses share an error: both STATUS_NOT_IMPLEMENTED and
 * STATUS_INVALID_DEVICE_REQUEST become ErrorInvalidFunction.
 */
#include "platform/kernel/StatusToError.h"

#include "platform/kernel/Ntddk.h"

#include <array>

namespace kernel {
namespace {

struct Translation {
    NTSTATUS Status;
    std::uint32_t Error;
};

// The statuses this kernel side and its drivers give, as NT translates them.
constexpr std::array<Translation, 17> Translations = {{
    {STATUS_SUCCESS, ErrorSuccess},
    {STATUS_PENDING, ErrorIoPending},
    {STATUS_BUFFER_OVERFLOW, ErrorMoreData},
    {STATUS_UNSUCCESSFUL, ErrorGenFailure},
    {STATUS_NOT_IMPLEMENTED, ErrorInvalidFunction},
    {STATUS_INVALID_HANDLE, ErrorInvalidHandle},
    {STATUS_INVALID_PARAMETER, ErrorInvalidParameter},
    {STATUS_INVALID_DEVICE_REQUEST, ErrorInvalidFunction},
    {STATUS_ACCESS_DENIED, ErrorAccessDenied},
    {STATUS_BUFFER_TOO_SMALL, ErrorInsufficientBuffer},
    {STATUS_OBJECT_NAME_INVALID, ErrorInvalidName},
    {STATUS_OBJECT_NAME_NOT_FOUND, ErrorFileNotFound},
    {STATUS_OBJECT_NAME_COLLISION, ErrorAlreadyExists},
    {STATUS_DELETE_PENDING, ErrorAccessDenied},
    {STATUS_INSUFFICIENT_RESOURCES, ErrorNoSystemResources},
    {STATUS_DEVICE_NOT_READY, ErrorNotReady},
    {STATUS_IO_DEVICE_ERROR, ErrorIoDevice},
}};

} // namespace

// The search is linear over the entries. Any status not listed, including a driver's own codes,
// gives ErrorMrMidNotFound.
std::uint32_t Win32ErrorFromStatus(std::int32_t status) {
    for (const Translation& translation : Translations) {
        if (translation.Status == status) {
            return translation.Error;
        }
    }
    return ErrorMrMidNotFound;
}

} // namespace kernel
