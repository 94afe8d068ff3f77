#!/usr/bin/env python3
"""Differential test of the CSV reader: `qbtool text FILE --json` against
Python's csv module (newline="", UTF-8 with an optional byte-order mark,
else Latin-1, skipinitialspace), field by field, short rows padded, on
2,000 seeded random well-formed files; and, for each rule where the
program's reading is its own, a file with the result it must give.  The
rules' files are read by one launch of qbtool each, so that the command
line itself is tested; the random files by `qbtool batch`, all in one
process, which also shows that no reading leaves anything behind for the
next.

usage: text_differential.py QBTOOL WORKDIR"""
import csv
import io
import json
import os
import random
import shutil
import subprocess
import sys

QBTOOL, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

# Each rule: the file's bytes, then the records (rows of fields) or the
# text an error must hold.
RULES = {
    "comment": (b"#c,1\na,b\n", [["a", "b"]]),
    "trailing-spaces": (b'a  ,"b"  ,c\n', [["a", "b", "c"]]),
    "escapes": (b"a\\\\b,c\\nd,e\\tf,g\\rh\n", [["a\\b", "c\nd", "e\tf", "g\rh"]]),
    "bytes-3-and-26": (b"a\x03b,\x1ac\n", [["ab", "c"]]),
    "lf-cr": (b"a\n\rb\n", [["a"], ["b"]]),
    "line-ends-in-quotes": (b'"a\r\nb","c\rd"\r\n', [["a\nb", "c\nd"]]),
    "blank-line": (b"a,b\n\nc,d\n", [["a", "b"], ["", ""], ["c", "d"]]),
    "tab-outside-quotes": (b"a,b\nc\td\n", "only CSV or Graph files at line 2 in CSV file"),
    "control-byte": (b"a,b\nx\x07y\n", "Invalid control character &7 in CSV file at line 2 in CSV file"),
    "quote-inside-quotes": (b'"a"b",c\n', [['a"b', "c"]]),
    "not-latin-1": ("\u20ac5,caf\u00e9\n".encode("utf-8"), [["?5", "caf\u00e9"]]),
}


def qbtool(path):
    r = subprocess.run([QBTOOL, "text", path, "--type", "DFE", "--json"], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def parsed(code, out, err):
    if code != 0:
        return None, err
    lines = out.splitlines()
    return [json.loads(l) for l in lines[1:]], err


def ours(path):
    return parsed(*qbtool(path))


def split_batch(text):
    """A batch's output as (status, text) per command: each command's output
    ends with a line of the byte 0x1E and its exit status (split at line
    feeds only: Python's splitlines() would split at 0x1E itself)."""
    parts, current = [], []
    for line in text.split("\n"):
        if line.startswith("\x1e"):
            parts.append((int(line[1:]), "".join(current)))
            current = []
        else:
            current.append(line + "\n")
    return parts


def ours_batch(paths):
    commands = os.path.join(WORK, "commands.txt")
    with open(commands, "w", encoding="utf-8") as f:
        for path in paths:
            f.write("\t".join(["text", path, "--type", "DFE", "--json"]) + "\n")
    r = subprocess.run([QBTOOL, "batch", commands], capture_output=True)
    outs = split_batch(r.stdout.decode("utf-8"))
    errs = split_batch(r.stderr.decode("utf-8"))
    if len(outs) != len(paths) or len(errs) != len(paths):
        sys.exit("qbtool batch ended after %d of %d commands (exit %d): %s"
                 % (len(outs), len(paths), r.returncode, r.stderr.decode("utf-8")[-2000:]))
    return [parsed(code, out, err) for (code, out), (_, err) in zip(outs, errs)]


def pythons(path):
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:
            return list(csv.reader(f, skipinitialspace=True))
    except UnicodeDecodeError:
        with open(path, newline="", encoding="latin-1") as f:
            return list(csv.reader(f, skipinitialspace=True))


def as_latin1(text):
    return "".join(c if ord(c) < 256 else "?" for c in text)


def padded(rows):
    width = max((len(r) for r in rows), default=0)
    return [[as_latin1(v) for v in r] + [""] * (width - len(r)) for r in rows]


def random_value(rng):
    alphabet = "abcXYZ019 ,\"\n\u00e9\u20ac."
    n = rng.randrange(0, 8)
    v = "".join(rng.choice(alphabet) for _ in range(n))
    return v.strip(" ")  # an unquoted value's end spaces are the program's own rule


def random_file(rng, path):
    rows = [[random_value(rng) for _ in range(rng.randrange(1, 5))] for _ in range(rng.randrange(1, 7))]
    rows = [r for r in rows if r != [""]] or [["x"]]
    latin1 = rng.random() < 0.25
    if latin1:
        rows = [[v.replace("\u20ac", "E") for v in r] for r in rows]
    quoting = csv.QUOTE_ALL if rng.random() < 0.3 else csv.QUOTE_MINIMAL
    buf = io.StringIO(newline="")
    csv.writer(buf, lineterminator=rng.choice(["\r\n", "\n"]), quoting=quoting).writerows(rows)
    text = buf.getvalue()
    if rng.random() < 0.3:
        text = text.rstrip("\r\n") if not text.endswith('"\n') and not text.endswith('"\r\n') else text
    data = text.encode("latin-1" if latin1 else "utf-8")
    if not latin1 and rng.random() < 0.3:
        data = b"\xef\xbb\xbf" + data
    with open(path, "wb") as f:
        f.write(data)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "config", "Quillbase"))
    with open(os.path.join(WORK, "config", "Quillbase", "Quillbase.ini"), "w") as f:
        f.write("[Choices]\nheadings=off\n")
    os.environ["XDG_CONFIG_HOME"] = os.path.join(WORK, "config")
    failed = passed = 0
    rule_paths = []
    for name, (data, expected) in RULES.items():
        path = os.path.join(WORK, name + ".csv")
        rule_paths.append(path)
        with open(path, "wb") as f:
            f.write(data)
        rows, err = ours(path)
        ok = (rows == expected) if isinstance(expected, list) else (rows is None and expected in err)
        if ok:
            passed += 1
        else:
            failed += 1
            print("rule %s: got %r %r, want %r" % (name, rows, err.strip(), expected))
    # A batch reads each file as a launch of its own does, errors included.
    for path, alone, batched in zip(rule_paths, map(ours, rule_paths), ours_batch(rule_paths)):
        if alone == batched:
            passed += 1
        else:
            failed += 1
            print("%s: alone %r, in a batch %r" % (path, alone, batched))
    rng = random.Random(4040)
    paths = []
    for i in range(2000):
        paths.append(os.path.join(WORK, "random%d.csv" % i))
        random_file(rng, paths[-1])
    results = ours_batch(paths)
    for path, (rows, err) in zip(paths, results):
        want = padded(pythons(path))
        if rows == want:
            passed += 1
            os.remove(path)
        else:
            failed += 1
            if failed < 10:
                print("%s: got %r %r, want %r" % (path, rows, err.strip(), want))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
