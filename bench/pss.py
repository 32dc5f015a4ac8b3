"""Prints the proportional set size, in whole MB, of process PID and all its
descendants (a recorded run's snapshots are forked children): the memory
figure of the reverse-execution benchmarks."""
import os
import sys

todo, total = [sys.argv[1]], 0
while todo:
    pid = todo.pop()
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                total += int(line.split()[1])
        for task in os.listdir(f"/proc/{pid}/task"):
            todo += open(f"/proc/{pid}/task/{task}/children").read().split()
    except OSError:
        pass
print(round(total / 1024))
