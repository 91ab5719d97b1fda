"""Sound into NumPy arrays: every format the converter reads, the samples
a conversion to WAV would write, the length exact.

    data, rate = drelvox.read("song.mp3")               # float32, frames x 2
    mono, rate = drelvox.read("talk.m4a", rate=16000, channels=1)
    for block in drelvox.blocks("hour.flac", blocksize=1 << 16):
        ...
    drelvox.write("out.flac", data, rate, tags={"title": "Take 2"})
"""

import inspect
import io
import os
import tempfile
from typing import Any, Callable, Iterator, Mapping, Optional, Tuple, Union

import numpy as np

from . import _api
from .api import (_KEYWORDS, _OWN, Result, _annotation, _name, _option, _tag_options,
                  _take_keywords)
from .errors import about_input, error_for

PathLike = Union[str, bytes, os.PathLike]
Source = Union[PathLike, bytes, bytearray, memoryview, io.IOBase]

_DTYPES = ("float32", "int16", "int32")
_WRITES = ("float32", "float64", "int16", "int32")


def _open(path: PathLike, rate: Optional[int], channels: Optional[int], dtype: str,
          begin_ms: int, end_ms: Optional[int], volume: int, strict: bool) -> "_api.Reader":
    dtype = np.dtype(dtype).name
    if dtype not in _DTYPES:
        raise ValueError(f"dtype must be one of {', '.join(_DTYPES)}, not {dtype!r}")
    reader = _api.Reader()
    code, text, detail = reader.open(os.fsencode(path), rate or 0, channels or 0, dtype,
                                     begin_ms, end_ms or 0, volume, strict)
    if code != 0:
        raise error_for(code, text, path, detail)
    return reader


def _shaped(data: np.ndarray, always_2d: bool) -> np.ndarray:
    # soundfile's convention: a mono sound is one-dimensional unless asked.
    return data if always_2d or data.shape[1] != 1 else data[:, 0]


def _checked(reader: "_api.Reader", path: PathLike) -> None:
    code = reader.outcome()
    if code != 0:
        raise error_for(code, _api.result_text(code), path)


def read(source: Source, *, rate: Optional[int] = None, channels: Optional[int] = None,
         dtype: str = "float32", begin_ms: int = 0, end_ms: Optional[int] = None,
         always_2d: bool = False, volume: int = 100,
         strict: bool = False) -> Tuple[np.ndarray, int]:
    """(samples, rate) of a file, a file-like object or bytes: frames x
    channels (one dimension for mono unless always_2d), float32 in -1..1 or
    int16/int32 as a WAV of that width holds them; resampled to `rate`,
    mixed to `channels`, from begin_ms to end_ms, as `convert` would.

    >>> data, rate = drelvox.read("song.flac", dtype="int16")
    """
    if isinstance(source, (bytes, bytearray, memoryview)) or hasattr(source, "read"):
        # The content names its format, as for the command's standard input.
        payload = bytes(source) if not hasattr(source, "read") else source.read()
        with tempfile.NamedTemporaryFile(prefix="drelvox-", suffix="") as held:
            held.write(payload)
            held.flush()
            return read(held.name, rate=rate, channels=channels, dtype=dtype,
                        begin_ms=begin_ms, end_ms=end_ms, always_2d=always_2d,
                        volume=volume, strict=strict)
    reader = _open(source, rate, channels, dtype, begin_ms, end_ms, volume, strict)
    try:
        data = reader.read_all()
        _checked(reader, source)
        return _shaped(data, always_2d), reader.rate()
    finally:
        reader.close()


