"""Convert, inspect and play audio files with the Drelvox control.

The direct API runs the control in this process; nothing to register,
nothing to pump:

    import drelvox
    drelvox.convert("in.wav", "out.mp3", bitrate=192, progress=print)
    drelvox.info("out.mp3").duration_ms
    with drelvox.play("out.mp3", device="null") as playback:
        playback.wait()

convert_many converts many files on threads, drelvox.dask on a Dask
cluster. Failures raise drelvox.Error subclasses (InputError, OutputError,
FormatError, BusyError, WriteError) with the control's code and text.

Scripts written for script hosts drive a registered control (`drelvox
register`) through IDispatch instead:

    control = drelvox.Dispatch("Drelvox.Varnelle")
    control.InputFile = "in.wav"
    control.OutputFile = "out.mp3"
    control.ConvertToMp3(44100, 2, 128, False)

Every attribute and call goes through the control's IDispatch: the name to
a dispatch id, then Invoke. Events reach a handler class given to
DispatchWithEvents, on this thread, while PumpWaitingMessages runs.
"""

import atexit
import os
import time

try:
    from . import _api, _host
except ImportError as missing:  # pragma: no cover - a package without its build
    raise ImportError(
        "drelvox's native modules are not built: install the package with "
        "`pip install ./python`, or build the project (cmake --build BUILD) and put "
        f"BUILD/python on PYTHONPATH ({missing})"
    ) from missing

from .api import Info, Playback, Result, convert, convert_many, devices, info, play
from .errors import BusyError, Error, FormatError, InputError, OutputError, WriteError

__all__ = [
    "convert",
    "read",
    "blocks",
    "write",
    "convert_many",
    "devices",
    "info",
    "play",
    "Result",
    "Info",
    "Playback",
    "Error",
    "InputError",
    "OutputError",
    "FormatError",
    "BusyError",
    "WriteError",
    "Dispatch",
    "DispatchWithEvents",
    "PumpWaitingMessages",
    "PumpUntil",
    "SetAudioDevice",
    "com_error",
]

_audio_device = None


def __getattr__(name):
    # read(), blocks() and write() bring NumPy in: only once a script asks
    # for them.
    if name in ("read", "blocks", "write"):
        from . import arrays

        return getattr(arrays, name)
    raise AttributeError(f"module 'drelvox' has no attribute {name!r}")

# A job still running when the script ends would leave a broken file: it is
# stopped, and its file finished, before the interpreter goes.
atexit.register(_host.close_all)


class com_error(Exception):
    """A call the object refused: hresult, text, and the 0-based index of
    the argument at fault (or None)."""

    def __init__(self, hresult, text, argument=None):
        super().__init__(hresult, text, argument)
        self.hresult = hresult
        self.text = text
        self.argument = argument

    def __str__(self):
        where = "" if self.argument is None else f" (argument {self.argument})"
        return f"{self.text} [0x{self.hresult & 0xFFFFFFFF:08X}]{where}"


_TEXTS = {
    0x80020003: "Member not found.",
    0x80020005: "Type mismatch.",
    0x80020006: "Unknown name.",
    0x80020007: "Does not support named arguments.",
    0x8002000A: "Out of present range.",
    0x8002000E: "Invalid number of parameters.",
    0x800401F3: "Invalid class string.",
    0x80040154: "Class not registered.",
    0x8004018B: "The server library was not found.",
}


def _check(hresult, value=None, argument=None):
    if hresult < 0:
        raise com_error(hresult, _TEXTS.get(hresult & 0xFFFFFFFF, "Call failed."), argument)
    return value


def _argument(value):
    # File names may be path objects; bytes names are the file system's.
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if isinstance(value, bytes):
        value = os.fsdecode(value)
    return value


class _Method:
    def __init__(self, obj, dispid, name):
        self._obj, self._dispid, self.__name__ = obj, dispid, name

    def __call__(self, *args):
        args = tuple(_argument(a) for a in args)
        return _check(*self._obj.invoke(self._dispid, _host.DISPATCH_METHOD, args))

    def __repr__(self):
        return f"<method {self.__name__}>"


class CDispatch:
    """An object reached through IDispatch; attributes are its members."""

    def __init__(self, obj):
        object.__setattr__(self, "_obj", obj)

    def _dispid(self, name):
        dispid = self._obj.id_of(name)
        if dispid is None:
            raise AttributeError(f"{type(self).__name__} has no member {name!r}")
        return dispid

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        dispid = self._dispid(name)
        kind = self._obj.kind_of(dispid)
        if kind == "method":
            return _Method(self._obj, dispid, name)
        flags = _host.DISPATCH_PROPERTYGET
        if not kind:  # nothing known: let the object decide
            flags |= _host.DISPATCH_METHOD
        return _check(*self._obj.invoke(dispid, flags, ()))

    def __setattr__(self, name, value):
        # The object's members are set on the object; anything else (a
        # handler's own state) on this Python instance.
        dispid = None if name.startswith("_") else self._obj.id_of(name)
        if dispid is None:
            object.__setattr__(self, name, value)
            return
        _check(*self._obj.invoke(dispid, _host.DISPATCH_PROPERTYPUT, (_argument(value),)))

    def close(self):
        """Disconnects the events; the object goes when nothing holds it."""
        self._obj.disconnect()

    def __repr__(self):
        return f"<{type(self).__name__} object>"


_CO_E_CLASSSTRING = -0x7FFBFE0D
_REGDB_E_CLASSNOTREG = -0x7FFBFEAC


def _create(progid):
    hresult, obj = _host.create(progid)
    if hresult < 0 and isinstance(obj, str):  # the registry file itself is at fault
        raise com_error(hresult, obj)
    if hresult in (_CO_E_CLASSSTRING, _REGDB_E_CLASSNOTREG):
        raise com_error(hresult, f"{_TEXTS[hresult & 0xFFFFFFFF]} {progid!r} is not registered: "
                        "run `drelvox register` (drelvox.convert and the rest of the direct "
                        "API need no registration).")
    _check(hresult)
    if _audio_device is not None:
        _host.use_audio_device(_audio_device)
    return obj


def Dispatch(progid):
    """Creates the object of a registered ProgID (e.g. "Drelvox.Varnelle")."""
    return CDispatch(_create(progid))


def DispatchWithEvents(progid, user_event_class):
    """Creates the object and connects its events to an instance of
    user_event_class, whose methods named after the events (OnConvertEnd,
    OnConvertProgress(percent), ...) are called. The returned object is both
    the control and the handler."""
    cls = type(user_event_class.__name__ + "WithEvents", (CDispatch, user_event_class), {})
    instance = cls.__new__(cls)
    object.__setattr__(instance, "_obj", _create(progid))
    init = getattr(user_event_class, "__init__", object.__init__)
    if init is not object.__init__:
        init(instance)
    _check(instance._obj.connect(instance))
    return instance


def PumpWaitingMessages(timeout=0.0):
    """Runs this thread's control messages (events, job ends) that arrive
    within timeout seconds; True when any ran."""
    return _host.pump(max(0, int(timeout * 1000)))


def PumpUntil(condition, timeout):
    """Pumps until condition() holds or timeout seconds have passed; returns
    condition()."""
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        PumpWaitingMessages(min(0.05, max(0.0, deadline - time.monotonic())))
    return condition()


def SetAudioDevice(device):
    """The sound output controls play to: "null" plays in silence in real
    time; any other name is an ALSA PCM ("default" unless set)."""
    global _audio_device
    _audio_device = device
    _host.use_audio_device(device)
