"""Shape-similarity signatures of 3D parts, their comparison and a part index."""

import os
from typing import Callable, Iterator, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Floats = npt.NDArray[np.float32]
# Called with (files done, files in all); returning False stops the operation, and an exception
# raised in it stops the operation and is raised by it.
_Progress = Optional[Callable[[int, int], object]]

__version__: str

class Error(Exception):
    """A failure the library reports, with its message."""

class ImportError(Error):
    """A part file that could not be read; the message names the file.

    Not Python's own ImportError, which is about modules.
    """

class Signature:
    """The shape signature of one part: the library's entries and read-only views of them."""

    @property
    def path(self) -> str:
        """The part file; "" for a mesh."""
    @property
    def entries(self) -> list[tuple[str, str]]:
        """The library's (key, value) entries in order, values as text."""
    @property
    def vector(self) -> _Floats:
        """The concatenated signature of all descriptors (shconcat_signature)."""
    @property
    def mirror(self) -> _Floats:
        """The concatenated signature of the part's mirror image; empty when there is none."""
    @property
    def precondition(self) -> _Floats:
        """Extents along the principal axes, area and volume, in millimetres."""
    @property
    def descriptors(self) -> dict[str, _Floats]:
        """Each descriptor's values by its key, mirror-image descriptors included."""
    @property
    def preconditions(self) -> dict[str, _Floats]:
        """Each descriptor's pre-filter values by the descriptor's key."""
    @property
    def hash_key(self) -> str:
        """The shape hash key (hexadecimal); "" when there is none."""
    @property
    def code(self) -> str:
        """The descriptor codes, e.g. "SDD16-SVLF16-ART15"."""
    @property
    def triangles(self) -> int:
        """The triangle count of the part described."""
    @property
    def warnings(self) -> list[str]:
        """What the import and the description noted without failing."""

class Comparison:
    """Part A against part B. Distances are L1 over normalised values (0 to 2)."""

    @property
    def verdict(self) -> str:
        """"same shape", "mirror image", "similar" or "different", with a size note."""
    @property
    def relation(self) -> str:
        """"mirror" when B is A's mirror image, else "direct"."""
    @property
    def overall(self) -> float:
        """A's signature against B's."""
    @property
    def mirror(self) -> Optional[float]:
        """A's mirror-image signature against B's signature."""
    @property
    def chirality(self) -> Optional[float]:
        """A's mirror-image signature against its own: about 0 for a symmetric part."""
    @property
    def size_ratio(self) -> Optional[float]:
        """1 for the same size, above 1 otherwise."""
    @property
    def distance(self) -> Optional[float]:
        """overall plus the size term: what a search ranks by."""
    @property
    def score(self) -> float:
        """100 for the same part, down to 0."""
    @property
    def descriptors(self) -> dict[str, Optional[float]]:
        """Each descriptor's distance by its key."""

class AddSummary:
    """What Index.add did."""

    @property
    def added(self) -> int:
        """New paths (a part described, or a copy of one indexed)."""
    @property
    def updated(self) -> int:
        """Paths whose file now holds other bytes."""
    @property
    def moved(self) -> int:
        """Renamed files, their part kept."""
    @property
    def unchanged(self) -> int:
        """Files indexed before, as they are."""
    @property
    def failed(self) -> int:
        """The number of files that failed."""
    @property
    def stopped(self) -> bool:
        """Whether the progress callable stopped it."""
    @property
    def failures(self) -> list[str]:
        """Each file that failed with its reason, one line naming the file."""
    @property
    def warnings(self) -> list[str]:
        """Each warning, naming its file."""

class SearchRow:
    """One hit of a search; unpacks as (path, distance, size_ratio, relation)."""

    @property
    def path(self) -> str:
        """The part's first path."""
    @property
    def paths(self) -> list[str]:
        """Every path of the part, in byte order."""
    @property
    def id(self) -> int:
        """The part's row in the index."""
    @property
    def distance(self) -> float:
        """The shape distance plus the size term: the rank."""
    @property
    def shape(self) -> float:
        """The shape distance alone."""
    @property
    def size_ratio(self) -> float:
        """1 for the same size, above 1 otherwise."""
    @property
    def score(self) -> float:
        """100 for the same part, down to 0."""
    @property
    def relation(self) -> str:
        """"mirror" when the query's mirror-image signature matched, else "direct"."""
    def __iter__(self) -> Iterator[Union[str, float]]: ...

