#!/usr/bin/env python3
"""info --json against info: the same facts on the fixtures, and every
corpus file's JSON parses (the corpus part skips without ../shared).
    info_json.py TOOL DATA_DIR SHARED_DIR"""
import json
import pathlib
import re
import subprocess
import sys

tool, data, shared = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
FIXTURES = ["extensions-comment-text-app.gif", "transparent-disposal-0-to-3.gif", "loop-3-times.gif",
            "global-and-local-tables.gif", "interlaced-9-rows.gif", "truncated-mid-frame.gif",
            "zero-size-frame.gif", "unknown-extension-label.gif"]
failures = []


def run(*args, stdin=None):
    return subprocess.run([tool, *args], capture_output=True, stdin=stdin, timeout=120)


def facts_from_text(text):
    """The facts info prints, in the shape the JSON has them."""
    f = {"frames": [], "warnings": []}
    in_warnings = False
    for line in text.splitlines():
        if in_warnings:
            f["warnings"].append(line[2:])
        elif m := re.match(r"version: (.*)", line):
            f["version"] = m[1]
        elif m := re.match(r"logical screen: (\d+) x (\d+)", line):
            f["screen"] = (int(m[1]), int(m[2]))
        elif m := re.match(r"global color table: (\d+) entries", line):
            f["global"] = int(m[1])
        elif line == "global color table: none":
            f["global"] = None
        elif m := re.match(r"frame (\d+): bounds (\d+),(\d+) (\d+) x (\d+), interlaced (\w+)", line):
            f["frames"].append({"bounds": tuple(map(int, m.groups()[1:5])), "interlaced": m[6] == "yes",
                                "extensions": []})
        elif re.match(r"frame \d+: extensions only", line):
            f["frames"].append({"bounds": None, "extensions": []})
        elif m := re.match(r"    graphic control: delay (\d+) \(1/100 s\), disposal (\d+)", line):
            f["frames"][-1]["extensions"].append(("graphic_control", int(m[1]), int(m[2])))
        elif m := re.match(r"    looping \(.*\): loop count (\d+)", line):
            f["frames"][-1]["extensions"].append(("looping", int(m[1])))
        elif m := re.match(r"    (comment|plain text|application|extension)", line):
            f["frames"][-1]["extensions"].append((m[1].replace("plain text", "plain_text"),))
        elif line.startswith("warnings: "):
            in_warnings = True
    return f


def facts_from_json(j):
    f = {"version": j["version"], "screen": (j["screen"]["width"], j["screen"]["height"]),
         "global": j["tables"]["global"]["entries"] if j["tables"]["global"] else None,
         "frames": [], "warnings": j["warnings"]}
    for frame in j["frames"]:
        exts = []
        for e in frame["extensions"]:
            if e["type"] == "graphic_control":
                exts.append(("graphic_control", e["delay"], e["disposal"]))
            elif e["type"] == "looping":
                exts.append(("looping", e["loop_count"]))
            else:
                exts.append(({"unknown": "extension"}.get(e["type"], e["type"]),))
        if frame["image"]:
            f["frames"].append({"bounds": (frame["left"], frame["top"], frame["width"], frame["height"]),
                                "interlaced": frame["interlaced"], "extensions": exts})
        else:
            f["frames"].append({"bounds": None, "extensions": exts})
    return f


for name in FIXTURES:
    path = data / name
    text, js = run("info", str(path)), run("info", "--json", str(path))
    if text.returncode != js.returncode:
        failures.append(f"{name}: exit {js.returncode} with --json, want {text.returncode}")
        continue
    want, got = facts_from_text(text.stdout.decode()), facts_from_json(json.loads(js.stdout))
    if got != want:
        failures.append(f"{name}: got {got}, want {want}")
    with open(path, "rb") as stdin:
        piped = run("info", "--json", "-", stdin=stdin)
    if json.loads(piped.stdout)["frames"] != json.loads(js.stdout)["frames"]:
        failures.append(f"{name}: standard input gives other frames")

corpus = shared / "corpus"
checked = 0
if corpus.is_dir():
    for path in sorted(corpus.rglob("*.gif")):
        r = run("info", "--json", str(path))
        try:
            j = json.loads(r.stdout.decode("utf-8"))
            assert (r.returncode == 0) == (j["error"] is None)
            checked += 1
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            failures.append(f"{path}: exit {r.returncode}, output not a JSON object as documented: {e!r}")
    print(f"corpus: {checked} files parsed")
else:
    print("corpus: skipped (no ../shared/corpus)")

for f in failures:
    print("FAIL:", f)
print(f"{len(FIXTURES) + checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
