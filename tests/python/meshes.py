"""Meshes the tests make or read themselves: the facets of a binary STL file, and a torus."""

import numpy as np

_FACET = np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])


def read_binary_stl(path):
    """Vertices (3 per facet, in file order, float32) and triangles (int64) of a binary STL file."""
    data = path.read_bytes()
    count = int(np.frombuffer(data, "<u4", 1, 80)[0])
    facets = np.frombuffer(data, _FACET, count, 84)
    vertices = facets["corners"].reshape(-1, 3).copy()
    return vertices, np.arange(len(vertices), dtype=np.int64).reshape(-1, 3)


def write_binary_stl(path, vertices, triangles):
    """Writes the triangles of a mesh as a binary STL file (normals left 0)."""
    facets = np.zeros(len(triangles), _FACET)
    facets["corners"] = np.asarray(vertices, np.float32)[np.asarray(triangles)]
    header = b"mesh written by the tests".ljust(80, b" ")
    path.write_bytes(header + np.uint32(len(facets)).tobytes() + facets.tobytes())


def torus(rings, segments, major=30.0, minor=8.0):
    """A closed torus of rings x segments x 2 triangles, outward facing."""
    u = np.linspace(0, 2 * np.pi, rings, endpoint=False)
    v = np.linspace(0, 2 * np.pi, segments, endpoint=False)
    uu, vv = np.meshgrid(u, v, indexing="ij")
    radius = major + minor * np.cos(vv)
    vertices = np.stack(
        [radius * np.cos(uu), radius * np.sin(uu), minor * np.sin(vv)], axis=-1
    ).reshape(-1, 3)
    i, j = np.meshgrid(np.arange(rings), np.arange(segments), indexing="ij")
    a = i * segments + j
    b = ((i + 1) % rings) * segments + j
    c = ((i + 1) % rings) * segments + (j + 1) % segments
    d = i * segments + (j + 1) % segments
    triangles = np.concatenate(
        [np.stack([a, b, c], -1).reshape(-1, 3), np.stack([a, c, d], -1).reshape(-1, 3)]
    )
    return vertices.astype(np.float32), triangles.astype(np.int32)
