// Files written whole or not at all, and the stop signals that end a blocking write early.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "files/system.h"  // the stop signals

struct TempLock;

// What an output path stands for before anything is written to it.
struct OutputPath {
    std::string path;       // as given
    std::string target;     // where a regular file lands: symbolic links followed
    std::string canonical;  // the target with its folder's real path: two names of one new file compare equal
    bool exists = false;
    bool regular = false;  // exists and is a regular file (or does not exist)
    bool folder = false;
    bool fifo = false;
    bool device = false;  // a device (a terminal, /dev/null): any number of outputs may write to it
    FileId id;
};

// Looks at a path without opening it; false with "PATH: reason" when it cannot be looked at.
bool look_at_output(const std::string& path, OutputPath& out, std::string& error);
// The same for the file standard output is (path "-").
bool look_at_standard_output(OutputPath& out, std::string& error);

// One output file. A regular (or new) file is written under a temporary name in the folder of
// its target, with the mode a plain create would give it, and renamed onto the target by
// whole_file_commit; an existing file that is not regular (a device, a FIFO) is written
// straight into. Destroyed without a commit, the temporary file is removed, and the target
// is as it was.
struct WholeFile {
    std::string path;  // as given, for messages
    std::string target;
    std::string temp;  // empty when written straight into
    int fd = -1;
    int keep_mode = -1;              // the permissions of the file it replaces, given at the commit
    std::shared_ptr<TempLock> lock;  // marks the temporary file as a live run's

    WholeFile() = default;
    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&& other) noexcept;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();
};

// Opening a FIFO waits for its reader, and a write into one for room, until a stop signal
// comes; with regular_only, a path that is there and not a regular file is refused at once,
// a symbolic link too (so that nothing is written through it, wherever it leads).
// Every error is "cannot write PATH: reason" (the system's reason, or "interrupted").
bool whole_file_open(WholeFile& file, const std::string& path, std::string& error, bool regular_only = false);
// Standard output as one output file, written straight into (a stream has nothing to rename):
// "the standard output" in messages. The descriptor is a copy: closing it leaves standard
// output open.
bool whole_file_open_standard_output(WholeFile& file, std::string& error);
bool whole_file_write(WholeFile& file, const void* data, size_t size, std::string& error);
// Closes the descriptor (a late error of the file system shows here); a temporary file stays
// until the commit, e.g. for another program to write it by name.
bool whole_file_close(WholeFile& file, std::string& error);
// Closes when still open and renames the temporary file onto the target.
bool whole_file_commit(WholeFile& file, std::string& error);
// Closes and removes the temporary file now.
void whole_file_discard(WholeFile& file);

// Open, write, commit: the whole file or, with a message, nothing.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error);

// A new file, whole, under the first of `names` (all in one folder) that no file has; a file is
// never replaced. It is written under a temporary name first and then given the name only
// where none is, in one step, so that a file that takes the name meanwhile is passed over too.
// `taken` gets the name; false with "cannot write NAME: reason", or with "FIRST to LAST are all
// taken" when every name is.
bool write_new_file(const std::vector<std::string>& names, const void* data, size_t size, std::string& taken,
                    std::string& error);

// Files that take their names together: each is written whole under its temporary name as it
// comes, and the commit renames them all once every one is complete. Destroyed without a
// commit, it removes them all. Only regular files (or new ones) are written into.
struct WholeFileSet {
    std::vector<WholeFile> files;
};

bool whole_file_set_add(WholeFileSet& set, const std::string& path, const void* data, size_t size, std::string& error);
bool whole_file_set_commit(WholeFileSet& set, std::string& error);
// The set, all of it in one folder, in place of every file there whose name `member` accepts
// (see swap_in_files): after it the folder holds the new files and no other member; on a
// failure it is as it was.
bool whole_file_set_swap_in(WholeFileSet& set, const std::string& folder, bool (*member)(const std::string&),
                            std::string& error);
