// The data folder lookup: --data, else a current folder holding any data file, else data/ beside
// the program, else the installed one.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/data_folder.h"
#include "test_files.h"

TEST(DataFolder, GivenThenCurrentThenBesideThenInstalledElseCurrentWithAWarning) {
    TempFolder root;
    namespace fs = std::filesystem;
    for (const char* dir : {"with-data", "with-folder", "empty", "beside", "installed"})
        fs::create_directories(root.path / dir);
    root.write("with-data/text.spr", {1, 2, 3});
    fs::create_directories(root.path / "with-folder" / "ruvo.spr");  // a folder is no data file
    root.write("beside/pal.spr", {2});
    root.write("installed/intro.mod", {1});
    const std::string with_data = root.file("with-data"), with_folder = root.file("with-folder"),
                      empty = root.file("empty"), beside = root.file("beside"), installed = root.file("installed"),
                      missing = root.file("missing");

    const struct {
        const char* what;
        std::string given, current, beside, installed, folder;
        bool warns;
    } cases[] = {
        {"--data wins, even an empty folder", empty, with_data, beside, installed, empty, false},
        {"a data file in the current folder", "", with_data, beside, installed, with_data, false},
        {"a folder under a data file's name", "", with_folder, "", installed, installed, false},
        {"data beside the program before the installed", "", empty, beside, installed, beside, false},
        {"nothing beside the program", "", empty, missing, installed, installed, false},
        {"nothing in the current folder", "", empty, empty, installed, installed, false},
        {"no data anywhere", "", empty, with_folder, with_folder, empty, true},
        {"no data, nothing beside the program", "", empty, missing, with_folder, empty, true},
        {"no data, no installed folder known", "", with_folder, "", "", with_folder, true},
    };
    for (const auto& c : cases) {
        const DataChoice choice = choose_data_folder(c.given, c.current, {c.beside, c.installed});
        EXPECT_EQ(choice.folder, c.folder) << c.what;
        EXPECT_EQ(!choice.warning.empty(), c.warns) << c.what << ": " << choice.warning;
        if (!c.warns) continue;
        EXPECT_NE(choice.warning.find(c.current), std::string::npos) << c.what << ": " << choice.warning;
        if (!c.installed.empty()) {
            EXPECT_NE(choice.warning.find(c.installed), std::string::npos) << c.what;
        }
        // A folder beside the program is named only when there is one.
        if (!c.beside.empty()) {
            EXPECT_EQ(choice.warning.find(c.beside) != std::string::npos, fs::is_directory(c.beside)) << c.what;
        }
        EXPECT_EQ(choice.warning.find('\n'), std::string::npos) << c.what;
    }
}
