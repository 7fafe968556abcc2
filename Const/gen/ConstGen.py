#!/usr/bin/env python3
"""Game data table generator: reads ConstGameData.json and writes ConstGenerated.h and
ConstGenerated.cpp (the compiled-in game data tables of the Const module).

usage: ConstGen.py [-h] [--version] [--check] [-f] SOURCE OUTDIR
  --check  compare the files OUTDIR would get with those there; exit 1 when they differ
  -f       overwrite existing output files
Exit codes: 0 done, 1 usage error or --check mismatch, 2 bad data source.
"""
import json
import os
import sys

VERSION = "1.0"


class DataError(Exception):
    pass


class Lehmer:
    """The generator's own deterministic source of placeholder values."""

    def __init__(self, seed):
        self.state = seed % 2147483647 or 1

    def next(self):
        self.state = self.state * 48271 % 2147483647
        return self.state

    def below(self, n):
        return self.next() % n


def u32_list(values):
    for v in values:
        if not isinstance(v, int) or not 0 <= v <= 0xFFFFFFFF:
            raise DataError("value out of u32 range: %r" % (v,))
    return values


def fmt_float(f):
    s = repr(float(f))
    return s + "f"


def rows_text(rows, per_line=12):
    out = []
    for i in range(0, len(rows), per_line):
        out.append("    " + ", ".join(rows[i:i + per_line]) + ",")
    return "\n".join(out)


# ---- Recipes of placeholder rows ---------------------------------------------------------

def playable_mark(skill):
    """The availability mark (byte 50) of a placeholder skill: most skills may be used by
    players; skill 0 and every eighth skill may not. Drawn without the generator so that the
    other placeholder values stay as they were."""
    return 0 if skill == 0 or skill % 8 == 7 else 1


def gen_skills(recipe, ctx):
    rnd = Lehmer(recipe["seed"])
    rows = []
    professions = []
    for i in range(recipe["count"]):
        prof = rnd.below(11)
        professions.append(prof)
        flags = 0
        r = rnd.below(100)
        if r < 4:
            flags |= 0x4
        elif r < 10:
            flags |= 0x80000
        elif r < 14:
            flags |= 0x10
        title = 48
        t = rnd.below(100)
        if t < 3:
            title = 5
        elif t < 6:
            title = 6
        low = rnd.below(50)
        high = low + rnd.below(100)
        fields = [
            str(i), str(1 + rnd.below(36845)), str(rnd.below(6)), str(rnd.below(30)), hex(flags),
            "{0, 0, 0, 0, 0}", str(prof), str(51 if prof == 0 else rnd.below(51)), str(title), "0",
            "3422", "{0, 0, %d, 0}" % playable_mark(i), "{0, 0, 0, 0}", str(rnd.below(251)), "0",
            "0.25f", "1.0f", "0", "0", "0", "0", "0", "0",
            "{%d, %d}" % (low, high), "{0, 0}", "0.0f", "0.0f",
            "{2077, 2077, 2077, 2077, 2077, 2077}", "0", "0", "100298", "100298", "100298",
        ]
        rows.append("{" + ", ".join(fields) + "}")
    ctx["skill_professions"] = professions
    return rows


def gen_decks(recipe, ctx):
    rnd = Lehmer(recipe["seed"])
    profs = ctx.get("skill_professions")
    if profs is None:
        raise DataError("the deck recipe needs the skill rows first")
    used = set()
    lines = []
    arrays = []

    def take(prof, n):
        pool = [i for i, p in enumerate(profs) if p == prof and i not in used and i < 2990]
        out = []
        while len(out) < n:
            if not pool:
                raise DataError("not enough placeholder skills for profession %d" % prof)
            s = pool.pop(rnd.below(len(pool)))
            used.add(s)
            out.append(s)
        return out

    for p in range(1, 11):
        k = p - 1
        name = "kDeck%d" % p
        common = take(p, recipe["common"][k])
        elite = take(p, recipe["elite"][k])
        always = take(p, recipe["always"][k])
        extras = [take(p, n) for n in recipe["extra"][k]]
        for tag, vals in (("Common", common), ("Elite", elite), ("Always", always)):
            arrays.append("const uint32_t %s%s[] = {%s};" % (name, tag, ", ".join(map(str, vals))))
        ex = []
        for j, vals in enumerate(extras):
            arrays.append("const uint32_t %sExtra%d[] = {%s};" % (name, j, ", ".join(map(str, vals))))
            ex.append("{%sExtra%d, %d}" % (name, j, len(vals)))
        while len(ex) < 2:
            ex.append("{nullptr, 0}")
        lines.append("{{%sCommon, %d}, {%sElite, %d}, {%sAlways, %d}, {%s}, %d}" % (
            name, len(common), name, len(elite), name, len(always), ", ".join(ex), len(extras)))
    ctx["prelude"].extend(arrays)
    return lines


