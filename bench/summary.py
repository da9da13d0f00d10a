"""Prints the median, minimum and maximum of each plugin's times, and the
ratio of the medians. Input: lines of "plugin microseconds"."""
import statistics
import sys

times = {}
for line in open(sys.argv[1]):
    plugin, microseconds = line.split()
    times.setdefault(plugin, []).append(float(microseconds))

print(f"{'plugin':<18}{'runs':>6}{'median us':>12}{'min us':>10}{'max us':>10}")
for plugin, values in times.items():
    print(f"{plugin:<18}{len(values):>6}{statistics.median(values):>12.1f}{min(values):>10.1f}{max(values):>10.1f}")
corvane = statistics.median(times["Corvane.dll"])
empty = statistics.median(times["EmptyPlugin.dll"])
print(f"median ratio Corvane.dll / EmptyPlugin.dll: {corvane / empty:.2f}")
