#!/usr/bin/env python3
"""The include graph of the plug-in's folders, checked against the layer order.

    python3 scripts/layers.py            the folder graph as text; exit 1 on a
                                         wrong include
    python3 scripts/layers.py --dot      the same graph in Graphviz DOT
    python3 scripts/layers.py --root DIR another tree (the test of this check)
    python3 scripts/layers.py --quiet    only the errors (the build's check)

Every #include "..." of a source file in a layer folder counts: a path that
starts with a folder name names that folder; any other path is resolved
against the including file's own folder (so "../shell/X.h" counts as well).
An include is wrong when the folder it reaches is not below the including
folder in the order written out in LAYERS (a layer may use what the layers
it uses use). Two folders that include each other are reported as a cycle.
A folder with sources that LAYERS does not list is an error too, so that a
new folder gets its place in the order.
"""

import argparse
import os
import re
import sys

# Each layer and the layers it uses directly ("->" read as "uses").
LAYERS = {
    "core": [],       # lane types, atomics, signals and ports, DSP primitives, readouts, parameter helpers
    "vst": [],        # our VST 2.4 ABI layer
    "platform": [],   # operating-system services
    "modules": ["core"],                # the module types
    "effects": ["core"],                # the effects section
    "modular": ["modules", "effects"],  # slots, jacks, module list, mixer
    "engine": ["modular", "platform"],  # the format-neutral instrument
    "shell": ["engine", "vst"],         # the VST 2.4 binding
    "lv2": ["engine"],                  # the LV2 binding
    "kit": ["platform", "vst", "core"],  # the widget kit
    "editor": ["kit", "modular"],        # the editor, reaching the instance through core/EditorOwner.h
    "plugin": ["shell", "editor"],       # the plug-in's composition of instance and editor
    "lv2ui": ["lv2", "editor"],          # the LV2 UI: the editor over a copy of the parameters
}

SOURCE = re.compile(r"\.(h|hpp|cpp|cc|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def closure(layer, seen=None):
    seen = set() if seen is None else seen
    for used in LAYERS[layer]:
        if used not in seen:
            seen.add(used)
            closure(used, seen)
    return seen


def folder_of(root, including_file, path):
    top = path.split("/")[0]
    if top in LAYERS and not path.startswith("./"):
        return top
    resolved = os.path.normpath(os.path.join(os.path.dirname(including_file), path))
    rel = os.path.relpath(resolved, root)
    if rel.startswith(".."):
        return None  # outside the tree
    return rel.split(os.sep)[0]


def scan(root):
    edges = {}  # (from, to) -> [(file, include)]
    unknown = set()
    for entry in sorted(os.listdir(root)):
        folder = os.path.join(root, entry)
        if not os.path.isdir(folder) or entry.startswith(".") or entry.startswith("build"):
            continue
        sources = [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files if SOURCE.search(f)]
        if entry not in LAYERS:
            if entry not in ("tests", "tools", "bench", "fuzz", "cmake", "resources", "scripts", "docs"):
                if sources:
                    unknown.add(entry)
            continue
        for source in sorted(sources):
            with open(source, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for path in INCLUDE.findall(text):
                to = folder_of(root, source, path)
                if to is None or to == entry:
                    continue
                edges.setdefault((entry, to), []).append((os.path.relpath(source, root), path))
    return edges, unknown


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--dot", action="store_true", help="print the graph in Graphviz DOT")
    parser.add_argument("--quiet", action="store_true", help="print only the errors")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    edges, unknown = scan(root)
    errors = []
    for (a, b), where in sorted(edges.items()):
        if b not in LAYERS:
            errors.append("%s includes %s, which is no layer: %s" % (a, b, ", ".join("%s (%s)" % w for w in where)))
        elif b not in closure(a):
            what = "cycle" if (b, a) in edges else "against the layer order"
            errors.append("%s -> %s %s: %s" % (a, b, what, ", ".join("%s includes \"%s\"" % w for w in where)))
    for folder in sorted(unknown):
        errors.append("folder %s/ has sources but no place in the layer order (scripts/layers.py)" % folder)

    if args.dot:
        print("digraph layers {")
        print("  rankdir=TB; node [shape=box];")
        for layer in LAYERS:
            print('  "%s";' % layer)
        for (a, b), where in sorted(edges.items()):
            bad = b not in LAYERS or b not in closure(a)
            print('  "%s" -> "%s" [label="%d"%s];' % (a, b, len(where), ', color=red' if bad else ""))
        print("}")
    elif not args.quiet:
        for (a, b), where in sorted(edges.items()):
            print("%-8s -> %-8s %3d include%s" % (a, b, len(where), "" if len(where) == 1 else "s"))
    for e in errors:
        print("layers: " + e, file=sys.stderr)
    if errors:
        return 1
    if not args.dot and not args.quiet:
        print("layers: %d folders, %d edges, all down the layer order" % (len(LAYERS), len(edges)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
