"""Convert, inspect and play audio files with the control, directly in this
process: no registration and no message pump for the caller."""

from __future__ import annotations

import atexit
import dataclasses
import inspect
import operator
import os
import queue
import re
import textwrap
import threading
import time
import weakref
from typing import (Callable, Dict, Iterable, List, Literal, Mapping, Optional, Sequence, Tuple,
                    Union)

from . import _api
from .errors import BusyError, Error, about_input, error_for

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__all__ = ["Result", "Info", "Playback", "convert", "convert_many", "devices", "info", "play"]


@dataclasses.dataclass
class Result:
    """How one conversion ended.

    ok: True when the output was written whole. output: the output's path
    as given. error: why a conversion failed, a drelvox.Error or the
    ValueError or TypeError convert raises for a pair (only in what
    convert_many and drelvox.dask.convert_many return; convert raises it;
    drelvox.dask also reports a task its cluster lost).
    duration_ms: the sound the output holds, in ms (the input's, or its
    selection). elapsed: the seconds the conversion took, wall clock."""

    ok: bool
    output: str
    error: Optional[Exception] = None
    duration_ms: int = 0
    elapsed: float = 0.0

    def __repr__(self) -> str:
        shown = f"ok={self.ok}, output={self.output!r}"
        if self.error is not None:
            shown += f", error={self.error!r}"
        return (f"Result({shown}, duration_ms={self.duration_ms}, "
                f"elapsed={self.elapsed:.3f})")


@dataclasses.dataclass(frozen=True)
class Info:
    """What the decoder reads from an input: its duration and the PCM format
    it decodes to; then what the file is, as `drelvox info` says it.

    container, codec: FFmpeg's short names ("mp3", "ogg", "mp4", "asf",
    "wav", "flac", "amr", "aac"; "mp3", "vorbis", "aac", "wmav2",
    "pcm_s16le", ...). bit_rate: the average, bit/s. encoder_delay,
    encoder_padding: samples, when the file states them. None when unknown.
    tags: the common fields ("title", "artist", "album", "album_artist",
    "track", "disc", "date", "genre", "comment", "composer", "lyrics") the
    file holds, text as str; cover: the front cover's bytes and cover_mime
    its type. No tags with strict=True. sample_format: "float" for IEEE float
    samples (32 or 64 bits), None for integer ones."""

    duration_ms: int
    rate: int
    channels: int
    bits: int
    container: Optional[str] = None
    codec: Optional[str] = None
    bit_rate: Optional[int] = None
    encoder_delay: Optional[int] = None
    encoder_padding: Optional[int] = None
    tags: Dict[str, str] = dataclasses.field(default_factory=dict)
    cover_mime: Optional[str] = None
    cover: Optional[bytes] = None
    sample_format: Optional[str] = None

    def __repr__(self) -> str:
        # The cover's bytes stay in the attribute; a person reads its type
        # and size.
        shown = []
        for field in dataclasses.fields(self):
            value = getattr(self, field.name)
            if field.name == "cover_mime" or value is None:
                continue
            if field.name == "cover":
                value = _Shown(f"<{self.cover_mime or 'image'}, {_size(len(value))}>")
            shown.append(f"{field.name}={value!r}")
        return f"Info({', '.join(shown)})"


class _Shown(str):
    def __repr__(self) -> str:
        return str(self)


def _size(count: int) -> str:
    if count < 1024:
        return f"{count} bytes"
    if count < 1024 * 1024:
        return f"{round(count / 1024)} KB"
    return f"{count / (1024 * 1024):.1f} MB"


# convert's keywords come from the command's option table: each with its
# kind, its range in Python's terms and the formats that take it. tags,
# cover and strict are Python's own forms of the rest.
_KEYWORDS = {row[0]: row for row in _api.keywords()}
_OWN = ("tag", "no_tags", "no_cover", "strict")
_TAG_FIELDS = tuple(_api.tag_fields())
_WRITTEN = tuple(name for name, _, _, writes, _, _ in _api.formats() if writes)
_INT32_MAX = 2**31 - 1


