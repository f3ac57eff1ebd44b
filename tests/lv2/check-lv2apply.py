#!/usr/bin/env python3
"""Renders one file through the LV2 bundle with lv2apply and through the VST 2
library with velkspire-render, with the same settings, and requires the same
samples bit for bit. lv2apply keeps the plug-in's latency in its output and
velkspire-render removes it, so the LV2 output is compared from frame 384 on.

usage: check-lv2apply.py BUNDLE VELKSPIRE_RENDER VST_PLUGIN WORK_FOLDER
Exits 77 (skipped) when lv2apply is not installed.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
from array import array

URI = "urn:velk:velkspireband"
RATE = 48000
FRAMES = RATE
LATENCY = 384
# Every kind of parameter away from its default: log mappings, a switch, a choice.
SETTINGS = [("input", "7.5"), ("release", "42"), ("auto", "1"), ("profile", "1"),
            ("link", "55"), ("cross2", "650"), ("thresh2", "-9"), ("ceiling", "-0.5")]
VST_TEXT = {("auto", "1"): "on", ("profile", "1"): "Trap"}


def write_float_wav(path, frames):
    data = array("f", [v for frame in frames for v in frame])
    if sys.byteorder != "little":
        data.byteswap()
    body = data.tobytes()
    fmt = struct.pack("<HHIIHH", 3, 2, RATE, RATE * 8, 8, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def read_samples(path):
    """The data chunk's 32-bit floats, interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if tag == b"fmt ":
            code, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", data, pos + 8)
            if code not in (3, 0xFFFE) or bits != 32 or channels != 2:
                raise ValueError("%s is not stereo 32-bit float" % path)
        if tag == b"data":
            values = array("f")
            values.frombytes(data[pos + 8:pos + 8 + size])
            if sys.byteorder != "little":
                values.byteswap()
            return values
        pos += 8 + size + (size & 1)
    raise ValueError("%s has no data chunk" % path)


def main():
    bundle, render, plugin, work = sys.argv[1:5]
    if shutil.which("lv2apply") is None:
        print("lv2apply is not installed: skipped")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    search = os.path.join(work, "lv2")
    os.makedirs(search)
    os.symlink(os.path.realpath(bundle), os.path.join(search, os.path.basename(bundle)))

    rng = random.Random(19)
    frames = []
    for n in range(FRAMES):
        level = 1.6 if (n // 9000) % 3 == 1 else 0.3
        left = rng.uniform(-1, 1) * level
        frames.append((left, 0.6 * left + 0.4 * rng.uniform(-1, 1) * level))
    source = os.path.join(work, "in.wav")
    write_float_wav(source, frames)

    lv2_out = os.path.join(work, "lv2.wav")
    command = ["lv2apply", "-i", source, "-o", lv2_out]
    for symbol, value in SETTINGS:
        command += ["-c", symbol, value]
    command.append(URI)
    result = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, LV2_PATH=search))
    if result.returncode != 0:
        print("FAIL: lv2apply: " + result.stderr)
        return 1

    vst_out = os.path.join(work, "vst.wav")
    command = [render, "--plugin", plugin, "--quiet", "--format", "float", "--tail", "0"]
    for symbol, value in SETTINGS:
        command += ["--set", "%s=%s" % (symbol, VST_TEXT.get((symbol, value), value))]
    result = subprocess.run(command + [source, vst_out], capture_output=True, text=True)
    if result.returncode != 0:
        print("FAIL: velkspire-render: " + result.stderr)
        return 1

    lv2, vst = read_samples(lv2_out), read_samples(vst_out)
    compared = 2 * (FRAMES - LATENCY)
    if len(lv2) != 2 * FRAMES or len(vst) < compared:
        print("FAIL: %d and %d samples rendered, expected %d" % (len(lv2), len(vst), 2 * FRAMES))
        return 1
    lv2_bytes, vst_bytes = lv2[2 * LATENCY:].tobytes(), vst[:compared].tobytes()
    if lv2_bytes != vst_bytes:
        first = next(k for k in range(compared) if lv2[2 * LATENCY + k] != vst[k])
        print("FAIL: the renders differ, first at frame %d channel %d" % (first // 2, first % 2))
        return 1
    if max(abs(v) for v in vst[:compared]) < 0.5:
        print("FAIL: no sound came through")
        return 1
    print("ok: lv2apply and velkspire-render agree bit for bit on %d frames" % (FRAMES - LATENCY))
    return 0


if __name__ == "__main__":
    sys.exit(main())
