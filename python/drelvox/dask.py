"""Conversions and decoding into arrays on a Dask distributed cluster.

    from distributed import Client, LocalCluster
    import drelvox.dask

    with LocalCluster(n_workers=2) as cluster, Client(cluster) as client:
        results = drelvox.dask.convert_many(pairs, client=client, bitrate=192)
        batch = drelvox.dask.read_many(paths, frames=16000, rate=16000, channels=1)
        features = batch.mean(axis=1).compute()

Each task converts (or decodes) one file on a worker, so inputs and outputs
must be paths every worker reaches (a shared file system); a real cluster
is a `Client("tcp://scheduler:8786")` instead of the LocalCluster.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, List, Optional, Tuple

from .api import PathLike, Result, _failed, convert

__all__ = ["convert_many", "read_many"]


def _convert_one(src: PathLike, dst: PathLike, options: dict) -> Result:
    # Runs on a worker: every failure comes back as the task's value.
    try:
        return convert(src, dst, **options)
    except Exception as error:  # noqa: BLE001 - the caller sees it in the Result
        return _failed(dst, error)


def convert_many(
    pairs: Iterable[Tuple[PathLike, PathLike]],
    *,
    client: Optional[Any] = None,
    **options: Any,
) -> List[Result]:
    """Converts each (src, dst) pair as a task of a Dask distributed cluster
    and returns one Result per pair, in order, once all have ended.

    client: a distributed.Client (default: the current one). options are
    drelvox.convert()'s, without progress. A failed conversion, or a task
    the cluster lost, comes back as a Result with ok False and its error;
    it never hides the other results.
    """
    try:
        import distributed
    except ImportError as missing:
        raise ImportError("drelvox.dask needs Dask distributed (Debian: python3-distributed)"
                          ) from missing
    if "progress" in options:
        raise TypeError("progress callbacks do not reach the cluster's workers")
    pairs = list(pairs)
    if client is None:
        client = distributed.get_client()
    futures = [client.submit(_convert_one, src, dst, options, pure=False) for src, dst in pairs]
    results: List[Result] = []
    for (_, dst), future in zip(pairs, futures):
        try:
            results.append(future.result())
        except Exception as lost:  # noqa: BLE001 - a worker died, say
            results.append(_failed(dst, lost))
    return results


def _read_one(path: PathLike, frames: Optional[int], options: dict) -> Any:
    # Runs on a worker.
    from .arrays import read

    data, _ = read(path, **options)
    if frames is not None and len(data) != frames:
        raise ValueError(f"{os.fsdecode(path)} gives {len(data)} frames, not the {frames} "
                         "read_many was given")
    return data


def read_many(paths: Iterable[PathLike], *, frames: Optional[int] = None, **options: Any) -> Any:
    """The sound of each path as a Dask task that decodes it with
    drelvox.read(path, **options) on a worker (the scheduler that computes
    it: a distributed Client's workers, when one is current).

    Without frames: one dask.delayed per path, each computing to the
    path's array. Give rate= (and channels=) for arrays alike whatever the
    files' own. With frames, the number of frames every file gives (the
    same length of sound at the same rate): one dask.array of shape
    (files, frames, channels), or (files, frames) for mono unless
    always_2d; channels, when not given, are the first file's, and every
    file is mixed to them. A file that gives another number of frames
    fails its task with ValueError.
    """
    try:
        import dask
        import numpy as np
    except ImportError as missing:
        raise ImportError("drelvox.dask needs Dask (Debian: python3-dask)") from missing
    paths = list(paths)
    if frames is None:
        return [dask.delayed(_read_one, pure=True)(path, None, options) for path in paths]
    if isinstance(frames, bool) or not isinstance(frames, int) or frames < 0:
        raise ValueError(f"frames must be a count of frames (an int, 0 or more), not {frames!r}")
    import dask.array as da

    from .api import info

    options = dict(options)
    if not options.get("channels") and paths:
        options["channels"] = info(paths[0], strict=bool(options.get("strict"))).channels
    channels = options.get("channels") or 1
    dtype = np.dtype(options.get("dtype", "float32"))
    shape = (frames, channels) if channels != 1 or options.get("always_2d") else (frames,)
    arrays = [da.from_delayed(dask.delayed(_read_one, pure=True)(path, frames, options),
                              shape=shape, dtype=dtype) for path in paths]
    if not arrays:
        return da.empty((0,) + shape, dtype=dtype)
    return da.stack(arrays)
