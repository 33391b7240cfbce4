"""Shared fixtures of the Python module's tests: the built tool and the sample parts."""

import json
import os
import pathlib
import subprocess

import pytest


@pytest.fixture(scope="session")
def samples() -> pathlib.Path:
    return pathlib.Path(os.environ["VARNEX_SAMPLES"])


@pytest.fixture(scope="session")
def tool_signature():
    """The tool's `signature --json` object of one file (its own run, for comparison)."""

    def run(path, *options):
        out = subprocess.run(
            [os.environ["VARNEX_TOOL"], "signature", "--json", *options, str(path)],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
        return json.loads(out)

    return run
