#!/usr/bin/env python3
"""Many starts of the program, several at once, each in a session of its own as a road has: a start
that shows no window in time is a finding, kept with its picture, log and the stacks of its threads.

    python3 -B starts.py KORIMADO SHOTS [--count 600] [--parallel 6] [--limit 45]

Not a ctest road (it takes long): run it by hand when a start is suspected of stalling.
"""
import argparse
import os
import subprocess
import sys
import time

import desktop


def once(index, limit):
    @desktop.road(f"start_{index:04d}", limit=limit + 60)
    def walk(s):
        s.write("start.txt", f"start {index}\n")
        s.start(s.path("start.txt"))
        s.wait_window(r"^start\.txt", timeout=limit, what="the window of a plain start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("shots")
    parser.add_argument("--count", type=int, default=600)
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("--limit", type=int, default=45)
    parser.add_argument("--once", type=int, default=None)
    args = parser.parse_args()
    if args.once is not None:
        sys.argv = [sys.argv[0], args.program, args.shots]
        once(args.once, args.limit)
        return 0

    running = {}
    done = 0
    stalled = []
    began = time.monotonic()
    slowest = 0.0
    index = 0
    while done < args.count:
        while len(running) < args.parallel and index < args.count:
            command = [sys.executable, "-B", os.path.abspath(__file__), args.program, args.shots,
                       "--limit", str(args.limit), "--once", str(index)]
            running[index] = (subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT),
                              time.monotonic())
            index += 1
        for key, (process, started) in list(running.items()):
            if process.poll() is None:
                continue
            output = process.stdout.read().decode(errors="replace")
            took = time.monotonic() - started
            slowest = max(slowest, took)
            del running[key]
            done += 1
            if process.returncode == 0:
                # A passed start keeps nothing.
                subprocess.run(["rm", "-rf", os.path.join(args.shots, f"start_{key:04d}")])
            else:
                stalled.append(key)
                print(f"start {key}: exit {process.returncode} after {took:.0f} s\n{output[-6000:]}", flush=True)
        time.sleep(0.2)
    print(f"{args.count} starts, {args.parallel} at a time, in {time.monotonic() - began:.0f} s; the longest "
          f"took {slowest:.1f} s; {len(stalled)} showed no window: {stalled}", flush=True)
    return 1 if stalled else 0


if __name__ == "__main__":
    sys.exit(main())
