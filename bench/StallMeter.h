#pragma once

#include "BenchSupport.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace korimado::bench {

// Longest gap between ticks of a 1 ms timer: how long the event loop was kept from running.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = clock_.ms();
            if (last_ >= 0) worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        last_ = -1;
        worst_ = 0;
        timer_.start();
    }
    // The longest gap since start.
    double stop()
    {
        timer_.stop();
        return worst_;
    }

private:
    QTimer timer_;
    Stopwatch clock_;
    double last_ = -1;
    double worst_ = 0;
};

}  // namespace korimado::bench
