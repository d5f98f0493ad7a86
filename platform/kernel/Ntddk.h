#pragma once

// The kernel-mode services a driver module calls, with the names and shapes
// NT drivers know them by: driver and device objects, I/O request packets
// with their stack location, device names and links, port I/O, interrupt
// masking, a short busy wait and the debugger trace. A driver module
// includes this header only; the functions are resolved from the program
// that loads it (KernelExports.list), as a real driver's imports are
// resolved from the kernel.
//
// Types keep their NT widths on LP64 (ULONG is 32 bits); pointers take the
// machine's width, so the structures are laid out for this machine and are
// only ever shared between this program and modules built from its sources.

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

using UCHAR = std::uint8_t;
using PUCHAR = UCHAR*;
using USHORT = std::uint16_t;
using PUSHORT = USHORT*;
using ULONG = std::uint32_t;
using PULONG = ULONG*;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using CCHAR = char;
using CHAR = char;
using PCCH = const char*;
using BOOLEAN = UCHAR;
using PVOID = void*;
using VOID = void;
// Device and link names are UTF-16 as on NT: drivers spell them u"...".
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using NTSTATUS = LONG;
using DEVICE_TYPE = ULONG;

#define NT_SUCCESS(Status) (static_cast<NTSTATUS>(Status) >= 0)

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005u);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000Eu);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010u);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035u);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009Au);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3u);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = static_cast<NTSTATUS>(0xC0000185u);

inline constexpr CCHAR IO_NO_INCREMENT = 0;

// CTL_CODE and its parts.
inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

struct UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;

using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT DeviceObject, PIRP Irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_UNLOAD = VOID(PDRIVER_OBJECT DriverObject);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

struct DRIVER_OBJECT {
    PDEVICE_OBJECT DeviceObject; // the driver's devices, newest first
    UNICODE_STRING DriverName;   // "\Driver\<service>"
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;
    PVOID DeviceExtension; // DeviceExtensionSize zeroed bytes owned by the driver
    DEVICE_TYPE DeviceType;
    ULONG Characteristics;
    ULONG Flags;
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information; // bytes returned
};

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    union {
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
    IO_STATUS_BLOCK IoStatus;
    union {
        // METHOD_BUFFERED: one buffer of max(input, output) bytes that holds
        // the input on entry and the reply on completion.
        PVOID SystemBuffer;
    } AssociatedIrp;
    // This program's packets have a single stack location: the driver is
    // the only one in its device stack.
    IO_STACK_LOCATION CurrentStackLocation;
};

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) {
    return &Irp->CurrentStackLocation;
}

#define RtlCopyMemory(Destination, Source, Length) std::memcpy((Destination), (Source), (Length))
#define RtlZeroMemory(Destination, Length) std::memset((Destination), 0, (Length))

// The services. Visible to modules from the loading program.
VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);

// Port I/O. The port number travels in the pointer, as on x86 NT.
UCHAR READ_PORT_UCHAR(PUCHAR Port);
USHORT READ_PORT_USHORT(PUSHORT Port);
ULONG READ_PORT_ULONG(PULONG Port);
VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);
VOID WRITE_PORT_USHORT(PUSHORT Port, USHORT Value);
VOID WRITE_PORT_ULONG(PULONG Port, ULONG Value);

// Interrupts off and on again on the executing processor (the compiler's
// cli/sti intrinsics of an NT driver). Pairs nest.
VOID _disable(VOID);
VOID _enable(VOID);

// Busy-waits on the machine's clock.
VOID KeStallExecutionProcessor(ULONG MicroSeconds);

// The kernel debugger's trace, printf-style.
ULONG DbgPrint(PCCH Format, ...) __attribute__((format(printf, 1, 2)));

// A driver module's entry point. Exported from the module whatever its
// default symbol visibility.
__attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject,
                                                            PUNICODE_STRING RegistryPath);

} // extern "C"
