#!/usr/bin/env python3
"""The product-header check: a product header declares what the product uses.

A product header is a header of a product folder (every top-level folder but tests/, tools/,
bench/, scripts/ and cmake/) that is not a test header. A test header is a module's header named
...Test.h, ...Testing.h or ...Internal.h: the module's test hooks (links tests install, state getters and
counters only tests read, state made fresh) and what its own sources share.

Three rules, each breach named on a line of its own:
  - a function declared at file scope of a product header is called (or its address taken) by
    product code or the tools, not only by tests and benchmarks, unless it is on the reviewed
    list of interface functions (scripts/product-api.txt: a name and its reason a line);
  - no product header declares a function named ...ForTest, ...TestSet... or ...TestReset...;
  - a test header is included by tests, benchmarks and its own module's sources only.

A use is any mention of the name in a product source (a call, an address in a table, a macro)
other than its declarations and definitions at file scope. Functions declared twice under one
name count as one. Names on the list that are no longer test-only fail too, so the list only
holds what it must.

A function nothing calls at all is no breach of these rules; --unused lists those too.

Usage: product-api.py [--unused] [ROOT]   (ROOT defaults to the tree this script sits in)
Exit 0 when the tree holds, 1 with the breaches listed, 2 when the list cannot be read.
"""

import os
import re
import sys

NOT_PRODUCT = {"tests", "tools", "bench", "scripts", "cmake", "docs"}
TEST_SIDE = {"tests", "bench"}
SPLIT_FOLDERS = {"Engine", "Client", "Net", "Base"}
HEADER_SUFFIXES = (".h", ".hpp", ".inl")
SOURCE_SUFFIXES = HEADER_SUFFIXES + (".c", ".cc", ".cpp")
TEST_HOOK_NAME = re.compile(r"(ForTest$|TestSet|TestReset)")
TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|'
    r"[A-Za-z_]\w*|\S",
    re.S,
)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Words that start a statement which declares no function of its own.
NOT_DECL_START = {"typedef", "using", "return", "static_assert", "friend"}
# Words that may stand before a function's name in its declaration without being its name.
CALL_LIKE_SPECIFIERS = {"alignas", "decltype", "__attribute__", "__declspec", "noexcept", "operator"}


def is_test_header(rel):
    name = os.path.basename(rel)
    return name.endswith(("Test.h", "Testing.h", "Internal.h"))


def module_of(rel):
    parts = rel.split("/")
    if parts[0] in SPLIT_FOLDERS and len(parts) >= 3:
        return parts[0] + "/" + parts[1]
    return parts[0]


def tokens(text):
    """The identifiers and punctuation of a source, comments, strings and preprocessor lines
    (but for #define bodies, which may mention functions) left out."""
    out = []
    lines = []
    for line in text.split("\n"):
        stripped = line.lstrip()
        if stripped.startswith("#"):
            m = re.match(r"#\s*define\s+\w+(\([^)]*\))?(.*)", stripped)
            # A macro body is a use of what it names: kept on a line of its own.
            lines.append(m.group(2) + " ; " if m else "")
        else:
            lines.append(line)
    text = "\n".join(lines)
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if t.startswith(("//", "/*", '"', "'", 'R"')):
            continue
        out.append(t)
    return out


def scan(toks):
    """(declared, used): the names declared or defined as functions at file scope, and every
    other identifier mention, as {name: count}."""
    declared, used = {}, {}
    # A stack of block kinds: True where file-scope declarations go on (namespace, extern "C").
    stack = []
    stmt = []  # tokens of the current file-scope statement
    i, n = 0, len(toks)
    while i < n:
        t = toks[i]
        transparent = all(stack)
        if t == "{":
            opener = stmt[:]
            kind = transparent and (
                (opener and opener[0] == "namespace")
                or (len(opener) >= 1 and opener[0] == "extern" and len(opener) <= 2)
            )
            if transparent and not kind:
                note_statement(opener, declared, used, body=True)
            stack.append(bool(kind))
            stmt = []
            i += 1
            continue
        if t == "}":
            if stack:
                stack.pop()
            stmt = []
            i += 1
            continue
        if transparent:
            if t == ";":
                note_statement(stmt, declared, used, body=False)
                stmt = []
            else:
                stmt.append(t)
        elif re.match(r"[A-Za-z_]", t):
            used[t] = used.get(t, 0) + 1
        i += 1
    return declared, used


