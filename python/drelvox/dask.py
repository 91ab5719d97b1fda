"""Conversions on a Dask distributed cluster.

    from distributed import Client, LocalCluster
    import drelvox.dask

    with LocalCluster(n_workers=2) as cluster, Client(cluster) as client:
        results = drelvox.dask.convert_many(pairs, client=client, bitrate=192)

Each task converts one file on a worker, so inputs and outputs must be paths
every worker reaches (a shared file system); a real cluster is a
`Client("tcp://scheduler:8786")` instead of the LocalCluster.
"""

from __future__ import annotations

from typing import Any, Iterable, List, Optional, Tuple

from .api import PathLike, Result, _failed, convert

__all__ = ["convert_many"]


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