def _name(path: PathLike) -> bytes:
    # Bytes reach the control unchanged, whatever they are.
    return os.fsencode(path)


def _range(low: int, high: int) -> str:
    return f"{low} or more" if high >= _INT32_MAX else f"{low}..{high}"


def _option(keyword: str, value: object) -> "_api.Option":
    # One keyword checked in Python's terms, as the native side's table
    # takes it: a number, a flag's truth or a word.
    _, kind, low, high, _, _ = _KEYWORDS[keyword]
    if kind == "flag":
        return _api.Option(keyword, 1 if value else 0)
    if kind == "word":
        if isinstance(value, int) and not isinstance(value, bool) and keyword != "format":
            value = str(value)
        if not isinstance(value, str):
            raise TypeError(f"{keyword} must be a str, not {type(value).__name__}")
        return _api.Option(keyword, 0, value)
    if kind == "width" and isinstance(value, str):
        # "32f" names a float width; "24" is 24 as a number.
        digits = value[:-1] if value.endswith("f") else value
        if not digits.isascii() or not digits.isdigit() or not low <= int(digits) <= high:
            raise ValueError(f"{keyword}={value!r} is not a width: a number ({_range(low, high)}),"
                             " or one with f after it for float ('32f')")
        return _api.Option(keyword, int(digits), value)
    if kind == "width" and (isinstance(value, bool) or not isinstance(value, int)):
        raise TypeError(f"{keyword} must be an int or a str, not {type(value).__name__}")
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{keyword} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{keyword}={value} is out of range ({_range(low, high)})")
    return _api.Option(keyword, value)


def _tag_options(tags: object) -> list:
    # Each field apart from its value: neither is ever read as the
    # command's syntax.
    if tags is False:
        return [_api.Option("no_tags", 1)]
    if tags is None or tags is True:
        return []
    if not isinstance(tags, Mapping):
        raise TypeError(f"tags must be a dict, False or None, not {type(tags).__name__}")
    given = []
    for key, value in tags.items():
        if key not in _TAG_FIELDS:
            raise ValueError(f"unknown tag {key!r}; the fields are {', '.join(_TAG_FIELDS)}")
        if value is None:
            value = ""
        elif isinstance(value, int) and not isinstance(value, bool):
            value = str(value)
        elif not isinstance(value, str):
            raise TypeError(f"tag {key!r} must be a str or None, not {type(value).__name__}")
        given.append(_api.Option("tag", 0, f"{key}={value}"))
    return given


def convert(
    src: PathLike,
    dst: PathLike,
    *,
    progress: Optional[Callable[[int], object]] = None,
    strict: bool = False,
    tags: Union[None, bool, Mapping[str, Optional[str]]] = None,
    cover: bool = True,
    **options: object,
) -> Result:
    """Converts src to dst and returns once dst is complete.

    Every option of `drelvox convert` is a keyword; left out (or None) it
    is the format's default. The output format comes from format (@WRITTEN@),
    else from dst's extension (a name without a known one gets WAV):

@KEYWORDS@

    tags: None (the default) or {} carries the input's tags (@FIELDS@)
    and front cover into dst; a dict sets fields on top of them ({"title":
    "X"}; a value of None or "" drops the field); False drops every tag of
    the input and its cover. cover=False drops the picture alone.
    @UNTAGGED@ hold no tags; with strict no tags are written, and a dict
    of tags is refused (ValueError). A tag that cannot be read is left out;
    the sound is converted all the same.

    strict: read only the plain forms of each input format, and write no
    tags.

    progress(percent) is called on this thread with each new whole
    percentage, rising, 100 last. An exception it raises (and Ctrl-C)
    stops the conversion: dst is finished, valid, with what was converted,
    and the exception is raised. On a thread other than the main one, the
    interpreter's exit stops the conversion the same way and raises
    SystemExit, which ends the thread quietly; no conversion starts there
    once the exit has begun.

    Raises InputError, OutputError, FormatError or WriteError with the
    control's result code and text, the file and the system's reason;
    ValueError for a value out of its range, an unknown tag or an option
    the format does not take; TypeError for a keyword convert does not
    know or a value of the wrong type.
    """
    given = []
    for keyword, value in options.items():
        if keyword not in _KEYWORDS or keyword in _OWN:
            raise TypeError(f"convert() got an unexpected keyword argument {keyword!r}")
        if value is not None:
            given.append(_option(keyword, value))
    given += _tag_options(tags)
    if not cover:
        given.append(_api.Option("no_cover", 1))
    code, text, detail, errno, hint, elapsed, ms = _api.convert(
        _name(src), _name(dst), given, progress, bool(strict))
    if code != 0:
        path = src if about_input(code) else dst
        raise error_for(code, text, path, detail, errno, hint)
    return Result(True, os.fspath(dst), None, ms, elapsed)


