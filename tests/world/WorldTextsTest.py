#!/usr/bin/env python3
"""Every text the client asks for by a constant id on the road and in the windows the world's
keys open is in the local world's English strings (tests/world/Strings.txt, which scripts/world.sh
builds into the world's string files one to one): the ids the sources of those windows name
(calls of the text builders with a number, kText constants, and the rows of their text tables),
the start menu's entry names, the names of the keys that have no character of their own, and
every bindable action's name and description; and the few texts whose wording must name what
their button does (the sound page's defaults button once read "Apply" and reset every slider when
pressed) have that wording. Prints one FAIL line per missing id or wrong wording and exits 1 when
there is one.

  WorldTextsTest.py [ROOT]      ROOT: the repository (default: two folders up)
"""
import os
import re
import sys

# Sources of the road's windows whose constant text ids are all in the world: (file, tables),
# a table (array name, field) whose rows' field is a text id (field None: every number of a
# row of plain numbers).
SOURCES = [
    ("Ui/Game/StartMenuBar.cpp", [("kEntries", 0)]),
    ("Ui/Game/LdFrame.cpp", []),
    ("Ui/Game/GmTarget.cpp", []),
    ("Ui/Dialogs/DlgOptions.cpp", [("kPages", 0)]),
    ("Ui/Dialogs/DlgOptGeneral.cpp", []),
    ("Ui/Dialogs/DlgOptGr.cpp", [("kWindowTexts", None), ("kMultiTexts", None), ("kScaleTexts", None),
                                 ("kLabels", 2)]),
    ("Ui/Dialogs/DlgOptGrAdvanced.cpp", [("kTerrain", 0), ("kReflections", 0), ("kTextures", 0), ("kShadows", 0),
                                         ("kShaders", 0), ("kFps", 0), ("kLists", 2), ("kBoxes", 2)]),
    ("Ui/Dialogs/DlgOptSound.cpp", []),
    ("Ui/Dialogs/DlgKey.cpp", []),
    ("Ui/Dialogs/DlgCustomize.cpp", []),
    ("Ui/Dialogs/DlgTimeout.cpp", []),
    ("Ui/Inventory/Inv.cpp", []),
    ("Ui/Inventory/InvEquipSet.cpp", []),
    ("Ui/Inventory/InvEquipment.cpp", []),
    ("Ui/Inventory/InvAggregate.cpp", []),
    ("Ui/Inventory/InvBag.cpp", []),
    ("Ui/Skill/AttribFrame.cpp", []),
    ("Ui/Skill/AttribTitles.cpp", []),
    ("Client/Svc/Char/ChCliQuery.cpp", []),
    ("Ui/Skill/GmTipItem.cpp", []),
    ("Ui/Skill/GmTipSkill.cpp", []),
    ("Ui/Social/GmFriendsList.cpp", [("kStatusTexts", None)]),
    ("Ui/Social/GmHelpGuide.cpp", []),
    ("Ui/UiRoot.cpp", []),
    ("Ui/Guild/GuildFrame.cpp", [("s_pages", 0)]),
    ("Ui/Guild/GuildRoster.cpp", []),
    ("Ui/Guild/GuildMember.cpp", [("kActions", 1)]),
    ("Ui/Guild/GuildStatus.cpp", []),
    ("Ui/Guild/GuildAlliance.cpp", []),
    ("Ui/Guild/GuildInvitations.cpp", [("kTextHeaders", None)]),
    ("Ui/Guild/GuildTransaction.cpp", [("kSuccessTexts", None), ("kTypeNames", None), ("kFailures", 3)]
     + [("kFail%d" % n, 1) for n in (1, 2, 3, 4, 5, 6, 9, 11, 12, 14, 15, 16, 17, 18)]),
]

