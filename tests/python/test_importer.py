"""varnex.Importer: many files read with one set of options, its worker processes kept."""

import concurrent.futures
import os
import pathlib

import pytest

import varnex

FILES = ["bracket.stl", "flange.step", "flange.igs", "bracket-mirror.stl"]


def children():
    """The process ids of this process's children (Linux)."""
    out = set()
    for task in pathlib.Path(f"/proc/{os.getpid()}/task").iterdir():
        out.update(int(p) for p in (task / "children").read_text().split())
    return out


def values(s):
    return s.entries


def test_threads_sharing_an_importer_get_what_signature_gives(samples):
    alone = {n: values(varnex.signature(samples / n, "inch")) for n in FILES}
    with varnex.Importer("inch") as importer:
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            got = list(pool.map(lambda n: (n, values(importer.signature(samples / n))), FILES * 3))
    assert got == [(n, alone[n]) for n in FILES * 3]


def test_workers_are_kept_between_calls_and_end_on_close(samples):
    if not pathlib.Path(f"/proc/{os.getpid()}/task/{os.getpid()}/children").exists():
        pytest.skip("no /proc children lists here")
    before = children()
    importer = varnex.Importer()
    importer.signature(samples / "bracket.stl")
    kept = children() - before
    assert kept, "no worker process left waiting for the next file"
    importer.signature(samples / "flange.stl")
    assert children() - before == kept  # the same worker read the second file
    importer.close()
    assert not (children() & kept)
    with pytest.raises(ValueError, match="closed"):
        importer.signature(samples / "bracket.stl")


def test_a_file_that_fails_leaves_the_importer_working(tmp_path, samples):
    broken = tmp_path / "broken.stl"
    broken.write_bytes(b"solid nothing\nfacet normal 0 0 1\n")
    importer = varnex.Importer()
    with pytest.raises(varnex.ImportError, match="broken.stl"):
        importer.signature(broken)
    with pytest.raises(varnex.ImportError, match="missing.stl"):
        importer.signature(tmp_path / "missing.stl")
    assert values(importer.signature(samples / "flange.stl")) == values(
        varnex.signature(samples / "flange.stl")
    )


@pytest.mark.parametrize(
    "options, word",
    [({"unit": "furlong"}, "furlong"), ({"deflection": -1.0}, "deflection"), ({"timeout": 0}, "time")],
)
def test_options_that_cannot_be_used_are_refused_at_once(options, word):
    with pytest.raises(varnex.ImportError, match=word):
        varnex.Importer(**options)