def _names(names: Sequence[str]) -> str:
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else "".join(names)


def _keyword_lines() -> List[str]:
    # The table's help says the command's option names; here they are
    # keywords, and the files src and dst.
    words = {"--begin": "begin_ms", "--end": "end_ms"}
    lines = []
    for keyword, kind, low, high, formats, help_text in _KEYWORDS.values():
        if keyword in _OWN:
            continue
        help_text = re.sub(r"--[a-z-]+", lambda m: words.get(m.group(0), m.group(0)[2:]
                                                          .replace("-", "_")), help_text)
        help_text = re.sub(r"\bIN\b", "src", re.sub(r"\bOUT\b", "dst", help_text))
        where = _names(formats) if formats else "every format"
        if kind in ("number", "width"):
            where += f"; {_range(low, high)}"
        text = f"{keyword} ({where}): {help_text}"
        lines.append(textwrap.fill(text, 76, initial_indent="    ",
                                   subsequent_indent="        "))
    return lines


def _annotation(keyword: str, kind: str) -> object:
    if keyword == "format":
        return Optional[Literal[_WRITTEN]]  # type: ignore[valid-type]
    if kind == "width":
        return Optional[Union[int, str]]
    return Optional[{"number": int, "flag": bool, "word": str}[kind]]


def _take_keywords(function: Callable[..., object], positional: int,
                   skip: Sequence[str] = ()) -> None:
    # The table's keywords in the signature and type hints of a function
    # that takes them as **options, after its `positional` parameters.
    signature = inspect.signature(function)
    params = [p for p in signature.parameters.values() if p.kind != p.VAR_KEYWORD]
    own = {p.name for p in params}
    made = []
    for keyword, kind, _, _, _, _ in _KEYWORDS.values():
        if keyword in _OWN or keyword in skip or keyword in own:
            continue
        annotation = _annotation(keyword, kind)
        made.append(inspect.Parameter(keyword, inspect.Parameter.KEYWORD_ONLY, default=None,
                                      annotation=annotation))
        function.__annotations__[keyword] = annotation
    function.__annotations__.pop("options", None)
    function.__signature__ = signature.replace(  # type: ignore[attr-defined]
        parameters=params[:positional] + made + params[positional:])


def _describe_convert() -> None:
    # Signature, type hints and docstring from the format and option
    # tables, so that they follow what the library writes and takes.
    _take_keywords(convert, 2)
    if not convert.__doc__:  # python -OO drops it
        return
    rows = _api.formats()
    untagged = [name for name, _, _, writes, tagged, _ in rows if writes and not tagged]
    written = [repr(name) + (" (not with strict)" if extended else "")
               for name, _, _, writes, _, extended in rows if writes]
    doc = convert.__doc__.replace("@KEYWORDS@", "\n".join(_keyword_lines()))
    paragraphs = doc.split("\n\n")
    for i, paragraph in enumerate(paragraphs):
        if "@FIELDS@" in paragraph or "@UNTAGGED@" in paragraph or "@WRITTEN@" in paragraph:
            text = " ".join(paragraph.replace("@FIELDS@", ", ".join(_TAG_FIELDS))
                            .replace("@WRITTEN@", ", ".join(written))
                            .replace("@UNTAGGED@", _names(untagged)).split())
            paragraphs[i] = textwrap.fill(text, 76, initial_indent="    ",
                                          subsequent_indent="    ")
    convert.__doc__ = "\n\n".join(paragraphs)


