#!/usr/bin/env python3
"""check-layers.py on small trees of its own: a clean tree passes, and each
include that breaks the layer order is refused."""
import pathlib
import subprocess
import sys
import tempfile

script = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"
top = ("set(QVOX_LAYERS\n  platform foundation model engine views app)\n"
       "set(QVOX_QT_LAYERS views app)\n")

cases = [
    # (file, its text, refused?)
    ("engine/Intake.cpp", '#include "model/List.h"\n#include "platform/Clock.h"\n', False),
    ("platform/gui/QtLoop.cpp", "#include <QObject>\n", False),
    ("views/Frame.cpp", '#include "platform/gui/QtLoop.h"\n#include <QWidget>\n', False),
    ("engine/Intake.cpp", '#include "views/MainFrame.h"\n', True),
    ("model/List.cpp", "#include <QString>\n", True),
    ("model/gui/Window.cpp", "#include <QWidget>\n", True),
    ("engine/Intake.cpp", '#include "platform/gui/QtLoop.h"\n', True),
]

failed = 0
for name, text, refused in cases:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "CMakeLists.txt").write_text(top)
        path = root / "src" / name
        path.parent.mkdir(parents=True)
        path.write_text(text)
        run = subprocess.run([sys.executable, str(script), tmp], capture_output=True, text=True)
        if (run.returncode != 0) != refused:
            failed += 1
            print(f"FAIL {name}: expected {'refusal' if refused else 'pass'}, got rc {run.returncode}\n{run.stdout}")
print(f"{len(cases) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
