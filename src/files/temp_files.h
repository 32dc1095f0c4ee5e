// A run's temporary files: their names, the lock that marks them as a live run's, the clean-up
// of what a killed run left, and a set of files swapped in for a naming all or nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/system.h"

// Every temporary name this process makes carries its run tag (12 letters and digits, random):
// .NAME.~TAG.XXXXXX beside a file, .~TAG.WHAT for the video's pieces. In each folder where it
// has any, the process holds a lock on .~TAG.lock for as long as it has them.
const std::string& run_tag();

// The lock of this process's temporary files in one folder. The first holder takes it and
// first removes, for every other run's lock in the folder that can be taken (its run is gone,
// in whatever PID namespace it ran), the files of that run's naming, finishing or undoing a
// swap it was killed in the middle of. Released, and its file removed, with the last holder.
// The programs a run starts inherit the lock: a run counts as gone once they are gone too.
struct TempLock {
    std::string folder;
    std::string lock_path;
    int fd = -1;
    FileId id;
    TempLock() = default;
    TempLock(const TempLock&) = delete;
    TempLock& operator=(const TempLock&) = delete;
    ~TempLock();
};

// False with the system's reason when the folder cannot be looked at or the lock not made.
bool hold_temp_folder(const std::string& folder, std::shared_ptr<TempLock>& held, std::string& error);

// FOLDER/.~TAG.WHAT: a temporary file of this run that is not named after any output.
std::string run_temp_path(const std::string& folder, const std::string& what);

// One file of a swap: its temporary name and the name it takes, both inside the folder.
struct SwapFile {
    std::string temp_name;
    std::string name;
};

// Puts `files` in place of every regular file of `folder` whose name `member` accepts: each
// takes its name, the other members are removed, and on a failure the folder is as it was.
// A journal (.~TAG.swap) says how far it got: the run that next takes the lock of a folder
// where a run was killed in the middle of it finishes the swap once every new file had begun
// to take its name, and undoes it before then. Names with a line break or a tab are refused.
bool swap_in_files(const std::string& folder, const std::vector<SwapFile>& files, bool (*member)(const std::string&),
                   std::string& error);

// The folder part of a path ("." for a bare name) and the name part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
// A name in a folder (as folder_of gives it): FOLDER/NAME, with no second separator after a
// root ("/", "C:\") and, on Windows, C:NAME in the current folder of the drive "C:".
std::string path_in(const std::string& folder, const std::string& name);