_describe_convert()


def devices() -> List[Tuple[str, str]]:
    """The sound outputs play() can name: (name, description) of each PCM
    ALSA offers here, and "null", which plays in silence in real time."""
    # "null" is ours whatever ALSA has under that name.
    found = [(name, description) for name, description in _api.devices() if name != "null"]
    return found + [("null", "plays in silence, in real time")]


def info(path: PathLike, *, strict: bool = False) -> Info:
    """The duration and PCM format of an input file, its container, codec,
    bit rate and tags, as `drelvox info` shows them. Raises InputError (or
    FormatError) with the control's text."""
    (code, text, detail, errno, duration, channels, rate, bits, container, codec, bit_rate,
     delay, padding, tags, cover_mime, cover, sample_format) = _api.info(_name(path), strict)
    if code != 0:
        raise error_for(code, text, path, detail, errno)
    return Info(duration, rate, channels, bits, container, codec, bit_rate, delay, padding,
                tags, cover_mime, cover, sample_format)


# Conversions still running on other threads (daemon threads, which the
# interpreter would freeze mid-job) when the interpreter exits are stopped
# there, their outputs finished; registered first, so that it runs after the
# playbacks below are closed.
atexit.register(_api.stop_all)

# Playbacks still open when the interpreter exits are stopped there, so the
# sound device is let go cleanly.
_open_playbacks: "weakref.WeakSet[Playback]" = weakref.WeakSet()
atexit.register(lambda: [p.close() for p in list(_open_playbacks)])


class Playback:
    """A file playing on the sound output, returned by play().

    position (ms, settable to seek), volume (percent, 10..500, live),
    playing, duration_ms; stop(), wait(), start() to play again, close().
    As a context manager it closes (stopping the sound) at the block's end.
    """

    def __init__(self, session: "_api.Playback", path: PathLike) -> None:
        self._session = session
        self._path = path
        self._closed = False
        _open_playbacks.add(self)

    def _live(self) -> "_api.Playback":
        if self._closed:
            raise ValueError("the playback is closed")
        return self._session

    @property
    def position(self) -> int:
        """Where the playback is, in ms from the file's start (0 when not
        playing). Setting it seeks; a position before begin_ms is ignored."""
        return self._live().position()

    @position.setter
    def position(self, ms: int) -> None:
        self._live().seek(operator.index(ms))

    @property
    def volume(self) -> int:
        """The volume in percent; set values are clamped into 10..500."""
        return self._live().volume()

    @volume.setter
    def volume(self, percent: int) -> None:
        self._live().set_volume(operator.index(percent))

    @property
    def playing(self) -> bool:
        """True until the file (or selection) has played out or stop()."""
        return not self._closed and self._session.playing()

    @property
    def duration_ms(self) -> int:
        """The file's duration in ms."""
        return self._session.duration_ms()

    def start(self) -> None:
        """Plays again from position. Raises BusyError while still playing."""
        code, text, detail, errno = self._live().start()
        if code != 0:
            raise error_for(code, text, self._path, detail, errno)

    def stop(self) -> None:
        """Stops the sound at once."""
        self._live().stop()

    def wait(self, timeout: Optional[float] = None) -> bool:
        """Waits until playing ends, at most timeout seconds; True when it
        has. Ctrl-C interrupts the wait."""
        deadline = None if timeout is None else time.monotonic() + timeout
        session = self._live()
        while True:
            step = 0.2 if deadline is None else max(0.0, min(0.2, deadline - time.monotonic()))
            if session.wait(int(step * 1000)):
                return True
            if deadline is not None and time.monotonic() >= deadline:
                return False

    def close(self) -> None:
        """Stops the playback and lets the sound device go."""
        if not self._closed:
            self._closed = True
            self._session.close()
            _open_playbacks.discard(self)

    def __enter__(self) -> "Playback":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "playing" if self.playing else "stopped"
        return f"<drelvox.Playback {os.fsdecode(self._path)!r} {state}>"


