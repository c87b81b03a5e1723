#include "clock/ClockMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murel {

double ClockMotion::spring(double response, double elapsed)
{
    if (!(response > 0) || !(elapsed < springDuration(response)))
        return 1;
    if (!(elapsed > 0))
        return 0;
    double omega = 2 * std::numbers::pi / response;
    return 1 - (1 + omega * elapsed) * std::exp(-omega * elapsed);
}

double ClockMotion::springDuration(double response)
{
    // (1 + x) e^-x falls below 0.001 at x = 9.2335.
    return response > 0 ? 9.2335 * response / (2 * std::numbers::pi) : 0;
}

double ClockMotion::easeInOut(double fraction)
{
    if (!(fraction > 0))
        return 0;
    if (!(fraction < 1))
        return 1;
    constexpr double x1 = 0.42, x2 = 0.58;
    auto bezier = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // x(t) rises monotonically: bisect for the t whose x is the fraction, then read y(t).
    double low = 0, high = 1, t = fraction;
    for (int step = 0; step < 40; ++step) {
        t = (low + high) / 2;
        if (bezier(x1, x2, t) < fraction)
            low = t;
        else
            high = t;
    }
    return bezier(0, 1, t);
}

}  // namespace murel
