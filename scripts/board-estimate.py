#!/usr/bin/env python3
"""Cycles per frame of VelkSpireBand on ARM boards, estimated with llvm-mca.

    scripts/board-estimate.py [aarch64|armhf] [blocks] [--functions N]

Builds the native, aarch64 and armhf presets as far as needed. For the
aarch64 and armhf builds: counts the plug-in under qemu-user with the
instruction counter's profile (defaults, the benchmark noise, 48 kHz,
512-frame blocks), takes the translated blocks that make up 99.5 % of the
executed instructions, disassembles each from the library and lets
llvm-mca (LLVM 14) time it as a loop on the board's core model. A block's
cycles per execution, times its executions, summed and divided by the
frames, is the estimate; the remaining 0.5 % cost the covered blocks'
average cycles per instruction. "Percent of a core" is one instance at
48 kHz on a core of the given clock.

Models: Cortex-A72 (Raspberry Pi 4, 1.5 GHz) and Cortex-A53 (Raspberry Pi 3,
1.2 GHz). LLVM 14 has no AArch32 model of the Cortex-A53, so the armhf
build's A53 figure uses the Cortex-R52's (the in-order, dual-issue Armv8 core
it has a 32-bit model of; the few VFP instructions that model lacks are
timed as ones of the same pipe), and its A72 figure LLVM's model for 32-bit
code on that core (the Cortex-A57's).

llvm-mca knows no caches, branch mispredictions or the stalls between a
block and the next, so these are lower bounds of a kind; their use is to
compare versions and to find where the cycles go, like the instruction
counts.
"""
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNTER = os.path.join(ROOT, "build/native/benchmarks/qemu/libvsb_insn_count.so")
FRAMES_PER_BLOCK = 512
RATE = 48000.0
COVERAGE = 0.995

ARCHES = {
    "aarch64": {
        "build": "build/aarch64", "triplet": "aarch64-linux-gnu", "qemu": "qemu-aarch64",
        "mtriple": "aarch64-linux-gnu", "comment": "#", "prologue": "",
        "cores": [("Cortex-A72 (Pi 4)", "cortex-a72", 1.5e9), ("Cortex-A53 (Pi 3)", "cortex-a53", 1.2e9)],
    },
    "armhf": {
        "build": "build/armhf", "triplet": "arm-linux-gnueabihf", "qemu": "qemu-arm",
        "mtriple": "thumbv7-linux-gnueabihf", "comment": "@", "prologue": ".syntax unified\n.thumb\n",
        "cores": [("Cortex-A72 (Pi 4)", "cortex-a72", 1.5e9), ("Cortex-A53 (Pi 3)", "cortex-r52", 1.2e9)],
    },
}

# Operands that name a code address: objdump prints them as bare hex.
ADDRESS_TAKERS = re.compile(r"^(b|bl|blx|b\.\w+|b\w\w(\.[nw])?|b\.[nw]|cbn?z|tbn?z|adrp?|ldr|ldrsw|prfm)$")


def run_counted(arch, blocks, work):
    a = ARCHES[arch]
    sysroot = "/usr/" + a["triplet"]
    profile = os.path.join(work, "profile-" + arch)
    out = os.path.join(work, "count-" + arch)
    host = os.path.join(ROOT, a["build"], "benchmarks/vsb_count_benchmark")
    plugin = os.path.join(ROOT, a["build"], "VelkSpireBand.so")
    env_args = []
    for v in os.environ.get("VSB_COUNT_GUEST_ENV", "").split():
        env_args += ["-E", v]
    done = subprocess.run([a["qemu"], "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + sysroot + "/lib", *env_args,
                           "-plugin", f"{COUNTER},out={out},profile={profile}", host, str(blocks), "--", plugin],
                          capture_output=True, text=True, check=True)
    base = int(re.search(r"load-address (0x[0-9a-f]+)", done.stderr).group(1), 16)
    blocks_run = []
    with open(profile) as f:
        for line in f:
            vaddr, insns, runs = line.split()
            blocks_run.append((int(vaddr, 16) - base, int(insns), int(runs)))
    return plugin, blocks_run


