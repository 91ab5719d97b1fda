"""Convert, inspect and play audio files with the control, directly in this
process: no registration and no message pump for the caller."""

from __future__ import annotations

import atexit
import concurrent.futures
import dataclasses
import inspect
import operator
import os
import queue
import textwrap
import threading
import time
import weakref
from typing import Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from . import _api
from .errors import BusyError, Error, InputError, error_for

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__all__ = ["Result", "Info", "Playback", "convert", "convert_many", "info", "play"]


@dataclasses.dataclass
class Result:
    """How one conversion ended.

    ok: True when the output was written whole. output: the output's path
    as given. error: why a conversion failed, a drelvox.Error or the
    ValueError or TypeError convert raises for a pair (only in what
    convert_many and drelvox.dask.convert_many return; convert raises it;
    drelvox.dask also reports a task its cluster lost).
    duration_ms: how long the conversion took, wall clock."""

    ok: bool
    output: str
    error: Optional[Exception] = None
    duration_ms: int = 0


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
    its type. No tags with strict=True."""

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


# The keywords that take a number; the option table knows their ranges and
# which formats take them.
_NUMBERS = ("rate", "channels", "bits", "bitrate", "quality", "mode", "volume", "begin_ms",
            "end_ms")


def _name(path: PathLike) -> bytes:
    # Bytes reach the control unchanged, whatever they are.
    return os.fsencode(path)


def _options(values: dict) -> list:
    # The conversion's options by keyword, as the native side's table takes
    # them: a number, a flag's truth or a word.
    given = []
    if values["format"] is not None:
        given.append(_api.Option("format", 0, str(values["format"])))
    for key in _NUMBERS:
        if values[key] is not None:
            given.append(_api.Option(key, operator.index(values[key])))
    for key in ("vbr", "dtx"):
        if values[key]:
            given.append(_api.Option(key, 1))
    if values["adpcm"] is not None:
        given.append(_api.Option("adpcm", 1 if values["adpcm"] else 0))
    tags = values["tags"]
    if tags is False:
        given.append(_api.Option("no_tags", 1))
    elif tags is not None:
        for key, value in tags.items():
            given.append(_api.Option("tag", 0, f"{key}={'' if value is None else value}"))
    if not values["cover"]:
        given.append(_api.Option("no_cover", 1))
    return given


def convert(
    src: PathLike,
    dst: PathLike,
    *,
    format: Optional[str] = None,
    rate: Optional[int] = None,
    channels: Optional[int] = None,
    bits: Optional[int] = None,
    bitrate: Optional[int] = None,
    vbr: bool = False,
    quality: Optional[int] = None,
    mode: Optional[int] = None,
    dtx: bool = False,
    adpcm: Optional[bool] = None,
    volume: int = 100,
    begin_ms: int = 0,
    end_ms: int = 0,
    progress: Optional[Callable[[int], object]] = None,
    strict: bool = False,
    tags: Union[None, bool, Mapping[str, Optional[str]]] = None,
    cover: bool = True,
) -> Result:
    """Converts src to dst and returns once dst is complete.

    format: the output format by name (@WRITTEN@); by default dst's
    extension chooses it, and a name without a known one gets WAV. rate, channels, bits: default the input's
    (MP3: at least 8000 Hz). bitrate: kbit/s (mp3, wma; default 128, for
    wma the offered one nearest it), with vbr the upper bound (mp3) or the
    average (wma); for aac and mp4 the average, instead of quality. quality:
    0..100 (ogg, aac, mp4; default 50 for ogg, 100 otherwise). mode: AMR mode 0..7
    (default 7, 12.2 kbit/s), dtx: AMR discontinuous transmission. adpcm:
    MMF's 4-bit ADPCM (default) or, False, 16-bit PCM. volume: percent,
    clamped into 10..500. begin_ms, end_ms: the part converted; an end of 0,
    or not after begin, is the input's end. strict: read only the plain
    forms of each input format, and write no tags.

    tags: None (the default) or {} carries the input's tags (title, artist,
    album, album_artist, track, disc, date, genre, comment, composer,
    lyrics) and front cover into dst; a dict sets fields on top of them
    ({"title": "X"}; a value of None or "" drops the field); False drops
    every tag of the input and its cover. cover=False drops the picture
    alone. @UNTAGGED@ hold no tags; with strict no tags are
    written, and a dict of tags is refused (ValueError). A tag that cannot
    be read is left out; the sound is converted all the same.

    progress(percent) is called on this thread with each new whole
    percentage, rising, 100 last. An exception it raises (and Ctrl-C)
    stops the conversion: dst is finished, valid, with what was converted,
    and the exception is raised.
    On a thread other than the main one, the interpreter's exit stops the
    conversion the same way and raises SystemExit, which ends the thread
    quietly; no conversion starts there once the exit has begun.

    Raises InputError, OutputError, FormatError or WriteError with the
    control's result code and text; ValueError for an option that is out of
    range or does not apply to the format, as the command refuses them.
    """
    options = _options(locals())
    code, text, ms, detail = _api.convert(_name(src), _name(dst), options, progress, strict)
    if code != 0:
        error = error_for(code, text, detail=detail)
        error.path = os.fspath(src) if isinstance(error, InputError) else os.fspath(dst)
        raise error
    return Result(True, os.fspath(dst), None, ms)



def _names(names: List[str]) -> str:
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else "".join(names)


def _fill_convert_doc() -> None:
    # The format table's rows, so that the text follows what the library writes.
    rows = _api.formats()
    written = [f'"{name}"' + (" (not with strict)" if extended else "")
               for name, _, _, writes, _, extended in rows if writes]
    untagged = [name for name, _, _, writes, tagged, _ in rows if writes and not tagged]
    if not convert.__doc__:  # python -OO drops it
        return
    paragraphs = convert.__doc__.split("\n\n")
    for i, paragraph in enumerate(paragraphs):
        if "@" in paragraph:
            text = " ".join(paragraph.replace("@WRITTEN@", ", ".join(written))
                            .replace("@UNTAGGED@", _names(untagged)).split())
            paragraphs[i] = textwrap.fill(text, 76, initial_indent="    ",
                                          subsequent_indent="    ")
    convert.__doc__ = "\n\n".join(paragraphs)


_fill_convert_doc()

def info(path: PathLike, *, strict: bool = False) -> Info:
    """The duration and PCM format of an input file, its container, codec,
    bit rate and tags, as `drelvox info` shows them. Raises InputError (or
    FormatError) with the control's text."""
    (code, text, detail, duration, channels, rate, bits, container, codec, bit_rate, delay,
     padding, tags, cover_mime, cover) = _api.info(_name(path), strict)
    if code != 0:
        raise error_for(code, text, path, detail)
    return Info(duration, rate, channels, bits, container, codec, bit_rate, delay, padding,
                tags, cover_mime, cover)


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
        code, text, detail = self._live().start()
        if code != 0:
            raise error_for(code, text, self._path, detail)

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
    return Result(False, output, error, 0)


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