def play(
    path: PathLike,
    *,
    device: Optional[str] = None,
    volume: int = 100,
    begin_ms: int = 0,
    end_ms: int = 0,
    start_ms: int = 0,
    loop: bool = False,
    strict: bool = False,
) -> Playback:
    """Starts playing path and returns its Playback at once.

    device: an ALSA PCM name (default: "default", the system's output), or
    "null" to play in silence in real time. begin_ms, end_ms: the part
    played (an end of 0, or not after begin, is the file's end); start_ms:
    where playback starts (ignored below begin_ms). loop: start again at
    each end until stopped.

    Raises InputError with the control's text when the file cannot be read,
    Error when the sound output cannot be opened.
    """
    session = _api.Playback(_name(path), device or "default", operator.index(volume),
                            operator.index(begin_ms), operator.index(end_ms),
                            operator.index(start_ms), bool(loop), bool(strict))
    playback = Playback(session, path)
    try:
        playback.start()
    except BaseException:
        playback.close()
        raise
    return playback


def _failed(dst: PathLike, error: Exception) -> Result:
    # The output as given when it is no path at all (None, say).
    try:
        output = os.fspath(dst)
    except TypeError:
        output = dst  # type: ignore[assignment]
    return Result(False, output, error)


def _check_keywords(options: Mapping[str, object]) -> None:
    # A keyword convert() does not take is the whole call's mistake, raised
    # before anything starts, not a failure of each pair.
    taken = set(inspect.signature(convert).parameters) - {"src", "dst", "progress"}
    unknown = sorted(set(options) - taken)
    if unknown:
        raise TypeError(f"convert_many() got an unexpected keyword argument {unknown[0]!r}")


class _Stopped(KeyboardInterrupt):
    """Stops the conversions of a convert_many that was interrupted."""


def convert_many(
    pairs: Iterable[Tuple[PathLike, PathLike]],
    *,
    jobs: Optional[int] = None,
    progress: Optional[Callable[[PathLike, int], object]] = None,
    **options: object,
) -> List[Result]:
    """Converts each (src, dst) pair, `jobs` at a time (default: one per
    core), on threads; returns one Result per pair, in order.

    A pair that fails comes back as a Result with ok False and its error
    (a drelvox.Error, or the ValueError or TypeError convert() raises for
    that pair: an output format it does not know or an option that format
    refuses, a source that is no path); the others go on. A keyword
    convert() does not take raises TypeError before anything starts. options are convert()'s. progress(src, percent) is
    called on this thread. Ctrl-C, or an exception from progress, stops
    every running conversion (each output finished and valid), starts no
    more, and is raised.
    """
    # Imported here: `import drelvox` stays quick for a script that only reads.
    import concurrent.futures

    pairs = list(pairs)
    if "progress" in options:
        raise TypeError("give convert_many's progress, which also names the input")
    _check_keywords(options)
    reports: "queue.Queue[Tuple[PathLike, int]]" = queue.Queue()
    stop = threading.Event()

    def one(src: PathLike, dst: PathLike) -> Result:
        def report(percent: int) -> None:
            if stop.is_set():
                raise _Stopped()
            reports.put((src, percent))

        try:
            return convert(src, dst, progress=report, **options)  # type: ignore[arg-type]
        except Exception as error:  # noqa: BLE001 - the pair's own failure, in its Result
            return _failed(dst, error)

    def drain() -> None:
        while progress is not None:
            try:
                src, percent = reports.get_nowait()
            except queue.Empty:
                return
            progress(src, percent)

    executor = concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1)
    futures = [executor.submit(one, src, dst) for src, dst in pairs]
    try:
        pending = set(futures)
        while pending:
            _, pending = concurrent.futures.wait(pending, timeout=0.05)
            drain()
        drain()
    except BaseException:
        stop.set()
        executor.shutdown(wait=True, cancel_futures=True)
        raise
    executor.shutdown()
    results: List[Result] = []
    for future in futures:
        results.append(future.result())
    return results
