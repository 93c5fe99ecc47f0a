"""What ships, as Windows and a new user see it before the program runs: both exes carry
the version resource (Explorer's Properties page) and an application manifest that asks
for visual styles and DPI awareness and for nothing that would change the Windows version
the program sees; both link only DLLs that every Windows has; one command makes the two
release zips."""

import os
import re
import subprocess
import xml.etree.ElementTree as ET
import zipfile

import pytest

from lonvar_e2e.builds import BUILDS, release_version
from lonvar_e2e.paths import REPO
from lonvar_e2e.pe_file import RT_MANIFEST, RT_VERSION, PeFile

VFT_APP = 0x1
VOS_NT_WINDOWS32 = 0x40004
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
WIN10_GUID = "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"
# DLLs of every Windows from 2000 on. A compiler runtime DLL (libstdc++, libgcc,
# libwinpthread) here would mean the exe does not start from its folder alone.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ws2_32.dll",
               "msvcrt.dll", "advapi32.dll"}
# Windows takes a 32-bit program without an execution level whose version texts hold
# one of these words for an installer, and asks for administrator rights at its start.
INSTALLER_WORDS = ("setup", "install", "update", "patch")


@pytest.fixture(params=BUILDS, ids=[b.name for b in BUILDS])
def build(request):
    b = request.param
    if not b.exe.exists():
        pytest.fail(f"not built: {b.exe} (bash scripts/build.sh)", pytrace=False)
    return b


def objdump(build, path) -> str:
    return subprocess.run([f"{build.tool_prefix}-objdump", "-p", str(path)], check=True,
                          capture_output=True, text=True, timeout=120).stdout


def local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1]


def test_exe_is_a_windows_gui_program_for_its_processor(build):
    exe = PeFile(build.exe)
    assert exe.machine == build.machine
    assert exe.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI
    assert exe.subsystem_version <= build.oldest_subsystem, \
        "the oldest Windows of this processor would refuse to load the exe"


def test_exe_links_only_system_dlls(build):
    dlls = [line.split(":", 1)[1].strip() for line in objdump(build, build.exe).splitlines()
            if line.strip().startswith("DLL Name:")]
    assert dlls, "objdump listed no imports"
    assert sorted(d.lower() for d in dlls) == sorted(d.lower() for d in PeFile(build.exe).imported_dlls())
    assert {d.lower() for d in dlls} <= SYSTEM_DLLS, dlls
    assert {"comctl32.dll", "ws2_32.dll"} <= {d.lower() for d in dlls}


def test_version_resource_names_the_program_and_its_release(build):
    exe = PeFile(build.exe)
    assert {RT_VERSION, RT_MANIFEST} <= exe.resource_types()
    info = exe.version_info()
    major, minor, patch = release_version()
    assert info.file_version == info.product_version == (major, minor, patch, 0)
    assert info.file_type == VFT_APP and info.file_os == VOS_NT_WINDOWS32

    assert info.translations == [(0x0409, 1252)]
    assert list(info.strings) == ["040904E4"], "one string block, named after the translation"
    texts = info.strings["040904E4"]
    assert texts["ProductName"] == "Lonvar"
    assert texts["FileVersion"] == texts["ProductVersion"] == f"{major}.{minor}.{patch}"
    assert texts["OriginalFilename"] == "lonvar.exe"
    assert texts["FileDescription"].startswith("Lonvar") and "\n" not in texts["FileDescription"]
    for name, text in texts.items():
        assert not any(word in text.lower() for word in INSTALLER_WORDS), (name, text)


def test_manifest_asks_for_visual_styles_and_dpi_awareness_only(build):
    raw = PeFile(build.exe).manifest()
    assert raw.startswith(b"<?xml"), "Windows reads a manifest only from its XML declaration on"
    root = ET.fromstring(raw)
    assert root.tag == ASM_V1 + "assembly" and root.get("manifestVersion") == "1.0"

    identity = root.find(ASM_V1 + "assemblyIdentity")
    assert identity.get("version") == "{}.{}.{}.0".format(*release_version())
    assert identity.get("type") == "win32" and identity.get("processorArchitecture") == "*"

    dependencies = [e.attrib for e in root.iter(ASM_V1 + "assemblyIdentity") if e is not identity]
    assert dependencies == [{"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                             "version": "6.0.0.0", "processorArchitecture": "*",
                             "publicKeyToken": "6595b64144ccf1df", "language": "*"}]

    settings = {local(e.tag): (e.text or "").strip() for block in root.iter()
                if local(block.tag) == "windowsSettings" for e in block}
    assert settings == {"dpiAware": "true"}, "system DPI aware, nothing per monitor"

    names = {local(e.tag) for e in root.iter()}
    # Declaring Windows versions would make Windows 8.1 report 6.3 and 10 and 11 report
    # 10.0, which the version gate refuses; an execution level ends file virtualization.
    assert not names & {"compatibility", "supportedOS", "maxversiontested"}, names
    assert not names & {"trustInfo", "requestedExecutionLevel", "requestedPrivileges"}, names
    assert WIN10_GUID not in raw.decode().lower()


def test_objdump_shows_the_version_resource_and_the_manifest(build):
    listing = objdump(build, build.exe)
    resources = listing[listing.index("The .rsrc Resource Directory section"):]
    # Each line starts with its offset; the deeper the table, the more blanks follow it.
    # The type table's entries have three: RT_VERSION is 0x10, RT_MANIFEST 0x18.
    types = set(re.findall(r"^[0-9a-f]+ {3}Entry: ID: (0x[0-9a-f]+),", resources, re.M))
    assert {"0x000010", "0x000018"} <= types, types


def test_package_command_makes_both_zips(tmp_path):
    out = tmp_path / "dist"
    done = subprocess.run(["bash", str(REPO / "scripts/package.sh"), str(out)], cwd=tmp_path,
                          env=dict(os.environ, LONVAR_NO_SETUP="1"), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=1800)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]

    version = "{}.{}.{}".format(*release_version())
    assert sorted(p.name for p in out.iterdir()) == [f"lonvar-{version}-{b.name}.zip"
                                                      for b in sorted(BUILDS, key=lambda b: b.name)]
    guide = (REPO / "docs/lonvar-guide.html").read_bytes()
    for b in BUILDS:
        with zipfile.ZipFile(out / f"lonvar-{version}-{b.name}.zip") as z:
            assert z.testzip() is None
            assert z.namelist() == ["lonvar.exe", "lonvar-guide.html"]
            assert z.read("lonvar-guide.html") == guide
            exe_path = tmp_path / f"{b.name}.exe"
            exe_path.write_bytes(z.read("lonvar.exe"))
        exe = PeFile(exe_path)
        assert exe.machine == b.machine
        assert exe.version_info().file_version[:3] == release_version()
        assert exe.manifest() == PeFile(b.exe).manifest()
        assert not [s for s in exe.sections if s[0].startswith(".debug")], "a stripped exe ships"
