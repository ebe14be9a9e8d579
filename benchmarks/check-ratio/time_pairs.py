"""Times `cargo check` of the macro crate and its written-out twin in pairs,
alternating which goes first, and prints the ratio (macros / written out)
taken pair by pair, its median last. A check that prints anything (a warning)
fails the run: both sides must compile cleanly with the same lints.

Usage: time_pairs.py WORK RUNS CPUS
"""
import os
import resource
import statistics
import subprocess
import sys
import time

work, runs, cpus = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def check(crate):
    """Wall and CPU seconds of one `cargo check` of the crate itself."""
    os.utime(f"{work}/{crate}/src/lib.rs")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", cpus, "cargo", "check", "--offline", "-q"],
                          cwd=f"{work}/{crate}", capture_output=True, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0 or done.stdout or done.stderr:
        sys.exit(f"cargo check of the {crate} crate failed or warned:\n{done.stdout}{done.stderr[:4000]}")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


# One pair untimed: the first checks after the crates were written read
# their dependencies' metadata from disk.
check("macro")
check("hand")
walls, cpus_used = {"macro": [], "hand": []}, {"macro": [], "hand": []}
for run in range(runs):
    for crate in (("macro", "hand") if run % 2 == 0 else ("hand", "macro")):
        wall, cpu = check(crate)
        walls[crate].append(wall)
        cpus_used[crate].append(cpu)
wall_ratios = [m / h for m, h in zip(walls["macro"], walls["hand"])]
cpu_ratios = [m / h for m, h in zip(cpus_used["macro"], cpus_used["hand"])]
ms = lambda xs: " ".join(f"{x * 1000:.0f}" for x in xs)
print(f"  with the macros, wall ms:  {ms(walls['macro'])}")
print(f"  written out, wall ms:      {ms(walls['hand'])}")
print(f"  ratio per pair (wall):     {' '.join(f'{r:.3f}' for r in wall_ratios)}")
print(f"  median wall: {statistics.median(walls['macro']) * 1000:.0f} ms vs "
      f"{statistics.median(walls['hand']) * 1000:.0f} ms; "
      f"CPU ratio (median of pairs): {statistics.median(cpu_ratios):.3f}")
print(f"ratio: {statistics.median(wall_ratios):.3f}  (median of {runs} pairs, wall; target at most 1.05)")
