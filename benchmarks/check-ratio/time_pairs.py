"""Times `cargo check` of the macro crate and its written-out twin in pairs,
alternating which goes first, and prints the ratio (macros / written out)
taken pair by pair, its median last. A check that prints anything (a warning)
fails the run: both sides must compile cleanly with the same lints.

Usage: time_pairs.py WORK RUNS CPUS [instructions]

The floor crate (the same expansions from a macro that only lexes stored
text) is checked in every round too, and its ratio to the written-out crate
printed before the macros' own: the part of the ratio that is the compiler's.
So is the replay crate (the macro crate's text, its calls answered with the
output buffers of one recorded check, no C++ work): the ratio less the
replay's is what the C++ side costs in place.

With `instructions`, counts instead the instructions the compiler runs for
each crate (valgrind's callgrind, one check after a warm one): repeatable
whatever else loads the machine, though blind to time spent in the kernel
(system calls such as the migration files' reads, page faults). Loading the
macro library is paid by every crate alike: each depends on the runtime
crate, which loads it.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

work, runs, cpus = sys.argv[1], int(sys.argv[2]), sys.argv[3]
count_instructions = len(sys.argv) > 4 and sys.argv[4] == "instructions"
recorded = os.path.abspath(f"{work}/replay.bin")


def env_of(crate, extra=None):
    """The environment of a check: the replay crate's answers its calls from
    the recorded buffers."""
    env = dict(os.environ, **(extra or {}))
    env.pop("VORN_BENCH_RECORD", None)
    env.pop("VORN_BENCH_REPLAY", None)
    if crate == "replay":
        env["VORN_BENCH_REPLAY"] = recorded
    return env


def record():
    """One check of the replay crate that records every call's output."""
    if os.path.exists(recorded):
        os.remove(recorded)
    os.utime(f"{work}/replay/src/lib.rs")
    done = subprocess.run(["cargo", "check", "--offline", "-q"], cwd=f"{work}/replay", capture_output=True,
                          text=True, env=dict(env_of("macro"), VORN_BENCH_RECORD=recorded))
    if done.returncode != 0 or done.stdout or done.stderr or not os.path.exists(recorded):
        sys.exit(f"the recording check of the replay crate failed:\n{done.stdout}{done.stderr[:4000]}")


def check(crate):
    """Wall and CPU seconds of one `cargo check` of the crate itself."""
    os.utime(f"{work}/{crate}/src/lib.rs")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", cpus, "cargo", "check", "--offline", "-q"],
                          cwd=f"{work}/{crate}", capture_output=True, text=True, env=env_of(crate))
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0 or done.stdout or done.stderr:
        sys.exit(f"cargo check of the {crate} crate failed or warned:\n{done.stdout}{done.stderr[:4000]}")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def instructions(crate):
    """Instructions of the compiler's check of the crate itself (the second
    of two checks under callgrind, so that both run incrementally)."""
    import glob, tempfile
    # The callgrind files are large: they go with their folder once counted.
    with tempfile.TemporaryDirectory() as out:
        wrapper = f"{out}/wrap.sh"
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec valgrind --tool=callgrind --callgrind-out-file={out}/cg.%p "$@" 2>/dev/null\n')
        os.chmod(wrapper, 0o755)
        for _ in range(2):
            for f in glob.glob(f"{out}/cg.*"):
                os.remove(f)
            os.utime(f"{work}/{crate}/src/lib.rs")
            done = subprocess.run(["taskset", "-c", cpus, "cargo", "check", "--offline", "-q"],
                                  cwd=f"{work}/{crate}", capture_output=True, text=True,
                                  env=env_of(crate, {"RUSTC_WORKSPACE_WRAPPER": wrapper}))
            if done.returncode != 0 or done.stdout or done.stderr:
                sys.exit(f"cargo check of the {crate} crate failed or warned:\n{done.stdout}{done.stderr[:4000]}")
        for f in glob.glob(f"{out}/cg.*"):
            text = open(f).read()
            if "--crate-name check_ratio" in text:
                for line in text.splitlines():
                    if line.startswith(("summary:", "totals:")):
                        return int(line.split()[1])
        sys.exit(f"no instruction count for the {crate} crate")


record()
if count_instructions:
    m, h, fl, rp = instructions("macro"), instructions("hand"), instructions("floor"), instructions("replay")
    print(f"  with the macros: {m / 1e6:.0f} M instructions; written out: {h / 1e6:.0f} M; "
          f"floor: {fl / 1e6:.0f} M; replay: {rp / 1e6:.0f} M")
    print(f"floor: {fl / h:.3f}  (the compiler's own cost of these calls: a macro that only lexes stored text)")
    print(f"replay: {rp / h:.3f}  (the macros' output replayed through the bridge, no C++ work)")
    print(f"ratio: {m / h:.3f}  (instructions of the compiler; target at most 1.05)")
    sys.exit(0)

# One pair untimed: the first checks after the crates were written read
# their dependencies' metadata from disk.
crates = ("macro", "hand", "floor", "replay")
for crate in crates:
    check(crate)
walls, cpus_used = {c: [] for c in crates}, {c: [] for c in crates}
for run in range(runs):
    for crate in (crates if run % 2 == 0 else crates[::-1]):
        wall, cpu = check(crate)
        walls[crate].append(wall)
        cpus_used[crate].append(cpu)
wall_ratios = [m / h for m, h in zip(walls["macro"], walls["hand"])]
cpu_ratios = [m / h for m, h in zip(cpus_used["macro"], cpus_used["hand"])]
ms = lambda xs: " ".join(f"{x * 1000:.0f}" for x in xs)
print(f"  with the macros, wall ms:  {ms(walls['macro'])}")
print(f"  written out, wall ms:      {ms(walls['hand'])}")
print(f"  replayed, wall ms:         {ms(walls['replay'])}")
print(f"  ratio per pair (wall):     {' '.join(f'{r:.3f}' for r in wall_ratios)}")
print(f"  median wall: {statistics.median(walls['macro']) * 1000:.0f} ms vs "
      f"{statistics.median(walls['hand']) * 1000:.0f} ms; "
      f"CPU ratio (median of pairs): {statistics.median(cpu_ratios):.3f}")
floor_ratios = [f / h for f, h in zip(walls["floor"], walls["hand"])]
print(f"floor: {statistics.median(floor_ratios):.3f}  (median of pairs, wall: a macro that only lexes stored text)")
replay_ratios = [r / h for r, h in zip(walls["replay"], walls["hand"])]
print(f"replay: {statistics.median(replay_ratios):.3f}  (median of pairs, wall: the macros' output replayed "
      "through the bridge, no C++ work)")
print(f"ratio: {statistics.median(wall_ratios):.3f}  (median of {runs} pairs, wall; target at most 1.05)")
