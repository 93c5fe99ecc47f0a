"""What Windows reads from an exe before it runs a line of it: the PE headers, the
imported DLLs, the version resource (Explorer's Properties page) and the application
manifest. Read straight from the file's bytes, independent of the tools that wrote it."""

import struct
from dataclasses import dataclass, field
from pathlib import Path

RT_VERSION = 16
RT_MANIFEST = 24
MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


@dataclass
class VersionInfo:
    file_version: tuple          # four numbers, as FILEVERSION
    product_version: tuple
    file_os: int
    file_type: int
    strings: dict = field(default_factory=dict)   # block key ("040904E4") -> {name: text}
    translations: list = field(default_factory=list)  # (language, code page) pairs


class PeFile:
    def __init__(self, source: Path | bytes):
        """`source`: the exe's path, or its bytes."""
        self.path = "(bytes)" if isinstance(source, bytes) else Path(source)
        self.data = source if isinstance(source, bytes) else self.path.read_bytes()
        d = self.data
        assert d[:2] == b"MZ", f"{self.path}: no MZ header"
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        assert d[pe:pe + 4] == b"PE\0\0", f"{self.path}: no PE signature"
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", d, optional)[0]
        wide = self.magic == 0x20B  # PE32+ (64-bit) has 8-byte fields before the directories
        (self.os_version, self.subsystem_version) = (
            struct.unpack_from("<HH", d, optional + 40), struct.unpack_from("<HH", d, optional + 48))
        self.subsystem = struct.unpack_from("<H", d, optional + 68)[0]
        directories = optional + (112 if wide else 96)
        count = struct.unpack_from("<I", d, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), vaddr, max(vsize, rsize), raw))

    def offset(self, rva: int) -> int:
        for _, vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f"RVA {rva:#x} lies in no section of {self.path}")

    def _cstring(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    # ---- imports ----

    def imported_dlls(self) -> list[str]:
        rva, size = self.directories[1]
        names = []
        if not size:
            return names
        at = self.offset(rva)
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name_rva or thunk):
                return names
            names.append(self._cstring(name_rva))
            at += 20

    # ---- resources ----

    def resources(self) -> dict:
        """{(type id, name id, language): bytes} of every resource with numeric ids."""
        rva, size = self.directories[2]
        if not size:
            return {}
        base = self.offset(rva)
        out = {}

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                yield ident, target

        for type_id, to_names in entries(base):
            for name_id, to_langs in entries(base + (to_names & 0x7FFFFFFF)):
                for lang, to_leaf in entries(base + (to_langs & 0x7FFFFFFF)):
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + to_leaf)
                    start = self.offset(data_rva)
                    out[(type_id, name_id, lang)] = self.data[start:start + data_size]
        return out

    def resource_types(self) -> set:
        return {key[0] for key in self.resources()}

    def resource(self, type_id: int) -> list[bytes]:
        return [blob for key, blob in self.resources().items() if key[0] == type_id]

    def manifest(self) -> bytes:
        found = self.resource(RT_MANIFEST)
        assert len(found) == 1, f"{self.path}: {len(found)} manifests"
        return found[0]

    def version_info(self) -> VersionInfo:
        found = self.resource(RT_VERSION)
        assert len(found) == 1, f"{self.path}: {len(found)} version resources"
        key, value, children = _version_node(found[0], 0)[:3]
        assert key == "VS_VERSION_INFO", key
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type) = \
            struct.unpack_from("<10I", value)
        assert signature == VS_FIXEDFILEINFO_SIGNATURE, hex(signature)
        info = VersionInfo((file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
                           (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
                           file_os, file_type)
        for key, _, blocks in children:
            if key == "StringFileInfo":
                for block, _, strings in blocks:
                    info.strings[block] = {name: text.decode("utf-16-le").rstrip("\0")
                                           for name, text, _ in strings}
            elif key == "VarFileInfo":
                for name, pairs, _ in blocks:
                    if name == "Translation":
                        info.translations += [struct.unpack_from("<HH", pairs, i)
                                              for i in range(0, len(pairs), 4)]
        return info


def _align4(n: int) -> int:
    return (n + 3) & ~3


def _version_node(blob: bytes, at: int):
    """One node of a version resource: (key, value bytes, children, end offset).

    Each node is wLength, wValueLength, wType, a zero-terminated UTF-16 key, padding to 4,
    the value (wValueLength counts characters in a text node, bytes otherwise), padding,
    then child nodes up to wLength."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = blob[value_at:value_at + value_size]
    children = []
    child = _align4(value_at + value_size)
    while child < end:
        node = _version_node(blob, child)
        children.append(node[:3])
        child = _align4(node[3])
    return key, value, children, end


def with_manifest(exe: bytes, manifest: bytes) -> bytes:
    """The exe with its embedded manifest replaced in place by `manifest`, padded with
    blanks (XML allows them after the root element) to the old one's size."""
    old = PeFile(exe).manifest()
    assert len(manifest) <= len(old), "the new manifest must fit in the old one's place"
    at = exe.index(old)
    return exe[:at] + manifest.ljust(len(old), b" ") + exe[at + len(old):]
