// Temporary files: a set swapped in for a naming all or nothing, what a dead run left removed
// only when its lock can be taken, and a new file that never replaces one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "files/temp_files.h"
#include "files/whole_file.h"
#include "test_files.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;

bool numbered(const std::string& name) { return name.rfind("n-", 0) == 0; }

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every file of the folder with its contents.
std::map<std::string, std::string> contents(const TempFolder& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        const std::vector<uint8_t> bytes = read_bytes(entry.path().string());
        out[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace

TEST(SwapInFiles, TheNewSetOrTheOldOneAndNothingElseTouched) {
    const struct {
        const char* what;
        bool lose_second_temp;  // its rename fails after the first new file took its name
        std::map<std::string, std::string> after;
    } cases[] = {
        {"complete", false, {{"n-0", "new 0"}, {"n-1", "new 1"}, {"other", "mine"}}},
        {"a rename fails midway", true, {{"n-0", "old 0"}, {"n-1", "old 1"}, {"n-2", "old 2"}, {"other", "mine"}}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string folder = dir.path.string();
        for (int n = 0; n < 3; ++n) dir.write("n-" + std::to_string(n), text("old " + std::to_string(n)));
        dir.write("other", text("mine"));
        WholeFileSet set;
        std::string error;
        for (int n = 0; n < 2; ++n) {
            const std::string bytes = "new " + std::to_string(n);
            ASSERT_TRUE(whole_file_set_add(set, dir.file("n-" + std::to_string(n)), bytes.data(), bytes.size(), error))
                << error;
        }
        if (c.lose_second_temp) remove_file(set.files[1].temp);
        const bool ok = whole_file_set_swap_in(set, folder, numbered, error);
        EXPECT_EQ(ok, !c.lose_second_temp) << c.what << ": " << error;
        set.files.clear();  // the temporary files that are left go, and with them the lock
        EXPECT_EQ(contents(dir), c.after) << c.what;
    }
}

TEST(TempLock, ADeadRunsFilesGoALiveRunsStay) {
    TempFolder dir;
    const std::string folder = dir.path.string();
    // Two other runs: one whose lock is held (alive), one whose lock is free (gone).
    const std::string live_lock = dir.file(".~liverun00000.lock");
    const int live = lock_file_create(folder, live_lock);
    ASSERT_GE(live, 0);
    dir.write(".~deadrun00000.lock", {});
    for (const char* tag : {"liverun00000", "deadrun00000"}) {
        dir.write(std::string(".out.raw.~") + tag + ".abcdef", text("part"));
        dir.write(std::string(".~") + tag + ".chunk-0000.mp4", text("part"));
    }
    dir.write(".hidden.~notatag.x", text("mine"));
    dir.write("out.raw", text("old"));
    {
        std::shared_ptr<TempLock> held;
        std::string error;
        ASSERT_TRUE(hold_temp_folder(folder, held, error)) << error;
        const auto files = contents(dir);
        for (const char* gone :
             {".~deadrun00000.lock", ".out.raw.~deadrun00000.abcdef", ".~deadrun00000.chunk-0000.mp4"})
            EXPECT_EQ(files.count(gone), 0u) << gone;
        for (const char* kept : {".~liverun00000.lock", ".out.raw.~liverun00000.abcdef",
                                 ".~liverun00000.chunk-0000.mp4", ".hidden.~notatag.x", "out.raw"})
            EXPECT_EQ(files.count(kept), 1u) << kept;
        EXPECT_EQ(files.count(".~" + run_tag() + ".lock"), 1u) << "this run's own lock";
    }
    EXPECT_FALSE(fs::exists(dir.file(".~" + run_tag() + ".lock"))) << "the lock goes with its last holder";
    lock_file_release(live, live_lock);
}

TEST(TempLock, ADeadRunsJournalNamesNothingOutsideItsFolder) {
    TempFolder root;
    fs::create_directories(root.path / "in");
    const std::string folder = root.file("in");
    const struct {
        const char* what;
        std::string journal;  // empty: a FIFO in its place
    } cases[] = {
        {"a new file's name out of the folder", "swap\ncommit\nnew\t.a.~deadrun00000.x\t../outside\n"},
        {"a temporary name out of the folder", "swap\ncommit\nnew\t../keep\tn-0\n"},
        {"an old name out of the folder", "swap\nold\t../keep\n"},
        {"a FIFO for a journal", ""},
    };
    for (const auto& c : cases) {
        root.write("keep", text("mine"));
        root.write("in/.~deadrun00000.lock", {});
        root.write("in/.a.~deadrun00000.x", text("part"));
        if (c.journal.empty()) {
            if (!make_fifo(root.file("in/.~deadrun00000.swap"))) continue;  // no FIFOs on this system
        } else {
            root.write("in/.~deadrun00000.swap", text(c.journal));
        }
        root.write("in/.keep.~deadrun00000.old", text("aside"));
        {
            std::shared_ptr<TempLock> held;
            std::string error;
            ASSERT_TRUE(hold_temp_folder(folder, held, error)) << c.what << ": " << error;
        }
        EXPECT_FALSE(fs::exists(root.path / "outside")) << c.what;
        EXPECT_EQ(read_bytes(root.file("keep")), text("mine")) << c.what;
        EXPECT_TRUE(fs::is_empty(root.path / "in")) << c.what;
    }
}

TEST(WriteNewFile, TakesTheFirstFreeNameAndNeverReplacesAFile) {
    const struct {
        const char* what;
        std::string taken;   // per name s-1, s-2, s-3: '-' free, 'f' a file, 'd' a folder, 'l' a link to nothing
        const char* wanted;  // the name written, or nullptr when every name is taken
    } cases[] = {
        {"all free", "---", "s-1"}, {"a file, a folder", "fd-", "s-3"}, {"a link that leads nowhere", "l--", "s-2"},
        {"a gap", "f-f", "s-2"},    {"all taken", "fdf", nullptr},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        std::vector<std::string> names;
        bool linked = true;
        for (int n = 0; n < 3; ++n) {
            const std::string name = "s-" + std::to_string(n + 1);
            names.push_back(dir.file(name));
            if (c.taken[n] == 'f') dir.write(name, text("mine"));
            if (c.taken[n] == 'd') fs::create_directory(dir.file(name));
            if (c.taken[n] == 'l') {
                std::error_code ec;
                fs::create_symlink(dir.file("nowhere"), dir.file(name), ec);
                linked = !ec;
            }
        }
        if (!linked) continue;  // a system without symbolic links
        std::string taken, error;
        const bool ok = write_new_file(names, "new", 3, taken, error);
        EXPECT_EQ(ok, c.wanted != nullptr) << c.what << ": " << error;
        if (c.wanted != nullptr) {
            EXPECT_EQ(taken, dir.file(c.wanted)) << c.what;
            EXPECT_EQ(read_bytes(taken), text("new")) << c.what;
        } else {
            EXPECT_EQ(error, names[0] + " to " + names[2] + " are all taken") << c.what;
        }
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            ++entries;
            const std::string name = entry.path().filename().string();
            ASSERT_EQ(name.size(), 3u) << c.what << ": " << name << " is left";  // no temporary file
            // What was there is there as it was.
            const char was = c.taken[name[2] - '1'];
            const bool kept = (was == 'f' && read_bytes(entry.path().string()) == text("mine")) ||
                              (was == 'd' && fs::is_directory(entry.path())) ||
                              (was == 'l' && fs::is_symlink(entry.path())) || was == '-';
            EXPECT_TRUE(kept) << c.what << ": " << name;
        }
        const size_t before = 3 - static_cast<size_t>(std::count(c.taken.begin(), c.taken.end(), '-'));
        EXPECT_EQ(entries, before + (c.wanted != nullptr ? 1 : 0)) << c.what;
    }
}