def disassembly(arch, plugin):
    """Offsets in order, instruction text by offset, and functions (start, name)."""
    tool = ARCHES[arch]["triplet"] + "-objdump"
    text = subprocess.run([tool, "-d", "-C", "--no-show-raw-insn", plugin],
                          capture_output=True, text=True, check=True).stdout
    insns, functions = {}, []
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            functions.append((int(m.group(1), 16), m.group(2)))
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(\S.*)$", line)
        if m:
            insns[int(m.group(1), 16)] = m.group(2)
    return sorted(insns), insns, functions


def for_mc(arch, text):
    """objdump's text of one instruction as llvm-mc reads it, or None."""
    text = re.sub(r"\s*<[^>]*>", "", text)
    text = text.split("//")[0].split("@")[0].split(";")[0].strip()
    if not text or text.startswith("."):
        return None
    parts = text.split(None, 1)
    mnemonic = parts[0]
    if len(parts) == 2 and ADDRESS_TAKERS.match(mnemonic):
        operands = parts[1].rsplit(",", 1)
        if re.fullmatch(r"\s*[0-9a-f]+", operands[-1]):
            operands[-1] = " ." if len(operands) > 1 else "."
            text = mnemonic + " " + ",".join(operands).strip()
    return text


def complete_it_blocks(texts):
    """The region without a Thumb IT block that it cuts short at its end."""
    for k, t in enumerate(texts):
        m = re.match(r"^it([te]{0,3})\s", t)
        if m and k + 1 + len(m.group(1)) >= len(texts):
            return texts[:k]
    return texts


# Instructions the Cortex-R52 model does not know, as ones on the same
# pipe that it does (register moves as the absolute value, the flags
# transfer into a core register, the NaN-ignoring maximum as a select).
R52_STAND_INS = [
    (re.compile(r"^vmov(\w*)\.f(32|64)\s+([sd]\d+),\s*([sd]\d+)$"), r"vabs\1.f\2 \3, \4"),
    (re.compile(r"^vmov(\w*)\.f(32|64)\s+([sd]\d+),\s*#.*$"), r"vabs\1.f\2 \3, \3"),
    (re.compile(r"^vmov(\w*)\s+(s\d+),\s*(s\d+)$"), r"vabs\1.f32 \2, \3"),
    (re.compile(r"^vmrs(\w*)\s+APSR_nzcv,\s*fpscr$"), r"vmrs\1 r12, fpscr"),
    (re.compile(r"^vm(ax|in)nm\.f(32|64)\s+(.*)$"), r"vselgt.f\2 \3"),
]


def stand_in(mcpu, text):
    if mcpu != "cortex-r52":
        return text
    for pattern, replacement in R52_STAND_INS:
        text = pattern.sub(replacement, text)
    return text


