// Raw frame records, WAV files and the check of the outputs.
#include "outputs.h"

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "files/temp_files.h"
#include "files/whole_file.h"
#include "machine/dos_screen.h"
#include "pipeline.h"

namespace {

struct Named {
    const char* option;
    OutputPath where;
};

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    }
    return true;
}

// One file under two names. Character devices (/dev/null above all) take any number of writers.
bool same_file(const OutputPath& a, const OutputPath& b) {
    if (a.exists && b.exists) return a.id == b.id && !a.device;
    return same_path_text(a.canonical, b.canonical);
}

// frame-NNNNNN.png and longer numbers.
bool is_frame_name(const std::string& path) { return is_frame_file_name(name_of(path)); }

}  // namespace

void raw_record(uint64_t time, const VgaState& vga, uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(time >> (8 * i));
    out[8] = vga_mode_byte(vga);
    out[9] = out[10] = out[11] = 0;
    std::memcpy(out + 12, vga.memory, 64000);
    std::memcpy(out + 12 + 64000, vga.dac, 768);
    std::memcpy(out + 12 + 64000 + 768, vga.text, 4000);
}

// The outputs given, each as it stands before anything is written. A path that cannot be
// looked at cannot be opened either: that failure comes then.
std::vector<Named> look_at_outputs(const RenderOptions& options) {
    std::vector<Named> outputs;
    const std::pair<const char*, const std::string*> given[] = {
        {"--out", &options.out_path},      {"--wav", &options.wav_path},
        {"--raw", &options.raw_path},      {"--console", &options.console_path},
        {"--frames", &options.frames_dir}, {"--flash-report", &options.flash_report_path}};
    for (const auto& [option, path] : given) {
        if (path->empty()) continue;
        Named n{option, {}};
        std::string error;
        // Standard output is in every check even when what it is cannot be told (under Wine, the
        // handle of a file a Linux shell opened gives no file information), by its name alone
        // then: "-" must never go on to be taken for the name of a file or a folder.
        const bool looked =
            *path == "-" ? look_at_standard_output(n.where, error) : look_at_output(*path, n.where, error);
        if (looked || *path == "-") outputs.push_back(n);
    }
    return outputs;
}

// "-" names the standard output, for one output that can be written as a stream.
bool standard_output_once(const std::vector<Named>& outputs, std::string& error) {
    const Named* first = nullptr;
    for (const Named& n : outputs) {
        if (n.where.path != "-") continue;
        const std::string option = n.option;
        if (option == "--out") {
            error = "--out -: the video cannot go to the standard output (MP4 needs seeking); name a file";
            return false;
        }
        if (option == "--frames") {
            error = "--frames -: the frames are files in a folder, not a stream; name a folder";
            return false;
        }
        if (first != nullptr) {
            error = std::string(first->option) + " - and " + option + " - are one file (the standard output)";
            return false;
        }
        first = &n;
    }
    return true;
}

// No two outputs are one file.
bool outputs_distinct(const std::vector<Named>& outputs, std::string& error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (same_file(outputs[i].where, outputs[j].where)) {
                error = std::string(outputs[i].option) + " " + outputs[i].where.path + " and " + outputs[j].option +
                        " " + outputs[j].where.path + " are one file";
                return false;
            }
        }
    }
    return true;
}

// The frames' folder holds no other kind of file by the frames' names, and no other output is
// one of its frames.
bool frames_folder_free(const RenderOptions& options, const std::vector<Named>& outputs, std::string& error) {
    if (options.frames_dir.empty()) return true;
    OutputPath frames;
    if (look_at_output(options.frames_dir, frames, error) && frames.folder) {
        // The frames replace every file of their naming: each must be a regular file.
        for (const std::string& name : list_folder(options.frames_dir)) {
            const std::string path = path_in(options.frames_dir, name);
            FileStatus st;
            if (is_frame_file_name(name) && file_status(path, st, false) && st.kind != FileKind::regular) {
                error = "--frames " + options.frames_dir + ": " + path +
                        " is not a regular file; the frames replace every file of their naming";
                return false;
            }
        }
    }
    error.clear();
    if (look_at_output(options.frames_dir, frames, error)) {
        const std::string folder = frames.folder ? frames.target : frames.canonical;
        const std::string real = real_path(folder);
        const std::string frames_real = real.empty() ? folder : real;
        for (const Named& n : outputs) {
            if (std::string(n.option) == "--frames") continue;
            if (is_frame_name(n.where.canonical) && same_path_text(folder_of(n.where.canonical), frames_real)) {
                error = std::string(n.option) + " " + n.where.path + " is one of the frames of --frames " +
                        options.frames_dir;
                return false;
            }
        }
    }
    error.clear();
    return true;
}

// No output is one of the data files the show reads.
bool outputs_spare_the_data(const RenderOptions& options, const std::vector<Named>& outputs, std::string& error) {
    for (const char* name : kDataFiles) {
        OutputPath data;
        if (!look_at_output(path_in(options.data_folder, name), data, error)) {
            error.clear();
            continue;
        }
        for (const Named& n : outputs) {
            if (same_file(n.where, data) || (n.where.exists && data.exists && n.where.id == data.id)) {
                error = std::string(n.option) + " " + n.where.path + " is the data file " + data.path;
                return false;
            }
        }
    }
    return true;
}

// One output on its own: the length of the paths it needs, its kind of file and its name.
bool output_fits(const Named& n, std::string& error) {
    const OutputPath& w = n.where;
    const std::string option = n.option;
    const std::string head = option + " " + w.path + ": ";
    // The longest path the output needs, found before any work rather than after it: a
    // frame's temporary file, or the output's own (or, beside a video, its pieces').
    const std::string tag = "~" + run_tag() + ".";
    const size_t longest =
        option == "--frames"
            ? w.path.size() + std::strlen("/.frame-0000000.png.") + tag.size() + 6
            : folder_of(w.target).size() + 2 +
                  std::max<size_t>(std::min<size_t>(name_of(w.target).size(), 200) + 1 + tag.size() + 6,
                                   tag.size() + 20);
    if ((w.regular || option == "--frames") && longest > longest_path()) {
        error = head + "the path is too long: the files written " + (option == "--frames" ? "in it" : "beside it") +
                " need " + std::to_string(longest) + " characters, the system takes " + std::to_string(longest_path());
        return false;
    }
    if (option == "--frames") return true;
    if (w.folder) {
        error = head + "that is a folder";
        return false;
    }
    if (option == "--out" && !w.regular) {
        error = head + "the video must be a regular file or a new one (MP4 needs seeking)";
        return false;
    }
    if (option == "--out" && !ends_with(w.path, ".mp4")) {
        error = head + "the video is MP4: name it .mp4";
        return false;
    }
    if (option == "--wav" && w.regular && !ends_with(w.path, ".wav")) {
        error = head + "the sound is WAV: name it .wav";
        return false;
    }
    return true;
}

bool check_outputs(const RenderOptions& options, std::string& error) {
    const std::vector<Named> outputs = look_at_outputs(options);
    if (!standard_output_once(outputs, error) || !outputs_distinct(outputs, error) ||
        !frames_folder_free(options, outputs, error) || !outputs_spare_the_data(options, outputs, error))
        return false;
    for (const Named& n : outputs) {
        if (n.where.path != "-" && !output_fits(n, error)) return false;
    }
    return true;
}
