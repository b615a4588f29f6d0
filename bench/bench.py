#!/usr/bin/env python3
"""Measure the program beside the same job written in C with stdio.

Prints, for both: instructions per run (valgrind's callgrind), wall time
per run, peak memory (reported by PEAK, which runs a program and prints its
peak), and the instructions and time it takes to skip leading white space
in a file.  Then, beside READ_FLOOR, the same job with one read(0, &c, 1) a
byte, the least that a reader that takes nothing past the character can
cost: the time and instructions it takes to skip white space from a pipe.
With --unhardened, the program and the C program as they are built without
their hardening, and what the hardening costs; with --no-pie, the program
protected as it is but linked static at a fixed address, and what the
static PIE's start costs beside it (its goal: at most 1.45 times the
instructions).
Every program runs with the one small environment ENV, whatever the
caller's: the C library's start-up reads the whole environment, and its
size would move the figures by more than the programs' own work.
First it checks that all write the same standard output on every input
that it times, and stops if they do not: figures for programs that do not
do the same job mean nothing.  Past that it fails nothing.

usage: bench.py [--unhardened PROGRAM C_PROGRAM [--no-pie PROGRAM]] PROGRAM C_PROGRAM READ_FLOOR PEAK [RUNS]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
VALGRIND = None  # found by main()
WHITE_MIB = 256
COUNTED_MIB = 16  # of white space, under callgrind
PIPED_MIB = 1  # of white space through a pipe, a read(2) a byte


def run(prog, stdin_path):
    """Run prog once with stdin from a file; return its wall time."""
    with open(stdin_path, "rb") as fin, open(os.devnull, "wb") as fout:
        start = time.perf_counter()
        pid = os.posix_spawn(prog, [prog], ENV,
                             file_actions=[(os.POSIX_SPAWN_DUP2, fin.fileno(), 0),
                                           (os.POSIX_SPAWN_DUP2, fout.fileno(), 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{prog} failed")
    return elapsed


def run_piped(prog, data):
    """Run prog once with data written to its stdin, a pipe; return its
    wall time."""
    r, w = os.pipe()
    with open(os.devnull, "wb") as fout:
        start = time.perf_counter()
        pid = os.posix_spawn(prog, [prog], ENV,
                             file_actions=[(os.POSIX_SPAWN_DUP2, r, 0),
                                           (os.POSIX_SPAWN_DUP2, fout.fileno(), 1)])
        os.close(r)
        left = memoryview(data)
        try:
            while left:
                left = left[os.write(w, left):]
        except BrokenPipeError:
            pass
        os.close(w)
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{prog} failed")
    return elapsed


def output(prog, stdin_path):
    with open(stdin_path, "rb") as fin:
        return subprocess.run([prog], stdin=fin, capture_output=True,
                              env=ENV, check=True).stdout


def peak(helper, prog, stdin_path):
    """Peak memory of one run of prog, in KiB."""
    with open(stdin_path, "rb") as fin:
        res = subprocess.run([helper, prog], stdin=fin, capture_output=True,
                             env=ENV, check=True)
    return int(res.stderr)


def instructions(prog, stdin_path, piped=False):
    """Instructions of one run of prog with stdin from a file, or with the
    file's bytes written to a pipe."""
    with open(stdin_path, "rb") as fin:
        if piped:
            given = {"input": fin.read()}
        else:
            given = {"stdin": fin}
        res = subprocess.run([VALGRIND, "--tool=callgrind",
                              "--callgrind-out-file=" + os.devnull, prog],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=ENV, **given)
        res.stderr = res.stderr.decode(errors="replace")
    m = re.search(r"Collected : (\d+)", res.stderr)
    if res.returncode != 0 or not m:
        sys.exit(f"bench.py: valgrind --tool=callgrind {prog} exited "
                 f"{res.returncode} and reported no instruction count "
                 f"('Collected : N'); it wrote:\n{res.stderr.strip()}")
    return int(m.group(1))


def alternate(progs, stdin_path, runs):
    """Wall times of runs of each program, taking turns."""
    times = tuple([] for _ in progs)
    for _ in range(runs):
        for i, p in enumerate(progs):
            times[i].append(run(p, stdin_path))
    return times


def header(first, second):
    print(f"{'':<58}{first:>14}{second:>14}{'ratio':>9}")


def row(name, cpp, c, unit):
    ratio = cpp / c if c else float("nan")
    digits = 1 if cpp < 100 else 0
    print(f"{name:<58}{cpp:>14.{digits}f}{c:>14.{digits}f}{ratio:>9.2f}  {unit}")


