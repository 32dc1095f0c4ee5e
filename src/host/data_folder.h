// Where the programs read the show's data files from: --data, the current folder, or the
// folder installed beside the program.
#pragma once

#include <string>

// Whether folder holds any of the six data files as a regular file.
bool holds_data_files(const std::string& folder);

// The installed data folder, found from the running executable (/proc/self/exe), so that a
// moved prefix still works; empty when the executable cannot be found.
std::string installed_data_folder();

struct DataChoice {
    std::string folder;
    std::string warning;  // set when no candidate holds a data file: the places looked in
};

// given (from --data) when not empty; else current when it holds any data file; else
// installed when it does; else current, with a warning naming both.
DataChoice choose_data_folder(const std::string& given, const std::string& current, const std::string& installed);

// choose_data_folder for the process: "." and installed_data_folder(); a warning goes to
// standard error as one line after "program: ".
std::string find_data_folder(const std::string& given, const char* program);
