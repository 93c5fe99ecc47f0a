"""Checks the Debian packages of lonvar-remote that scripts/package-deb.sh built:

- lintian finds no error (E:) in either package;
- each holds exactly the files it should, /etc/lonvar/lonvar-remote.conf as its conffile;
- the arm64 binary runs --version under qemu-aarch64, the amd64 one natively;
- as root: the amd64 package installed on this machine for real sets up the user lonvar (in
  dialout) and /var/lib/lonvar, its unit passes `systemd-analyze verify`, the installed text
  config works as it stands (the service's own command line, as the user lonvar, with a
  keyer simulator on a serial line of group dialout, only its port and listening address
  given); `dpkg -r` keeps the conffile, and `dpkg -P` leaves the machine's files, users and
  groups as they were before the install.

The install runs on this machine, not in a chroot: a chroot of Debian would need its own
download and setup (minutes), where installing, purging and comparing every file of the
machine takes seconds. It refuses to start on a machine that has any of it already.

Usage: /usr/bin/python3 tests/package/check_debs.py [folder of the .debs] (default build/dist)"""

import grp
import os
import pwd
import re
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests/e2e"))

from lonvar_e2e.keyer import KeyerSim  # noqa: E402
from lonvar_e2e.peer import free_port  # noqa: E402
from lonvar_e2e.remote import RemoteSide  # noqa: E402

CONFFILE = "/etc/lonvar/lonvar-remote.conf"
UNIT = "/lib/systemd/system/lonvar-remote.service"
FILES = {"/usr/bin/lonvar-remote", UNIT, CONFFILE, "/usr/share/man/man1/lonvar-remote.1.gz",
         "/usr/share/doc/lonvar-remote/copyright", "/usr/share/doc/lonvar-remote/changelog.gz"}
FOLDERS = {"/var/lib/lonvar"}
# What a package's install and purge change on any machine, whatever the package: dpkg's
# and apt's own records, man-db's index, logs.
NOT_COMPARED = ("/proc", "/sys", "/dev", "/run/user", "/tmp", "/var/tmp", "/var/lib/dpkg", "/var/cache",
                "/var/log", "/var/lib/apt", "/var/lib/man-db", str(REPO), "/work", "/root")


def run(*command, check=True, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, check=check, capture_output=True, text=True, **options)


