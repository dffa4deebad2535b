# SPDX-License-Identifier: MIT
"""The Python package for pip (`pip install . --no-build-isolation`; pyproject.toml has the
rest). The project's CMake builds the library, its modules and the extensions and installs
them into a folder of the build with the library inside the package, in qeliconv/_lib: the
extensions find it by their run path ($ORIGIN/_lib) and it finds its modules beside itself
(_lib/qeliconv), so the installed package, or a wheel of it on another machine, needs nothing
outside itself and no variable.

CMAKE_ARGS (split as the shell splits) is added to CMake's configure, e.g.
-DQEL_MODULES_FROM=build/lib/qeliconv to take the modules of a build; CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default: every core this process may use)."""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
SITE = "site"  # the package's parent, below the folder CMake installs into
LIB = "_lib"  # the library's folder, below the package's


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(qeliconv VERSION ([0-9.]+)", f.read()).group(1)


class cmake_build_ext(build_ext):
    """Builds with CMake what the package needs beside its Python files, and takes it from
    CMake's install: the extensions, the library (its run-time name only) and its module
    folder, never the library's development files."""

    def run(self):
        if self.inplace:
            # The source folder is no package of its own: the build tree's is (build/python).
            sys.exit("qeliconv: editable installs are not supported: use `pip install .`, or a "
                     "CMake build with PYTHONPATH=build/python")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        stage = os.path.abspath(os.path.join(self.build_temp, "stage"))
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DQEL_PYTHON={sys.executable}", "-DQEL_BUILD_TESTS=OFF",
                     f"-DCMAKE_INSTALL_PREFIX={stage}", f"-DQEL_PYTHON_INSTALL_DIR={SITE}",
                     f"-DCMAKE_INSTALL_LIBDIR={SITE}/qeliconv/{LIB}"]
        # A build folder keeps the generator it was made with.
        if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "-j", jobs], check=True)
        shutil.rmtree(stage, ignore_errors=True)  # nothing of an earlier build's install
        subprocess.run(["cmake", "--install", build], check=True, stdout=subprocess.DEVNULL)
        self._outputs = self.take(os.path.join(stage, SITE, "qeliconv"),
                                  os.path.join(self.build_lib, "qeliconv"))

    @staticmethod
    def take(staged, package):
        """Copies the extensions, the library under its run-time name and the module folder
        from `staged` to `package`, each a file (the install's links followed)."""
        files = [n for n in os.listdir(staged) if n.endswith(".so")]  # the extensions
        libs = [os.path.join(LIB, n) for n in os.listdir(os.path.join(staged, LIB))
                if re.fullmatch(r"libqeliconv\.so\.\d+", n)]
        modules = os.path.join(LIB, "qeliconv")
        files += libs + [os.path.join(modules, n)
                         for n in sorted(os.listdir(os.path.join(staged, modules)))]
        if len(libs) != 1 or not any(n.startswith("_qeliconv") for n in files):
            raise RuntimeError(f"CMake's install in {staged} lacks the library or the extension")
        shutil.rmtree(os.path.join(package, LIB), ignore_errors=True)
        os.makedirs(os.path.join(package, modules))
        for n in files:
            shutil.copyfile(os.path.join(staged, n), os.path.join(package, n))
            shutil.copymode(os.path.join(staged, n), os.path.join(package, n))
        return [os.path.join(package, n) for n in files]

    def get_outputs(self):
        return getattr(self, "_outputs", [])


setup(
    version=project_version(),
    # The extensions CMake builds; naming one makes the wheel the interpreter's and platform's.
    ext_modules=[Extension("qeliconv._qeliconv", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    # Beside CMake's usual build/ (build*/ is ignored by git), not inside it.
    options={"build": {"build_base": "build-pip"}},
)
