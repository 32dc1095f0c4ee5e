// Folders made for a program's outputs, and taken back when the run that made them fails.
#pragma once

#include <string>
#include <vector>

// Whether a folder is there (links followed).
bool is_folder(const std::string& path);

// The folder and every missing folder above it, made; `made` gets the ones this call made,
// outermost first. False with "cannot make the folder PATH: reason" when one cannot be made
// (those made before it are in `made` for remove_made_folders).
bool make_folders(const std::string& path, std::vector<std::string>& made, std::string& error);

// The folders of make_folders removed again, innermost first; one that is no longer empty
// stays, with those above it.
void remove_made_folders(const std::vector<std::string>& made);

// make_folders' folders, removed when it goes unless keep was set: the run succeeded.
struct MadeFolders {
    std::vector<std::string> paths;
    bool keep = false;
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        if (!keep) remove_made_folders(paths);
    }
};
