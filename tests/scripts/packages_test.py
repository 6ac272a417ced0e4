#!/usr/bin/env python3
"""The packages run.sh and test.sh install, with apt and dpkg stood in for:
running needs none of the test peers, and the program configures without the
test frameworks."""
import os
import pathlib
import subprocess
import sys
import tempfile

source = pathlib.Path(__file__).resolve().parents[2]
# What only the tests use: none of it may reach a user who just runs qvox.
test_only = ["mariadb-server", "openarena-server", "dante-server", "qstat", "clang",
             "ngircd", "libgtest-dev", "libbenchmark-dev"]

failed = []


def installed_by(kind, tmp):
    """The packages qvox_install_packages <kind> asks apt for when none is installed."""
    bin_dir = tmp / "bin"
    bin_dir.mkdir(exist_ok=True)
    record = tmp / f"apt-{kind}"
    fakes = {
        "dpkg-query": "exit 1\n",
        "sudo": 'exec "$@"\n',
        "apt-get": f'[ "$1" = update ] || echo "$@" >> {record}\n',
    }
    for name, body in fakes.items():
        path = bin_dir / name
        path.write_text("#!/bin/sh\n" + body)
        path.chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    run = subprocess.run(["bash", "-c", f". scripts/common.sh && qvox_install_packages {kind}"],
                         cwd=source, env=env, capture_output=True, text=True)
    if run.returncode != 0:
        failed.append(f"qvox_install_packages {kind}: rc {run.returncode}\n{run.stderr}")
        return set()
    words = record.read_text().split() if record.exists() else []
    return {w for w in words if not w.startswith("-") and w != "install"}


with tempfile.TemporaryDirectory() as name:
    tmp = pathlib.Path(name)
    run_set = installed_by("run", tmp)
    test_set = installed_by("test", tmp)
    for package in test_only:
        if package in run_set:
            failed.append(f"run.sh installs {package}")
        if package not in test_set:
            failed.append(f"test.sh does not install {package}")
    if not run_set:
        failed.append("run.sh installs nothing")
    if run_set - test_set:
        failed.append(f"test.sh does not install {sorted(run_set - test_set)}, which run.sh does")

    # A new tree of run.sh: no test framework is looked for.
    configure = subprocess.run(
        ["cmake", "-S", str(source), "-B", str(tmp / "build"), "-G", "Ninja", "-DQVOX_TESTS=OFF",
         "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
         "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"],
        capture_output=True, text=True)
    if configure.returncode != 0:
        failed.append("configuring without the test frameworks failed:\n" + configure.stdout + configure.stderr)

for failure in failed:
    print("FAIL", failure)
print("passed" if not failed else f"{len(failed)} failed")
sys.exit(1 if failed else 0)
