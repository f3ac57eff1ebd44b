#!/usr/bin/env python3
"""Judges what Ardour reported about the LV2 plug-in, what it rendered, and
the session reopened with every control moved.

usage: check-render.py RENDER_LOG REOPEN_LOG

The WAV reading and the limiting and bypass criteria are those of the VST 2
check beside this one.
"""
import os
import runpy
import sys
import types

# The VST 2 check's functions and figures, with its list of failures shared.
vst = types.SimpleNamespace(**runpy.run_path(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ardour", "check-render.py")))

EXPECTED = {
    "NAME": "VelkSpireBand",
    "VENDOR": "Velk",
    "URI": "urn:velk:velkspireband",
    "INPUTS": "2",
    "OUTPUTS": "2",
    "LATENCY": "384",
}
NUM_CONTROLS = 31
# The reopened session renders as the saved one did, up to what the slow
# loudness analysis carries over from the audio before each render.
REOPEN_TOLERANCE = 1e-3
MOVED_DIFFERENCE = 1e-2


def log_lines(path):
    return open(path, encoding="utf-8", errors="replace").readlines()


def log_values(path):
    reported, controls = {}, {}
    for line in log_lines(path):
        key, _, value = line.strip().partition(" ")
        if key == "CONTROL":
            n, v = value.split()
            controls[int(n)] = float(v)
        elif key in EXPECTED or key == "REFERENCE":
            reported[key] = value
    return reported, controls


def largest_difference(a, b, start):
    return max(max(abs(x - y) for x, y in zip(a[c][start:], b[c][start:])) for c in range(2))


def main():
    render_log, reopen_log = sys.argv[1:3]
    reported, moved = log_values(render_log)
    _, reopened = log_values(reopen_log)
    for key, want in EXPECTED.items():
        got = reported.get(key)
        if got != want:
            vst.fail("Ardour reports %s %r, expected %r" % (key, got, want))
        else:
            print("ok: %s %s" % (key, got))

    reference = reported["REFERENCE"]
    ref = vst.read_pair(reference)
    rendered, reopen_rendered = log_lines(render_log), log_lines(reopen_log)
    limited = vst.read_render(rendered, "limited")
    peak = max(abs(v) for channel in limited for v in channel)
    if peak > vst.THRESHOLD * (1 + vst.CEILING_TOLERANCE) or peak != peak:
        vst.fail("limited render peaks at %.6f, above the final threshold %.6f" % (peak, vst.THRESHOLD))
    else:
        print("ok: limited render peaks at %.6f (threshold %.6f)" % (peak, vst.THRESHOLD))

    bypassed = vst.read_render(rendered, "bypassed")
    for c in range(2):
        lag = vst.best_lag(bypassed[c], ref[c], vst.SETTLED_FROM)
        n = min(len(bypassed[c]), len(ref[c])) - vst.REGION_FADE
        worst = max(abs(bypassed[c][k] - ref[c][k]) for k in range(vst.SETTLED_FROM, n))
        if lag != 0 or worst > vst.BYPASS_TOLERANCE:
            vst.fail("bypassed render channel %d: lag %d, differs from the source by %.6f" % (c, lag, worst))
        else:
            print("ok: bypassed render channel %d time-aligned with the source" % c)

    if sorted(moved) != list(range(NUM_CONTROLS)) or reopened != moved:
        wrong = [n for n in range(NUM_CONTROLS) if moved.get(n) != reopened.get(n)]
        vst.fail("controls %s differ after reopening the session" % wrong)
    else:
        print("ok: all %d controls as saved after reopening" % NUM_CONTROLS)
    before, after = vst.read_render(rendered, "moved"), vst.read_render(reopen_rendered, "reopened")
    if largest_difference(before, limited, vst.SETTLED_FROM) < MOVED_DIFFERENCE:
        vst.fail("moving the controls did not change the sound")
    difference = largest_difference(before, after, vst.SETTLED_FROM)
    if difference > REOPEN_TOLERANCE:
        vst.fail("the reopened session renders differently (by %.6f)" % difference)
    else:
        print("ok: the reopened session renders as saved (max diff %.2g)" % difference)

    print("ardour lv2 check: %s" % ("FAILED" if vst.failures else "PASSED"))
    return 1 if vst.failures else 0


if __name__ == "__main__":
    sys.exit(main())
