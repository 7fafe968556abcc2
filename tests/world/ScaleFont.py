#!/usr/bin/env python3
"""Writes the font description (tools/fnt's language) of the program's built-in font drawn for
another line height: every glyph resampled (nearest texel) by LINE / 21, its top moved alike.

    ScaleFont.py BUILTIN.txt LINE OUTPUT.txt [FIRST END]

The local world's fonts are these: code points 33 to 126 of every font, at its cell height;
with FIRST and END only the code points from FIRST up to END (excluded)."""
import sys


def main():
    if len(sys.argv) not in (4, 6):
        sys.stderr.write(__doc__)
        return 1
    source, line, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    glyphs, first, base_line = [], None, None
    for raw in open(source, encoding="utf-8"):
        text = raw.split("#", 1)[0].strip()
        if not text:
            continue
        words = text.split()
        if words[0] == "first":
            first = int(words[1], 0)
        elif words[0] == "line":
            base_line = int(words[1], 0)
        elif words[0] == "glyph":
            top = 0
            for w in words[1:]:
                if w.startswith("top="):
                    top = int(w[4:], 0)
            glyphs.append({"top": top, "rows": []})
        else:
            glyphs[-1]["rows"].append(text)
    if first is None or not base_line or not glyphs:
        sys.stderr.write("ScaleFont: '%s' is no font description\n" % source)
        return 2
    if len(sys.argv) == 6:
        want_first, want_end = int(sys.argv[4], 0), int(sys.argv[5], 0)
        if not first <= want_first < want_end <= first + len(glyphs):
            sys.stderr.write("ScaleFont: code points %d to %d are not all in '%s'\n" % (want_first, want_end - 1, source))
            return 2
        glyphs = glyphs[want_first - first:want_end - first]
        first = want_first
    scale = line / base_line
    out = ["# The built-in font resampled to a line of %d pixels (tests/world/ScaleFont.py)." % line,
           "first %d" % first, "line %d" % line]
    for g in glyphs:
        rows = g["rows"]
        height = max(1, round(len(rows) * scale))
        width = max(1, round(len(rows[0]) * scale))
        top = min(round(g["top"] * scale), max(0, line - height))
        height = min(height, line - top)
        out.append("glyph top=%d" % top)
        for y in range(height):
            src = rows[min(len(rows) - 1, int(y / scale))]
            out.append("".join(src[min(len(src) - 1, int(x / scale))] for x in range(width)))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