KEYWORDS = {
    "void", "bool", "char", "short", "int", "long", "float", "double", "signed", "unsigned",
    "const", "volatile", "static", "inline", "extern", "constexpr", "auto", "sizeof", "alignof",
    "if", "while", "for", "switch", "return", "case", "new", "delete", "throw", "typeid",
}


def note_statement(stmt, declared, used, body):
    """Sorts a file-scope statement's names: the function it declares or defines (if any), the
    rest uses."""
    name_at = -1
    if stmt and stmt[0] not in NOT_DECL_START:
        depth = 0
        for k, t in enumerate(stmt):
            if t == "=" and depth == 0:
                break  # a variable and its initialiser
            if t == "<":
                depth += 1
            elif t == ">":
                depth = max(0, depth - 1)
            if k + 1 >= len(stmt) or stmt[k + 1] != "(" or not re.match(r"[A-Za-z_]\w*$", t):
                continue
            if t in CALL_LIKE_SPECIFIERS or t.isupper():
                continue  # a specifier or a macro with arguments before the name
            if t in KEYWORDS:
                break  # a function pointer, void (*Name)(...), declares no function
            name_at = k
            break
    for k, t in enumerate(stmt):
        if not re.match(r"[A-Za-z_]", t):
            continue
        if k == name_at:
            declared[t] = declared.get(t, 0) + 1
        else:
            used[t] = used.get(t, 0) + 1


def walk(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if not os.path.isdir(path) or top.startswith(".") or top.startswith("build"):
            continue
        for dirpath, dirnames, filenames in os.walk(path):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(("build", ".")))
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, f)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def read_list(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2 or not parts[1].strip():
                raise ValueError("%s:%d: a name without its reason" % (path, number))
            allowed[parts[0]] = parts[1].strip()
    return allowed


def main(argv):
    show_unused = "--unused" in argv
    argv = [a for a in argv if a != "--unused"]
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    list_path = os.path.join(root, "scripts", "product-api.txt")
    try:
        allowed = read_list(list_path) if os.path.exists(list_path) else {}
    except (OSError, ValueError) as e:
        print("product-api: %s" % e, file=sys.stderr)
        return 2

    header_decls = {}  # name -> first product header declaring it
    product_uses, test_uses = {}, {}
    breaches = []
    for rel, full in walk(root):
        top = rel.split("/")[0]
        try:
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            print("product-api: %s: %s" % (rel, e.strerror), file=sys.stderr)
            return 2
        product = top not in NOT_PRODUCT
        test_side = top in TEST_SIDE or (product and rel.endswith(HEADER_SUFFIXES) and is_test_header(rel))
        if product and not test_side:
            for inc in INCLUDE.findall(text):
                if is_test_header(inc) and module_of(inc) != module_of(rel) and "/" in inc:
                    breaches.append("%s includes the test header %s of another module" % (rel, inc))
        declared, used = scan(tokens(text))
        if product and not test_side and rel.endswith(HEADER_SUFFIXES):
            for name in declared:
                header_decls.setdefault(name, rel)
        # The tools are programs of the product's own: what they call is used.
        uses = test_uses if test_side else product_uses if (product or top == "tools") else None
        if uses is not None:
            for name, count in used.items():
                uses[name] = uses.get(name, 0) + count

    for name, rel in sorted(header_decls.items(), key=lambda kv: (kv[1], kv[0])):
        if TEST_HOOK_NAME.search(name):
            breaches.append("%s declares the test hook %s: it belongs in the module's test header" % (rel, name))
            continue
        if product_uses.get(name):
            if name in allowed:
                breaches.append("%s: %s is on the list but the product uses it: take it off" % (rel, name))
            continue
        if name in allowed:
            continue
        if test_uses.get(name):
            breaches.append("%s declares %s, which only tests or benchmarks call" % (rel, name))
        elif show_unused:
            print("%s declares %s, which nothing calls" % (rel, name))
    for name in sorted(allowed):
        if name not in header_decls:
            breaches.append("%s: %s is on the list but no product header declares it" % ("scripts/product-api.txt", name))

    for b in breaches:
        print(b)
    if breaches:
        print("product-api: %d breach(es)" % len(breaches), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
