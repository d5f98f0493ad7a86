#pragma once

// Every request of the driver in one table: its codes in both builds, the
// input it reads and the reply it writes, whether it runs with interrupts
// off, and its function. Both builds' entry points look requests up here
// and run them through RunRequest.

#include "ZRZSYS/Requests.h"

namespace zrzsys {

// Where a request's reply goes. The 9x configuration read leaves its value
// in the caller's input block, as the program expects it there.
enum class ReplyPlace { Output, Input };

struct RequestRow {
    ULONG NtCode;  // 0: the 9x build only
    ULONG VxdCode; // 0: the NT build only
    const char* Name;
    ULONG InputLength; // bytes of input read
    ULONG ReplyLength; // bytes of reply written (and returned)
    ReplyPlace Place;
    bool InterruptsOff;
    RequestHandler Handler;
};

const RequestRow* FindNtRequest(ULONG code);
const RequestRow* FindVxdRequest(ULONG code);

// Checks the lengths and runs the request on `buffer`, which holds
// max(input, output) bytes: a buffer shorter than the request's input, or
// an output shorter than its reply, is refused with
// STATUS_INVALID_PARAMETER before anything is read. `information` is the
// reply length on success.
NTSTATUS RunRequest(const RequestRow& row, UCHAR* buffer, ULONG inputLength, ULONG outputLength,
                    ULONG& information);

// The whole table, for its self-check.
const RequestRow* RequestRows(ULONG& count);

} // namespace zrzsys