class DuplicateMember:
    """A part of a duplicate group, against the group's first part."""

    @property
    def path(self) -> str:
        """The part's first path."""
    @property
    def paths(self) -> list[str]:
        """Every path of the part, in byte order."""
    @property
    def id(self) -> int:
        """The part's row in the index."""
    @property
    def distance(self) -> float:
        """Its distance to the first part."""
    @property
    def size_ratio(self) -> float:
        """Its size ratio to the first part."""
    @property
    def relation(self) -> str:
        """"first", "identical", "same", "near" or "mirror"."""

class DuplicateReport:
    """The duplicate groups of an index by section, each group a list of members."""

    @property
    def identical(self) -> list[list[DuplicateMember]]:
        """Byte-identical files: one part with several paths."""
    @property
    def same_geometry(self) -> list[list[DuplicateMember]]:
        """Parts at the distance of tessellation noise."""
    @property
    def near_variants(self) -> list[list[DuplicateMember]]:
        """Parts within the maximum distance."""
    @property
    def mirror_pairs(self) -> list[list[DuplicateMember]]:
        """A chiral part and its mirror image."""
    @property
    def warnings(self) -> list[str]:
        """Rows of the index that could not be used."""

class Index:
    """A part index: the SQLite file `varnex index` makes; created when missing."""

    def __init__(self, path: _Path, read_only: bool = False) -> None: ...
    def __len__(self) -> int: ...
    def add(
        self,
        paths: Union[_Path, Sequence[_Path]],
        jobs: int = 0,
        progress: _Progress = None,
        unit: str = "mm",
        *,
        deflection: float = 0.05,
        angular_deflection: float = 0.5,
        timeout: int = 60,
        memory_mib: int = 2048,
        max_triangles: int = 20000000,
    ) -> AddSummary:
        """Indexes the part files under paths (files or folders); jobs 0: as many as fit."""
    def search(
        self,
        part: Union[_Path, Signature],
        k: int = 10,
        mirror: bool = True,
        *,
        shape_only: bool = False,
        max_distance: Optional[float] = None,
        max_size_ratio: Optional[float] = None,
        jobs: int = 0,
        unit: str = "mm",
        deflection: float = 0.05,
        angular_deflection: float = 0.5,
        timeout: int = 60,
        memory_mib: int = 2048,
        max_triangles: int = 20000000,
    ) -> list[SearchRow]:
        """The parts nearest to a part file or a signature, nearest first."""
    def duplicates(
        self, max_distance: float = 0.1, shape_only: bool = False, jobs: int = 0
    ) -> DuplicateReport:
        """The duplicate groups of the index, from the stored signatures alone."""

def signature(
    path: _Path,
    unit: str = "mm",
    *,
    deflection: float = 0.05,
    angular_deflection: float = 0.5,
    timeout: int = 60,
    memory_mib: int = 2048,
    max_triangles: int = 20000000,
) -> Signature:
    """The shape signature of a part file; the GIL is released meanwhile."""

class Importer:
    """Reads part files with one set of import options, its worker processes kept."""
    def __init__(
        self,
        unit: str = "mm",
        *,
        deflection: float = 0.05,
        angular_deflection: float = 0.5,
        timeout: int = 60,
        memory_mib: int = 2048,
        max_triangles: int = 20000000,
    ) -> None: ...
    def signature(self, path: _Path) -> Signature:
        """The shape signature of a part file, as signature(path) with these options."""
    def close(self) -> None:
        """Ends the worker processes; later calls raise ValueError."""
    def __enter__(self) -> "Importer": ...
    def __exit__(self, *args: object) -> bool: ...

def signature_of_mesh(
    vertices: npt.ArrayLike, triangles: npt.ArrayLike, unit: str = "mm"
) -> Signature:
    """The shape signature of a mesh: vertices N x 3, triangles M x 3 vertex indices."""

def compare(a: Signature, b: Signature) -> Comparison:
    """Part A against part B."""

def distance(a: Signature, b: Signature, *, mirror: bool = False, shape_only: bool = False) -> float:
    """The distance a search ranks by."""
