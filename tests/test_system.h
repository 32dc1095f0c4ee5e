// Test support that differs between systems (test_system_posix.cpp, test_system_windows.cpp).
#pragma once

#include <cstddef>
#include <string>

// Makes a FIFO at path; false where the system has none (Windows), so that a test skips it.
bool make_fifo(const std::string& path);

// The files this process has open (descriptors; on Windows its handles).
size_t open_descriptors();