def gen_dyes(recipe, ctx):
    rnd = Lehmer(recipe["seed"])
    rows = []
    for m in range(recipe["materials"]):
        for d in range(recipe["dyes"]):
            vals = [100 + rnd.below(56), 40 + rnd.below(40), rnd.below(256), rnd.below(128), 80 + rnd.below(100)]
            rows.append("{%s}" % ", ".join(map(str, vals)))
    return rows


KEY_RANGES = ((32, 43, 1553), (95, 104, 1584), (107, 111, 1587))


# Texts of this block that name something else: the numbered key texts, and the weekday
# (1592-1605) and month (1606-1629) names.
KEY_TEXTS_TAKEN = {t for _, _, t in KEY_RANGES} | set(range(1592, 1630))


def gen_keynames(recipe, ctx):
    # A key outside the numbered ranges is named by 1500 + code, unless that text is taken;
    # such keys get the texts the numbered ranges leave free (1532-1543), in code order. The
    # digit and letter keys are named by their characters (their rows are never read).
    spare = iter(range(1532, 1544))
    rows = []
    for code in range(117):
        text = 1500 + code
        for lo, hi, t in KEY_RANGES:
            if lo <= code <= hi:
                text = t
                break
        else:
            if text in KEY_TEXTS_TAKEN and not (48 <= code <= 57 or 65 <= code <= 90):
                text = next(spare)
        rows.append(str(text))
    return rows


def gen_actions(recipe, ctx):
    rows = []
    for code in range(128, 298):
        if code == 128:
            pair = (1417, 1418)
        elif code == 297:
            pair = (93719, 93720)
        else:
            pair = (90000 + 2 * (code - 128), 90001 + 2 * (code - 128))
        rows.append("{%d, %d}" % pair)
    return rows


def gen_manifest(recipe, ctx):
    rnd = Lehmer(recipe["seed"])
    first, last, count = recipe["first"], recipe["last"], recipe["count"]
    lo, hi = first[-1] + 1, last[0] - 1
    need = count - len(first) - len(last)
    if need < 0 or hi - lo + 1 < need:
        raise DataError("manifest recipe cannot give %d ids" % count)
    mids = set()
    while len(mids) < need:
        mids.add(lo + rnd.below(hi - lo + 1))
    ids = list(first) + sorted(mids) + list(last)
    return [str(i) for i in ids]


# ---- Generic rows: literal rows ("rows") and rows made from field recipes ("gen": "rows") ----
#
# A field recipe is a number (the value itself), a list of recipes (a brace group), or a list
# whose first element names an operation:
#   ["index"]                   the row's index (plus an optional offset: ["index", 1])
#   ["range", lo, hi]           a placeholder value in lo..hi
#   ["choice", a, b, ...]       a placeholder value among those given
#   ["step", start, step]       start + step x index
#   ["split", n, a, b]          recipe a for the rows below n, recipe b for the others
#   ["wide", "AF"]              a wide string literal
#   ["argb", a, r, g, b]        a colour 0xAARRGGBB; ["rgb", r, g, b] one of 0x00RRGGBB
#   ["expr", "nullptr"]         a C++ expression written as is
#   ["list", [ids...]]          a compiled-in list of u32: {ids, count}
#   ["randlist", lo, hi, n0, n1] a placeholder list of n0..n1 values in lo..hi
# A "gen": "rows" recipe may also give "fixed" rows (whole rows by index) and "set" fields
# ({"row": {"field": recipe}}), written over single fields once every row is made.

