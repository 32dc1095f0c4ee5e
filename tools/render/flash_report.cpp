// The flash check's report: the method, a table of the scenes by each rule, the rules that
// fail, the verdict.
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

FlashPeak pixel_peak(const FlashFrame& f, int k, uint64_t time, int width, int height) {
    return FlashPeak{f.transitions[k],         time,  f.field_x[k], f.field_y[k], flash_field_size(width),
                     flash_field_size(height), width, height};
}

FlashPeak mean_peak(const MeanFlashAnalyser& a, int transitions, int field, uint64_t time) {
    const MeanFlashAnalyser::Field& f = a.fields[static_cast<size_t>(field)];
    return FlashPeak{transitions, time, f.x, f.y, f.width, f.height, a.width, a.height};
}

const char* const kCountNames[kFlashCounts] = {"pixel rule, general", "pixel rule, red", "mean rule, luminance",
                                               "mean rule, red"};

// A peak as a table cell: the count and the time of the second it ends.
std::string cell(const FlashPeak& p) {
    char text[40];
    if (p.transitions == 0) return "0";
    std::snprintf(text, sizeof text, "%d @%8.3f", p.transitions, static_cast<double>(p.time) / 1e9);
    return text;
}

std::string where(const FlashPeak& p) {
    char text[120];
    std::snprintf(text, sizeof text, "field %dx%d at (%d,%d) of %dx%d", p.width, p.height, p.x, p.y, p.grid_width,
                  p.grid_height);
    return text;
}

}  // namespace

void flash_check_frame(FlashCheck& check, uint64_t time, const RgbImage& picture, const RgbImage* own) {
    const FlashFrame f = flash_analyse(check.analyser, picture);
    const std::vector<FlashLevel>& levels = check.analyser.levels;
    const MeanFrame m = flash_means_frame(check.means, levels, picture.width, picture.height);
    PatternFinding finding;
    const bool pattern = pattern_frame(check.pattern, levels, picture.width, picture.height, finding);
    if (own != nullptr && own->rgb.size() == picture.rgb.size()) {
        uint64_t sum = 0;
        for (size_t i = 0; i < picture.rgb.size(); ++i)
            sum += static_cast<uint64_t>(std::abs(int(picture.rgb[i]) - int(own->rgb[i])));
        check.changes.push_back(FlashCheck::Change{time, sum, picture.rgb.size()});
    }
    if (check.frames == 0) check.first_time = time;
    check.last_time = time;
    ++check.frames;
    const bool counted = f.transitions[0] > 0 || f.transitions[1] > 0 || m.transitions[0] > 0 || m.transitions[1] > 0;
    if (!counted && !pattern) return;
    FlashCheck::Mark mark{};
    mark.time = time;
    for (int k = 0; k < 2; ++k) {
        mark.peak[kPixelGeneral + k] = pixel_peak(f, k, time, picture.width, picture.height);
        mark.peak[kMeanLuminance + k] = mean_peak(check.means, m.transitions[k], m.field[k], time);
        mark.extended[k] = m.extended[k];
        if (m.extended[k]) mark.extended_field[k] = mean_peak(check.means, m.transitions[k], m.extended_field[k], time);
    }
    mark.pattern = pattern;
    check.marks.push_back(mark);
}

