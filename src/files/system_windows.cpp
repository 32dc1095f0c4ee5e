// The operating system's side of the files layer on Windows: wide-character file calls on
// UTF-8 paths, file ids for "one file", share modes for the run locks, console control events
// for the stops.
#define _CRT_RAND_S  // rand_s, the system's random source
#include "files/system.h"
#include "files/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

namespace {

std::atomic<int> stop_flag{0};
std::atomic<bool> handled{false};
void (*also_on_stop_signal)(int) = nullptr;

constexpr int kInterrupt = 2;  // SIGINT: 130 as the status, as on Linux
// Windows ends a process whose console is closing once the handler returns, and in any case
// 5 seconds after the event: the handler waits this long for the clean-up.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI on_console_event(DWORD event) {
    stop_flag.store(kInterrupt);
    if (also_on_stop_signal != nullptr) also_on_stop_signal(kInterrupt);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (DWORD waited = 0; waited < kCloseWaitMs && !handled.load(); waited += 50) Sleep(50);
    }
    return TRUE;
}

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_SHARING_VIOLATION: return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

bool failed_with_last_error() {
    errno = errno_of(GetLastError());
    return false;
}

int fd_failed() {
    errno = errno_of(GetLastError());
    return -1;
}

}  // namespace

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// A path as the wide calls take it. A path too long for the classic limit is made absolute and
// given the \\?\ prefix that lifts it (which takes backslashes only).
std::wstring path_of(const std::string& path) {
    std::wstring w = wide(path);
    if (w.rfind(L"\\\\?\\", 0) == 0) {
        // Given with the prefix, the path reaches the file system as it stands, which parts
        // names at single backslashes only: the names joined to it here with '/' (a temporary
        // file beside an output, a file in a folder) are parted as the other paths are.
        std::wstring out = w.substr(0, 4);
        for (size_t k = 4; k < w.size(); ++k) {
            const wchar_t c = w[k] == L'/' ? L'\\' : w[k];
            if (c != L'\\' || out.back() != L'\\') out += c;
        }
        return out;
    }
    if (w.size() < 240) return w;
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The DOS devices every folder has (NUL, CON, COM1, ...): their names, with any extension.
bool is_device_name(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1]) && path[start - 1] != ':') --start;
    std::string name = path.substr(start);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    while (!name.empty() && (name.back() == ' ')) name.pop_back();
    for (char& c : name) c = static_cast<char>(std::towupper(static_cast<unsigned char>(c)));
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

HANDLE open_handle(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(path_of(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

int fd_of(HANDLE h, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

void take_information(const BY_HANDLE_FILE_INFORMATION& info, FileStatus& status) {
    status.id = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    status.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

}  // namespace

void catch_stop_signals(void (*also_on_stop)(int signal)) {
    also_on_stop_signal = also_on_stop;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_signal() { return stop_flag.load(); }

void stop_handled() { handled.store(true); }

const char* stop_exit_statuses() {
    return "130 on a\n"
           "stop: Ctrl+C, Ctrl+Break or the console window closed";
}

void open_missing_std_descriptors() {
    // A program started without a console (or with its handles closed) has no descriptors 0 to
    // 2; they are opened on NUL so that nothing else takes their numbers.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
        const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened > fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string user_state_folder() {
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) return "";
    std::wstring folder(n, L'\0');
    folder.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), n));
    const std::string text = narrow(folder);
    return root_length(text) >= 3 ? text : "";  // C:\... or \\server\share: not relative to a folder
}

const char* user_state_folder_name() { return "%LOCALAPPDATA%"; }

std::string without_executable_suffix(const std::string& name) {
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::towlower(static_cast<unsigned char>(c)));
        if (tail == ".exe") return name.substr(0, name.size() - 4);
    }
    return name;
}

bool is_terminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(fd), &mode) != 0;
}

int terminal_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle_of(fd), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool file_status(const std::string& path, FileStatus& status, bool follow) {
    status = FileStatus{};
    if (is_device_name(path)) {
        status.kind = FileKind::device;
        status.mode = 0666;
        return true;
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return true;
        if (why == ERROR_SHARING_VIOLATION) {
            // A file another process holds without sharing (a run's lock): its attributes still show.
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExW(path_of(path).c_str(), GetFileExInfoStandard, &data))
                return failed_with_last_error();
            status.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
            status.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            status.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
            return true;
        }
        errno = errno_of(why);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD type = GetFileType(h);
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (type == FILE_TYPE_CHAR) {
        status.kind = FileKind::device;
    } else if (type == FILE_TYPE_PIPE) {
        status.kind = FileKind::fifo;
    } else if (!known) {
        return failed_with_last_error();
    } else if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        status.kind = FileKind::link;
    } else {
        status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
    }
    if (known) take_information(info, status);
    return true;
}

