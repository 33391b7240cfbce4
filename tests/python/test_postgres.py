"""The module over a PostgreSQL index (a private server in a temporary folder), against the tool
on the same database; skipped where PostgreSQL is not installed."""

import os
import pathlib
import pwd
import shutil
import subprocess
import tempfile
import time
import urllib.parse

import pytest

import varnex

PORT = "54329"


def _binaries():
    if os.environ.get("VARNEX_POSTGRES_BIN"):
        return pathlib.Path(os.environ["VARNEX_POSTGRES_BIN"])
    versions = sorted(
        (p for p in pathlib.Path("/usr/lib/postgresql").glob("*/bin") if (p / "initdb").exists()),
        key=lambda p: int(p.parent.name) if p.parent.name.isdigit() else -1,
    )
    return versions[-1] if versions else None


@pytest.fixture(scope="module")
def server():
    """The URI maker of a private server on a Unix socket (as user nobody when run as root)."""
    bin_dir = _binaries()
    if bin_dir is None:
        pytest.skip("PostgreSQL is not installed (no initdb under /usr/lib/postgresql/N/bin)")
    as_root = os.geteuid() == 0
    # As root the server runs as nobody, which must reach the folder.
    folder = pathlib.Path(tempfile.mkdtemp(prefix="varnex-pg-", dir="/tmp" if as_root else None))
    user = None
    if as_root:
        user = pwd.getpwnam("nobody")
        os.chown(folder, user.pw_uid, user.pw_gid)

    def demoted():
        if user is not None:
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)

    # The server's programs are not this build's: no sanitizer runtime preloaded into them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    log = open(folder / "server.log", "wb")
    subprocess.run(
        [bin_dir / "initdb", "-D", folder / "data", "-U", "varnex", "-A", "trust", "--no-sync",
         "--no-locale", "-E", "UTF8"],
        check=True, stdout=log, stderr=log, preexec_fn=demoted, env=env)
    process = subprocess.Popen(
        [bin_dir / "postgres", "-D", folder / "data", "-k", folder, "-p", PORT, "-c",
         "listen_addresses=", "-F"],
        stdout=log, stderr=log, preexec_fn=demoted, env=env)
    try:
        for _ in range(300):
            ready = subprocess.run([bin_dir / "pg_isready", "-q", "-h", folder, "-p", PORT], env=env)
            if ready.returncode == 0:
                break
            assert process.poll() is None, "the server stopped at start"
            time.sleep(0.05)
        counter = iter(range(1, 1000))

        def database():
            name = f"varnex_py_{next(counter)}"
            subprocess.run([bin_dir / "createdb", "-h", folder, "-p", PORT, "-U", "varnex", name],
                           check=True, capture_output=True, env=env)
            return f"postgresql://varnex@/{name}?host={urllib.parse.quote(str(folder), safe='')}&port={PORT}"

        yield database
    finally:
        process.terminate()
        process.wait()
        log.close()
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture()
def parts(tmp_path, samples):
    folder = tmp_path / "parts"
    shutil.copytree(samples, folder, ignore=shutil.ignore_patterns("*.md"))
    return folder


def test_add_search_and_duplicates_equal_the_tools_over_one_database(server, parts, tool):
    uri = server()
    index = varnex.Index(uri)
    report = index.add([parts], jobs=2)
    assert (report.added, report.failed) == (7, 0)
    assert len(index) == 7
    # Another connection, the tool's, sees the same rows.
    expected = tool("search", "--json", "-k", 4, "--mirror", uri, parts / "bracket-mirror.stl")
    rows = index.search(parts / "bracket-mirror.stl", k=4, mirror=True)
    assert [(r.path, r.distance, r.relation) for r in rows] == [
        (h["path"], h["distance"], h["match"]) for h in expected["hits"]
    ]
    groups = tool("duplicates", "--json", uri)["sections"]
    got = index.duplicates()
    for section in ("same_geometry", "near_variants", "mirror_pairs"):
        assert [[m.path for m in g] for g in getattr(got, section)] == [
            [m["path"] for m in g["members"]] for g in groups[section]
        ], section
    # Indexed again through the tool: nothing changed.
    again = index.add(parts)
    assert (again.added, again.updated, again.unchanged) == (0, 0, 7)


def test_a_password_never_shows_in_an_error(server):
    uri = server().replace("varnex@", "varnex:s3cret-word@").replace(f"port={PORT}", "port=1")
    with pytest.raises(varnex.Error) as raised:
        varnex.Index(uri)
    message = str(raised.value)
    assert "cannot connect" in message and "varnex:***@" in message
    assert "s3cret-word" not in message