def render(fld, rnd, index, ctx, table):
    if isinstance(fld, bool):
        raise DataError("table %s: a value may not be true or false" % table)
    if isinstance(fld, int):
        if not -0x80000000 <= fld <= 0xFFFFFFFF:
            raise DataError("table %s: value out of range: %d" % (table, fld))
        return str(fld)
    if isinstance(fld, float):
        return fmt_float(fld)
    if not isinstance(fld, list) or not fld:
        raise DataError("table %s: bad field %r" % (table, fld))
    op = fld[0]
    if not isinstance(op, str):
        return "{" + ", ".join(render(s, rnd, index, ctx, table) for s in fld) + "}"
    args = fld[1:]
    if op == "index":
        return str(index + (args[0] if args else 0))
    if op == "range":
        lo, hi = args
        return str(lo + rnd.below(hi - lo + 1))
    if op == "choice":
        return render(args[rnd.below(len(args))], rnd, index, ctx, table)
    if op == "split":
        return render(args[1] if index < args[0] else args[2], rnd, index, ctx, table)
    if op == "step":
        return str(args[0] + args[1] * index)
    if op == "wide":
        text = args[0]
        if not isinstance(text, str) or any(not 32 <= ord(c) < 127 or c in '"\\' for c in text):
            raise DataError("table %s: bad wide string %r" % (table, text))
        return 'L"%s"' % text
    if op in ("argb", "rgb"):
        if len(args) != (4 if op == "argb" else 3) or any(not isinstance(a, int) or not 0 <= a <= 255 for a in args):
            raise DataError("table %s: bad colour %r" % (table, fld))
        v = 0
        for a in args:
            v = v << 8 | a
        return "0x%08X" % v
    if op == "expr":
        return args[0]
    if op in ("list", "randlist"):
        if op == "list":
            ids = u32_list(list(args[0]))
        else:
            lo, hi, n0, n1 = args
            ids = [lo + rnd.below(hi - lo + 1) for _ in range(n0 + rnd.below(n1 - n0 + 1))]
        if not ids:
            return "{nullptr, 0}"
        numbers = ctx.setdefault("lists", {})
        numbers[table] = numbers.get(table, -1) + 1
        name = "k%sList%d" % (table, numbers[table])
        ctx["prelude"].append("const uint32_t %s[] = {%s};" % (name, ", ".join(map(str, ids))))
        return "{%s, %d}" % (name, len(ids))
    raise DataError("table %s: unknown field operation %r" % (table, op))


def gen_rows(recipe, ctx, table):
    rnd = Lehmer(recipe.get("seed", 1))
    count = recipe["count"]
    fixed = recipe.get("fixed", {})
    for key in fixed:
        if not key.isdigit() or int(key) >= count:
            raise DataError("table %s: fixed row %s outside the table" % (table, key))
    scalar = "value" in recipe
    rows = []
    for i in range(count):
        fld = fixed.get(str(i), recipe["value"] if scalar else recipe["fields"])
        if scalar:
            rows.append([render(fld, rnd, i, ctx, table)])
        else:
            rows.append([render(s, rnd, i, ctx, table) for s in fld])
    # Single fields set after all rows are made, so that the other rows keep their values:
    # {"row": {"field": recipe}}.
    for key, fields in recipe.get("set", {}).items():
        if scalar or not key.isdigit() or int(key) >= count or not isinstance(fields, dict):
            raise DataError("table %s: set row %s outside the table" % (table, key))
        for f, fld in fields.items():
            if not f.isdigit() or int(f) >= len(rows[int(key)]):
                raise DataError("table %s: set field %s of row %s outside the row" % (table, f, key))
            rows[int(key)][int(f)] = render(fld, rnd, int(key), ctx, table)
    if "sort" in recipe:
        # Sorted tables: the rows are made first, then ordered by one numeric field.
        k = recipe["sort"]
        rows.sort(key=lambda v: int(v[k], 0))
    return [v[0] if scalar else "{" + ", ".join(v) + "}" for v in rows]


