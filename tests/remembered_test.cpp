// The window's remembered volume and mute: where the file lives, what it takes, and that a
// file it cannot use is let go without a word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/sdl/remembered.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset) for as long as it lives.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> saved;
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* old = std::getenv(n)) saved = old;
        if (value != nullptr) {
            setenv(n, value, 1);
        } else {
            unsetenv(n);
        }
    }
    ~ScopedEnv() {
        if (saved) {
            setenv(name.c_str(), saved->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

void write_text(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(Remembered, TheFileLivesUnderTheStateFolder) {
    TempFolder home;
    const ScopedEnv h("HOME", home.path.c_str());
    {
        const ScopedEnv s("XDG_STATE_HOME", "/some/state");
        EXPECT_EQ(remembered_path(), "/some/state/velk-intro/player");
    }
    for (const char* unusable : {"", "relative/state"}) {
        const ScopedEnv s("XDG_STATE_HOME", unusable);
        EXPECT_EQ(remembered_path(), home.file(".local/state/velk-intro/player")) << unusable;
    }
    const ScopedEnv s("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(remembered_path(), home.file(".local/state/velk-intro/player"));
    const ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(remembered_path(), "");
    remember(Remembered{30, true});  // nowhere to keep it: nothing happens
    EXPECT_EQ(recall().volume, 100);
}

TEST(Remembered, WhatIsRememberedIsRecalledInTheFolderItMakes) {
    TempFolder state;
    const ScopedEnv s("XDG_STATE_HOME", state.path.c_str());
    EXPECT_EQ(recall().volume, 100) << "no file: the defaults";
    EXPECT_FALSE(recall().muted);
    remember(Remembered{40, true});
    EXPECT_EQ(read_bytes(state.file("velk-intro/player")).size(), std::string("volume 40\nmuted 1\n").size());
    EXPECT_EQ(recall().volume, 40);
    EXPECT_TRUE(recall().muted);
    remember(Remembered{0, false});
    EXPECT_EQ(recall().volume, 0);
    EXPECT_FALSE(recall().muted);
    // Written whole: nothing but the file is left in its folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(state.path / "velk-intro")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Remembered, ADamagedOrUnusableFileGivesTheDefaults) {
    TempFolder state;
    const ScopedEnv s("XDG_STATE_HOME", state.path.c_str());
    const std::string path = state.file("velk-intro/player");
    for (const char* damaged :
         {"", "volume 40\n", "volume 101\nmuted 0\n", "volume -4\nmuted 0\n", "volume 40\nmuted 2\n",
          "volume 40\nmuted 0\nloud 1\n", "volume 4x\nmuted 0\n", "volume 40\nmuted 0\nvolume 50\n", "\x01\x02\x03"}) {
        write_text(path, damaged);
        EXPECT_EQ(recall().volume, 100) << damaged;
    }
    write_text(path, "volume 40\nmuted 0\n" + std::string(5000, '\n'));
    EXPECT_EQ(recall().volume, 100) << "a file longer than ours";
    // A folder, a link, a FIFO in its place: the defaults, and remembering does not block or
    // write through them.
    fs::remove(path);
    write_text(state.file("elsewhere"), "volume 40\nmuted 0\n");
    fs::create_symlink(state.file("elsewhere"), path);
    EXPECT_EQ(recall().volume, 100) << "through a link";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(recall().volume, 100) << "a FIFO";
    remember(Remembered{30, false});
    EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(recall().volume, 100) << "a folder";
    remember(Remembered{30, false});
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(Remembered, AFolderThatCannotBeMadeIsLetGo) {
    TempFolder state;
    write_text(state.file("file"), "in the way");
    const ScopedEnv s("XDG_STATE_HOME", state.file("file").c_str());
    remember(Remembered{70, true});
    EXPECT_EQ(recall().volume, 100);
    EXPECT_EQ(read_bytes(state.file("file")).size(), 10u);
}

TEST(Remembered, AnUnreadableOrUnwritableFileIsLetGo) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the permissions say";
    TempFolder state;
    const ScopedEnv s("XDG_STATE_HOME", state.path.c_str());
    remember(Remembered{40, false});
    const std::string path = state.file("velk-intro/player");
    chmod(path.c_str(), 0);
    EXPECT_EQ(recall().volume, 100);
    chmod(path.c_str(), 0600);
    chmod(state.file("velk-intro").c_str(), 0500);
    remember(Remembered{70, false});
    EXPECT_EQ(recall().volume, 40);
    chmod(state.file("velk-intro").c_str(), 0700);
}