# Families of texts the game data names by id (Const/ConstGenerated.cpp): (table, field, first
# row, rows, what a text of the family is, whether the world holds each). No window names one of
# their ids for a text of its own (the countries once took ids 203 to 398, which the account,
# creation and store windows name for their own texts), and no id is in the families of two tables
# (the attribute table's names once ran on from 2152 over the chapters' texts 2153 to 2155, the
# dyes' names and the teams' names). Chapter names: chapter 0 (the professions 1 to 6 are its)
# and the chapters creation offers (1-3); field None: a table of plain numbers.
FAMILIES = [
    ("kConstCountryRows", 1, 0, 196, "a country's name", True),
    ("kConstStateRows", 1, 0, 61, "a US state's name", True),
    ("kConstChapterTexts", None, 12, 4, "a chapter's name", True),
    ("kConstChapterTexts", None, 0, 18, "a chapter's text", False),
    ("kConstAttribRows", 2, 0, 51, "an attribute's name", True),
    ("kConstAttribRows", 3, 0, 51, "an attribute's description", False),
    ("kConstItemDyeNames", None, 0, 14, "a dye's name", False),
]
# The teams' names: from the one past team 7 (Const/ConstItem.h) back, a text a team.
TEAM_NONE = re.compile(r"\bkConstColorTeamNameNone\s*=\s*(\d+)\b")
TEAMS = 7
# The folders whose sources name texts by id.
NAMING = ("App", "Client", "Ui")

# The id that means "no text".
NO_TEXT = 100298

# Texts whose wording must name what their control does: (id, text, the control).
WORDING = [
    (22, "Defaults", "the sound page's button that puts every sound setting back to its default"),
    (41930, "Defaults", "the key-binding and interface pages' buttons that put their settings back"),
    # The name creator's status line and the rule lines of the one name style the local account's
    # territory offers (letters and single spaces): each line names the rule whose bit it shows.
    (1171, "%num1% characters left", "the name's status line while characters are left"),
    (1172, "No characters left", "the name's status line at its greatest length"),
    (1173, "The name is too long", "the name's status line past its greatest length"),
    (1179, "At most %num1% characters", "the rule line of the greatest length"),
    (1181, "At least %num1% characters", "the rule line of the least length"),
    (1191, "Two words: a first and a last name", "the rule line of the two-word rule"),
    (1197, "Only the letters A to Z", "the rule line of the allowed characters"),
]

CALL = re.compile(r"\bText(?:Encode|EncodeParams|Append|AppendParams|BufferEncode|BufferEncodeParams|"
                  r"BufferAppendParams)\((?:[A-Za-z_][\w.]*, )?(\d+)\b")
# Constants named for a text (kTextFoo, kFooText; not flags or textures).
CONSTANT = re.compile(r"\bk(?!Flag)(?:Text\w*|\w*Text)\s*=\s*(\d+)\b")


def strings(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"(\d+)(?:\s(.*)|$)", line.rstrip("\n"))
            if m:
                texts[int(m.group(1))] = m.group(2) or ""
    return texts


