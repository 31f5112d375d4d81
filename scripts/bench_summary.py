"""The summary the benchmarks give of a figure taken over several rounds.

    bench_summary.py FORMAT [BETWEEN] <numbers, one a line

prints "median (lowest-highest)", each number as the %-format FORMAT gives it and BETWEEN
("-" unless given) between the lowest and the highest. scripts/bench-download.sh imports
`summary` for its table.
"""

import statistics
import sys


def summary(values, fmt, between="-"):
    return f"{fmt % statistics.median(values)} ({fmt % min(values)}{between}{fmt % max(values)})"


if __name__ == "__main__":
    print(summary([float(v) for v in sys.stdin.read().split()], *sys.argv[1:]), end="")
