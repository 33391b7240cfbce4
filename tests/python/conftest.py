"""Shared fixtures of the Python module's tests: the built tool and the sample parts."""

import json
import os
import pathlib
import subprocess

import pytest


@pytest.fixture(scope="session")
def samples() -> pathlib.Path:
    return pathlib.Path(os.environ["VARNEX_SAMPLES"])


def run_tool(*args):
    """The tool's JSON answer (one object) to a command, for comparison with the module's."""
    out = subprocess.run(
        [os.environ["VARNEX_TOOL"], *map(str, args)], check=True, capture_output=True, text=True
    ).stdout
    return json.loads(out)


@pytest.fixture(scope="session")
def tool_signature():
    """The tool's `signature --json` object of one file."""
    return lambda path, *options: run_tool("signature", "--json", *options, path)


@pytest.fixture(scope="session")
def tool():
    return run_tool
