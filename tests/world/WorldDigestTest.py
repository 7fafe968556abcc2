#!/usr/bin/env python3
"""The local world's input digest (scripts/world-digest.py): programs relinked from unchanged
code keep it, any other change of content, of a file's place or of the list changes it."""
import importlib.machinery
import os
import shutil
import struct
import sys
import tempfile
import types

here = os.path.dirname(os.path.abspath(__file__))
# The script's name has a hyphen, so it is loaded from its path rather than imported.
digest_loader = importlib.machinery.SourceFileLoader(
    "world_digest", os.path.join(here, "..", "..", "scripts", "world-digest.py"))
wd = types.ModuleType(digest_loader.name)
wd.__file__ = digest_loader.path
digest_loader.exec_module(wd)


def image(stamp=0x6B000000, checksum=0, export_stamp=0x6B000000, code=b"\x90" * 16):
    """A small PE32+ image: one section holding the export directory at its start."""
    d = bytearray(0x400)
    d[0:2] = b"MZ"
    struct.pack_into("<I", d, 0x3C, 0x40)
    d[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", d, 0x44, 0x8664, 1, stamp, 0, 0, 240, 0x2022)
    optional = 0x58
    struct.pack_into("<H", d, optional, 0x20B)
    struct.pack_into("<I", d, optional + 64, checksum)
    struct.pack_into("<II", d, optional + 112, 0x1000, 40)  # export directory
    section = optional + 240
    d[section:section + 8] = b".edata\0\0"
    struct.pack_into("<IIII", d, section + 8, 0x200, 0x1000, 0x200, 0x200)
    struct.pack_into("<I", d, 0x200 + 4, export_stamp)
    d[0x300:0x300 + len(code)] = code
    return bytes(d)


def main():
    failures = 0
    root = tempfile.mkdtemp()
    try:
        def lay(files):
            top = tempfile.mkdtemp(dir=root)
            for name, content in files.items():
                path = os.path.join(top, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(content)
            return top

        def digest(files, extra=()):
            top = lay(files)
            return wd.digest([os.path.join(top, "src"), os.path.join(top, "tool.exe"), *extra])

        base = {"src/a.txt": b"alpha", "src/sub/b.txt": b"beta", "tool.exe": image()}
        reference = digest(base)
        cases = [
            ("the same inputs elsewhere", {}, True),
            ("the program relinked: new time stamps and check sum",
             {"tool.exe": image(stamp=0x6B111111, checksum=0x1234, export_stamp=0x6B222222)}, True),
            ("a compiled module cache beside the sources", {"src/__pycache__/x.pyc": b"cache"}, True),
            ("a source's content", {"src/a.txt": b"alpha!"}, False),
            ("the program's code", {"tool.exe": image(code=b"\xcc" * 16)}, False),
            ("a file added", {"src/c.txt": b""}, False),
        ]
        for what, change, same in cases:
            files = dict(base)
            files.update(change)
            if (digest(files) == reference) != same:
                print(f"FAIL: {what}: the digest {'changed' if same else 'stayed'}")
                failures += 1
        moved = dict(base)
        moved["src/sub/a.txt"] = moved.pop("src/a.txt")
        if digest(moved) == reference:
            print("FAIL: a file moved to another folder kept the digest")
            failures += 1
        # A missing input is an entry of its own, not the same as an empty file or no entry.
        empty = os.path.join(lay({"empty": b""}), "empty")
        d_missing = digest(base, [os.path.join(root, "nowhere")])
        if len({d_missing, digest(base, [empty]), reference}) != 3:
            print("FAIL: a missing input is not told apart from an empty file or no entry")
            failures += 1
        # A truncated or damaged image is hashed as it is, without an error.
        for damaged in (image()[:0x50], image()[:0x200], b"MZ" + b"\xff" * 70):
            wd.without_link_times(damaged)
    finally:
        shutil.rmtree(root)
    print(f"{0 if failures else 1} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
