// Test support on Windows, which has no FIFOs in its file system.
#include <windows.h>

#include "test_system.h"

bool make_fifo(const std::string&) { return false; }

size_t open_descriptors() {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles;
}
