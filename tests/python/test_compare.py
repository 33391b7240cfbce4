"""compare() against the tool's compare command."""

import pytest

import varnex

PAIRS = [
    ("bracket.stl", "bracket.stl", "same shape", "direct"),
    ("bracket.stl", "bracket-mirror.stl", "mirror image", "mirror"),
    ("flange.igs", "flange.step", "same shape", "direct"),
    ("bracket.stl", "flange.stl", "different", "direct"),
]


@pytest.mark.parametrize("a,b,verdict,relation", PAIRS)
def test_compare_equals_the_tool(samples, tool, a, b, verdict, relation):
    expected = tool("compare", "--json", samples / a, samples / b)
    got = varnex.compare(varnex.signature(samples / a), varnex.signature(samples / b))
    assert (got.verdict, got.relation) == (expected["verdict"], relation)
    for field in ["overall", "mirror", "chirality", "size_ratio", "distance", "score"]:
        assert getattr(got, field) == expected[field], field
    assert got.descriptors == {d["name"]: d["distance"] for d in expected["descriptors"]}


def test_compare_of_a_mesh_and_a_file(samples):
    from meshes import read_binary_stl

    mesh = varnex.signature_of_mesh(*read_binary_stl(samples / "bracket-mirror.stl"))
    got = varnex.compare(varnex.signature(samples / "bracket.stl"), mesh)
    assert got.verdict == "mirror image"


def test_compare_takes_signatures_only():
    with pytest.raises(TypeError):
        varnex.compare("a.stl", "b.stl")
