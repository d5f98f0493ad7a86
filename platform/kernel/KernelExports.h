#pragma once

// The kernel side's export directory: the services a driver module may
// import, which the program that loads modules makes visible to them
// (KernelExports.list, given to the linker of every program that links
// this layer).

#include <span>

namespace kernel {

struct KernelExport {
    const char* Name;
    const void* Address;
};

std::span<const KernelExport> KernelExports();

// True when every service is visible to modules under its name as this
// very function; a program linked without the export list cannot load a
// driver, and StartDriver says so in the trace instead of failing on an
// unresolved symbol.
bool KernelExportsVisible();

} // namespace kernel