def main():
    args = sys.argv[1:]
    unhardened = ()
    no_pie = None
    if args[:1] == ["--unhardened"]:
        unhardened = tuple(os.path.abspath(a) for a in args[1:3])
        args = args[3:]
    if args[:1] == ["--no-pie"] and len(args) > 1:
        no_pie = os.path.abspath(args[1])
        args = args[2:]
    if len(args) < 4 or len(unhardened) not in (0, 2):
        sys.exit(__doc__.strip().splitlines()[-1])
    global VALGRIND
    VALGRIND = shutil.which("valgrind")
    if not VALGRIND:
        sys.exit("bench.py: no valgrind on the PATH, which counts the "
                 "instructions: install valgrind")
    prog, cprog, floor, helper = (os.path.abspath(a) for a in args[:4])
    runs = int(args[4]) if len(args) > 4 else 2000
    with tempfile.TemporaryDirectory() as tmp:
        letter = os.path.join(tmp, "letter")
        with open(letter, "wb") as f:
            f.write(b"a\n")
        mib = (b" \t\n" * (1 << 20))[: 1 << 20]
        white = os.path.join(tmp, "white")
        counted = os.path.join(tmp, "counted")
        piped = os.path.join(tmp, "piped")
        for path, size in ((white, WHITE_MIB), (counted, COUNTED_MIB),
                           (piped, PIPED_MIB)):
            with open(path, "wb") as f:
                for _ in range(size):
                    f.write(mib)
                f.write(b"a\n")
        with open(piped, "rb") as f:
            piped_data = f.read()

        # Each program beside the program, on the inputs it is timed on:
        # the floor reads a file a byte at a time too, 256 MiB of it in
        # minutes.
        timed = [(cprog, (letter, white, counted)), (floor, (letter, piped))]
        timed += [(p, (letter, counted)) for p in unhardened + ((no_pie,) if no_pie else ())]
        for other, paths in timed:
            for path in paths:
                outs = [output(p, path) for p in (prog, other)]
                if outs[0] != outs[1]:
                    sys.exit(f"{prog} writes {outs[0]!r} and {other} "
                             f"{outs[1]!r} for the same input: they do not "
                             f"do the same job")

        progs = (prog, cprog)
        ins = [instructions(p, letter) for p in progs]
        white_ins = [instructions(p, counted) for p in progs]
        times = alternate(progs, letter, runs)
        white_times = alternate(progs, white, 5)
        mem = [peak(helper, p, letter) for p in progs]
        white_mem = [peak(helper, p, white) for p in progs]

        readers = (prog, floor)
        reader_ins = [ins[0], instructions(floor, letter)]
        piped_ins = [instructions(p, piped, piped=True) for p in readers]
        piped_times = [[], []]
        for _ in range(5):
            for i, p in enumerate(readers):
                piped_times[i].append(run_piped(p, piped_data))
        piped_times = [min(t) for t in piped_times]

        if unhardened:
            plain_ins = [instructions(p, letter) for p in unhardened]
            plain_white_ins = instructions(unhardened[0], counted)
            both = (prog, unhardened[0])
            plain_times = alternate(both, letter, runs)
        if no_pie:
            fixed_ins = instructions(no_pie, letter)
            fixed_times = alternate((prog, no_pie), letter, runs)

    counted_bytes = COUNTED_MIB << 20
    piped_bytes = PIPED_MIB << 20
    header("program", "C stdio")
    row("instructions per run", ins[0], ins[1], "")
    row(f"instructions per byte of {COUNTED_MIB} MiB of white space",
        (white_ins[0] - ins[0]) / counted_bytes,
        (white_ins[1] - ins[1]) / counted_bytes, "")
    row(f"wall time per run, median of {runs}",
        statistics.median(times[0]) * 1e6, statistics.median(times[1]) * 1e6,
        "us")
    row("peak memory", mem[0], mem[1], "KiB")
    row(f"peak memory after {WHITE_MIB} MiB of white space",
        white_mem[0], white_mem[1], "KiB")
    row(f"{WHITE_MIB} MiB of white space, best of 5",
        min(white_times[0]) * 1e3, min(white_times[1]) * 1e3, "ms")

    print()
    header("program", "read(0,&c,1)")
    row(f"from a pipe, time per byte of {PIPED_MIB} MiB of white space",
        piped_times[0] / piped_bytes * 1e9, piped_times[1] / piped_bytes * 1e9,
        "ns")
    row(f"{PIPED_MIB} MiB of white space from a pipe, best of 5",
        piped_times[0] * 1e3, piped_times[1] * 1e3, "ms")
    row("from a pipe, instructions per byte, outside the kernel",
        (piped_ins[0] - reader_ins[0]) / piped_bytes,
        (piped_ins[1] - reader_ins[1]) / piped_bytes, "")

    if unhardened:
        print()
        header("hardened", "unhardened")
        row("program: instructions per run", ins[0], plain_ins[0], "")
        row(f"program: instructions per byte of {COUNTED_MIB} MiB of white space",
            (white_ins[0] - ins[0]) / counted_bytes,
            (plain_white_ins - plain_ins[0]) / counted_bytes, "")
        row(f"program: wall time per run, median of {runs}",
            statistics.median(plain_times[0]) * 1e6,
            statistics.median(plain_times[1]) * 1e6, "us")
        row("C stdio: instructions per run", ins[1], plain_ins[1], "")

    if no_pie:
        print()
        header("static PIE", "static")
        row("program: instructions per run", ins[0], fixed_ins, "")
        row(f"program: wall time per run, median of {runs}",
            statistics.median(fixed_times[0]) * 1e6,
            statistics.median(fixed_times[1]) * 1e6, "us")


if __name__ == "__main__":
    main()
