#!/usr/bin/env python3
"""Mutation run of `qbtool check`: does "ok" mean the program can read it?

Makes damaged copies (mutants) of the database files among the test
fixtures and runs `qbtool check` on each.  A mutant that check passes must
be one the program reads whole: every table of the sound file is still
listed by `qbtool tables` (under its number), and `qbtool records` reads
each listed table.  A mutant that check passes and the program cannot read
is a fault of check; the run counts them and exits 1 when there is any.
A table listed under another name is counted apart: check refuses the
damage that leaves a stored item as no writer stores it (its header not
fitting its name, a number outside every class or beyond the table slots,
another tag where an item stands: catalogue/stored_items_check.h), but a
name changed into another name a writer could have stored cannot be told
from a real one.

    fuzz/check_mutants.py build/tools/qbtool [--mutants N] [--seed S]

Each mutant is one of: a byte set to a random value, two adjacent bytes set
to ff ff or 00 00, a bit flipped, a 4-byte word zeroed, a run of 16 bytes
zeroed, or one block's bytes copied over another's.  The same seed makes
the same mutants.
"""

import argparse
import glob
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")


def run(qbtool, *args):
    p = subprocess.run([qbtool, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return p.returncode, p.stdout.decode("latin-1")


def tables_of(qbtool, path):
    """Number -> name of every table `qbtool tables` lists; None when it fails."""
    status, out = run(qbtool, "tables", path)
    if status != 0:
        return None
    tables = {}
    for line in out.splitlines():
        cells = line.split("\t")
        if len(cells) >= 2 and cells[0].isdigit():
            tables[cells[0]] = cells[1]
    return tables


def mutate(data, rng):
    b = bytearray(data)
    n = len(b)
    kind = rng.randrange(6)
    if kind == 0:
        b[rng.randrange(n)] = rng.randrange(256)
    elif kind == 1:
        at = rng.randrange(n - 1)
        b[at:at + 2] = rng.choice([b"\xff\xff", b"\x00\x00"])
    elif kind == 2:
        at = rng.randrange(n)
        b[at] ^= 1 << rng.randrange(8)
    elif kind == 3:
        at = rng.randrange(n - 4) & ~3
        b[at:at + 4] = b"\x00\x00\x00\x00"
    elif kind == 4:
        at = rng.randrange(n - 16)
        b[at:at + 16] = bytes(16)
    else:
        block = int.from_bytes(data[20:24], "little") or 2048
        blocks = (n - 512) // block
        if blocks >= 2:
            src, dst = rng.sample(range(blocks), 2)
            b[512 + dst * block:512 + (dst + 1) * block] = data[512 + src * block:512 + (src + 1) * block]
        else:
            b[rng.randrange(n)] ^= 0xFF
    return bytes(b)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qbtool")
    parser.add_argument("--mutants", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=85)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    seeds = []
    with tempfile.TemporaryDirectory() as work:
        # Copies: no tool run here may change a fixture.
        copy = os.path.join(work, "seed.qb1")
        for path in sorted(glob.glob(os.path.join(FIXTURES, "**", "*.qb1"), recursive=True)):
            with open(path, "rb") as f:
                data = f.read()
            with open(copy, "wb") as f:
                f.write(data)
            if run(args.qbtool, "check", copy)[0] != 0:
                continue  # only sound files are mutated
            tables = tables_of(args.qbtool, copy)
            if not tables:
                continue  # a bare block file: no table for the program to read
            seeds.append((os.path.relpath(path, FIXTURES), data, tables))
    if not seeds:
        print("no sound fixtures found", file=sys.stderr)
        return 2

    counts = {"mutants": 0, "check refused": 0, "check passed": 0, "passed, unchanged bytes": 0,
              "passed and read whole": 0, "passed, table renamed": 0, "passed, not readable": 0}
    faults = []
    with tempfile.TemporaryDirectory() as work:
        mutant = os.path.join(work, "mutant.qb1")
        for i in range(args.mutants):
            name, data, tables = seeds[i % len(seeds)]
            damaged = mutate(data, rng)
            counts["mutants"] += 1
            for leftover in glob.glob(os.path.join(work, ".*")):
                os.remove(leftover)
            with open(mutant, "wb") as f:
                f.write(damaged)
            if run(args.qbtool, "check", mutant)[0] != 0:
                counts["check refused"] += 1
                continue
            counts["check passed"] += 1
            if damaged == data:
                counts["passed, unchanged bytes"] += 1
                continue
            listed = tables_of(args.qbtool, mutant)
            problem = None
            if listed is None:
                problem = "tables cannot be listed"
            else:
                missing = [n for n in tables if n not in listed]
                if missing:
                    problem = "table " + ", ".join(missing) + " gone from the list"
                else:
                    for number, table in listed.items():
                        if run(args.qbtool, "records", mutant, number)[0] != 0:
                            problem = "records of table %s (%s) cannot be read" % (number, table)
                            break
            if problem:
                counts["passed, not readable"] += 1
                faults.append("%s mutant %d: %s" % (name, i, problem))
            elif any(listed[n] != tables[n] for n in tables):
                counts["passed, table renamed"] += 1
            else:
                counts["passed and read whole"] += 1

    print("seed files: %d (%s)" % (len(seeds), ", ".join(s[0] for s in seeds)))
    for key, value in counts.items():
        print("%-28s %d" % (key, value))
    for line in faults[:20]:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