def version() -> str:
    header = (REPO / "src/resources/version.h").read_text()
    numbers = [re.search(rf"#define LONVAR_VERSION_{part} (\d+)", header).group(1) for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(numbers)


def check_lintian(deb: Path):
    out = run("lintian", str(deb), check=False)
    lines = [line for line in (out.stdout + out.stderr).splitlines() if re.match(r"^[EWIPX]: ", line)]
    errors = [line for line in lines if line.startswith("E: ")]
    assert not errors, f"lintian: errors in {deb.name}:\n" + "\n".join(errors)
    print(f"lintian {deb.name}: no error ({len(lines)} other notes)")


def check_contents(deb: Path):
    listing = run("dpkg-deb", "-c", str(deb)).stdout.splitlines()
    entries = {line.split()[-1].lstrip(".").rstrip("/") for line in listing}
    files = {line.split()[-1].lstrip(".") for line in listing if not line.startswith("d")}
    assert files == FILES, f"{deb.name}: files {sorted(files ^ FILES)} differ"
    assert FOLDERS <= entries, f"{deb.name}: no {FOLDERS - entries}"
    conffiles = run("dpkg-deb", "-I", str(deb), "conffiles").stdout.split()
    assert conffiles == [CONFFILE], f"{deb.name}: conffiles {conffiles}"
    print(f"{deb.name}: {len(files)} files as expected, conffile {CONFFILE}")


def check_version_runs(deb: Path, emulator: list[str]):
    with tempfile.TemporaryDirectory() as folder:
        run("dpkg-deb", "-x", str(deb), folder)
        said = run(*emulator, f"{folder}/usr/bin/lonvar-remote", "--version").stdout.strip()
    assert said == f"lonvar-remote {version()}", f"{deb.name}: --version said {said!r}"
    print(f"{deb.name}: {' '.join(emulator) or 'natively'}: {said}")


def machine_state() -> tuple[set, set, set]:
    """Every file and folder of the machine (but for the places every install changes), and
    its users and groups."""
    paths = set()
    # The root file system, and the lock folder the service writes in (often a file system
    # of its own).
    for root in ("/", "/run/lock"):
        for top, folders, files in os.walk(root):
            folders[:] = [f for f in folders if not os.path.join(top, f).startswith(NOT_COMPARED)
                          and not os.path.ismount(os.path.join(top, f))]
            paths.update(os.path.join(top, name) for name in folders + files)
    return paths, {u.pw_name for u in pwd.getpwall()}, {g.gr_name for g in grp.getgrall()}


def check_the_example_config_runs(folder: Path):
    """The service's own command line, as the user lonvar, with the keyer on a serial line
    of group dialout (as /dev/ttyUSB0 is) and a free loopback port in place of 3890."""
    sim = KeyerSim(folder, "--fast")
    remote = RemoteSide(folder / "remote", "installed lonvar-remote")
    try:
        os.chown(sim.pty, 0, grp.getgrnam("dialout").gr_gid)
        os.chmod(sim.pty, 0o660)
        port = free_port()
        remote.exe = "setpriv"
        remote.start("--reuid=lonvar", "--regid=lonvar", "--init-groups", "--", "/usr/bin/lonvar-remote",
                     "--conf", CONFFILE, "--port", sim.pty, "--listen", f"127.0.0.1:{port}")
        remote.wait_line("remote", "link key /var/lib/lonvar/lonvar.key: only a station with the same key may link")
        remote.wait_line("keyer", "Local Zentor V23 OnLine")
        remote.wait_line("remote", f"listening on 127.0.0.1:{port}")
        remote.wait_line("remote", f"status page on http://{remote.status_address}/")
        assert remote.signal_and_wait(signal.SIGTERM) == 0
        config = Path("/var/lib/lonvar/lonvar.cfg")
        assert config.stat().st_size == 1832 and config.owner() == "lonvar", "its config file, made by it"
        print("the installed text config runs as it stands: keyed, listening, its status page served, closed by SIGTERM")
    finally:
        remote.stop()
        sim.stop()


def check_install_remove_purge(deb: Path):
    before = machine_state()
    taken = [p for p in ("/etc/lonvar", "/var/lib/lonvar", "/usr/bin/lonvar-remote") if os.path.lexists(p)]
    assert not taken and "lonvar" not in before[1] and "lonvar" not in before[2], \
        f"this machine has lonvar-remote's files or user already ({taken}): check on a machine without them"
    try:
        run("dpkg", "-i", str(deb))
        for path in FILES:
            assert os.path.isfile(path), f"not installed: {path}"
        user = pwd.getpwnam("lonvar")
        assert user.pw_uid < 1000, "a system user"
        assert "lonvar" in grp.getgrnam("dialout").gr_mem, "lonvar is in dialout"
        assert grp.getgrgid(user.pw_gid).gr_name == "lonvar"
        folder = os.stat("/var/lib/lonvar")
        assert (folder.st_uid, folder.st_gid) == (user.pw_uid, user.pw_gid), "/var/lib/lonvar is lonvar's"
        key = os.stat("/var/lib/lonvar/lonvar.key")
        assert key.st_uid == user.pw_uid and stat.S_IMODE(key.st_mode) == 0o600, "a link key of its own"
        unit = Path(UNIT).read_text()
        assert "\nExecStart=/usr/bin/lonvar-remote --conf /etc/lonvar/lonvar-remote.conf\n" in unit
        assert "\nUser=lonvar\n" in unit and "\nSupplementaryGroups=dialout\n" in unit
        verify = run("systemd-analyze", "verify", UNIT, check=False)
        assert verify.returncode == 0 and not (verify.stdout + verify.stderr).strip(), \
            f"systemd-analyze verify: {verify.stdout}{verify.stderr}"
        print("installed: files, user lonvar in dialout, /var/lib/lonvar, a link key; systemd-analyze verify: clean")
        with tempfile.TemporaryDirectory() as folder:
            check_the_example_config_runs(Path(folder))

        run("dpkg", "-r", "lonvar-remote")
        assert os.path.isfile(CONFFILE), "dpkg -r keeps the conffile"
        assert not os.path.exists("/usr/bin/lonvar-remote") and not os.path.exists(UNIT)
        print("dpkg -r: the program gone, the conffile kept")
    finally:
        run("dpkg", "-P", "lonvar-remote", check=False)
    after = machine_state()
    assert not os.path.exists(CONFFILE), "dpkg -P removes the conffile"
    for what, was, now in zip(("files", "users", "groups"), before, after):
        assert not now - was, f"dpkg -P left {what} behind: {sorted(now - was)}"
        # Purge also clears the keyer devices' lock files that no lonvar-remote holds.
        taken = {path for path in was - now if not path.startswith("/run/lock/lonvar-remote.device-")}
        assert not taken, f"dpkg -P took {what} that were not the package's: {sorted(taken)}"
    print("dpkg -P: every file, user and group as before the install")


def main():
    dist = Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build/dist")
    debs = {arch: dist / f"lonvar-remote_{version()}_{arch}.deb" for arch in ("amd64", "arm64")}
    for deb in debs.values():
        assert deb.exists(), f"not built: {deb} (bash scripts/package-deb.sh)"
        check_lintian(deb)
        check_contents(deb)
    check_version_runs(debs["amd64"], [])
    check_version_runs(debs["arm64"], ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-E", "LD_LIBRARY_PATH=/lib"])
    if os.geteuid() != 0:
        print("Not root: the amd64 package is not installed, removed and purged here (CI does it as root).")
        return
    check_install_remove_purge(debs["amd64"])


if __name__ == "__main__":
    main()
