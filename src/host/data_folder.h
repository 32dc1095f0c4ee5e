// Where the programs read the show's data files from: --data, the current folder, data/ beside
// the program (the build tree), or the folder installed with the program; and which of the six
// a folder lacks.
#pragma once

#include <string>
#include <vector>

// Whether folder holds any of the six data files as a regular file.
bool holds_data_files(const std::string& folder);

// The data files a folder lacks, in the order of kDataFiles: absent, not a regular file, one
// that cannot be read ("pal.spr: Permission denied"), or a module over kMaxModuleBytes (which
// the show never reads); `why` says it of each file that is there and still counts as missing.
struct MissingData {
    std::vector<std::string> names;
    std::string why;
};
MissingData missing_data_files(const std::string& folder);

// "intro.mod, pal.spr, ...": every data file's name.
std::string all_data_file_names();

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
    std::string warning;  // one line when the folder lacks any of the six: which, or the places looked in
    std::string lack;     // the warning without what it means for the show
    bool none = false;    // the folder holds none of them
};

// given (from --data) when not empty; else the first of current, beside and installed that
// holds any data file; else current, with a warning naming current, beside when it is a
// folder, and installed. A folder chosen that lacks any of the six is warned of too.
DataChoice choose_data_folder(const std::string& given, const std::string& current, const ProgramDataFolders& program);

// choose_data_folder for the process: "." and program_data_folders().
DataChoice find_data_folder(const std::string& given);

// find_data_folder, its warning printed as one line after "program: ".
std::string find_data_folder(const std::string& given, const char* program);
