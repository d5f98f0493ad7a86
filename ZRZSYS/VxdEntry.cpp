// The 9x build's entry point: the device descriptor block ZRZVXD_DDB and its
// control procedure. The requests are those of the NT build under the 9x
// codes, with the same layouts; the caller's buffers are copied in and the
// reply copied out, so a request sees one shared buffer as on NT.

#ifdef ZRZ_BUILD_VXD

#include "ZRZSYS/DriverState.h"
#include "ZRZSYS/RequestTable.h"

#include "platform/kernel/Vxd.h"

namespace {

// Large enough for every request's input and reply.
constexpr ULONG RequestBufferSize = 1024;

constexpr DWORD ErrorNotSupported = 50;
constexpr DWORD ErrorInvalidParameter = 87;

DWORD DeviceIoControl(PDIOCPARAMETERS parameters) {
    *parameters->lpcbBytesReturned = 0;
    if (parameters->dwIoControlCode == DIOC_OPEN || parameters->dwIoControlCode == DIOC_CLOSEHANDLE) {
        return 0;
    }
    const zrzsys::RequestRow* row = zrzsys::FindVxdRequest(parameters->dwIoControlCode);
    if (row == nullptr) {
        DbgPrint("ZRZVXD: unknown control code %x\n", parameters->dwIoControlCode);
        return ErrorNotSupported;
    }
    if ((parameters->cbInBuffer != 0 && parameters->lpvInBuffer == nullptr) ||
        (parameters->cbOutBuffer != 0 && parameters->lpvOutBuffer == nullptr)) {
        return ErrorInvalidParameter;
    }
    UCHAR buffer[RequestBufferSize] = {};
    const ULONG inLength =
        parameters->cbInBuffer < RequestBufferSize ? parameters->cbInBuffer : RequestBufferSize;
    const ULONG outLength =
        parameters->cbOutBuffer < RequestBufferSize ? parameters->cbOutBuffer : RequestBufferSize;
    if (inLength != 0) {
        RtlCopyMemory(buffer, parameters->lpvInBuffer, inLength);
    }
    ULONG information = 0;
    const NTSTATUS status = zrzsys::RunRequest(*row, buffer, inLength, outLength, information);
    if (!NT_SUCCESS(status)) {
        return ErrorInvalidParameter;
    }
    if (row->Place == zrzsys::ReplyPlace::Input) {
        RtlCopyMemory(parameters->lpvInBuffer, buffer, row->ReplyLength);
    }
    if (information != 0) {
        RtlCopyMemory(parameters->lpvOutBuffer, buffer, information);
    }
    *parameters->lpcbBytesReturned = information;
    return 0;
}

DWORD ControlProc(DWORD message, PDIOCPARAMETERS parameters) {
    switch (message) {
    case SYS_DYNAMIC_DEVICE_INIT:
        zrzsys::ResetState();
        return VXD_SUCCESS;
    case SYS_DYNAMIC_DEVICE_EXIT:
        return VXD_SUCCESS;
    case W32_DEVICEIOCONTROL:
        return DeviceIoControl(parameters);
    default:
        return VXD_SUCCESS;
    }
}

} // namespace

extern "C" __attribute__((visibility("default")))
const VXD_DESCRIPTOR_BLOCK ZRZVXD_DDB = {{'Z', 'R', 'Z', 'V', 'X', 'D', ' ', ' '}, 1, 0, ControlProc};

#endif
