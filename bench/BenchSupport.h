#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace korimado::bench {

// Prints one figure as "name: value".
void report(const char* name, double value);

// The figures this benchmark owns: finish() fails naming each one that was never reported, so
// that a figure cannot silently go missing. A peer that may be absent is reported, not owned.
void owns(std::initializer_list<const char*> figures);
// A figure that could not be measured: says which and why; finish() fails.
void lost(const char* figure, const char* why);
// main's exit status: 0 when every owned figure was reported and none was lost.
int finish();

// KORIMADO_BENCH_SHORT set: one quick run that only shows that every figure can be measured (the
// texts smaller, one repetition); its figures are not to be compared with a full run's.
bool shortRun();
// size in a full run; a sixteenth of it, at least minimum, in a short one.
qsizetype scaled(qsizetype size, qsizetype minimum = 4096);
// count in a full run; one in a short one.
int repeats(int count);

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }
    double us() const { return ms() * 1000.0; }

private:
    std::chrono::steady_clock::time_point start_;
};

// The processor time of the calling thread alone: what a stand of the main thread weighs as its
// own work, whatever other threads did for it meanwhile.
class ThreadCpuStopwatch {
public:
    ThreadCpuStopwatch() : start_(now()) {}
    double ms() const { return double(now() - start_) / 1e6; }

private:
    static long long now()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
    }
    long long start_;
};

// The p-th percentile (0..100) of samples, nearest rank.
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// A deterministic text of a few dozen mixed ASCII, Japanese and (optionally) emoji lines over and
// over, about `units` UTF-16 units long (scaled() of it in a short run): a shape a cache learns, for
// beside the real text of RealText.h where that is the point, never instead of it.
QString generateMixedText(qsizetype units, bool emoji = true);

// Peak resident set size of this process in MiB.
double peakRssMb();

// The machine's load average over the last minute, to judge figures taken on a shared machine.
double loadAverage();

}  // namespace korimado::bench
