"""The package as Python sees it: its version and its type stubs against the module itself."""

import ast
import inspect
import os
import pathlib

import varnex
import varnex._varnex as native


def test_version_is_the_project_version():
    assert varnex.__version__ == os.environ["VARNEX_VERSION_TEXT"]


def stub():
    """Names the stub file declares: {module-level name: set of its public members or None}."""
    path = pathlib.Path(native.__file__).with_name("_varnex.pyi")
    declared = {}
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, ast.ClassDef):
            declared[node.name] = {
                item.name
                for item in node.body
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("_")
            }
        elif isinstance(node, ast.FunctionDef):
            declared[node.name] = None
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            declared[node.target.id] = None
    return declared


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_stubs_declare_exactly_the_modules_names_and_members():
    declared = stub()
    assert set(declared) == public(dir(native)) | {"__version__"}
    for name, members in declared.items():
        item = getattr(native, name)
        if members is not None and not issubclass(item, BaseException):
            assert members == public(dir(item)), name


def test_package_gives_every_public_name_of_the_module():
    for name in public(dir(native)):
        assert getattr(varnex, name) is getattr(native, name), name


def test_public_functions_and_classes_have_docstrings():
    for name in public(dir(native)):
        item = getattr(native, name)
        assert (item.__doc__ or "").strip(), name
        if inspect.isclass(item) and not issubclass(item, BaseException):
            for member in public(dir(item)):
                assert (getattr(item, member).__doc__ or "").strip(), f"{name}.{member}"


def stub_parameters(function):
    """[(name, default or None)] of a stub function, self left out."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    pairs = list(zip(positional, defaults)) + list(zip(args.kwonlyargs, args.kw_defaults))
    return [(a.arg, None if d is None else ast.literal_eval(d)) for a, d in pairs if a.arg != "self"]


def runtime_parameters(function):
    """[(name, default or None)] from the signature line the module gives its function."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1 : line.rindex(")")]
    out = []
    for part in inside.split(", "):
        if part in ("*", "") or part.startswith("self"):
            continue
        name, _, default = part.partition(" = ")
        out.append((name.split(":")[0], None if not default else ast.literal_eval(default)))
    return out


def stub_functions():
    path = pathlib.Path(native.__file__).with_name("_varnex.pyi")
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, node, getattr(native, node.name)
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name in ("__init__",) + tuple(
                    n for n in dir(getattr(native, node.name)) if not n.startswith("_")
                ):
                    member = getattr(getattr(native, node.name), item.name)
                    if callable(member) and not isinstance(member, property):
                        yield f"{node.name}.{item.name}", item, member


def test_stub_parameters_and_defaults_are_the_modules():
    checked = 0
    for name, node, function in stub_functions():
        assert stub_parameters(node) == runtime_parameters(function), name
        checked += 1
    assert checked >= 7  # signature, signature_of_mesh, compare, distance, Index's four
