#!/usr/bin/env python3
"""Checks the LV2 bundle as hosts read it, against the plug-in's own JSON
self-description:
  - sord_validate with the LV2 schemas finds no error in the bundle's Turtle,
  - lv2info lists every parameter as a control port (symbol = id, name, range,
    default, toggled / integer + enumeration with the choice labels /
    logarithmic), the meters as outputs, the latency port and the programs,
  - the ports' units and the presets' values, read back with sordi.

usage: check-bundle.py BUNDLE WORK_FOLDER -- DESCRIBE_COMMAND...
Exits 77 (skipped) when the LV2 tools are not installed.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

URI = "urn:velk:velkspireband"
FIRST_CONTROL_PORT = 4
NUM_CONTROLS = 31  # parameters 0..30 are the host's; the rest are meters
LATENCY = 384
SCHEMAS = ["core", "units", "port-props", "presets", "state", "urid", "options", "buf-size",
           "atom", "ui", "schemas"]
LV2 = "http://lv2plug.in/ns/lv2core#"
UNITS = "http://lv2plug.in/ns/extensions/units#"
PSET = "http://lv2plug.in/ns/ext/presets#"
KNOWN_UNITS = {UNITS + "db": "dB", UNITS + "ms": "ms", UNITS + "hz": "Hz", UNITS + "pc": "%",
               UNITS + "frame": "frames"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def close(a, b):
    return abs(a - b) <= 1e-6 * max(1.0, abs(b))  # lv2info prints six decimals


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)


def lv2info_ports(text):
    """Port number -> {'types', 'symbol', 'name', 'min', 'max', 'default', 'props', 'points'}."""
    ports, port, field = {}, None, None
    for line in text.splitlines():
        m = re.match(r"\tPort (\d+):", line)
        if m:
            port = ports.setdefault(int(m.group(1)), {"types": set(), "props": set(), "points": {}})
            continue
        if port is None:
            continue
        m = re.match(r"\t\t(\w[\w ]*):\s*(.*)", line)
        if m:
            field, value = m.group(1), m.group(2).strip()
        else:
            value = line.strip()
        if not value:
            continue
        if field == "Type":
            port["types"].add(value.rsplit("#", 1)[-1])
        elif field == "Properties":
            port["props"].add(value.rsplit("#", 1)[-1])
        elif field == "Scale Points":
            pm = re.match(r'(-?[\d.]+) = "(.*)"', value)
            if pm:
                port["points"][int(float(pm.group(1)))] = pm.group(2)
        elif field in ("Symbol", "Name", "Designation"):
            port[field.lower()] = value
        elif field in ("Minimum", "Maximum", "Default"):
            port[{"Minimum": "min", "Maximum": "max", "Default": "default"}[field]] = float(value)
    return ports


def triples(path):
    """(subject, predicate, object) of a Turtle file, read with sordi."""
    result = run(["sordi", path])
    if result.returncode != 0:
        raise RuntimeError("sordi failed on %s: %s" % (path, result.stderr))
    out = []
    for line in result.stdout.splitlines():
        m = re.match(r'(\S+) <([^>]*)> (.*) \.$', line)
        if m:
            obj = m.group(3)
            lit = re.match(r'"(.*)"(\^\^<[^>]*>)?$', obj)
            out.append((m.group(1), m.group(2), lit.group(1) if lit else obj.strip("<>")))
    return out


def units_by_symbol(description):
    t = triples(description)
    symbol_of = {s: o for s, p, o in t if p == LV2 + "symbol"}
    unit_symbol = {s: o for s, p, o in t if p == UNITS + "symbol"}
    units = {}
    for s, p, o in t:
        if p == UNITS + "unit" and s in symbol_of:
            units[symbol_of[s]] = KNOWN_UNITS.get(o, unit_symbol.get(o))
    return units


def preset_values(presets):
    t = triples(presets)
    label = {s: o for s, p, o in t if p == "http://www.w3.org/2000/01/rdf-schema#label"}
    symbol = {s: o for s, p, o in t if p == LV2 + "symbol"}
    value = {s: float(o) for s, p, o in t if p == PSET + "value"}
    result = {}
    for s, p, o in t:
        if p == LV2 + "port" and s in label:
            result.setdefault(label[s], {})[symbol[o]] = value[o]
    return result


def main():
    split = sys.argv.index("--")
    bundle, work = sys.argv[1:split]
    describe = sys.argv[split + 1:]
    for tool in ("lv2info", "sordi", "sord_validate"):
        if shutil.which(tool) is None:
            print("%s is not installed: skipped" % tool)
            return 77
    desc = json.loads(run(describe).stdout)
    params = desc["params"]

    schema_files = []
    for name in SCHEMAS:
        folder = "/usr/lib/lv2/%s.lv2" % name
        schema_files += sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".ttl"))
    bundle_files = sorted(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".ttl"))
    result = run(["sord_validate"] + schema_files + bundle_files)
    errors = [l for l in (result.stdout + result.stderr).splitlines() if l.startswith("error")]
    if check(result.returncode == 0 and not errors, "sord_validate: " + "; ".join(errors)):
        print("ok: sord_validate finds no error")

    # Only this bundle on the search path.
    search = os.path.join(work, "lv2")
    shutil.rmtree(search, ignore_errors=True)
    os.makedirs(search)
    os.symlink(os.path.realpath(bundle), os.path.join(search, os.path.basename(bundle)))
    info = run(["lv2info", URI], env=dict(os.environ, LV2_PATH=search))
    if not check(info.returncode == 0 and "Port 0:" in info.stdout, "lv2info: " + info.stderr):
        return 1
    ports = lv2info_ports(info.stdout)
    latency_port = FIRST_CONTROL_PORT + len(params)
    check(sorted(ports) == list(range(latency_port + 1)), "ports are not numbered 0..%d" % latency_port)
    for n, (direction, symbol) in enumerate([("Input", "in_1"), ("Input", "in_2"),
                                             ("Output", "out_1"), ("Output", "out_2")]):
        p = ports.get(n, {})
        check(p.get("types") == {"AudioPort", direction + "Port"} and p.get("symbol") == symbol,
              "port %d is not audio %s %s" % (n, direction, symbol))

    units = units_by_symbol(os.path.join(bundle, "VelkSpireBand.ttl"))
    for param in params:
        i = param["index"]
        n = FIRST_CONTROL_PORT + i
        p = ports.get(n, {})
        what = "port %d (%s)" % (n, param["id"])
        direction = "InputPort" if i < NUM_CONTROLS else "OutputPort"
        check(p.get("types") == {"ControlPort", direction}, "%s is not a control %s" % (what, direction))
        check(p.get("symbol") == param["id"] and p.get("name") == param["name"],
              "%s has symbol %r name %r" % (what, p.get("symbol"), p.get("name")))
        for key, field in (("min", "min"), ("max", "max"), ("default", "default")):
            check(key in p and close(p[key], param[field]),
                  "%s %s is %r, expected %r" % (what, key, p.get(key), param[field]))
        kind = param["kind"]
        want = {"bool": {"toggled"}, "choice": {"integer", "enumeration"}, "int": {"integer"}}.get(kind, set())
        if param["log"]:
            want.add("logarithmic")
        if i >= NUM_CONTROLS:
            want.add("connectionOptional")
        check(p.get("props") == want, "%s has properties %s, expected %s" % (what, sorted(p.get("props", ())), sorted(want)))
        points = dict(enumerate(param["choices"])) if kind == "choice" else {}
        check(p.get("points") == points, "%s has scale points %s, expected %s" % (what, p.get("points"), points))
        check(units.get(param["id"]) == (param["unit"] or None),
              "%s has unit %r, expected %r" % (what, units.get(param["id"]), param["unit"]))

    lat = ports.get(latency_port, {})
    check(lat.get("types") == {"ControlPort", "OutputPort"} and lat.get("designation", "").endswith("#latency")
          and "reportsLatency" in lat.get("props", ()) and lat.get("default") == LATENCY,
          "port %d does not report a latency of %d" % (latency_port, LATENCY))
    check("reported by port %d" % latency_port in info.stdout, "lv2info finds no latency port")

    presets = preset_values(os.path.join(bundle, "presets.ttl"))
    check(sorted(presets) == sorted(p["name"] for p in desc["programs"]),
          "presets %s are not the programs" % sorted(presets))
    for program in desc["programs"]:
        got = presets.get(program["name"], {})
        want = {params[i]["id"]: v for i, v in enumerate(program["values"]) if i < NUM_CONTROLS}
        check(got.keys() == want.keys() and all(math.isclose(got[k], want[k], abs_tol=1e-6) for k in want),
              "preset %r values differ from the program" % program["name"])
        check(program["name"] in info.stdout, "lv2info does not list preset %r" % program["name"])

    if not failures:
        print("ok: %d ports, %d presets as described" % (len(ports), len(presets)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
