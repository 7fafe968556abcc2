#!/usr/bin/env python3
"""Writes the font description (tools/fnt's language) of the program's built-in font drawn for
another line height: every glyph resampled (nearest texel) by LINE / 21, its top moved alike.

    ScaleFont.py BUILTIN.txt LINE OUTPUT.txt [FIRST END]

The local world's fonts are these: code points 33 to 126 of every font, at its cell height;
with FIRST and END only the code points from FIRST up to END (excluded). Code points beyond
the built-in font's (the Latin-1 letters and signs, 161 to 255, that the client's texts use,
such as the fractions of a skill's times) are drawn from its glyphs: a letter as its base
letter (by its compatibility decomposition: 'e' for an accented 'e', '1/4' for the quarter),
a sign as the look-alike of the table below, side by side on the line; so are the first signs
of the punctuation range, 0x2010 to 0x2026 (the ellipsis of "Waiting..." among them)."""
import sys
import unicodedata

# Signs without an ASCII decomposition, by the built-in glyphs that stand in for them.
LOOK_ALIKES = {
    0xA1: "!", 0xA2: "c", 0xA3: "L", 0xA4: "o", 0xA5: "Y", 0xA6: "|", 0xA7: "S", 0xA8: '"', 0xA9: "(c)",
    0xAB: "<<", 0xAC: "-", 0xAD: "-", 0xAE: "(R)", 0xAF: "-", 0xB0: "o", 0xB1: "+-", 0xB4: "'", 0xB5: "u",
    0xB6: "P", 0xB7: ".", 0xB8: ",", 0xBB: ">>", 0xBF: "?", 0xC6: "AE", 0xD0: "D", 0xD7: "x", 0xD8: "O",
    0xDE: "P", 0xDF: "B", 0xE6: "ae", 0xF0: "d", 0xF7: "/", 0xF8: "o", 0xFE: "p",
    # The first signs of the punctuation range (dashes, quotes, daggers, the bullet; the leaders
    # and the ellipsis decompose to dots of their own).
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "--", 0x2015: "--", 0x2016: "||", 0x2017: "_",
    0x2018: "'", 0x2019: "'", 0x201A: ",", 0x201B: "'", 0x201C: '"', 0x201D: '"', 0x201E: ",,", 0x201F: '"',
    0x2020: "+", 0x2021: "+", 0x2022: "o", 0x2023: ">",
}


def stand_in(code):
    """The built-in code points that draw CODE, side by side."""
    if code in LOOK_ALIKES:
        return LOOK_ALIKES[code]
    text = unicodedata.normalize("NFKD", chr(code)).replace("\u2044", "/")
    return "".join(c for c in text if 33 <= ord(c) <= 126)


def composed(glyphs, first, line, code):
    """The glyph of CODE made of the built-in glyphs of its stand-in, on a line of LINE rows."""
    parts = [glyphs[ord(c) - first] for c in stand_in(code)]
    if not parts:
        raise ValueError("no stand-in for code point %d" % code)
    canvas = [""] * line
    for g in parts:
        width = len(g["rows"][0])
        for y in range(line):
            k = y - g["top"]
            canvas[y] += g["rows"][k] if 0 <= k < len(g["rows"]) else "." * width
    inked = [y for y in range(line) if canvas[y].strip(".")]
    return {"top": inked[0], "rows": canvas[inked[0]:inked[-1] + 1]}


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
        builtin_end = first + len(glyphs)
        if not first <= want_first < want_end or (want_end > max(builtin_end, 256) and want_first < 0x2010) or want_end > 0x2027:
            sys.stderr.write("ScaleFont: code points %d to %d are not all in '%s'\n" % (want_first, want_end - 1, source))
            return 2
        try:
            glyphs = [glyphs[c - first] if c < builtin_end else composed(glyphs, first, base_line, c)
                      for c in range(want_first, want_end)]
        except ValueError as e:
            sys.stderr.write("ScaleFont: %s\n" % e)
            return 2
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
