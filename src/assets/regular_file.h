// Opening a data file only when it is a regular file.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens file_name for reading as raw bytes when it is a regular file; a folder, a pipe or
// a device under the name counts as missing (and a pipe is never waited on). size gets
// the file's length.
File open_regular_file(const char* file_name, long long& size);
