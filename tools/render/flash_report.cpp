// The flash check's report: the method, one line per scene, the verdict.
#include "flash_report.h"

#include <cstdio>
#include <cstdlib>

#include "main/intro.h"

namespace {

std::string seconds(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e9);
    return text;
}

std::string peak_text(const char* what, const FlashPeak& p) {
    char text[160];
    if (p.transitions == 0) {
        std::snprintf(text, sizeof text, "%s 0", what);
    } else {
        std::snprintf(text, sizeof text, "%s %.1f in the second to %s s, field %dx%d at (%d,%d) of %dx%d", what,
                      p.transitions / 2.0, seconds(p.time).c_str(), flash_field_size(p.width),
                      flash_field_size(p.height), p.x, p.y, p.width, p.height);
    }
    return text;
}

}  // namespace

void flash_check_frame(FlashCheck& check, uint64_t time, const RgbImage& picture, const RgbImage* own) {
    const FlashFrame f = flash_analyse(check.analyser, picture);
    if (own != nullptr && own->rgb.size() == picture.rgb.size()) {
        uint64_t sum = 0;
        for (size_t i = 0; i < picture.rgb.size(); ++i)
            sum += static_cast<uint64_t>(std::abs(int(picture.rgb[i]) - int(own->rgb[i])));
        check.changes.push_back(FlashCheck::Change{time, sum, picture.rgb.size()});
    }
    if (check.frames == 0) check.first_time = time;
    check.last_time = time;
    ++check.frames;
    if (f.transitions[0] == 0 && f.transitions[1] == 0) return;
    FlashCheck::Mark mark{time, {}};
    for (int k = 0; k < 2; ++k)
        mark.peak[k] = FlashPeak{f.transitions[k], time, f.field_x[k], f.field_y[k], picture.width, picture.height};
    check.marks.push_back(mark);
}

std::string flash_report_text(const FlashCheck& check, const SceneStarts& scenes, bool reduced, bool& passed) {
    // Part 0 is what comes before the first scene: the start-up on the text screen.
    struct Part {
        std::string name;
        FlashPeak peak[2];
        uint64_t change_sum = 0, change_count = 0;
    };
    std::vector<Part> parts(1, Part{"start-up", {}});
    for (const auto& s : scenes) parts.push_back(Part{kSceneNames[s.second], {}});
    auto part_at = [&](uint64_t time) {
        size_t part = 0;
        for (size_t i = 0; i < scenes.size(); ++i) {
            if (scenes[i].first <= time) part = i + 1;
        }
        return part;
    };
    for (const FlashCheck::Mark& m : check.marks) {
        Part& part = parts[part_at(m.time)];
        for (int k = 0; k < 2; ++k) {
            if (m.peak[k].transitions > part.peak[k].transitions) part.peak[k] = m.peak[k];
        }
    }
    for (const FlashCheck::Change& c : check.changes) {
        Part& part = parts[part_at(c.time)];
        part.change_sum += c.sum;
        part.change_count += c.count;
    }
    std::string text =
        "flash check of the presented pictures (" + std::string(reduced ? "reduced flashing" : "the default show") +
        "), after the general and red flash thresholds of WCAG 2.x, success criterion 2.3.1\n"
        "method: each pixel's relative luminance from sRGB; a transition is a change of at least 0.10 from the\n"
        "  pixel's last extreme where the darker state is below 0.80; a red transition a change of 320 x (R - G - B)\n"
        "  (linear components) above 20 where one state is a saturated red, R / (R + G + B) >= 0.8; a field of a\n"
        "  third of the picture's width and height (107x67 of 320x200) at every position makes a transition where\n"
        "  at least 25% of it changes the same way in one frame (both ways at once: a flash); a flash is a pair of\n"
        "  opposing transitions; a part fails with more than 3 flashes in any 70 frames (one second)\n";
    char line[200];
    std::snprintf(line, sizeof line, "frames: %llu at 70.0863 per second, %s s to %s s\n",
                  static_cast<unsigned long long>(check.frames), seconds(check.first_time).c_str(),
                  seconds(check.last_time).c_str());
    text += line;
    int failed = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // A scene wholly outside the part gets no line (part i ends where scene i, 0-based, starts).
        if (i > 0 && scenes[i - 1].first > check.last_time) continue;
        if (i < scenes.size() && scenes[i].first <= check.first_time) continue;
        const Part& p = parts[i];
        const bool fails =
            p.peak[0].transitions >= kFlashFailTransitions || p.peak[1].transitions >= kFlashFailTransitions;
        failed += fails;
        std::string change;
        if (p.change_count > 0) {
            char mean[80];
            std::snprintf(mean, sizeof mean, "; mean change %.2f levels",
                          static_cast<double>(p.change_sum) / static_cast<double>(p.change_count));
            change = mean;
        }
        text += p.name + ": " + peak_text("general", p.peak[0]) + "; " + peak_text("red", p.peak[1]) + change + "; " +
                (fails ? "FAIL" : "pass") + "\n";
    }
    passed = failed == 0;
    text += passed ? "verdict: pass, no scene goes above 3 flashes in any second\n"
                   : "verdict: FAIL, " + std::to_string(failed) + " scene" + (failed == 1 ? "" : "s") +
                         " above 3 flashes in a second\n";
    return text;
}
