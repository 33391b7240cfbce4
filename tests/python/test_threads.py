"""The module lets other Python threads run while it works: it releases the GIL.

A ticker thread stamps the time in a Python loop while this thread is inside one call of the
module. A call that kept the GIL would leave a gap in the stamps as long as the call itself; a
call that releases it leaves only the gaps of thread switches. The proof holds on any number of
cores: it needs the ticker to run at all during the call, not to run beside it at full speed.
"""

import sys
import threading
import time

import pytest

import varnex
from meshes import torus, write_binary_stl


def largest_gap_during(call):
    """(duration of call, the longest stretch inside it without a tick of the ticker thread)."""
    stamps = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    thread = threading.Thread(target=ticker)
    thread.start()
    while not stamps:  # the ticker runs before the call starts
        time.sleep(0.001)
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    stop.set()
    thread.join()
    inside = [start] + [s for s in stamps if start < s < end] + [end]
    return end - start, max(b - a for a, b in zip(inside, inside[1:]))


@pytest.fixture(scope="module")
def big_mesh():
    return torus(700, 350)  # 490,000 triangles


@pytest.fixture()
def big_file(tmp_path, big_mesh):
    path = tmp_path / "torus.stl"
    write_binary_stl(path, *big_mesh)
    return path


CALLS = {
    "signature of a file": lambda mesh, file, tmp: varnex.signature(file),
    "signature of a mesh": lambda mesh, file, tmp: varnex.signature_of_mesh(*mesh),
    "signature through an importer": lambda mesh, file, tmp: varnex.Importer().signature(file),
    "index add": lambda mesh, file, tmp: varnex.Index(tmp / "i.db").add([file]),
}


@pytest.mark.parametrize("call", CALLS)
def test_other_threads_run_during_the_call(call, big_mesh, big_file, tmp_path):
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    try:
        duration, gap = largest_gap_during(lambda: CALLS[call](big_mesh, big_file, tmp_path))
    finally:
        sys.setswitchinterval(interval)
    # Too short a call proves nothing either way.
    assert duration > 0.1, f"the call took only {duration:.3f} s"
    assert gap < 0.5 * duration, f"no Python ran for {gap:.3f} s of a {duration:.3f} s call"


def test_threads_sharing_one_index_get_the_serial_answers(tmp_path, samples):
    index = varnex.Index(tmp_path / "shared.db")
    index.add(samples)
    queries = [varnex.signature(p) for p in sorted(samples.glob("*.st*"))]

    def answers():
        return [[(r.path, r.distance, r.relation) for r in index.search(q, k=7)] for q in queries]

    expected = answers()
    results = [None] * 4

    def work(slot):
        results[slot] = [answers() for _ in range(10)] + [len(index)]

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [[expected] * 10 + [len(index)]] * len(results)
