"""The package as Python sees it: its version and its type stubs against the module itself."""

import ast
import inspect
import os
import pathlib

import varnex
import varnex._varnex as native


def test_version_is_the_project_version():
    assert varnex.__version__ == os.environ["VARNEX_VERSION_TEXT"]


def stub_names():
    stub = pathlib.Path(native.__file__).with_name("_varnex.pyi")
    names = set()
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names


def test_stubs_declare_exactly_the_public_names():
    public = {n for n in dir(native) if not n.startswith("_") or n == "__version__"}
    assert stub_names() == public


def test_package_gives_every_public_name_of_the_module():
    for name in dir(native):
        if not name.startswith("_"):
            assert getattr(varnex, name) is getattr(native, name), name


def test_public_functions_and_classes_have_docstrings():
    for name in dir(native):
        item = getattr(native, name)
        if not name.startswith("_") and (inspect.isclass(item) or callable(item)):
            assert (item.__doc__ or "").strip(), name
