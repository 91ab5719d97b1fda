"""Builds drelvox's native modules with the project's CMake build and puts
them, with the control library and the SMAF libraries it loads from its own
folder, into the package."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent

# What the package folder holds beside the Python files; _api finds the
# library beside itself, and the library the FFmpeg module and the SMAF
# libraries beside itself.
LIBRARIES = ["libdrelvox.so.1", "libdrelvox-ffmpeg.so", "wscma5.dll", "CnvMA5SMAF.dll"]


class CMakeBuild(build_ext):
    def run(self):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DDRELVOX_TESTS=OFF", f"-DPYTHON_EXECUTABLE={sys.executable}"],
            check=True, stdout=subprocess.DEVNULL)
        subprocess.run(
            ["cmake", "--build", str(build), "-j", str(os.cpu_count() or 1), "--target",
             "drelvox_api", "drelvox_python"],
            check=True)
        for ext in self.extensions:
            target = pathlib.Path(self.get_ext_fullpath(ext.name))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(build / "python" / "drelvox" / target.name, target)
        for name in LIBRARIES:
            # Copied whole (the .so.1 is a link to the versioned file).
            shutil.copyfile(build / name, target.parent / name)


setup(
    ext_modules=[Extension("drelvox._api", sources=[]), Extension("drelvox._host", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
