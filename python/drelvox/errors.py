"""The exceptions of drelvox's direct API: each carries the control's result
code and its text, exactly as the control words it."""

from __future__ import annotations

import os
from typing import Optional, Union


class Error(Exception):
    """A conversion, playback or look at a file that failed.

    ``code`` is the control's result code, ``text`` its message for it,
    exactly; ``path`` the file concerned when one is known; ``errno`` and
    ``strerror`` the system's error number and its words when the system
    refused (None otherwise); ``detail`` what failed when that is known
    ("in.wav: No such file or directory"; empty otherwise); ``hint``
    settings that would work, when there are some. ``str(error)`` is the
    text, the detail and the hint, a line each: what ``drelvox convert``
    prints on its standard error."""

    def __init__(self, code: int, text: str, path: Optional[Union[str, bytes]] = None,
                 detail: str = "", errno: Optional[int] = None, hint: str = "") -> None:
        super().__init__(code, text, path, detail, errno, hint)  # all survive pickling
        self.code = code
        self.text = text
        self.path = path
        self.detail = detail
        self.errno = errno or None
        self.strerror = os.strerror(errno) if errno else None
        self.hint = hint

    def __str__(self) -> str:
        lines = [self.text.rstrip("\n")] + [line for line in (self.detail, self.hint) if line]
        return "\n".join(lines)

    def __repr__(self) -> str:
        return (f"{type(self).__name__}(code={self.code}, text={self.text!r}, "
                f"path={self.path!r}, errno={self.errno})")


class InputError(Error):
    """The input cannot be read: missing, unreadable, not a format the control
    decodes, or not mono or stereo."""


class OutputError(Error):
    """The output cannot be written: its folder is missing, another job
    writes it, or it would not be mono or stereo."""


class FormatError(Error):
    """The output format, or its settings, cannot take this input (or its
    codec cannot be set up)."""


class BusyError(Error):
    """A start while a job of the same object still runs."""


class WriteError(Error):
    """Writing the output failed while the job ran (a full disk, say); the
    output holds what was written up to there, complete."""


_CLASSES = {
    1: InputError, 3: InputError, 5: InputError, 11: InputError, 24: InputError,
    2: OutputError, 12: OutputError, 25: OutputError,
    4: BusyError,
    9: WriteError,
    6: FormatError, 8: FormatError, 10: FormatError, 13: FormatError, 14: FormatError,
    15: FormatError, 16: FormatError, 17: FormatError, 18: FormatError, 19: FormatError,
    20: FormatError, 22: FormatError, 28: FormatError, 29: FormatError,
}


def about_input(code: int) -> bool:
    """Whether a result code's failure is the input's (else the output's)."""
    return _CLASSES.get(code) is InputError


def error_for(code: int, text: str, path: Optional[Union[str, bytes, os.PathLike]] = None,
              detail: str = "", errno: int = 0, hint: str = "") -> Error:
    """The exception of a result code, with the control's text and what
    failed."""
    if isinstance(path, os.PathLike):
        path = os.fspath(path)
    return _CLASSES.get(code, Error)(code, text, path, detail, errno, hint)