def table_rows(source, name):
    """The rows of the array NAME's initialiser: lists of the numbers of each row."""
    m = re.search(r"\b" + name + r"\s*\[[^\]]*\]\s*=\s*\{", source)
    if not m:
        return None
    depth, i, start = 1, m.end(), m.end()
    while depth and i < len(source):
        depth += {"{": 1, "}": -1}.get(source[i], 0)
        i += 1
    body = source[start:i - 1]
    rows = re.findall(r"\{([^{}]*)\}", body)
    if not rows:  # rows written by a macro: NAME(fields)
        rows = re.findall(r"\b[A-Z][A-Z0-9_]*\(([^()]*)\)", body)
    if not rows:  # a table of plain numbers
        return [[int(x, 0)] for x in re.findall(r"\b(?:0x[0-9A-Fa-f]+|\d+)\b", body)]
    out = []
    for row in rows:
        fields = [f.strip() for f in row.split(",") if f.strip()]
        out.append([int(f, 0) if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", f) else None for f in fields])
    return out


def source_ids(root, problems):
    wanted = {}
    for path, tables in SOURCES:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            source = f.read()
        for m in CALL.finditer(source):
            wanted.setdefault(int(m.group(1)), path)
        for m in CONSTANT.finditer(source):
            wanted.setdefault(int(m.group(1)), path)
        for name, field in tables:
            rows = table_rows(source, name)
            if not rows:
                problems.append("%s has no table %s" % (path, name))
                continue
            for row in rows:
                values = row if field is None else [row[field]]
                for v in values:
                    if v is None:
                        problems.append("%s: a row of %s names no text" % (path, name))
                    else:
                        wanted.setdefault(v, "%s (%s)" % (path, name))
    return wanted


def key_ids(root, problems):
    """The key names the client shows (keys without a character of their own) and every action's
    name and description."""
    with open(os.path.join(root, "Const/ConstGenerated.cpp"), encoding="utf-8") as f:
        source = f.read()
    wanted = {}
    names = table_rows(source, "kConstKeyNames")
    actions = table_rows(source, "kConstKeyActions")
    if not names or len(names) != 117 or not actions or len(actions) != 170:
        problems.append("Const/ConstGenerated.cpp: the key tables are not as expected")
        return wanted
    # Digits, letters and the punctuation keys are named by their characters, the keypad's
    # keys (91-106) by the table.
    by_character = set(range(48, 58)) | set(range(65, 91)) | {3, 4, 6, 7, 8, 10, 12, 13, 14, 15, 17}
    for code, (text,) in enumerate(names):
        if code not in by_character and not 44 <= code <= 47 and not 58 <= code <= 64:
            wanted.setdefault(text, "key name %d" % code)
    for k, (name, description) in enumerate(actions):
        wanted.setdefault(name, "action %d's name" % (128 + k))
        wanted.setdefault(description, "action %d's description" % (128 + k))
    return wanted


def named_ids(root):
    """Every id a source of the client names as a text: {id: the first source}."""
    named = {}
    for top in NAMING:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    source = f.read()
                for m in list(CALL.finditer(source)) + list(CONSTANT.finditer(source)):
                    named.setdefault(int(m.group(1)), os.path.relpath(path, root))
    return named


def family_problems(root, have):
    """The families' ids: in the world where the family must be, none named by a window for
    another text, none in the families of two tables."""
    with open(os.path.join(root, "Const/ConstGenerated.cpp"), encoding="utf-8") as f:
        source = f.read()
    named = named_ids(root)
    problems, owner = [], {}
    families = []
    for table, field, first, count, what, in_world in FAMILIES:
        rows = table_rows(source, table)
        if not rows or len(rows) < first + count:
            problems.append("Const/ConstGenerated.cpp has no table %s of %d rows" % (table, first + count))
            continue
        families.append((table, [row[field or 0] for row in rows[first:first + count]], what, in_world))
    with open(os.path.join(root, "Const/ConstItem.h"), encoding="utf-8") as f:
        m = TEAM_NONE.search(f.read())
    if not m:
        problems.append("Const/ConstItem.h names no kConstColorTeamNameNone")
    else:
        none = int(m.group(1))
        families.append(("the teams", list(range(none - TEAMS, none + 1)), "a team's name", False))
    for table, ids, what, in_world in families:
        for i in ids:
            if in_world and i not in have:
                problems.append("text %d (%s, %s) is not in the world's strings" % (i, what, table))
            if i in named:
                problems.append("text %d is %s (%s) and %s names it for a text of its own" % (i, what, table, named[i]))
            if i in owner and owner[i][0] != table:
                problems.append("text %d is %s (%s) and %s (%s)" % (i, what, table, owner[i][1], owner[i][0]))
            owner.setdefault(i, (table, what))
    return problems


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    have = strings(os.path.join(root, "tests/world/Strings.txt"))
    problems = []
    wanted = source_ids(root, problems)
    for k, v in key_ids(root, problems).items():
        wanted.setdefault(k, v)
    missing = sorted(i for i in wanted if i != NO_TEXT and i not in have)
    problems += family_problems(root, have)
    for p in problems:
        print("FAIL: " + p)
    for i in missing:
        print("FAIL: text %d (%s) is not in the world's strings" % (i, wanted[i]))
    for i, text, control in WORDING:
        if have.get(i) != text:
            problems.append("text %d is %r, not %r: it labels %s" % (i, have.get(i), text, control))
            print("FAIL: " + problems[-1])
    print("%d texts checked, %d missing" % (len(wanted), len(missing)))
    return 1 if missing or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
