# SPDX-License-Identifier: MIT
"""The package as pip builds it: a wheel built offline from a copy of the sources, installed
with --no-index into fresh virtual environments and used there once the copy (and the
wheel's build in it) is gone, with no variable set. In a venv that sees none of the machine's
Python packages: the codecs over a table module and a scheme module, and qeliconv._files,
every qeliconv file the interpreter maps being the venv's own. In one that sees the system's
site folder, for Dask: `python -m qeliconv tree` on two files, on worker processes.

    wheel_test.py SOURCE_DIR MODULE_DIR

The wheel takes its modules from MODULE_DIR, this build's module folder (QEL_MODULES_FROM:
they are most of a build's time), and builds the library and the extensions itself."""

import importlib.metadata
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tree"))
from support import skip  # noqa: E402

# Run inside the environment, from a folder that holds no package.
CHECK = r"""
import os, sys
import qeliconv, qeliconv._files

def inside(path):
    return os.path.realpath(path).startswith(os.path.realpath(sys.prefix) + os.sep)

assert inside(qeliconv.__file__), f"qeliconv imported from {qeliconv.__file__}"
assert any(m == "cp037" for m, _ in qeliconv.modules()), "no cp037 among the modules"
for text, codec, python in (("Äpfel [x]", "qeliconv-cp037", "cp037"),  # a table module
                            ("日本語 x", "qeliconv-iso-2022-jp", "iso2022_jp"),  # a scheme module
                            ("x€y", "qeliconv-utf-7", "utf-7")):
    data = text.encode(codec)
    assert data == text.encode(python), (codec, data)
    assert data.decode(codec) == text, (codec, data)
assert qeliconv.convert(b"caf\xe9", "latin1", "cp037") == "café".encode("cp037")
maps = {line.split(None, 5)[5].strip() for line in open("/proc/self/maps")
        if len(line.split(None, 5)) == 6}
ours = [p for p in maps if "qeliconv" in p]
assert any(p.endswith("/cp037.so") for p in ours), ours
assert any("/libqeliconv.so" in p for p in ours), ours
outside = [p for p in ours if not inside(p)]
assert not outside, f"mapped from outside the environment: {outside}"
print("checked:", len(ours), "qeliconv files, all in", sys.prefix)
"""


def run(what, args, **kw):
    started = time.monotonic()
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    print(f"{what}: {time.monotonic() - started:.1f} s", flush=True)
    if r.returncode != 0:
        sys.exit(f"{what} failed ({r.returncode}): {' '.join(args)}\n{r.stdout}")
    return r.stdout


def copy_sources(source, to, build):
    """The sources as a clone has them: no build folders (`build`, this one, wherever it is),
    caches or git metadata."""
    def ignore(folder, names):
        here = os.path.relpath(folder, source)
        return {n for n in names if n in ("__pycache__", ".git") or n.endswith(".egg-info")
                or (here == "." and n.startswith("build")) or (here == "bench" and n == "data")
                or os.path.join(folder, n) == build}
    shutil.copytree(source, to, ignore=ignore, symlinks=True)


def main():
    source, module_dir = map(os.path.abspath, sys.argv[1:3])
    for needed in ("venv", "pip", "setuptools", "wheel"):
        if importlib.util.find_spec(needed) is None:
            skip(f"{sys.executable} has no {needed} (Debian: python3-venv, python3-pip, "
                 "python3-setuptools, python3-wheel, which tools/setup.sh installs)")
    pip = tuple(int(n) for n in importlib.metadata.version("pip").split(".")[:2])
    if pip < (22, 3):
        skip(f"pip {importlib.metadata.version('pip')} cannot install into another venv "
             "(--python, pip 22.3)")
    if not shutil.which("cmake"):
        skip("no cmake on PATH")
    # Not more than the suite's own jobs: the rest of it runs beside this.
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(len(os.sched_getaffinity(0)), 6))
    with tempfile.TemporaryDirectory(prefix="qeliconv-wheel-") as tmp:
        clone, dist = os.path.join(tmp, "clone"), os.path.join(tmp, "dist")
        copy_sources(source, clone, os.path.dirname(os.path.dirname(module_dir)))
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PYTHON", "QELICONV_", "PIP_")) and k != "LD_LIBRARY_PATH"}
        env.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
                   CMAKE_ARGS=f"-DQEL_MODULES_FROM={module_dir}", CMAKE_BUILD_PARALLEL_LEVEL=jobs)
        run("pip wheel", [sys.executable, "-m", "pip", "wheel", clone, "--no-build-isolation",
                          "--no-index", "--no-deps", "-w", dist], env=env)
        shutil.rmtree(clone)
        wheels = os.listdir(dist)
        assert len(wheels) == 1 and wheels[0].endswith(".whl"), wheels
        wheel = os.path.join(dist, wheels[0])
        del env["CMAKE_ARGS"]
        # A venv of its own (the machine's Python packages unseen) for the package alone, and
        # one that sees the system's site folder for Dask. The system's pip installs into
        # each; a qeliconv of the system's site folder is not taken for the wheel's.
        pythons = {}
        for name, options in (("alone", []), ("dask", ["--system-site-packages"])):
            venv = os.path.join(tmp, name)
            run(f"venv {name}", [sys.executable, "-m", "venv", "--without-pip", *options, venv])
            pythons[name] = os.path.join(venv, "bin", "python")
            run(f"pip install {name}", [sys.executable, "-m", "pip", "--python", pythons[name],
                                        "install", "--no-index", "--ignore-installed", wheel],
                env=env)
        print(run("import", [pythons["alone"], "-c", CHECK], env=env, cwd=tmp).strip())

        python = pythons["dask"]
        has_dask = subprocess.run([python, "-c", "import distributed"], env=env,
                                  capture_output=True).returncode == 0
        if not has_dask:
            print("tree: not run (no Dask's distributed in the system's site folder)")
            return
        src, dst = os.path.join(tmp, "src"), os.path.join(tmp, "dst")
        files = {"a.txt": "café\n", os.path.join("sub", "b.txt"): "Äpfel ¤\n"}
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "wb") as f:
                f.write(text.encode("cp037"))
        out = run("tree", [python, "-m", "qeliconv", "tree", src, dst, "-f", "cp037", "-t",
                           "utf-8", "--workers", "2", "--no-progress"], env=env, cwd=tmp)
        for rel, text in files.items():
            with open(os.path.join(dst, rel), "rb") as f:
                assert f.read() == text.encode(), (rel, out)
        print(out.strip())


if __name__ == "__main__":
    main()
