// Test support: how far apart the two ears are, second by second, in interleaved stereo.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct EarSecond {
    std::size_t second;
    double left_db, right_db;  // RMS against full scale
};

// Every whole second in which either ear is above -40 dBFS RMS.
inline std::vector<EarSecond> audible_seconds(const std::vector<int16_t>& stereo, std::size_t rate) {
    auto db = [&](double sum_squares) {
        return 10 * std::log10(sum_squares / double(rate) / (32768.0 * 32768.0) + 1e-30);
    };
    std::vector<EarSecond> seconds;
    for (std::size_t from = 0; from + 2 * rate <= stereo.size(); from += 2 * rate) {
        double left = 0, right = 0;
        for (std::size_t i = from; i < from + 2 * rate; i += 2) {
            left += double(stereo[i]) * stereo[i];
            right += double(stereo[i + 1]) * stereo[i + 1];
        }
        const EarSecond s{from / 2 / rate, db(left), db(right)};
        if (s.left_db > -40 || s.right_db > -40) seconds.push_back(s);
    }
    return seconds;
}
