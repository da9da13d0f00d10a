"""Prints the wall time of the first dry run, which makes the prepared Wine
prefix, and the median, minimum and maximum of the runs after it. Input:
lines of "run start end" (seconds), run 0 first."""
import statistics
import sys

times = [float(end) - float(start) for _, start, end in (line.split() for line in open(sys.argv[1]))]
first, after = times[0], times[1:]
print(f"{'dry runs':<28}{'runs':>6}{'median s':>10}{'min s':>8}{'max s':>8}")
print(f"{'first (makes the cache)':<28}{1:>6}{first:>10.2f}{first:>8.2f}{first:>8.2f}")
print(f"{'after it (clone the cache)':<28}{len(after):>6}{statistics.median(after):>10.2f}{min(after):>8.2f}{max(after):>8.2f}")