std::string flash_report_text(const FlashCheck& check, const SceneStarts& scenes, bool reduced, bool& passed) {
    // Part 0 is what comes before the first scene: the start-up on the text screen.
    struct Part {
        std::string name;
        FlashPeak peak[kFlashCounts];
        int extended_frames[2] = {0, 0};
        FlashPeak first_extended[2];
        int pattern_frames = 0;
        uint64_t first_pattern = 0;
        uint64_t change_sum = 0, change_count = 0;
    };
    std::vector<Part> parts(1);
    parts[0].name = "start-up";
    for (const auto& s : scenes) {
        parts.emplace_back();
        parts.back().name = kSceneNames[s.second];
    }
    auto part_at = [&](uint64_t time) {
        size_t part = 0;
        for (size_t i = 0; i < scenes.size(); ++i) {
            if (scenes[i].first <= time) part = i + 1;
        }
        return part;
    };
    for (const FlashCheck::Mark& m : check.marks) {
        Part& part = parts[part_at(m.time)];
        for (int c = 0; c < kFlashCounts; ++c) {
            if (m.peak[c].transitions > part.peak[c].transitions) part.peak[c] = m.peak[c];
        }
        for (int k = 0; k < 2; ++k) {
            if (!m.extended[k]) continue;
            if (part.extended_frames[k]++ == 0) part.first_extended[k] = m.extended_field[k];
        }
        if (m.pattern && part.pattern_frames++ == 0) part.first_pattern = m.time;
    }
    for (const FlashCheck::Change& c : check.changes) {
        Part& part = parts[part_at(c.time)];
        part.change_sum += c.sum;
        part.change_count += c.count;
    }
    std::string text =
        "flash check of the presented pictures (" + std::string(reduced ? "reduced flashing" : "the default show") +
        "): transitions in the worst second (70 frames) of each scene by two flash rules, the extended rule and\n"
        "the pattern rule; a field is a third of the picture's width by a third of its height (107x67 of 320x200)\n"
        "pixel rule: each pixel's relative luminance (sRGB) makes a transition when it moves 0.10 from its last\n"
        "  extreme with the darker state below 0.80, its red (320 x (R - G - B) of the linear components, where\n"
        "  R / (R + G + B) >= 0.8 in either state) when it moves more than 20; a field at every position makes\n"
        "  one where at least 25% of its pixels make one the same way in a frame\n"
        "mean rule: a field's mean luminance or red counts its change from the frame before where at least 25%\n"
        "  of its pixels changed; changes one way are summed, and a transition is a sum reaching 0.10 (the\n"
        "  darker mean below 0.80) or 20 in red; fields at 33 x 33 positions and the whole picture\n"
        "a scene fails above 6 transitions (3 flashes) in a second by either rule; the mean rule warns at 4 to 6\n"
        "  and fails its extended rule at 4 to 6 a second for 4 s of any 5 s; the pattern rule fails when 6 or\n"
        "  more stripes of one shape cover 25% of the picture with their lighter parts at 0.25 or more for 35\n"
        "  frames in a row\n";
    char line[320];
    std::snprintf(line, sizeof line, "frames: %llu at 70.0863 per second, %s s to %s s\n",
                  static_cast<unsigned long long>(check.frames), seconds(check.first_time).c_str(),
                  seconds(check.last_time).c_str());
    text += line;
    std::snprintf(line, sizeof line, "%-18s %14s %14s %14s %14s %8s %8s%s  %s\n", "scene", "pixel general", "pixel red",
                  "mean lum.", "mean red", "extended", "pattern", reduced ? "   change" : "", "verdict");
    text += line;
    std::string details;
    int failed = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // A scene wholly outside the part gets no line (part i ends where scene i, 0-based, starts).
        if (i > 0 && scenes[i - 1].first > check.last_time) continue;
        if (i < scenes.size() && scenes[i].first <= check.first_time) continue;
        const Part& p = parts[i];
        std::vector<std::string> failing;
        for (int c = 0; c < kFlashCounts; ++c) {
            if (p.peak[c].transitions < kFlashFailTransitions) continue;
            failing.push_back(std::string("the ") + kCountNames[c]);
            details += "  " + p.name + ": the " + kCountNames[c] + " fails, " + std::to_string(p.peak[c].transitions) +
                       " transitions in the second to " + seconds(p.peak[c].time) + " s, " + where(p.peak[c]) + "\n";
        }
        for (int k = 0; k < 2; ++k) {
            if (p.extended_frames[k] == 0) continue;
            failing.push_back(std::string("the extended rule, ") + (k == 0 ? "luminance" : "red"));
            details += "  " + p.name + ": the extended rule fails in " + std::to_string(p.extended_frames[k]) +
                       " frames from " + seconds(p.first_extended[k].time) + " s, " + where(p.first_extended[k]) + "\n";
        }
        if (p.pattern_frames > 0) {
            failing.push_back("the pattern rule");
            details += "  " + p.name + ": the pattern rule fails in " + std::to_string(p.pattern_frames) +
                       " frames from " + seconds(p.first_pattern) + " s\n";
        }
        const bool warns = failing.empty() && std::max(p.peak[kMeanLuminance].transitions,
                                                       p.peak[kMeanRed].transitions) >= kMeanWarnTransitions;
        failed += !failing.empty();
        std::string change;
        if (reduced) {
            char mean[32];
            std::snprintf(
                mean, sizeof mean, " %8.2f",
                p.change_count > 0 ? static_cast<double>(p.change_sum) / static_cast<double>(p.change_count) : 0.0);
            change = mean;
        }
        std::string verdict = warns ? "warn" : "pass";
        if (!failing.empty()) {
            verdict = "FAIL:";
            for (size_t f = 0; f < failing.size(); ++f) verdict += (f == 0 ? " " : ", ") + failing[f];
        }
        std::snprintf(line, sizeof line, "%-18s %14s %14s %14s %14s %8d %8d%s  ", p.name.c_str(),
                      cell(p.peak[kPixelGeneral]).c_str(), cell(p.peak[kPixelRed]).c_str(),
                      cell(p.peak[kMeanLuminance]).c_str(), cell(p.peak[kMeanRed]).c_str(),
                      p.extended_frames[0] + p.extended_frames[1], p.pattern_frames, change.c_str());
        text += line + verdict + "\n";
    }
    text += details;
    passed = failed == 0;
    text += passed ? "verdict: pass, no scene fails a rule\n"
                   : "verdict: FAIL, " + std::to_string(failed) + " scene" + (failed == 1 ? "" : "s") + " fail\n";
    return text;
}
