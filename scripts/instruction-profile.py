#!/usr/bin/env python3
"""Instructions per frame by function, from the counter's profile.

    instruction-profile.py profile.txt host-stderr.txt plugin.so frames [rows]

profile.txt holds the counter's "vaddr instructions executions" lines (one
per translated block that ran between the count marks), host-stderr.txt
the counting host's "load-address 0x... path" line, plugin.so the library
with its symbol table. Each block counts for the function its first
instruction lies in; code outside the library (the C library, the host's
call) is one row. Functions inlined into others count there.
"""
import bisect
import collections
import re
import subprocess
import sys

NM = {0xB7: "aarch64-linux-gnu-nm", 0x28: "arm-linux-gnueabihf-nm", 0x3E: "nm"}


def machine(path):
    with open(path, "rb") as f:
        header = f.read(20)
    return int.from_bytes(header[18:20], "little")


def functions(path):
    """Sorted (start, end, name) of the library's code symbols."""
    arch = machine(path)
    out = subprocess.run([NM[arch], "-n", "-S", "-C", "--defined-only", path],
                         check=True, capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTwWiI":
            start = int(parts[0], 16) & ~1  # Thumb code has bit 0 set
            result.append((start, start + int(parts[1], 16), parts[3]))
    return result


def main():
    profile, stderr, plugin, frames = sys.argv[1:5]
    rows = int(sys.argv[5]) if len(sys.argv) > 5 else 30
    base = None
    with open(stderr) as f:
        for line in f:
            m = re.match(r"load-address (0x[0-9a-f]+)", line)
            if m:
                base = int(m.group(1), 16)
    if base is None:
        sys.exit("no load address in " + stderr)
    symbols = functions(plugin)
    starts = [s[0] for s in symbols]
    totals = collections.Counter()
    with open(profile) as f:
        for line in f:
            vaddr, insns, runs = line.split()
            offset = int(vaddr, 16) - base
            k = bisect.bisect_right(starts, offset) - 1
            name = "(outside the plug-in: C library, host)"
            if k >= 0 and symbols[k][0] <= offset < max(symbols[k][1], symbols[k][0] + 1):
                name = symbols[k][2]
            totals[name] += int(insns) * int(runs)
    frames = float(frames)
    whole = sum(totals.values())
    print(f"{'per frame':>10} {'share':>6}  function")
    for name, n in totals.most_common(rows):
        short = name if len(name) <= 100 else name[:97] + "..."
        print(f"{n / frames:10.1f} {100.0 * n / whole:5.1f}%  {short}")
    rest = sum(n for _, n in totals.most_common()[rows:])
    if rest:
        print(f"{rest / frames:10.1f} {100.0 * rest / whole:5.1f}%  (the others)")
    print(f"{whole / frames:10.1f} 100.0%  total")


if __name__ == "__main__":
    main()
