// The table of the show's times that the tune is laid out on.
#include "show_clock.h"

const ShowClock& show_clock() {
    static const ShowClock clock = {
        114'144'768,
        {1'272'144'768, 6'456'786'494, 22'196'841'412, 26'603'568'030, 34'495'354'631, 75'197'052'909, 91'675'234'366,
         102'675'223'243, 121'887'429'000, 133'044'236'580},
        54'297'930'486,
        142'612'006'990,
    };
    return clock;
}