def blocks(path: PathLike, blocksize: int = 65536, overlap: int = 0, *,
           rate: Optional[int] = None, channels: Optional[int] = None,
           dtype: str = "float32", begin_ms: int = 0, end_ms: Optional[int] = None,
           always_2d: bool = False, volume: int = 100,
           strict: bool = False) -> Iterator[np.ndarray]:
    """The sound of `path` as arrays of `blocksize` frames (the last may be
    shorter), each starting with the last `overlap` frames of the one
    before; memory stays that of a block, however long the file. Stopping
    early (break, close()) closes the decoder.

    >>> for block in drelvox.blocks("hour.flac", blocksize=44100):
    ...     peak = max(peak, abs(block).max())
    """
    if blocksize < 1 or not 0 <= overlap < blocksize:
        raise ValueError("blocksize must be at least 1 and overlap in 0..blocksize-1")
    reader = _open(path, rate, channels, dtype, begin_ms, end_ms, volume, strict)
    try:
        kept = None
        while True:
            fresh = reader.read(blocksize if kept is None else blocksize - overlap)
            if len(fresh) == 0:
                break
            block = fresh if kept is None else np.concatenate((kept, fresh))
            yield _shaped(block, always_2d)
            if len(block) < blocksize:
                break
            kept = block[blocksize - overlap:] if overlap else block[:0]
        _checked(reader, path)
    finally:
        reader.close()


def _samples(data: Any) -> np.ndarray:
    # (frames, channels), C order, in the machine's byte order: the layout
    # the native side reads in place.
    array = np.asarray(data)
    if array.dtype.name not in _WRITES:
        raise TypeError(f"data must be {', '.join(_WRITES[:-1])} or {_WRITES[-1]}, "
                        f"not {array.dtype.name}")
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    if array.ndim != 2 or not 1 <= array.shape[1] <= _api.most_channels:
        raise ValueError(f"data must be (frames, channels) with 1..{_api.most_channels} "
                         f"channels, or one dimension for mono; not of shape {np.shape(data)}")
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


def write(path: PathLike, data: Any, rate: int, *, format: Optional[str] = None,
          tags: Union[None, bool, Mapping[str, Optional[str]]] = None,
          progress: Optional[Callable[[int], object]] = None, strict: bool = False,
          **options: Any) -> Result:
    """Encodes `data`, sampled at `rate` Hz, into `path` as convert()
    writes its output, and returns convert's Result.

    data: frames x channels (one dimension for mono), float32 or float64 in
    -1..1 (the chain carries float32) or int16/int32 as a WAV of that width
    holds them (int32 at float32's 24 bits of precision). The file gets the
    data's rate and channels and, where the format writes it, its width
    (float for float data) unless the options say otherwise.

    format (else path's extension, else WAV) and options are convert()'s
    keywords (bits, bitrate, quality, channels, volume, ... see
    help(drelvox.convert)), all but `rate`, which is the data's here.
    tags: a dict of fields ({"title": "X", "track": 3}); there are no tags
    to carry. progress(percent), strict, and what is raised are as for
    convert; besides, TypeError for data of another dtype and ValueError
    for another shape or a rate that is no positive int.

    >>> drelvox.write("tone.mp3", np.sin(np.arange(44100) / 7), 44100, bitrate=128)
    """
    array = _samples(data)
    if isinstance(rate, bool) or not isinstance(rate, (int, np.integer)):
        raise TypeError(f"rate must be an int, not {type(rate).__name__}")
    if not 1 <= rate <= 2**31 - 1:
        raise ValueError(f"rate={rate} is out of range (1 or more)")
    given = []
    for keyword, value in options.items():
        if keyword not in _KEYWORDS or keyword in _OWN or keyword == "rate":
            raise TypeError(f"write() got an unexpected keyword argument {keyword!r}")
        if value is not None:
            given.append(_option(keyword, value))
    if format is not None:
        given.append(_option("format", format))
    given += _tag_options(tags)
    code, text, detail, errno, hint, elapsed, ms = _api.write(
        _name(path), array, int(rate), given, progress, bool(strict))
    if code != 0:
        raise error_for(code, text, None if about_input(code) else path, detail, errno, hint)
    return Result(True, os.fspath(path), None, ms, elapsed)


# The data's rate is write's own: the file is written at it.
_take_keywords(write, 3, skip=("rate",))
write.__annotations__["format"] = _annotation("format", "word")
write.__signature__ = inspect.signature(write).replace(  # type: ignore[attr-defined]
    parameters=[p.replace(annotation=write.__annotations__["format"]) if p.name == "format" else p
                for p in inspect.signature(write).parameters.values()])
