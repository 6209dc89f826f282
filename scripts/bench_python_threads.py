#!/usr/bin/python3
"""Two worlds stepping the crowd scene on two Python threads, against the same
two runs one after the other (the steps release the GIL). Run with Debian's
own Python 3, after a build of the module (build/python/):

    /usr/bin/python3 scripts/bench_python_threads.py [--frames 600] [--repeats 7] [--threads 1]

Both worlds start from the crowd scene after 30 frames (built once, then
restored before every timing, so every timing steps the same frames). Each
world steers with --threads worker threads (1: two worlds on a 2-core machine
take one core each). Prints the minimum and median wall time of each way over
the repeats and their ratio (min over min).
"""
import argparse
import os
import statistics
import sys
import threading
import time

sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "python"))
import contextsteer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--threads", type=int, default=1, help="steering threads of each world")
    args = parser.parse_args()

    scene = contextsteer.Scene.table("crowd")
    worlds = [scene.run(frames=30, threads=args.threads) for _ in range(2)]
    start = worlds[0].capture()

    def reset():
        for world in worlds:
            world.restore(start)

    # Each way returns (wall seconds, processor seconds of the process): the
    # processor time over the wall time says how many cores the steps had.
    def one_after_the_other():
        begin, cpu = time.perf_counter(), time.process_time()
        for world in worlds:
            world.step(args.frames)
        return time.perf_counter() - begin, time.process_time() - cpu

    def side_by_side():
        gate = threading.Barrier(3)
        threads = [threading.Thread(target=lambda w=w: (gate.wait(), w.step(args.frames))) for w in worlds]
        for thread in threads:
            thread.start()
        gate.wait()
        begin, cpu = time.perf_counter(), time.process_time()
        for thread in threads:
            thread.join()
        return time.perf_counter() - begin, time.process_time() - cpu

    serial, parallel = [], []
    for _ in range(args.repeats):
        reset()
        serial.append(one_after_the_other())
        csv_serial = [w.csv() for w in worlds]
        reset()
        parallel.append(side_by_side())
        # Side by side, each world gives what it gives alone.
        assert [w.csv() for w in worlds] == csv_serial
    print(f"crowd, {args.frames} frames per world, {args.threads} steering thread(s) per world, "
          f"{args.repeats} repeats, {os.cpu_count()} cores")
    for label, runs in (("one after the other", serial), ("two Python threads ", parallel)):
        walls = [wall for wall, _ in runs]
        cores = statistics.median(cpu / wall for wall, cpu in runs)
        print(f"{label}: min {min(walls):.3f} s  median {statistics.median(walls):.3f} s  "
              f"(processor / wall time, median: {cores:.2f})")
    print(f"ratio (min / min): {min(w for w, _ in parallel) / min(w for w, _ in serial):.3f}")
    print(f"load average (1 min) at the end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
