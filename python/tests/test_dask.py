"""drelvox.dask.convert_many and read_many on a LocalCluster of worker processes."""

import errno
import json
import subprocess

import numpy as np
import pytest

import drelvox
import drelvox.dask
from conftest import write_wav

distributed = pytest.importorskip(
    "distributed", reason="Dask distributed is not installed (Debian: python3-distributed)")
# Debian's tornado and distributed disagree on an event loop call; harmless.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated")


def test_a_local_cluster_converts_every_file_and_returns_the_bad_one_as_its_error(tmp_path):
    pairs = [(write_wav(tmp_path / f"in{n}.wav", 1.0), tmp_path / f"out{n}.mp3") for n in range(8)]
    pairs[5] = (tmp_path / "missing.wav", tmp_path / "out5.mp3")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        results = drelvox.dask.convert_many(pairs, client=client, bitrate=96)
        workers = client.run(lambda: __import__("os").getpid())
    assert len(workers) == 2
    assert [r.ok for r in results] == [n != 5 for n in range(8)]
    assert [r.output for r in results] == [str(dst) for _, dst in pairs]
    failed = results[5].error
    assert isinstance(failed, drelvox.InputError)
    assert (failed.code, failed.text, failed.detail) == (
        1, "Cannot access input file.", f"{tmp_path}/missing.wav: No such file or directory")
    # Everything the error carries comes back from the worker.
    assert (failed.errno, failed.path) == (errno.ENOENT, str(tmp_path / "missing.wav"))
    assert [r.duration_ms for r in results] == [0 if n == 5 else 1000 for n in range(8)]
    for n, (_, dst) in enumerate(pairs):
        if n == 5:
            assert not dst.exists()
            continue
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name:format=duration",
             "-of", "json", str(dst)], capture_output=True, text=True)
        assert probe.returncode == 0 and probe.stderr == "", probe.stderr
        found = json.loads(probe.stdout)
        assert found["streams"][0]["codec_name"] == "mp3"
        assert 0.9 < float(found["format"]["duration"]) < 1.2


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as made, \
            distributed.Client(made) as client:
        yield client


def test_read_many_gives_a_delayed_array_per_file_decoded_on_the_workers(tmp_path, cluster):
    paths = [write_wav(tmp_path / f"in{n}.wav", 0.2 + 0.1 * n, rate=8000, channels=1 + n % 2)
             for n in range(4)]
    delayed = drelvox.dask.read_many(paths, dtype="int16")
    assert len(delayed) == 4
    futures = cluster.compute(delayed)
    arrays = cluster.gather(futures)
    # Each array was made on a worker process, which holds it.
    holders = cluster.who_has(futures)
    assert all(holders[future.key] for future in futures)
    for path, data in zip(paths, arrays):
        expected, _ = drelvox.read(path, dtype="int16")
        assert data.dtype == np.int16 and np.array_equal(data, expected)


@pytest.mark.parametrize("options, shape", [
    ({}, (3, 4000, 2)),
    ({"channels": 1}, (3, 4000)),
    ({"channels": 1, "always_2d": True}, (3, 4000, 1)),
])
def test_read_many_stacks_files_of_one_length(tmp_path, cluster, options, shape):
    paths = [write_wav(tmp_path / f"in{n}.wav", 0.5, rate=8000) for n in range(3)]
    batch = drelvox.dask.read_many(paths, frames=4000, **options)
    assert batch.shape == shape and batch.dtype == np.float32
    stacked = batch.compute()
    assert stacked.shape == shape
    for n, path in enumerate(paths):
        expected, _ = drelvox.read(path, **options)
        assert np.array_equal(stacked[n], expected)


def test_read_many_fails_a_file_of_another_length(tmp_path, cluster):
    paths = [write_wav(tmp_path / "long.wav", 0.5, rate=8000),
             write_wav(tmp_path / "short.wav", 0.25, rate=8000)]
    batch = drelvox.dask.read_many(paths, frames=4000)
    with pytest.raises(ValueError, match=r"short\.wav gives 2000 frames, not the 4000"):
        batch.compute()
