"""drelvox.dask.convert_many on a LocalCluster of worker processes."""

import errno
import json
import subprocess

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
