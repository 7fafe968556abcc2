#!/usr/bin/env python3
"""The layering check: no include of the product runs upward.

The order of the modules is the order of HV_MODULE_DIRS in the top CMakeLists.txt, lowest first.
A module is a top-level folder, except under Engine/, Client/, Net/ and Base/, where each
subfolder is a module of its own. An entry of the list inside a module (Ui/Game inside Ui) only
builds part of it and takes no place of its own. The lowest layer (Ed, Base/*, Os) counts as one:
its modules may include each other.

Two rules, each include breaking one named on a line of its own:
  - a module includes no module later in the order;
  - a top-level folder includes no top-level folder above it (the folders are ordered by their
    modules, which must stand together in the list; the composition root, App, is last).

Product code is every source file of a top-level folder but tests/, tools/, bench/, scripts/ and
cmake/ (and build folders); a module or a top-level folder of product code missing from the
list fails too.

Usage: layering.py [ROOT]   (ROOT defaults to the tree this script sits in)
Exit 0 when the tree holds, 1 with the offending includes listed, 2 when the list cannot be read.
"""

import os
import re
import sys

SPLIT_FOLDERS = {"Engine", "Client", "Net", "Base"}
NOT_PRODUCT = {"tests", "tools", "bench", "scripts", "cmake"}  # beside the product, not of it
LAYER0 = {"Ed", "Base", "Os"}  # top-level folders; with Base/*, the lowest layer
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def module_of(path):
    """The module a tree path (with '/' separators) belongs to, or None for a root file."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in SPLIT_FOLDERS:
        return parts[0] + "/" + parts[1] if len(parts) >= 3 else None
    return parts[0]


def top_of(module):
    return module.split("/")[0]


def in_layer0(module):
    return top_of(module) in LAYER0


def read_order(root):
    """The modules in layer order, from HV_MODULE_DIRS."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"set\(\s*HV_MODULE_DIRS\b([^)]*)\)", text)
    if not m:
        raise ValueError("CMakeLists.txt sets no HV_MODULE_DIRS")
    body = re.sub(r"#[^\n]*", "", m.group(1))
    modules = []
    for entry in body.split():
        module = module_of(entry + "/x")
        # An entry names a module folder, or a folder inside one (built apart, no layer of its own).
        if module is None:
            raise ValueError("HV_MODULE_DIRS entry %s names no module" % entry)
        if module not in modules:
            modules.append(module)
    return modules


def top_order(modules):
    """The top-level folders in layer order; fails when a folder's modules do not stand together."""
    tops = []
    for module in modules:
        top = top_of(module)
        if tops and tops[-1] == top:
            continue
        if top in tops:
            raise ValueError("the modules of %s/ do not stand together in HV_MODULE_DIRS (%s is apart)"
                             % (top, module))
        tops.append(top)
    return tops


def product_files(root, modules):
    tops = sorted({top_of(m) for m in modules})
    for top in tops:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def resolve(root, including, target):
    """The tree path an include names, or None when it is not a file of the tree."""
    here = os.path.dirname(including)
    for candidate in (os.path.join(here, target), target):
        norm = os.path.normpath(candidate).replace(os.sep, "/")
        if norm.startswith("../"):
            continue
        if os.path.isfile(os.path.join(root, norm)):
            return norm
    return None


def check(root):
    modules = read_order(root)
    rank = {m: i for i, m in enumerate(modules)}
    tops = top_order(modules)
    top_rank = {t: i for i, t in enumerate(tops)}
    faults = []
    unlisted = set()
    for path in product_files(root, modules):
        source = module_of(path)
        if source not in rank:
            if source is not None:
                unlisted.add(source)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for line in lines:
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(root, path, m.group(1))
            if target is None:
                continue
            dest = module_of(target)
            if dest is None or dest == source or dest not in rank:
                continue
            if in_layer0(source) and in_layer0(dest):
                continue
            if rank[dest] > rank[source]:
                faults.append("%s includes %s: %s sits above %s" % (path, target, dest, source))
            elif top_of(dest) != top_of(source) and top_rank[top_of(dest)] > top_rank[top_of(source)]:
                faults.append("%s includes %s: the folder %s/ sits above %s/"
                              % (path, target, top_of(dest), top_of(source)))
    # A top-level folder of product code the list does not name at all.
    listed_tops = {top_of(m) for m in modules}
    for name in sorted(os.listdir(root)):
        if name in listed_tops or name in NOT_PRODUCT or name.startswith((".", "build")):
            continue
        folder = os.path.join(root, name)
        if os.path.isdir(folder) and any(f.endswith(SOURCE_SUFFIXES) for _, _, fs in os.walk(folder) for f in fs):
            unlisted.add(name)
    for module in sorted(unlisted):
        faults.append("%s holds product code but has no place in HV_MODULE_DIRS" % module)
    return modules, faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        modules, faults = check(root)
    except (OSError, ValueError) as e:
        print("layering: %s" % e, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print("layering: %d include(s) run upward" % len(faults), file=sys.stderr)
        return 1
    print("layering: %d modules, no include runs upward" % len(modules))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
