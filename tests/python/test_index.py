"""An index made, searched and grouped from Python, against the tool on the same index file."""

import shutil

import pytest

import varnex


@pytest.fixture()
def parts(tmp_path, samples):
    """A folder of the sample parts and one broken file."""
    folder = tmp_path / "parts"
    shutil.copytree(samples, folder, ignore=shutil.ignore_patterns("*.md"))
    (folder / "broken.stl").write_bytes(b"solid nothing\nfacet normal 0 0 1\n")
    return folder


@pytest.fixture()
def index(tmp_path, parts):
    index = varnex.Index(tmp_path / "parts.db")
    index.add([parts], jobs=2)
    return index


def test_add_reports_added_and_failed_files_and_calls_progress(tmp_path, parts):
    calls = []
    index = varnex.Index(tmp_path / "parts.db")
    report = index.add([parts], jobs=2, progress=lambda done, total: calls.append((done, total)))
    assert (report.added, report.failed, report.stopped) == (7, 1, False)
    assert len(report.failures) == 1 and str(parts / "broken.stl") in report.failures[0]
    assert len(index) == 7
    assert calls and calls[-1][0] == calls[-1][1] == 8
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)
    # Added again: nothing changed, nothing to do.
    again = index.add(parts)
    assert (again.added, again.updated, again.unchanged) == (0, 0, 7)


def test_search_equals_the_tools_search(tmp_path, index, parts, tool):
    for mirror in (True, False):
        flags = ["--mirror"] if mirror else []
        expected = tool("search", "--json", "-k", 4, *flags, tmp_path / "parts.db", parts / "bracket-mirror.stl")
        rows = index.search(parts / "bracket-mirror.stl", k=4, mirror=mirror)
        assert [(r.path, r.distance, r.size_ratio, r.relation) for r in rows] == [
            (h["path"], h["distance"], h["size_ratio"], h["match"]) for h in expected["hits"]
        ]


def test_search_by_signature_or_path_gives_the_same_rows(index, parts):
    by_path = index.search(parts / "flange.stl", k=3)
    by_signature = index.search(varnex.signature(parts / "flange.stl"), k=3)
    assert [(r.path, r.distance) for r in by_path] == [(r.path, r.distance) for r in by_signature]
    # The STEP file gives the STL's triangles: the two tie at distance 0, ahead of the IGES file.
    assert sorted(r.path for r in by_path[:2]) == [str(parts / n) for n in ("flange.step", "flange.stl")]
    assert by_path[0].distance == by_path[1].distance == 0
    assert by_path[2].path == str(parts / "flange.igs")


def test_a_row_unpacks_as_path_distance_ratio_relation(index, parts):
    path, distance, ratio, relation = index.search(parts / "bracket-mirror.stl", k=1)[0]
    assert (path, distance, ratio, relation) == (str(parts / "bracket-mirror.stl"), 0.0, 1.0, "direct")


def test_duplicates_equal_the_tools_groups(tmp_path, index, tool):
    expected = tool("duplicates", "--json", tmp_path / "parts.db")["sections"]
    got = index.duplicates()
    for section in ("same_geometry", "near_variants", "mirror_pairs"):
        assert [[m.path for m in g] for g in getattr(got, section)] == [
            [m["path"] for m in g["members"]] for g in expected[section]
        ], section
    assert [[m.relation for m in g] for g in got.mirror_pairs] == [["first", "mirror"]]


def test_search_with_a_broken_query_raises_import_error(index, parts):
    with pytest.raises(varnex.ImportError, match="broken.stl"):
        index.search(parts / "broken.stl")


def test_an_index_that_is_no_database_raises(tmp_path):
    (tmp_path / "text.db").write_text("not a database, only text " * 100)
    with pytest.raises(varnex.Error):
        varnex.Index(tmp_path / "text.db")


def test_an_exception_in_progress_stops_add_and_comes_through(tmp_path, parts):
    def progress(done, total):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        varnex.Index(tmp_path / "parts.db").add([parts], progress=progress)



def test_progress_returning_false_stops_add(tmp_path, parts):
    calls = []

    def progress(done, total):
        calls.append(done)
        return done < 2

    index = varnex.Index(tmp_path / "parts.db")
    report = index.add([parts], jobs=1, progress=progress)
    # Not called again once it said stop; what was stored stays.
    assert report.stopped and calls[-1] == 2 and calls.count(2) == 1
    assert report.added == len(index) < 7


def test_a_read_only_index_must_exist_and_refuses_add(tmp_path, parts):
    with pytest.raises(varnex.Error):
        varnex.Index(tmp_path / "absent.db", read_only=True)
    varnex.Index(tmp_path / "parts.db").add(parts / "flange.stl")
    index = varnex.Index(tmp_path / "parts.db", read_only=True)
    assert len(index) == 1
    with pytest.raises(varnex.Error):
        index.add(parts / "bracket.stl")
