"""`pip install .` from the project root: the Python package and its build
live in python/, whose setup.py and pyproject.toml this runs as they are."""

import os
import pathlib
import runpy

package = pathlib.Path(__file__).resolve().parent / "python"
# The package's own pyproject.toml (name, version, files) is read from the
# folder setup() runs in.
os.chdir(package)
runpy.run_path(str(package / "setup.py"), run_name="__main__")
