#!/usr/bin/python3
"""Checks that every benchmark source still compiles, in the cheapest way: each one runs through the
compiler with the benchmark's own command line and -fsyntax-only (the whole language check and the
template instantiations, no code generated). The benchmarks themselves are built by `make bench`.

Usage: check_bench_sources.py <compile_commands.json> <bench_sources.txt>
bench_sources.txt holds one "<target>\t<source>" line per source (written by the build)."""
import json
import shlex
import subprocess
import sys


def syntax_command(entry):
    """The entry's command without its output file and with -fsyntax-only."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


def main():
    commands, listing = sys.argv[1], sys.argv[2]
    wanted = []
    with open(listing, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                target, source = line.split("\t", 1)
                wanted.append((target, source))
    if not wanted:
        print("no benchmark sources listed")
        return 1
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    failed = 0
    for target, source in wanted:
        marker = "/" + target + ".dir/"
        found = [e for e in entries if e["file"] == source and marker in e.get("output", e.get("command", ""))]
        if not found:
            print(f"{target}: {source}: no compile command found")
            failed += 1
            continue
        entry = found[0]
        result = subprocess.run(syntax_command(entry), cwd=entry["directory"], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"{target}: {source}: does not compile\n{result.stderr}")
            failed += 1
        else:
            print(f"{target}: {source}: compiles")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
