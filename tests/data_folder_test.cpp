// The data folder lookup: --data, else a current folder holding any data file, else data/ beside
// the program, else the installed one; and every data file a chosen folder lacks, named.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/data_folder.h"
#include "music/music.h"
#include "test_files.h"

TEST(DataFolder, GivenThenCurrentThenBesideThenInstalledElseCurrentEachMissingFileNamed) {
    TempFolder root;
    namespace fs = std::filesystem;
    for (const char* dir : {"with-data", "with-folder", "empty", "beside", "installed", "complete", "huge"})
        fs::create_directories(root.path / dir);
    root.write("with-data/text.spr", {1, 2, 3});
    fs::create_directories(root.path / "with-folder" / "ruvo.spr");  // a folder is no data file
    root.write("beside/pal.spr", {2});
    root.write("installed/intro.mod", {1});
    for (const char* name : {"intro.mod", "pal.spr", "ruvo.spr", "ruvoin.spr", "text.spr", "velk.spr"}) {
        root.write(std::string("complete/") + name, {1});
        root.write(std::string("huge/") + name, {1});
    }
    fs::resize_file(root.path / "huge" / "intro.mod", uint64_t(kMaxModuleBytes) + 1);  // sparse: nothing is read
    const std::string with_data = root.file("with-data"), with_folder = root.file("with-folder"),
                      empty = root.file("empty"), beside = root.file("beside"), installed = root.file("installed"),
                      missing = root.file("missing"), complete = root.file("complete"), huge = root.file("huge");

    const struct {
        const char* what;
        std::string given, current, beside, installed, folder;
        std::vector<std::string> said;  // in the warning; none when empty
        bool none;
    } cases[] = {
        {"--data wins, even an empty folder",
         empty,
         with_data,
         beside,
         installed,
         empty,
         {empty, "holds none", "velk.spr"},
         true},
        {"all six given", complete, with_data, beside, installed, complete, {}, false},
        {"a data file in the current folder",
         "",
         with_data,
         beside,
         installed,
         with_data,
         {"lacks intro.mod, pal.spr, ruvo.spr, ruvoin.spr, velk.spr;"},
         false},
        {"a folder under a data file's name", "", with_folder, "", complete, complete, {}, false},
        {"data beside the program before the installed",
         "",
         empty,
         beside,
         installed,
         beside,
         {"lacks intro.mod, ruvo"},
         false},
        {"nothing beside the program", "", empty, missing, installed, installed, {"lacks pal.spr, ruvo.spr"}, false},
        {"nothing in the current folder", "", empty, empty, installed, installed, {"lacks pal.spr, ruvo.spr"}, false},
        {"a module over the cap",
         huge,
         "",
         "",
         "",
         huge,
         {"lacks intro.mod (intro.mod is 17 MB, over the 16 MB"},
         false},
        {"no data anywhere", "", empty, with_folder, with_folder, empty, {empty, with_folder, "no data files"}, true},
        {"no data, nothing beside the program", "", empty, missing, with_folder, empty, {empty, with_folder}, true},
        {"no data, no installed folder known", "", with_folder, "", "", with_folder, {with_folder}, true},
    };
    for (const auto& c : cases) {
        const DataChoice choice = choose_data_folder(c.given, c.current, {c.beside, c.installed});
        EXPECT_EQ(choice.folder, c.folder) << c.what;
        EXPECT_EQ(choice.none, c.none) << c.what;
        EXPECT_EQ(!choice.warning.empty(), !c.said.empty()) << c.what << ": " << choice.warning;
        for (const std::string& part : c.said)
            EXPECT_NE(choice.warning.find(part), std::string::npos)
                << c.what << ": " << choice.warning << " lacks " << part;
        EXPECT_EQ(choice.warning.find('\n'), std::string::npos) << c.what;
    }
    // Nothing beside the program is no place to name.
    const DataChoice none = choose_data_folder("", empty, {missing, with_folder});
    EXPECT_EQ(none.warning.find(missing), std::string::npos) << none.warning;
}
