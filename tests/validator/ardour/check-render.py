#!/usr/bin/env python3
"""Judges what Ardour reported about the plug-in and what it rendered.

usage: check-render.py RENDER_LOG SESSION_FOLDER [--no-latency]

Reads the 32-bit float WAV files directly (a converter could hide NaN).
"""
import base64
import math
import re
import struct
import sys
from array import array

EXPECTED = {
    "NAME": "VelkSpireBand",
    "VENDOR": "Velk",
    "UNIQUEID": str(int.from_bytes(b"VSBD", "big")),
    "INPUTS": "2",
    "OUTPUTS": "2",
    "PARAMETERS": "59",
    "LATENCY": "384",
}
THRESHOLD = 10.0 ** ((-1.0 - 0.6) / 20.0)  # default ceiling -1 dB, final limiter 0.6 dB below
CEILING_TOLERANCE = 1e-4
BYPASS_TOLERANCE = 1e-3
SETTLED_FROM = 24000  # samples: past the bypass crossfade at the start
REGION_FADE = 256  # Ardour fades a region's last 64 samples out; stay clear of them
MAX_LAG = 1024
EXCERPT = 4096
FLOAT_FORMAT = 3
EXTENSIBLE_FORMAT = 0xFFFE

# Stepped parameters: index -> (id in the state chunk, number of values).
STEPPED = {6: ("profile", 3), 11: ("solo", 6)}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def read_float_wav(path):
    """Returns a list of channels (arrays of floats)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a RIFF WAVE file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(path + " has no fmt or data chunk")
    code, channels, _, _, _, bits = fmt
    if code not in (FLOAT_FORMAT, EXTENSIBLE_FORMAT) or bits != 32:
        raise ValueError("%s is not 32-bit float (format %d, %d bits)" % (path, code, bits))
    values = array("f")
    values.frombytes(samples[: len(samples) // 4 * 4])
    if sys.byteorder != "little":
        values.byteswap()
    return [values[c::channels] for c in range(channels)]


def read_pair(left_path):
    """Left and right channels of a render Ardour wrote as a pair of mono files."""
    return [read_float_wav(left_path)[0], read_float_wav(left_path.replace("%L.", "%R."))[0]]


def read_render(log_lines, name):
    """The render a session logged as "RENDERED NAME PATH"."""
    for line in log_lines:
        fields = line.split()
        if len(fields) == 3 and fields[:2] == ["RENDERED", name]:
            return read_pair(fields[2])
    raise ValueError("the session log names no render " + name)


def best_lag(out, ref, start):
    def distance(lag):
        return sum(abs(out[n] - ref[n - lag]) for n in range(start, start + EXCERPT))
    return min(range(-MAX_LAG, MAX_LAG + 1), key=distance)


def chunk_values(snapshot):
    """Plain values by id from the plug-in's state chunk in a session file."""
    text = open(snapshot, encoding="utf-8").read()
    match = re.search(r"<chunk[^>]*>([^<]+)</chunk>", text)
    if not match:
        raise ValueError(snapshot + " holds no plug-in chunk")
    data = base64.b64decode(match.group(1))
    if data[:4] != b"KYXP":
        raise ValueError(snapshot + ": not a state chunk")
    version, count = struct.unpack_from("<II", data, 4)
    values, pos = {}, 12
    for _ in range(count):
        length = data[pos]
        key = data[pos + 1:pos + 1 + length].decode()
        pos += 1 + length
        values[key] = struct.unpack_from("<f", data, pos)[0]
        pos += 8 if version >= 2 else 4
    return values


def check_stepped(log_lines, session):
    """Ardour's range and step for the stepped parameters, and that each step
    a user can pick reaches the plug-in as that value."""
    descriptors, picked = {}, {}
    for line in log_lines:
        words = line.split()
        if words[:1] == ["DESCRIPTOR"]:
            descriptors[int(words[1])] = tuple(float(w) for w in words[2:5])
        elif words[:1] == ["CHOICE"]:
            picked.setdefault(int(words[1]), []).append(int(words[2]))
    for index, (key, count) in STEPPED.items():
        lower, upper, step = descriptors.get(index, (None, None, None))
        if (lower, upper) != (0.0, 1.0) or step is None or abs(step - 1.0 / (count - 1)) > 1e-6:
            fail("Ardour's descriptor of %s: range %s..%s step %s, expected 0..1 step 1/%d"
                 % (key, lower, upper, step, count - 1))
            continue
        print("ok: Ardour shows %s as 0..1 in steps of 1/%d" % (key, count - 1))
        if picked.get(index) != list(range(count)):
            fail("Ardour offered the steps %s of %s, expected 0..%d" % (picked.get(index), key, count - 1))
            continue
        for k in range(count):
            got = chunk_values("%s/choice-%d-%d.ardour" % (session, index, k)).get(key)
            if got != float(k):
                fail("step %d of %s reached the plug-in as %s" % (k, key, got))
        print("ok: every step of %s reaches the plug-in as that choice" % key)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    check_latency = "--no-latency" not in sys.argv
    log_path, session = args
    reported, reference = {}, []
    log_lines = open(log_path, encoding="utf-8", errors="replace").readlines()
    for line in log_lines:
        key, _, value = line.strip().partition(" ")
        if key in EXPECTED:
            reported[key] = value
        elif key == "REFERENCE":
            reference_left = value
    for key, want in EXPECTED.items():
        if key == "LATENCY" and not check_latency:
            continue
        got = reported.get(key)
        if got != want:
            fail("Ardour reports %s %r, expected %r" % (key, got, want))
        else:
            print("ok: %s %s" % (key, got))

    reference = read_pair(reference_left)
    if max(abs(v) for v in reference[0]) <= THRESHOLD:
        fail("test audio never exceeds the threshold: the limiter would not be exercised")

    limited = read_render(log_lines, "limited")
    peak = 0.0
    for c, channel in enumerate(limited):
        bad = [n for n, v in enumerate(channel) if not math.isfinite(v)]
        if bad:
            fail("limited render: %d non-finite samples in channel %d, first at %d" % (len(bad), c, bad[0]))
        peak = max([peak] + [abs(v) for v in channel if math.isfinite(v)])
    if peak > THRESHOLD * (1 + CEILING_TOLERANCE):
        fail("limited render peaks at %.6f, above the final threshold %.6f" % (peak, THRESHOLD))
    else:
        print("ok: limited render peaks at %.6f (threshold %.6f)" % (peak, THRESHOLD))

    bypassed = read_render(log_lines, "bypassed")
    for c in range(2):
        out, ref = bypassed[c], reference[c]
        lag = best_lag(out, ref, SETTLED_FROM)
        if lag != 0:
            fail("bypassed render channel %d is shifted by %d samples against the source" % (c, lag))
            continue
        n = min(len(out), len(ref))
        worst = max(abs(out[k] - ref[k]) for k in range(SETTLED_FROM, n - REGION_FADE))
        if worst > BYPASS_TOLERANCE:
            fail("bypassed render channel %d differs from the source by %.6f" % (c, worst))
        else:
            print("ok: bypassed render channel %d time-aligned with the source (max diff %.2g)" % (c, worst))

    check_stepped(log_lines, session)

    print("ardour check: %s" % ("FAILED" if failures else "PASSED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