def mca_cycles(arch, mcpu, regions, work):
    """Cycles per execution of each region (a list of instruction texts) that
    llvm-mca can time; one it cannot read or crashes on (rare) is left out."""
    a = ARCHES[arch]
    c = a["comment"]
    path = os.path.join(work, f"mca-{arch}-{mcpu}.s")
    cycles = {}

    def run(ids):
        if not ids:
            return
        lines, owner = a["prologue"].splitlines(), {}
        for k in ids:
            lines.append(f"{c} LLVM-MCA-BEGIN r{k}")
            for insn in regions[k]:
                owner[len(lines) + 1] = k
                lines.append(stand_in(mcpu, insn))
            lines.append(f"{c} LLVM-MCA-END")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        done = subprocess.run(["llvm-mca-14", f"-mtriple={a['mtriple']}", f"-mcpu={mcpu}", "-iterations=100",
                               path], capture_output=True, text=True)
        if done.returncode == 0:
            for m in re.finditer(r"Code Region - r(\d+)\s+Iterations:\s+(\d+)\s+Instructions:\s+\d+\s+"
                                 r"Total Cycles:\s+(\d+)", done.stdout):
                cycles[int(m.group(1))] = int(m.group(3)) / int(m.group(2))
            return
        bad = {owner[int(n)] for n in re.findall(re.escape(path) + r":(\d+):\d+: error", done.stderr)
               if int(n) in owner}
        if bad:
            run([k for k in ids if k not in bad])
        elif len(ids) > 1:  # llvm-mca crashed: find the region it crashes on
            run(ids[:len(ids) // 2])
            run(ids[len(ids) // 2:])

    run(list(range(len(regions))))
    return cycles


def estimate(arch, blocks, work, show_functions):
    plugin, run = run_counted(arch, blocks, work)
    order, insns, functions = disassembly(arch, plugin)
    starts = [f[0] for f in functions]
    frames = blocks * FRAMES_PER_BLOCK
    # The same code may be translated more than once: one region per address.
    merged = collections.Counter()
    length = {}
    for offset, n, runs in run:
        merged[offset] += runs
        length[offset] = n
    weight = sorted(merged, key=lambda o: -merged[o] * length[o])
    total = sum(merged[o] * length[o] for o in merged)
    regions, chosen, covered = [], [], 0
    for o in weight:
        if covered >= COVERAGE * total:
            break
        if o not in insns:  # outside the library (C library, host)
            continue
        k = bisect.bisect_left(order, o)
        texts = [for_mc(arch, insns[a]) for a in order[k:k + length[o]]]
        texts = complete_it_blocks([t for t in texts if t])
        if not texts:
            continue
        regions.append(texts)
        chosen.append(o)
        covered += merged[o] * length[o]
    print(f"{arch}: {total / frames:.1f} instructions per frame; llvm-mca over {len(regions)} blocks "
          f"({100.0 * covered / total:.1f} % of them)")
    for name, mcpu, clock in ARCHES[arch]["cores"]:
        cycles = mca_cycles(arch, mcpu, regions, work)
        per_function = collections.Counter()
        spent, timed = 0.0, 0
        for k, o in enumerate(chosen):
            if k not in cycles:
                continue
            c = cycles[k] * merged[o]
            spent += c
            timed += merged[o] * length[o]
            f = bisect.bisect_right(starts, o) - 1
            per_function[functions[f][1] if f >= 0 else "?"] += c
        cpi = spent / timed
        per_frame = (spent + cpi * (total - timed)) / frames
        percent = 100.0 * per_frame * RATE / clock
        print(f"  {name:18s} -mcpu={mcpu:10s} {per_frame:6.0f} cycles per frame (IPC {1 / cpi:.2f}, "
              f"{100.0 * timed / total:.1f} % timed): {percent:4.2f} % of a {clock / 1e9:.1f} GHz core "
              f"per instance at 48 kHz")
        for fname, c in per_function.most_common(show_functions):
            short = fname if len(fname) <= 90 else fname[:87] + "..."
            print(f"      {c / frames:8.1f}  {short}")


def main():
    args = sys.argv[1:]
    show = 0
    if "--functions" in args:
        k = args.index("--functions")
        show = int(args[k + 1])
        del args[k:k + 2]
    arches = [a for a in args if a in ARCHES] or list(ARCHES)
    args = [a for a in args if a not in ARCHES]
    blocks = int(args[0]) if args else 256
    for preset, targets in (("native", ["vsb_insn_count"]), ("aarch64", ["VelkSpireBand", "vsb_count_benchmark"]),
                            ("armhf", ["VelkSpireBand", "vsb_count_benchmark"])):
        if not os.path.exists(os.path.join(ROOT, "build", preset, "build.ninja")):
            subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset, "-j6", "--target", *targets], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as work:
        for arch in arches:
            estimate(arch, blocks, work, show)


if __name__ == "__main__":
    main()
