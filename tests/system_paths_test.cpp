// Paths as this system spells them: where a path's folder ends and its name begins, a name
// joined to a folder, two spellings of one name, a program's name without its suffix, and the
// null device, which takes output but is no terminal. Each case gives what POSIX systems and
// what Windows make of it (the build's own system is the one checked).
#include <gtest/gtest.h>

#include <string>

#include "files/system.h"
#include "files/temp_files.h"
#include "host/program_name.h"

namespace {

// Windows parts names at backslashes too.
const bool kWindows = is_separator('\\');

struct Split {
    const char* path;
    const char* posix_folder;
    const char* posix_name;
    const char* windows_folder;
    const char* windows_name;
};

}  // namespace

TEST(SystemPaths, AFolderEndsAtTheLastSeparatorPastTheRoot) {
    const Split cases[] = {
        {"a.raw", ".", "a.raw", ".", "a.raw"},
        {"out/a.raw", "out", "a.raw", "out", "a.raw"},
        {"/a.raw", "/", "a.raw", "/", "a.raw"},
        {"/srv/out/a.raw", "/srv/out", "a.raw", "/srv/out", "a.raw"},
        {"out\\a.raw", ".", "out\\a.raw", "out", "a.raw"},
        {"C:\\out\\a.raw", ".", "C:\\out\\a.raw", "C:\\out", "a.raw"},
        {"C:\\a.raw", ".", "C:\\a.raw", "C:\\", "a.raw"},
        {"C:a.raw", ".", "C:a.raw", "C:", "a.raw"},
        {"\\\\server\\share\\a.raw", ".", "\\\\server\\share\\a.raw", "\\\\server\\share\\", "a.raw"},
        {"\\\\server\\share\\out\\a.raw", ".", "\\\\server\\share\\out\\a.raw", "\\\\server\\share\\out", "a.raw"},
        {"\\\\?\\C:\\out\\a.raw", ".", "\\\\?\\C:\\out\\a.raw", "\\\\?\\C:\\out", "a.raw"},
        {"\\\\?\\UNC\\server\\share\\a.raw", ".", "\\\\?\\UNC\\server\\share\\a.raw", "\\\\?\\UNC\\server\\share\\",
         "a.raw"},
    };
    for (const Split& c : cases) {
        EXPECT_EQ(folder_of(c.path), kWindows ? c.windows_folder : c.posix_folder) << c.path;
        EXPECT_EQ(name_of(c.path), kWindows ? c.windows_name : c.posix_name) << c.path;
    }
}

TEST(SystemPaths, ANameJoinsItsFolderWithOneSeparator) {
    const struct {
        const char* folder;
        const char* posix;
        const char* windows;
    } cases[] = {
        {".", "./x", "./x"},
        {"out", "out/x", "out/x"},
        {"/", "/x", "/x"},
        {"C:\\", "C:\\/x", "C:\\x"},
        {"C:", "C:/x", "C:x"},  // on Windows the drive's current folder, not its root
        {"\\\\server\\share\\", "\\\\server\\share\\/x", "\\\\server\\share\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_in(c.folder, "x"), kWindows ? c.windows : c.posix) << c.folder;
}

TEST(SystemPaths, NamesThatDifferInCaseOnlyAreOneOnWindows) {
    EXPECT_TRUE(same_path_text("C:\\Out\\A.raw", "C:\\Out\\A.raw"));
    EXPECT_EQ(same_path_text("C:\\Out\\Grüße.RAW", "c:\\out\\grüße.raw"), kWindows);
    EXPECT_FALSE(same_path_text("out/a.raw", "out/b.raw"));
}

TEST(SystemPaths, AProgramIsNamedWithoutItsSuffix) {
    const struct {
        const char* exe;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"/usr/bin/velk-intro-render", "velk-intro-render", "velk-intro-render"},
        {"C:\\Programs\\velk-intro\\velk-intro-render.exe", "C:\\Programs\\velk-intro\\velk-intro-render.exe",
         "velk-intro-render"},
        {"Z:\\build\\INTRO.EXE", "Z:\\build\\INTRO.EXE", "INTRO"},
        {"/opt/velk/intro.exe.d", "intro.exe.d", "intro.exe.d"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_program_name(c.exe, nullptr, "x"), kWindows ? c.windows : c.posix);
    EXPECT_EQ(without_executable_suffix(".exe"), ".exe");
}

TEST(SystemPaths, TheNullDeviceTakesOutputButIsNoTerminal) {
    // _isatty says yes to NUL on Windows: a progress bar or UTF-8 must not go to it.
    const std::string null_device = kWindows ? "NUL" : "/dev/null";
    FileStatus st;
    ASSERT_TRUE(file_status(null_device, st));
    EXPECT_EQ(st.kind, FileKind::device);
    const int fd = open_for_writing(null_device);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_some(fd, "x", 1), 1);
    EXPECT_FALSE(is_terminal(fd));
    EXPECT_EQ(terminal_columns(fd), 0);
    close_file(fd);
    // Windows' device names stand for the device in every folder, with any extension.
    const struct {
        const char* path;
        bool device_on_windows;
    } names[] = {{"nul.txt", true}, {"out\\Con", true}, {"COM1", true}, {"NULL", false}, {"COM0", false}};
    for (const auto& n : names) {
        ASSERT_TRUE(file_status(n.path, st)) << n.path;
        EXPECT_EQ(st.kind == FileKind::device, kWindows && n.device_on_windows) << n.path;
    }
}
