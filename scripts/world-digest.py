#!/usr/bin/env python3
"""Prints one SHA-256 digest of the local world's inputs (scripts/world.sh's up-to-date check).

    world-digest.py PATH...

Each PATH is a file or a folder (walked in name order; __pycache__ and .pyc files left out). The
digest covers every file's place (the PATH's position in the list and the file's path below the folder) and its
content, so the same inputs give the same digest wherever the tree lies. A
Windows program or library (PE image) is read without the words its linker fills with the time of
the link (the file header's time stamp, the optional header's check sum, the export directory's
time stamp): relinking a tool from unchanged code gives the same digest, so a build that only
relinked the tools does not make the world stale. A missing PATH counts as an empty entry of its
own. Exit code 0, 1 on a usage error.
"""
import hashlib
import os
import struct
import sys


def _zero(data, offset, size=4):
    if 0 <= offset and offset + size <= len(data):
        data[offset:offset + size] = b"\0" * size


def without_link_times(data):
    """The PE image with its link-time words zeroed; other data unchanged."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return data
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return data
    data = bytearray(data)
    _zero(data, pe + 8)  # time stamp
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    if optional + 2 > len(data):
        return bytes(data)
    magic = struct.unpack_from("<H", data, optional)[0]
    _zero(data, optional + 64)  # check sum
    directories = optional + (112 if magic == 0x20B else 96)
    if directories + 8 > len(data) or directories + 8 > optional + optional_size:
        return bytes(data)
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    table = optional + optional_size
    for i in range(sections):
        at = table + 40 * i
        if at + 40 > len(data) or export_size == 0:
            break
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
        if virtual_address <= export_rva < virtual_address + max(virtual_size, raw_size):
            _zero(data, export_rva - virtual_address + raw_offset + 4)  # export directory's time stamp
            break
    return bytes(data)


def files_of(path):
    if os.path.isdir(path):
        for top, dirs, names in os.walk(path):
            dirs[:] = sorted(d for d in dirs if d != "__pycache__")
            for name in sorted(names):
                if not name.endswith(".pyc"):
                    full = os.path.join(top, name)
                    yield full, os.path.relpath(full, path)
    elif os.path.exists(path):
        yield path, ""
    else:
        yield None, ""


def digest(paths):
    h = hashlib.sha256()
    for index, path in enumerate(paths):
        for full, below in files_of(path):
            h.update(f"{index}\0{below}\0".encode())
            if full is None:
                h.update(b"missing\0")
                continue
            with open(full, "rb") as f:
                content = without_link_times(f.read())
            h.update(struct.pack("<Q", len(content)))
            h.update(content)
    return h.hexdigest()


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) < 2 else sys.stdout)
        return 1 if len(argv) < 2 else 0
    print(digest(argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