def packed_name(file_id):
    if file_id == 0:
        return "{0, 0, 0, 0}"
    return "{0x%X, 0x%X, 0, 0}" % ((file_id - 1) % 65280 + 256, (file_id - 1) // 65280 + 256)


def gen_tiles(recipe, ctx, table):
    """World-map tiles: packed file names, a null name where no tile exists."""
    rnd = Lehmer(recipe["seed"])
    rows = []
    for n in recipe["lengths"]:
        for _ in range(n):
            empty = rnd.below(100) < recipe["emptyPercent"]
            rows.append(packed_name(0 if empty else recipe["firstId"] + rnd.below(recipe["idSpan"])))
    return rows


def gen_atlas(recipe, ctx, table):
    """Composite atlas regions: for each (profession, sex, layer) 8 columns of regions, each a
    128-pixel-aligned rectangle inside the layer's texture. Leaves in ctx the 9 offsets of each
    list's columns into the whole region table."""
    rnd = Lehmer(recipe["seed"])
    sizes = recipe["sizes"]
    rows = []
    offsets = []
    for _prof in range(recipe["professions"]):
        for _sex in range(2):
            for w, h in sizes:
                offsets.append(len(rows))
                for _col in range(8):
                    n = 0 if w == 0 else rnd.below(3)
                    for _ in range(n):
                        cw = 128 * (1 + rnd.below(max(1, w // 256)))
                        ch = 128 * (1 + rnd.below(max(1, h // 256)))
                        x = 128 * rnd.below((w - cw) // 128 + 1)
                        y = 128 * rnd.below((h - ch) // 128 + 1)
                        rows.append("{%d, %d, %d, %d}" % (x, y, cw, ch))
                    offsets.append(len(rows))
    ctx["atlas_offsets"] = offsets
    return rows


def gen_atlas_offsets(recipe, ctx, table):
    offsets = ctx.get("atlas_offsets")
    if offsets is None:
        raise DataError("table %s needs the atlas regions first" % table)
    return [str(v) for v in offsets]


def gen_map_groups(recipe, ctx, table):
    """Map groups: lists of distinct map ids; documented heads and whole groups are kept."""
    rnd = Lehmer(recipe["seed"])
    counts, known = recipe["counts"], recipe.get("known", {})
    used = set()
    for ids in known.values():
        used.update(u32_list(ids))
    pool = [m for m in range(recipe["maps"]) if m not in used]
    rows = []
    for g, n in enumerate(counts):
        ids = list(known.get(str(g), []))
        if len(ids) > n:
            raise DataError("table %s: group %d has more known ids than its count" % (table, g))
        while len(ids) < n:
            if not pool:
                raise DataError("table %s: not enough maps for the groups" % table)
            ids.append(pool.pop(rnd.below(len(pool))))
        name = "k%sGroup%d" % (table, g)
        ctx["prelude"].append("const uint32_t %s[] = {%s};" % (name, ", ".join(map(str, ids))))
        rows.append("{%s, %d}" % (name, n))
    return rows


TABLE_RECIPES = {"rows": gen_rows, "mapGroups": gen_map_groups, "tiles": gen_tiles, "atlas": gen_atlas, "atlasOffsets": gen_atlas_offsets}


RECIPES = {"skills": gen_skills, "decks": gen_decks, "dyes": gen_dyes,
           "keynames": gen_keynames, "actions": gen_actions, "manifest": gen_manifest}


def filter_rows(words):
    """The filter trie: 10-byte entries, each state a range of entries sorted by character."""
    trie = {}
    for entry in words:
        if (not isinstance(entry, list) or len(entry) != 4 or not isinstance(entry[0], str)
                or not entry[0] or any(not isinstance(a, int) or not 0 <= a <= 4 for a in entry[1:])):
            raise DataError("a filter word is [word, action1, action2, action3]: %r" % (entry,))
        node = trie
        for i, ch in enumerate(entry[0]):
            child = node.setdefault(ch, [{}, [0, 0, 0]])
            if i == len(entry[0]) - 1:
                child[1] = entry[1:]
            node = child[0]
    entries = []
    root_count = len(trie)
    # Breadth-first: every state's entries are contiguous.
    queue = [(trie, None)]
    placed = []
    entries_index = 0
    states = [(trie, 0)]
    layout = []
    next_free = len(trie)
    pending = [trie]
    order = []
    starts = {id(trie): 0}
    while pending:
        node = pending.pop(0)
        base = starts[id(node)]
        for k, ch in enumerate(sorted(node)):
            child, actions = node[ch]
            if child:
                starts[id(child)] = next_free
                next_free += len(child)
                pending.append(child)
            order.append((base + k, ord(ch), child, actions))
    order.sort()
    out = []
    for index, ch, child, actions in order:
        first = starts[id(child)] if child else 0
        out.append("{%d, %d, %d, {%d, %d, %d}, 0}" % (ch, first, len(child), *actions))
    return out, root_count


def generate(source):
    with open(source, encoding="utf-8") as f:
        try:
            data = json.load(f)
        except json.JSONDecodeError as e:
            raise DataError("not valid JSON: %s" % e)
    ctx = {"prelude": []}
    header = ["// Generated by Const/gen/ConstGen.py from Const/gen/ConstGameData.json: do not edit.",
              "// Tables marked placeholder hold stand-in rows until the real game data replaces them.",
              "#pragma once", "", '#include "Const/ConstGameTypes.h"', "", "#include <cstdint>", ""]
    body = []
    for table in data.get("tables", []):
        name, ctype, origin = table.get("name"), table.get("type"), table.get("origin")
        if not name or not ctype or origin not in ("documented", "placeholder"):
            raise DataError("table needs a name, a type and an origin: %r" % (name,))
        if ctype == "ConstFilterWord":
            rows, root = filter_rows(table["values"])
            ctype = "ConstFilterEntry"
            header.append("constexpr uint32_t %sRoot = %d;" % (name, root))
        elif "rows" in table:
            if not isinstance(table["rows"], list):
                raise DataError("table %s: rows must be a list" % name)
            rnd = Lehmer(1)
            rows = []
            for i, r in enumerate(table["rows"]):
                if not isinstance(r, list):
                    raise DataError("table %s: a row is a list of fields" % name)
                rows.append("{" + ", ".join(render(f, rnd, i, ctx, name[1:]) for f in r) + "}")
        elif "values" in table:
            vals = table["values"]
            if ctype == "uint32_t":
                rows = [str(v) for v in u32_list(vals)]
            else:
                raise DataError("table %s: literal values need type uint32_t" % name)
        elif "gen" in table:
            kind = table["gen"].get("kind")
            if kind in TABLE_RECIPES:
                rows = TABLE_RECIPES[kind](table["gen"], ctx, name[1:])
            elif kind in RECIPES:
                rows = RECIPES[kind](table["gen"], ctx)
            else:
                raise DataError("table %s: unknown recipe" % name)
        else:
            raise DataError("table %s has neither values nor a recipe" % name)
        header.append("// %s (%s)" % (name, origin))
        header.append("constexpr uint32_t %sCount = %d;" % (name, len(rows)))
        header.append("extern const %s %s[%d];" % (ctype, name, len(rows)))
        body.append("// %s: %s%s" % (name, origin, (" - " + table["comment"]) if "comment" in table else ""))
        body.append("const %s %s[%d] = {\n%s\n};\n" % (ctype, name, len(rows), rows_text(rows, 1 if rows and rows[0].startswith("{") and len(rows[0]) > 40 else 12)))
    cpp = ["// Generated by Const/gen/ConstGen.py from Const/gen/ConstGameData.json: do not edit.",
           '#include "Const/ConstGenerated.h"', "", "namespace {"] + ctx["prelude"] + ["} // namespace", ""] + body
    return "\n".join(header) + "\n", "\n".join(cpp) + "\n"


def main(argv):
    args = [a for a in argv if not a.startswith("-")]
    opts = [a for a in argv if a.startswith("-")]
    if "-h" in opts or "--help" in opts:
        print(__doc__.strip())
        return 0
    if "--version" in opts:
        print("ConstGen " + VERSION)
        return 0
    bad = [o for o in opts if o not in ("--check", "-f")]
    if bad or len(args) != 2:
        sys.stderr.write("ConstGen: usage: ConstGen.py [--check] [-f] SOURCE OUTDIR\n")
        return 1
    source, outdir = args
    outputs = [os.path.join(outdir, "ConstGenerated.h"), os.path.join(outdir, "ConstGenerated.cpp")]
    if "--check" not in opts and "-f" not in opts:
        for path in outputs:
            if os.path.exists(path):
                sys.stderr.write("ConstGen: %s exists (use -f to overwrite)\n" % path)
                return 1
    try:
        h, cpp = generate(source)
    except OSError as e:
        sys.stderr.write("ConstGen: cannot read %s: %s\n" % (source, e.strerror))
        return 2
    except (DataError, KeyError, TypeError, ValueError, IndexError, ZeroDivisionError, AttributeError,
            RecursionError) as e:
        sys.stderr.write("ConstGen: %s: bad data source: %s\n" % (source, e))
        return 2
    outputs = ((outputs[0], h), (outputs[1], cpp))
    if "--check" in opts:
        for path, text in outputs:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        sys.stderr.write("ConstGen: %s is out of date\n" % path)
                        return 1
            except OSError:
                sys.stderr.write("ConstGen: %s is missing\n" % path)
                return 1
        return 0
    for path, text in outputs:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
