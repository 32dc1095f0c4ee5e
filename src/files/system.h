// What the files layer and the programs ask of the operating system, as free functions with one
// implementation for POSIX systems (system_posix.cpp) and one for Windows (system_windows.cpp),
// chosen at build time. Paths are UTF-8. A function that fails sets errno to the nearest
// POSIX reason, so that messages read the same on both (std::strerror(errno)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The stop requests that end a run as Ctrl+C does, by the signal number the status is made
// from (128 + it): on POSIX systems the stop signals, on Windows the console's Ctrl+C,
// Ctrl+Break and close events, all as SIGINT (2).
// Each only raises a flag (and calls also_on_stop, when given, with its number), so that a
// blocked open, write or wait returns and the program can clean up. A reader that went away is
// a failed write, and a file over the size limit a write that fails like one into a full disk.
// also_on_stop may run in a signal handler: it may only do what a handler may.
void catch_stop_signals(void (*also_on_stop)(int signal) = nullptr);
// The stop that came (its signal number), or 0.
int stop_signal();
// The exit statuses a stop gives, as --help and the man pages say them ("128 + the signal on a
// stop: 130 on Ctrl+C (SIGINT), ..."; on Windows 130 for every stop).
const char* stop_exit_statuses();
// On Windows a console that is closing ends the process once its handler returns: after a
// stop, the program calls this when its clean-up is done, so that the handler may return.
void stop_handled();

// Descriptors 0 to 2 opened on the null device when a launcher left them closed. Call first in
// main(), before anything opens a file: a file that took descriptor 1 or 2 would receive the
// program's console text and messages.
void open_missing_std_descriptors();

// The running program's own file, or empty when it cannot be told.
std::string executable_path();
// The folder for what a program keeps of the user's from one run to the next on this machine:
// $XDG_STATE_HOME, else ~/.local/state, on POSIX systems (a relative one counts as unset);
// %LOCALAPPDATA% on Windows. Empty when there is none.
std::string user_state_folder();
// How --help names that folder: "$XDG_STATE_HOME", "%LOCALAPPDATA%".
const char* user_state_folder_name();
// A program's file name without the suffix that marks it as a program (".exe" on Windows).
std::string without_executable_suffix(const std::string& name);
// Whether a descriptor is a terminal (on Windows a console; the NUL device is none).
bool is_terminal(int fd);
// The width in columns of the terminal on a descriptor, or 0 when it is none or cannot tell.
int terminal_columns(int fd);

enum class FileKind { missing, regular, folder, fifo, device, link, other };

// Two names of one file have equal ids (device and inode; volume and file index).
struct FileId {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileId&) const = default;
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : index < o.index; }
};

struct FileStatus {
    FileKind kind = FileKind::missing;
    FileId id;
    uint64_t size = 0;
    int mode = 0;     // the permission bits (07777); on Windows 0444 or 0666
    bool own = true;  // the user's own file (always so on Windows)
};

// What is at a path; with follow false, a symbolic link is a link. False (errno set) when it
// cannot be looked at; a path that is not there is FileKind::missing and true.
bool file_status(const std::string& path, FileStatus& status, bool follow = true);
// The real path (links followed, . and .. resolved) of an existing path, or empty.
std::string real_path(const std::string& path);
// The target of a symbolic link; false (errno set) when it is none.
bool read_link(const std::string& path, std::string& target);
// A character that parts a path's names: '/', and on Windows '\' too.
bool is_separator(char c);
// How many characters at the path's start name its root: "/" 1 on POSIX systems; on Windows
// "C:\" 3, "C:" 2 (a drive's current folder), "\\server\share\" and "\\?\C:\" whole, "\" 1.
size_t root_length(const std::string& path);
// Whether two paths spelt out in full name one file: the same text, on Windows in any case (its
// file systems do not tell case apart).
bool same_path_text(const std::string& a, const std::string& b);
// The longest path the system takes, in bytes of UTF-8.
size_t longest_path();

// Opens a new file for writing (binary), failing when the name is taken; -1 with errno.
int create_new_file(const std::string& path, int mode);
// Opens an existing file that is not a regular file (a device, a FIFO) for writing without
// blocking; -1 with errno (ENXIO: a FIFO without a reader yet).
int open_for_writing(const std::string& path);
// write(2) and close(2) on what the functions above opened.
long long write_some(int fd, const void* data, size_t size);
int close_file(int fd);
// Waits up to ms milliseconds for a non-blocking descriptor to take more.
void wait_writable(int fd, int ms);
// Appends a line to an existing file; false with errno.
bool append_to_file(const std::string& path, const std::string& text);
// The whole of a regular file of the user's own, read without following a link; false when it
// is none.
bool read_own_file(const std::string& path, std::string& text);

// Whether a file can be opened for reading now (without waiting, as for a FIFO's writer);
// false with errno ("Permission denied").
bool can_read(const std::string& path);
// A copy of standard output's descriptor, written and closed like the files above; -1 with
// errno. What it is: standard_output_status, as file_status tells of a path.
int open_standard_output();
bool standard_output_status(FileStatus& status);

// Renames over an existing file as one step (as rename(2) does); false with errno.
bool rename_over(const std::string& from, const std::string& to);
// Renames onto a name no file has, as one step: false with errno (EEXIST when the name is
// taken, the file then still under its old name). Never replaces a file.
bool rename_new(const std::string& from, const std::string& to);
// Removes a file; false with errno.
bool remove_file(const std::string& path);
// Gives a file the permission bits (on Windows only read-only or not).
void set_mode(const std::string& path, int mode);
// Makes a folder (all may enter it, less the umask); false with errno (EEXIST: the name is taken).
bool make_folder(const std::string& path);
// Removes a folder when it is empty; false with errno.
bool remove_folder(const std::string& path);
// The names in a folder, without . and ..; empty when it cannot be read.
std::vector<std::string> list_folder(const std::string& folder);

// A lock on a file held through an open descriptor that the programs this one starts inherit:
// a lock stays taken until this process and each of them has ended. lock_file_create makes the
// file and takes its lock, waiting for it; lock_file_try takes an existing file's lock when no
// run holds it (-1 when it is held or the file is not a regular file of the user's own).
// lock_file_release gives it up and removes the file, never letting another run find it
// unlocked under its name.
int lock_file_create(const std::string& folder, const std::string& path);
int lock_file_try(const std::string& path);
void lock_file_release(int fd, const std::string& path);

// Bytes from the system's random source; false when it has none.
bool random_bytes(void* data, size_t size);
// This process's id, for a seed.
unsigned long process_id();
// Sleeps ms milliseconds (a stop ends it early on POSIX systems).
void sleep_ms(int ms);
