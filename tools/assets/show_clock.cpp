// The table of the show's times that the tune is laid out on.
#include "show_clock.h"

#include "art.h"
#include "machine/machine.h"

namespace {

// The scene starts up to the finale's do not depend on the data; in the finale the palette is
// set (a colour register a scan line) before its first frame is copied at this time.
constexpr std::uint64_t kFinaleFirstFrame = 133'052'345'580;

}  // namespace

// A frame is one copy of the whole screen, at the machine's cost of display writes.
std::uint64_t finale_frame_ns() { return std::uint64_t{64'000} * kDisplayByteCostNum / kDisplayByteCostDen; }

ShowClock show_clock_for(int glyphs) {
    ShowClock clock = {
        114'144'768,
        {1'272'144'768, 6'456'786'494, 22'196'841'412, 26'603'568'030, 34'495'354'631, 75'197'052'909, 91'675'234'366,
         102'675'223'243, 121'887'429'000, 133'044'236'580},
        54'297'930'486,
        0,
        0,
    };
    const std::uint64_t before_last = static_cast<std::uint64_t>(glyphs > 1 ? glyphs - 1 : 0);
    clock.last_glyph = kFinaleFirstFrame + before_last * (kFinaleGlyphFrames * finale_frame_ns() + kTickClockAccessNs);
    clock.end = clock.last_glyph + kFinaleClosingFrames * finale_frame_ns();
    return clock;
}

const ShowClock& show_clock() {
    static const ShowClock clock = show_clock_for(static_cast<int>(draw_glyphs().size()));
    return clock;
}
