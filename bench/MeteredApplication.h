#pragma once

#include "BenchSupport.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <utility>

namespace korimado::bench {

// The longest single event the main thread handled: on a loaded machine the timer's gaps also
// count time the thread was not scheduled, this only the work done.
class MeteredApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const Stopwatch clock;
        const int type = event->type();
        const char* name = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        if (clock.ms() > longest_) {
            longest_ = clock.ms();
            what_ = QStringLiteral("%1 event %2").arg(QLatin1String(name)).arg(type);
        }
        --depth_;
        return handled;
    }
    // Says on stderr which event it was, for a look with perf.
    double takeLongest()
    {
        if (longest_ > 0) std::fprintf(stderr, "  longest: %s, %.1f ms\n", qPrintable(what_), longest_);
        return std::exchange(longest_, 0.0);
    }

private:
    int depth_ = 0;
    double longest_ = 0;
    QString what_;
};

}  // namespace korimado::bench
