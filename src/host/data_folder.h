// Where the programs read the show's data files from: --data, the current folder, data/ beside
// the program (the build tree), or the folder installed with the program.
#pragma once

#include <string>

// Whether folder holds any of the six data files as a regular file.
bool holds_data_files(const std::string& folder);

// The folders found from the running executable (/proc/self/exe), so that a moved prefix still
// works: data/ beside it, as in the build tree, and the installed data folder; both empty when
// the executable cannot be found.
struct ProgramDataFolders {
    std::string beside;
    std::string installed;
};
ProgramDataFolders program_data_folders();

struct DataChoice {
    std::string folder;
    std::string warning;  // set when no candidate holds a data file: the places looked in
};

// given (from --data) when not empty; else the first of current, beside and installed that
// holds any data file; else current, with a warning naming current, beside when it is a
// folder, and installed.
DataChoice choose_data_folder(const std::string& given, const std::string& current, const ProgramDataFolders& program);

// choose_data_folder for the process: "." and program_data_folders(); a warning goes to
// standard error as one line after "program: ".
std::string find_data_folder(const std::string& given, const char* program);