std::string real_path(const std::string& path) {
    const HANDLE h = open_handle(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring buffer(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    // \\?\C:\x as C:\x, \\?\UNC\server\x as \\server\x, where the short form is not too long.
    if (buffer.size() < 240 && buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) return narrow(L"\\\\" + buffer.substr(8));
    if (buffer.size() < 240 && buffer.rfind(L"\\\\?\\", 0) == 0) return narrow(buffer.substr(4));
    return narrow(buffer);
}

bool read_link(const std::string&, std::string&) {
    // CreateFileW follows a link itself; a dangling one is an error there like any missing folder.
    errno = EINVAL;
    return false;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

size_t root_length(const std::string& path) {
    const size_t n = path.size();
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // \\?\C:\ and \\?\UNC\server\share\ (the long-path forms), \\server\share\.
    if (n >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        is_separator(path[3])) {
        if (n >= 7 && letter(path[4]) && path[5] == ':' && is_separator(path[6])) return 7;
        if (path.compare(4, 4, "UNC\\") != 0) return 4;
        size_t at = 8, parts = 0;
        while (at < n && parts < 2) {
            if (is_separator(path[at])) ++parts;
            ++at;
        }
        return at;
    }
    if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        size_t at = 2, parts = 0;
        while (at < n && parts < 2) {
            if (is_separator(path[at])) ++parts;
            ++at;
        }
        return at;
    }
    if (n >= 2 && letter(path[0]) && path[1] == ':') return n >= 3 && is_separator(path[2]) ? 3 : 2;
    return n >= 1 && is_separator(path[0]) ? 1 : 0;
}

bool same_path_text(const std::string& a, const std::string& b) {
    const std::wstring x = wide(a), y = wide(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

size_t longest_path() { return 32000; }

int create_new_file(const std::string& path, int mode) {
    // Shared for deleting, so that a rename or a clean-up is not refused while it is open.
    const HANDLE h = open_handle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                                 (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY);
    if (h == INVALID_HANDLE_VALUE) return fd_failed();
    return fd_of(h, _O_WRONLY);
}

int open_for_writing(const std::string& path) {
    const HANDLE h =
        open_handle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return fd_failed();
    return fd_of(h, _O_WRONLY);
}

long long write_some(int fd, const void* data, size_t size) {
    // A write to a file or a pipe blocks until done; a stop is seen between the pieces.
    const DWORD piece = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_of(fd), data, piece, &written, nullptr)) return fd_failed();
    return written;
}

int close_file(int fd) {
    // The descriptor owns the handle: _close closes both.
    const HANDLE h = handle_of(fd);
    const bool flushed = GetFileType(h) != FILE_TYPE_DISK || FlushFileBuffers(h) != 0 || GetLastError() == 0;
    const int rc = _close(fd);
    if (!flushed) {
        errno = EIO;
        return -1;
    }
    return rc;
}

void wait_writable(int, int ms) { Sleep(static_cast<DWORD>(ms)); }

bool append_to_file(const std::string& path, const std::string& text) {
    const HANDLE h =
        open_handle(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
    DWORD written = 0;
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(h);
    if (!ok) errno = errno_of(GetLastError());
    CloseHandle(h);
    return ok;
}

bool read_own_file(const std::string& path, std::string& text) {
    const HANDLE h = open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    text.clear();
    char buffer[65536];
    DWORD n = 0;
    while (regular && ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(h);
    return regular;
}

bool can_read(const std::string& path) {
    if (is_device_name(path)) return true;
    const HANDLE h = open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
    CloseHandle(h);
    return true;
}

int open_standard_output() { return _dup(1); }

bool standard_output_status(FileStatus& status) {
    status = FileStatus{};
    const HANDLE h = handle_of(1);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        status.kind = type == FILE_TYPE_CHAR ? FileKind::device : FileKind::fifo;
        status.mode = 0666;
    } else if (GetFileInformationByHandle(h, &info)) {
        status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
        take_information(info, status);
    } else {
        return failed_with_last_error();
    }
    return true;
}

bool rename_new(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING a move onto a name that is taken fails.
    if (MoveFileExW(path_of(from).c_str(), path_of(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    return failed_with_last_error();
}

bool rename_over(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING refuses a read-only target, which rename(2) replaces: the
    // attribute is lifted first and given back when the move fails.
    const std::wstring target = path_of(to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (read_only) SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (MoveFileExW(path_of(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD why = GetLastError();
    if (read_only) SetFileAttributesW(target.c_str(), attributes);
    errno = errno_of(why);
    return false;
}

bool remove_file(const std::string& path) {
    const std::wstring w = path_of(path);
    if (DeleteFileW(w.c_str())) return true;
    // A read-only file is removed as on Linux, where the folder's permission decides.
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(w.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) && DeleteFileW(w.c_str()))
        return true;
    return failed_with_last_error();
}

void set_mode(const std::string& path, int mode) {
    const std::wstring w = path_of(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    const DWORD wanted =
        (mode & 0200) ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY} : attributes | FILE_ATTRIBUTE_READONLY;
    if (wanted != attributes) SetFileAttributesW(w.c_str(), wanted);
}

bool make_folder(const std::string& path) {
    return CreateDirectoryW(path_of(path).c_str(), nullptr) != 0 || failed_with_last_error();
}

bool remove_folder(const std::string& path) {
    return RemoveDirectoryW(path_of(path).c_str()) != 0 || failed_with_last_error();
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::wstring pattern = path_of(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// A run's lock is its lock file held open without sharing: no other process can open it while
// this process or a program it started (which inherits the handle) is running, and Windows
// closes it when they have all ended, however they ended.
int lock_file_create(const std::string&, const std::string& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE h = CreateFileW(path_of(path).c_str(), GENERIC_READ | DELETE, 0, &inherit, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fd_failed();
    return fd_of(h, _O_RDONLY);
}

int lock_file_try(const std::string& path) {
    const HANDLE h = open_handle(path, GENERIC_READ | DELETE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return -1;
    }
    return fd_of(h, _O_RDONLY);
}

void lock_file_release(int fd, const std::string&) {
    // Marked for deletion while held: the name goes when the last holder closes it, and no
    // other run can open it meanwhile.
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(handle_of(fd), FileDispositionInfo, &gone, sizeof gone);
    _close(fd);
}

bool random_bytes(void* data, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(data);
    for (size_t k = 0; k < size; ++k) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) return false;
        bytes[k] = static_cast<unsigned char>(value);
    }
    return true;
}

unsigned long process_id() { return GetCurrentProcessId(); }

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }
