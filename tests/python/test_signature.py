"""Signatures of files and of numpy meshes against the tool's own values."""

import numpy as np
import pytest

import varnex
from meshes import read_binary_stl, torus, write_binary_stl

# Every reader path (our STL reader, Open CASCADE's STEP and IGES) and a unit other than mm.
FILES = [
    ("bracket.stl", "mm"),
    ("bracket-mirror.step", "mm"),
    ("flange.igs", "mm"),
    ("flange.stl", "inch"),
]


def values(text):
    return np.array(text.split(), dtype=np.float32)


@pytest.mark.parametrize("name,unit", FILES)
def test_signature_equals_the_tools_values_bit_for_bit(samples, tool_signature, name, unit):
    expected = tool_signature(samples / name, "--unit", unit)
    got = varnex.signature(samples / name, unit=unit)

    assert got.entries == [tuple(e) for e in expected["entries"]]
    assert got.triangles == expected["triangles"]
    entries = dict(expected["entries"])
    assert got.hash_key == entries["_ShapeHashKey"]
    for array, key in [
        (got.vector, "shconcat_signature"),
        (got.mirror, "shconcat_signature_mirror"),
        (got.precondition, "shconcat_precond"),
    ]:
        assert array.dtype == np.float32
        assert array.tobytes() == np.array(expected["vectors"][key], np.float32).tobytes(), key
    names = [k for k in expected["vectors"] if not k.startswith("shconcat") and not k.endswith("_precond")]
    assert list(got.descriptors) == names
    for name_ in names:
        assert got.descriptors[name_].tobytes() == values(entries[name_]).tobytes(), name_
        assert got.preconditions[name_].tobytes() == values(entries[name_ + "_precond"]).tobytes()


def test_a_path_may_be_a_string_or_a_path(samples):
    assert varnex.signature(str(samples / "bracket.stl")).entries == varnex.signature(samples / "bracket.stl").entries


def test_arrays_are_read_only_copies_owned_by_the_signature(samples):
    sig = varnex.signature(samples / "bracket.stl")
    with pytest.raises(ValueError):
        sig.vector[0] = 1
    vector = sig.vector
    del sig
    assert np.isfinite(vector).all() and abs(float(np.abs(vector).sum()) - 1) < 1e-3


def test_mesh_of_a_files_facets_gives_the_files_signature(samples):
    vertices, triangles = read_binary_stl(samples / "bracket.stl")
    from_file = varnex.signature(samples / "bracket.stl")
    from_mesh = varnex.signature_of_mesh(vertices, triangles)
    assert from_mesh.entries == from_file.entries
    assert from_mesh.vector.tobytes() == from_file.vector.tobytes()


# Layouts and types of the same mesh: each must give the same signature as the float32/int32 one.
LAYOUTS = {
    "float64 int64": lambda v, t: (v.astype(np.float64), t.astype(np.int64)),
    "uint32 triangles": lambda v, t: (v, t.astype(np.uint32)),
    "Fortran order": lambda v, t: (np.asfortranarray(v), np.asfortranarray(t)),
    "strided views": lambda v, t: (np.repeat(v, 2, axis=0)[::2], np.repeat(t, 2, axis=0)[::2]),
    "nested lists": lambda v, t: (v.tolist(), t.tolist()),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_mesh_layouts_give_one_signature(layout):
    vertices, triangles = torus(24, 12)
    expected = varnex.signature_of_mesh(vertices, triangles).entries
    assert varnex.signature_of_mesh(*LAYOUTS[layout](vertices, triangles)).entries == expected


def test_mesh_written_to_a_file_and_read_back_gives_the_same_signature(tmp_path):
    vertices, triangles = torus(40, 16)
    write_binary_stl(tmp_path / "torus.stl", vertices, triangles)
    assert varnex.signature(tmp_path / "torus.stl").entries == varnex.signature_of_mesh(vertices, triangles).entries


def test_a_mesh_is_not_changed_by_its_signature():
    vertices, triangles = torus(24, 12)
    v, t = vertices.copy(), triangles.copy()
    varnex.signature_of_mesh(vertices, triangles)
    assert np.array_equal(v, vertices) and np.array_equal(t, triangles)


TETRAHEDRON = (np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32),
               np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]], np.int32))

