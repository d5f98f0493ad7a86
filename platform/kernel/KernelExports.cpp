/*
 * Lists the services a driver module may import by name and address. KernelExportsVisible asks the
 * dynamic loader for each name and requires the exact address taken here. The first mismatch,
 * including a name the program does not export at all, makes it false.
 */
#include "platform/kernel/KernelExports.h"

#include "platform/kernel/Ntddk.h"

#include <array>
#include <dlfcn.h>

namespace kernel {
namespace {

// Converts a function pointer to an object pointer, which POSIX dlsym relies on being possible.
template <class F> const void* Address(F* function) {
    return reinterpret_cast<const void*>(function);
}

// Taking every address here also makes the linker keep every service in a
// program that loads drivers, whether the program calls it itself or not.
const std::array<KernelExport, 16> Exports = {{
    {"RtlInitUnicodeString", Address(&RtlInitUnicodeString)},
    {"IoCreateDevice", Address(&IoCreateDevice)},
    {"IoDeleteDevice", Address(&IoDeleteDevice)},
    {"IoCreateSymbolicLink", Address(&IoCreateSymbolicLink)},
    {"IoDeleteSymbolicLink", Address(&IoDeleteSymbolicLink)},
    {"IoCompleteRequest", Address(&IoCompleteRequest)},
    {"READ_PORT_UCHAR", Address(&READ_PORT_UCHAR)},
    {"READ_PORT_USHORT", Address(&READ_PORT_USHORT)},
    {"READ_PORT_ULONG", Address(&READ_PORT_ULONG)},
    {"WRITE_PORT_UCHAR", Address(&WRITE_PORT_UCHAR)},
    {"WRITE_PORT_USHORT", Address(&WRITE_PORT_USHORT)},
    {"WRITE_PORT_ULONG", Address(&WRITE_PORT_ULONG)},
    {"_disable", Address(&_disable)},
    {"_enable", Address(&_enable)},
    {"KeStallExecutionProcessor", Address(&KeStallExecutionProcessor)},
    {"DbgPrint", Address(&DbgPrint)},
}};

} // namespace

std::span<const KernelExport> KernelExports() {
    return Exports;
}

bool KernelExportsVisible() {
    for (const KernelExport& service : Exports) {
        // RTLD_DEFAULT searches the global scope. A symbol of the same name that another object
        // supplies first also counts as a mismatch.
        if (::dlsym(RTLD_DEFAULT, service.Name) != service.Address) {
            return false;
        }
    }
    return true;
}

} // namespace kernel
