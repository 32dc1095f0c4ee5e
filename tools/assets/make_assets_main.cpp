// make-assets: writes the show's six data files into a folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "files/folders.h"
#include "files/one_line.h"
#include "files/system.h"
#include "files/whole_file.h"
#include "generators.h"
#include "machine/machine.h"

namespace {

constexpr const char* kUsage = "usage: make-assets [--preview] DIR\n";

int stopped() {
    std::fprintf(stderr, "make-assets: interrupted; nothing written\n");
    stop_handled();  // nothing is left to clean up: a closing console may end the process now
    return 128 + stop_signal();
}

}  // namespace

int main(int argc, char** argv) {
    open_missing_std_descriptors();
    catch_stop_signals();
    bool preview = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) {
            preview = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "%s"
                "Writes %s, %s, %s, %s, %s and %s into DIR;\n"
                "--preview also writes PNG previews and intro.wav. The files take their names\n"
                "together once all are written; on a failure the folder is as it was.\n",
                kUsage, kLogoFile, kRuvoFile, kInnerFile, kTileFile, kGlyphFile, kModuleFile);
            if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
            std::fprintf(stderr, "make-assets: cannot write the standard output: %s\n", std::strerror(errno));
            return 1;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "make-assets: unknown option %s\n", one_line(argv[i]).c_str());
            return 2;
        } else if (folder.empty()) {
            folder = argv[i];
        } else {
            std::fprintf(stderr, "make-assets: only one folder, please\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Folders this run makes are taken back when it writes nothing into them.
    MadeFolders made;
    std::string error;
    if (!make_folders(folder, made.paths, error)) {
        std::fprintf(stderr, "make-assets: %s\n", one_line(error).c_str());
        return 1;
    }
    // The files replace what is there as a set: a FIFO or a device under one of their names
    // would hold the set up (or take a part of it), and a symbolic link would have the file it
    // leads to (anywhere) replaced, so they are refused before any work (and a preview's file
    // when its turn comes, before anything takes its name).
    for (const char* name : kDataFiles) {
        const std::string path = folder + "/" + name;
        FileStatus st;
        if (file_status(path, st, false) && st.kind != FileKind::missing && st.kind != FileKind::regular) {
            std::fprintf(stderr, "make-assets: %s is %s; nothing written\n", one_line(path).c_str(),
                         st.kind == FileKind::link ? "a symbolic link, not a regular file" : "not a regular file");
            return 1;
        }
    }
    // Every file is written under a temporary name first, so that a full disk or a stop never
    // leaves a cut data file that the show would then play.
    try {
        WholeFileSet files;
        if (!write_pictures(folder, preview, files) || stop_signal() != 0 || !write_music(folder, preview, files) ||
            stop_signal() != 0) {
            return stop_signal() != 0 ? stopped() : 1;
        }
        if (!commit_or_complain(files)) return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "make-assets: out of memory; nothing written\n");
        return 1;
    }
    made.keep = true;
    return 0;
}