# Meshes the module or the library refuses, all the caller's faults (ValueError), or that are not
# numbers at all (TypeError), with a word the message must hold.
BAD_MESHES = {
    "vertices not N x 3": (TETRAHEDRON[0][:, :2], TETRAHEDRON[1], ValueError, "N x 3"),
    "triangles not M x 3": (TETRAHEDRON[0], TETRAHEDRON[1].reshape(-1, 2)[:5], ValueError, "N x 3"),
    "index past the vertices": (TETRAHEDRON[0], TETRAHEDRON[1] + 1, ValueError, "vertex 4"),
    "negative index": (TETRAHEDRON[0], TETRAHEDRON[1] - 1, ValueError, "vertex -1"),
    # Wider than 32 bits: narrowed without a check it would wrap to a valid index (0).
    "int64 index past 2^32": (TETRAHEDRON[0], TETRAHEDRON[1].astype(np.int64) + 2**32, ValueError, "4294967296"),
    "uint64 index past 2^63": (TETRAHEDRON[0], TETRAHEDRON[1].astype(np.uint64) + 2**63, ValueError, "9223372036854775808"),
    "no triangles": (TETRAHEDRON[0], np.zeros((0, 3), np.int32), ValueError, "no triangles"),
    "only NaN coordinates": (np.full((4, 3), np.nan, np.float32), TETRAHEDRON[1], ValueError, "no triangles"),
    "float indices": (TETRAHEDRON[0], TETRAHEDRON[1].astype(np.float64), TypeError, "integers"),
    "text coordinates": (np.array([["a", "b", "c"]] * 4), TETRAHEDRON[1], TypeError, "numbers"),
}


@pytest.mark.parametrize("case", BAD_MESHES)
def test_bad_meshes_raise(case):
    vertices, triangles, error, word = BAD_MESHES[case]
    with pytest.raises(error, match=word):
        varnex.signature_of_mesh(vertices, triangles)


def test_triangles_with_a_nan_corner_are_dropped_with_a_warning():
    vertices, triangles = torus(24, 12)
    expected = varnex.signature_of_mesh(vertices, triangles)
    vertices = np.concatenate([vertices, [[np.nan, 0, 0]]]).astype(np.float32)
    extra = np.array([[0, 1, len(vertices) - 1]], np.int32)
    got = varnex.signature_of_mesh(vertices, np.concatenate([triangles, extra]))
    assert got.entries == expected.entries
    assert any("non-finite" in w for w in got.warnings)


def test_a_broken_file_raises_the_modules_import_error_naming_the_file(tmp_path):
    broken = tmp_path / "broken.step"
    broken.write_text("ISO-10303-21;\nHEADER;\nthis is no STEP file\n")
    with pytest.raises(varnex.ImportError, match="broken.step") as raised:
        varnex.signature(broken)
    assert isinstance(raised.value, varnex.Error)
    assert not isinstance(raised.value, ImportError)  # not Python's own import failure


def test_a_missing_file_raises_import_error_naming_it(tmp_path):
    with pytest.raises(varnex.ImportError, match="absent.stl"):
        varnex.signature(tmp_path / "absent.stl")


# Import options the import cannot use, with a word the message must hold.
BAD_OPTIONS = [
    (dict(unit="furlong"), "furlong"),
    (dict(deflection=0.0), "deflection"),
    (dict(angular_deflection=float("nan")), "deflection"),
    (dict(timeout=0), "time"),
]


@pytest.mark.parametrize("options,word", BAD_OPTIONS)
def test_import_options_that_cannot_be_used_are_refused_naming_them(samples, options, word):
    with pytest.raises(varnex.ImportError, match=word):
        varnex.signature(samples / "bracket.step", **options)


def test_a_meshs_unknown_unit_is_a_value_error():
    with pytest.raises(ValueError, match="furlong"):
        varnex.signature_of_mesh(*TETRAHEDRON, unit="furlong")


def test_a_unit_scales_the_sizes_not_the_shape():
    vertices, triangles = torus(24, 12)
    mm = varnex.signature_of_mesh(vertices, triangles)
    inch = varnex.signature_of_mesh(vertices, triangles, unit="inch")
    assert inch.vector.tobytes() == mm.vector.tobytes()
    assert np.allclose(inch.precondition[:3], mm.precondition[:3] * 25.4, rtol=1e-4)


def test_help_describes_the_arguments():
    text = varnex.signature.__doc__
    assert "unit" in text and "ImportError" in text
