// Opening a data file only when it is a regular file, on Windows (UTF-8 names).
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "assets/regular_file.h"

File open_regular_file(const char* file_name, long long& size) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, file_name, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    std::wstring name(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, file_name, -1, name.data(), n);
    // A named pipe or a device under the name is not waited on: only a file on a disk is read.
    const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!regular) return nullptr;
    File f(_wfopen(name.c_str(), L"rb"));
    if (!f) return nullptr;
    struct _stat64 st {};
    if (_fstat64(_fileno(f.get()), &st) != 0) return nullptr;
    size = static_cast<long long>(st.st_size);
    return f;
}
