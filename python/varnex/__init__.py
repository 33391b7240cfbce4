"""Shape-similarity signatures of 3D parts, their comparison and a part index.

The native extension ``varnex._varnex`` does the work; this package gives its names.
"""

from ._varnex import *  # noqa: F401,F403
from ._varnex import __version__  # noqa: F401
