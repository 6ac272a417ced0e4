#!/usr/bin/env python3
"""Refuses an include that reaches a layer above the including file.

The layers are QVOX_LAYERS of the top CMakeLists.txt, lowest first. A file of
src/<layer>/ may include headers of its own layer and of the layers below it.
Below the first Qt layer nothing includes Qt, except src/platform/gui (the Qt
event loop), which only the Qt layers may include. The windows of Qt-free
subsystems live in src/views or src/dialogs. (The links between libraries are
checked by qvox_library.)

    check-layers.py [ROOT]     ROOT defaults to the checkout holding this script
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
top = (root / "CMakeLists.txt").read_text()
layers = re.search(r"set\(QVOX_LAYERS\s+([^)]*)\)", top).group(1).split()
qt_layers = re.search(r"set\(QVOX_QT_LAYERS\s+([^)]*)\)", top).group(1).split()
first_qt = min(layers.index(layer) for layer in qt_layers)


def rank(path):
    """Position of the longest layer that is a prefix of path; -1 for none."""
    best, found = 0, -1
    for index, layer in enumerate(layers):
        if (path == layer or path.startswith(layer + "/")) and len(layer) > best:
            best, found = len(layer), index
    return found


include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
qt_header = re.compile(r"^Q[A-Za-z]*(/|$)|^Qt[A-Za-z]*/")
# The one Qt part below the Qt layers.
QT_LOOP = "platform/gui/"
problems = []
for file in sorted((root / "src").rglob("*")):
    if file.suffix not in (".h", ".cpp", ".c"):
        continue
    relative = file.relative_to(root / "src").as_posix()
    own = rank(relative)
    in_gui = relative.startswith(QT_LOOP)
    for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
        match = include.match(line)
        if not match:
            continue
        quote, target = match.groups()
        where = f"src/{relative}:{number}"
        if quote == '"':
            target_rank = rank(target)
            if target_rank > own:
                problems.append(f"{where}: includes {target}, a layer above {layers[own]}")
            elif own < first_qt and not in_gui and target.startswith(QT_LOOP):
                problems.append(f"{where}: includes {target}, a Qt part, below the Qt layers")
        elif own < first_qt and not in_gui and qt_header.match(target):
            problems.append(f"{where}: includes Qt ({target}) below the Qt layers")

for problem in problems:
    print(problem)
if problems:
    print(f"check-layers: {len(problems)} include(s) break the layer order: {' '.join(layers)}")
    sys.exit(1)
print(f"check-layers: every include of src/ keeps to the layer order")
