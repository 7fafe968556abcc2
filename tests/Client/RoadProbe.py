#!/usr/bin/env python3
"""Probes the road's stage pictures: a small reader of 24-bit bitmaps and the checks of the
world's picture against 5-world.txt.

  RoadProbe.py world SCREENS [created]
                               checks 5-world.bmp by 5-world.txt: the controlled agent's box and
                               at least two other agents' boxes hold a figure (pixels that stand
                               out from the ground around the box), the own character shows in
                               the player's colour (at least 200 pixels, all inside its box) and
                               two walkers in the walkers' colour, and the ground is drawn (grass
                               and sand in the lower half, water), the tower (its white, untextured
                               block) stands in the view, the compass's minimap shows the demo
                               map's grass and water, and every HUD element of the HUD table shows
                               at least a fifth of its frame's rectangle in its art's colours,
                               the skill bar shows a skill in each of its eight slots and the
                               weapon bar the items of the character's weapon sets (their
                               pictures' colours), the HUD is placed by the world's forms
                               (below), and the party's flag the world plants stands at its
                               point (its box from 5-world.txt's "flag 0" line holds at least 100
                               pixels of the flag's orange); prints one FAIL line a fault.
                               With "created" the character was just created as a
                               role-playing one: its weapon bar shows set 0 alone
  RoadProbe.py characters SCREENS [NAME...]
                               checks 3-characters.bmp by 3-characters.txt: at least 200 pixels
                               of the player's colour in the shown character's box, and every
                               NAME among the selection's characters (its "slot" lines)
  RoadProbe.py chat SCREENS    checks 5-world.bmp by 5-world.txt for a chat line in the chat
                               window's log: at least 60 near-white pixels (the text colour of
                               the channel of everyone around) in the "Chat" frame's rectangle,
                               spread over at least 40 columns
  RoadProbe.py loading SCREENS checks 4-loading.bmp: the loading screen's picture shows in the
                               part of the screen it has to itself (below the top band and the
                               bar, inside the art's border): at least half of its pixels there
                               are not black; and the world's "Loading" form places the map's
                               name ("Mission") and the server's address line ("ServerIp")
                               apart
  RoadProbe.py bags SCREENS    checks 6-bags.bmp by 6-bags.txt: the all-bags window shows the
                               pictures of the items in the character's bags (at least 300
                               pixels of each item's colour)
  RoadProbe.py skills BMP SCREENS
                               checks BMP, the display's picture of the client area taken while
                               the pointer rests on the skill bar, by SCREENS/5-world.txt: each
                               of the skill bar's eight slots still shows its skill picture (at
                               least 600 pixels of it, as in the world's check), the hovered
                               one too
  RoadProbe.py target BMP SCREENS
                               checks BMP, the display's picture of the client area taken after
                               a click on a walker, by SCREENS/5-world.txt: the target frame
                               shows its panel (the target's bar and frame in the world's art:
                               at least a fifth of the "Target" frame's rectangle in their
                               colours)
  RoadProbe.py targeted BMP TXT GAME
                               checks BMP, the display's picture of the client area with a walker
                               targeted (the live picture Tab-Target.bmp), by TXT, the target
                               frame's description beside it: the frame names a walker of GAME
                               (tests/world/Game.txt's "walker" lines) and its level there ("level
                               PLAYER N") as "(level N)", names no profession in place of a line
                               ("Matches") and no level 0, and the picture shows both lines drawn
                               (at least 20 pixels of ink in each line's rectangle)
  RoadProbe.py worldmap BMP [X1 Y1 X2 Y2]
                               checks a picture of the full-screen world map (the live picture
                               M-WorldMap.bmp): the map is drawn over the whole view, not the
                               3-D view: at least half of the picture (its bottom tenth, the
                               title and buttons, left out) shows the colours of the local
                               world's map of the outpost's world (tests/world/WorldMap.py's
                               land and sea, their blends, the outpost's ground), at least two
                               of them, the player's arrow (its white) lies at the picture's
                               middle, where the map centres on the player, the outpost there
                               reads as a place (at least 2000 pixels of its palisade's timber
                               within 220 pixels of the middle), and none of the 3-D
                               view's figures shows through (fewer than 50 pixels of the
                               player's or the walkers' colours); with a rectangle, of the
                               mission map's window there (the live picture U-MapWindow.bmp by
                               its frame): the same inside the window below its title bar,
                               and the world markers' icons (at least 40 pixels of their gold)
  RoadProbe.py cardname BMP    checks BMP, the display's picture of the creation's kind page
                               (1024 x 768) with its first card selected: the card shows its
                               name, white text under the glow in the middle of its picture
                               (below the glow's rows of white, after a row with none, rows
                               with at least 100 white pixels in all across the card)
  RoadProbe.py size BMP        prints WIDTHxHEIGHT
The HUD's places: the world's forms (the form file in tests/world/LoginArt.txt) hold the
in-game view's "GmView" form and the two the view takes at every layout by the display mode,
"GmView-FullScreen" and "GmView-Windowed", each placing the same controls as "GmView" does;
every named frame 5-world.txt lists (but the start menu bar, which keeps to the lower left
corner by itself) has a control there and stands at that control's rectangle in the view (to a
pixel), none but the cinematic's overlay spans the view's whole width or height, no two overlap,
and each element of PLACED is among them.
Exit code 0 when every check holds, 1 otherwise, 2 when a file cannot be read.
"""
import os
import re
import struct
import sys


class Bitmap:
    def __init__(self, path):
        data = open(path, 'rb').read()
        if data[:2] != b'BM' or len(data) < 54:
            raise ValueError('%s is not a bitmap' % path)
        offset = struct.unpack_from('<I', data, 10)[0]
        self.width, height = struct.unpack_from('<ii', data, 18)
        bits = struct.unpack_from('<H', data, 28)[0]
        if bits != 24 or self.width <= 0 or height == 0:
            raise ValueError('%s is not a 24-bit bitmap' % path)
        self.height = abs(height)
        self.bottom_up = height > 0
        self.row = (self.width * 3 + 3) & ~3
        self.data = data
        self.offset = offset
        if offset + self.row * self.height > len(data):
            raise ValueError('%s is cut short' % path)

    def pixel(self, x, y):
        """(r, g, b) at x, y with y down from the top row."""
        sy = self.height - 1 - y if self.bottom_up else y
        i = self.offset + sy * self.row + x * 3
        return self.data[i + 2], self.data[i + 1], self.data[i]


def boxes(text, frames=None):
    """The view and the agents' boxes of 5-world.txt; its HUD frames' rectangles by name into
    `frames` when given."""
    agents, view = [], None
    for line in text.splitlines():
        w = line.split()
        if not w or w[0].startswith('#'):
            continue
        if w[0] == 'view' and len(w) == 5:
            view = tuple(int(float(v)) for v in w[1:5])
        elif w[0] == 'agent' and len(w) == 7:
            agents.append((int(w[1]), tuple(int(float(v)) for v in w[2:6]), w[6]))
        elif w[0] == 'frame' and len(w) == 7 and frames is not None:
            frames[w[2]] = tuple(int(float(v)) for v in w[3:7])
    return view, agents


def ground_beside(bmp, x, y, step, others):
    """The first column from x outward (by step) whose pixel on row y lies in no other agent's
    box: the ground beside a figure, not the figure of a walker standing next to it."""
    while 0 <= x < bmp.width:
        if not any(b[0] <= x <= b[2] and b[1] <= y <= b[3] for b in others):
            return bmp.pixel(x, y)
        x += step
    return None


def standing_out(bmp, box, view, others=()):
    """Pixels inside the box that differ by more than 48 in a channel from every colour of the
    rows just left and right of the box (the ground and sky around the figure; columns inside
    the other agents' boxes are stepped over)."""
    x1, y1, x2, y2 = box
    vx1, vy1, vx2, vy2 = view
    x1, x2 = max(x1, vx1), min(x2, vx2 - 1, bmp.width - 1)
    y1, y2 = max(y1, vy1), min(y2, vy2 - 1, bmp.height - 1)
    if x1 >= x2 or y1 >= y2:
        return 0
    count = 0
    for y in range(y1, y2 + 1):
        around = [p for p in (ground_beside(bmp, x1 - 4, y, -4, others), ground_beside(bmp, x2 + 4, y, 4, others))
                  if p is not None]
        for x in range(x1, x2 + 1):
            p = bmp.pixel(x, y)
            if all(max(abs(p[k] - a[k]) for k in range(3)) > 48 for a in around):
                count += 1
    return count


# The demo map's ground as the world's picture shows it: grass, the sand of the shore, water.
GROUND = (
    ('grass', lambda r, g, b: g > r + 25 and g > b + 25, True, 5000),
    ('sand', lambda r, g, b: r > 150 and g > 120 and r > b + 40 and abs(r - g) < 60, True, 2000),
    ('water', lambda r, g, b: b > r + 60 and b > g + 30, False, 5000),
)


def ground(bmp, view):
    """FAIL lines for ground kinds with too few pixels: grass and sand in the view's lower half,
    water anywhere in the view (a world drawn without its ground shows only the haze colour)."""
    x1, y1, x2, y2 = view
    x2, y2 = min(x2, bmp.width), min(y2, bmp.height)
    middle = (y1 + y2) // 2
    counts = dict((name, 0) for name, _, _, _ in GROUND)
    for y in range(y1, y2):
        for x in range(x1, x2, 2):
            p = bmp.pixel(x, y)
            for name, test, lower, _ in GROUND:
                if (y >= middle or not lower) and test(*p):
                    counts[name] += 2
    return ['%d pixels of %s%s, fewer than %d' % (counts[name], name, ' in the lower half' if lower else '', least)
            for name, _, lower, least in GROUND if counts[name] < least]


# The figures' colours (tests/world/Figures.py), lit or shaded: the own character's magenta
# (224, 32, 208) and the walkers' cyan (24, 216, 232); neither the map nor the UI art uses them.
PLAYER = lambda r, g, b: r > g + 80 and b > g + 80
WALKER = lambda r, g, b: g > r + 80 and b > r + 80 and abs(g - b) < 60


def coloured(bmp, box, test):
    """The pixels inside the box (x1 y1 x2 y2, inclusive) that pass the colour test."""
    x1, y1, x2, y2 = box
    return sum(1 for y in range(max(y1, 0), min(y2 + 1, bmp.height)) for x in range(max(x1, 0), min(x2 + 1, bmp.width))
               if test(*bmp.pixel(x, y)))


def colours(bmp, view, controlled, others):
    """FAIL lines for the figures' colours: at least 200 pixels of the player's colour, none
    outside the controlled agent's box; the walkers' colour in at least two other boxes."""
    faults = []
    total = coloured(bmp, (view[0], view[1], view[2] - 1, view[3] - 1), PLAYER)
    for agent, box, _ in controlled:
        inside = coloured(bmp, box, PLAYER)
        if inside < 200:
            faults.append('the controlled agent %d shows %d pixels of the player\'s colour in its box %s, fewer than 200'
                          % (agent, inside, box))
        if total > inside:
            faults.append('%d pixels of the player\'s colour lie outside the controlled agent\'s box %s'
                          % (total - inside, box))
    walkers = [a for a in others if coloured(bmp, a[1], WALKER) >= 50]
    if len(walkers) < 2:
        faults.append('%d of the %d other agents show the walkers\' colour in their boxes, fewer than 2'
                      % (len(walkers), len(others)))
    return faults


# The world flags (tests/world/Figures.py): the party's flag is orange (255, 128, 0), lit or shaded;
# nothing else in the world is.
PARTY_FLAG = lambda r, g, b: r > 100 and r < 3 * g < 2.4 * r and 3 * b < g


def flags(bmp, text):
    """FAIL lines unless the party's flag the world plants (tests/world/Game.txt) stands in the
    view: 5-world.txt gives its box ("flag 0 x1 y1 x2 y2") and at least 100 pixels of the flag's
    orange lie in it."""
    boxes = {}
    for line in text.splitlines():
        w = line.split()
        if len(w) == 6 and w[0] == 'flag':
            boxes[int(w[1])] = tuple(int(float(v)) for v in w[2:6])
    if 0 not in boxes:
        return ['5-world.txt lists no party flag ("flag 0") standing in the view']
    n = coloured(bmp, boxes[0], PARTY_FLAG)
    return [] if n >= 100 else ['the party flag\'s box %s holds %d pixels of its orange, fewer than 100' % (boxes[0], n)]


# The demo map's tower: an untextured block, white where the light falls on it.
TOWER = lambda r, g, b: min(r, g, b) > 200 and max(r, g, b) - min(r, g, b) < 25


def inside(x, y, box):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def tower(bmp, view, agents, frames):
    """A FAIL line unless at least 2000 pixels of the tower's white lie in the view outside the
    agents' boxes and the HUD's frames that draw art of their own."""
    x1, y1, x2, y2 = view
    covered = [a[1] for a in agents] + [frames[n] for n in HUD if n in frames]
    n = 0
    for y in range(y1, min(y2, bmp.height), 2):
        for x in range(x1, min(x2, bmp.width), 2):
            if TOWER(*bmp.pixel(x, y)) and not any(inside(x, y, b) for b in covered):
                n += 4
    return [] if n >= 2000 else ['%d pixels of the tower\'s white in the view, fewer than 2000' % n]


def minimap(bmp, frames):
    """FAIL lines unless the compass's frame shows the demo map's grass and water (the minimap's
    pictures as tests/world/Minimap.py draws them)."""
    box = frames.get('Compass')
    if box is None:
        return ['5-world.txt lists no Compass frame']
    faults = []
    for name, test, _, _ in GROUND:
        if name == 'sand':
            continue
        n = coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1), test)
        if n < 40:
            faults.append('the minimap shows %d pixels of %s in the compass\'s frame %s, fewer than 40' % (n, name, box))
    return faults


def near(p, q, slack):
    return all(abs(p[k] - q[k]) <= slack for k in range(3))


# The start menu bar's cells (tests/world/LoginArt.txt: amber, in all four states), drawn as they
# are over the HUD.
AMBER = (192, 128, 32)


def start_menu_bar(bmp, box):
    return coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1), lambda r, g, b: near((r, g, b), AMBER, 6))


# The skill bar's background (tests/world/LoginArt.txt: brick red with a dark border), drawn in
# thirds around its slots, and the skills in its slots: the world's skill picture (royal blue,
# tests/world/Pictures.py), plain or greyed, in its gilt border.
SKILL_BAR = ((160, 64, 48), (96, 40, 24))
SKILL = lambda r, g, b: b > r + 60 and b > g + 40
GILT = (212, 176, 88)


def skill_bar(bmp, box):
    return coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1),
                    lambda r, g, b: any(near((r, g, b), c, 6) for c in SKILL_BAR + (GILT,)) or SKILL(r, g, b))


# The items of the world's weapon sets as their pictures show them (tests/world/Figures.py,
# tests/world/Game.txt): set 0's axe in yellow, set 1's mace in green.
WEAPON_ITEMS = (
    ('the axe of weapon set 0', lambda r, g, b: r > 200 and g > 170 and b < 100, 500),
    ('the mace of weapon set 1', lambda r, g, b: g > r + 120 and g > b + 80, 250),
)
# Pixels of a hidden set's item that still pass for stray ones.
HIDDEN_ITEM_MOST = 25


def skills_and_items(bmp, frames, created=False):
    """FAIL lines unless each of the skill bar's eight slots (eighths of its frame) shows at least
    600 pixels of the skill picture, and the weapon bar shows its sets' items by their pictures.
    A character just created as a role-playing one shows weapon set 0 alone (creation shows set
    1 for a PvP character only, sets 2 and 3 for none): its axe, and nothing of set 1's mace."""
    faults = []
    box = frames.get('SkillBar')
    if box is not None:
        for k in range(8):
            x1, x2 = box[0] + (box[2] - box[0]) * k // 8, box[0] + (box[2] - box[0]) * (k + 1) // 8
            n = coloured(bmp, (x1, box[1], x2 - 1, box[3] - 1), SKILL)
            if n < 600:
                faults.append('slot %d of the skill bar shows %d pixels of the skill picture, fewer than 600' % (k, n))
    box = frames.get('WeaponBar')
    if box is not None:
        for k, (what, test, least) in enumerate(WEAPON_ITEMS):
            n = coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1), test)
            if created and k > 0:
                if n > HIDDEN_ITEM_MOST:
                    faults.append('the weapon bar shows %d pixels of %s, a set a created role-playing character '
                                  'does not show' % (n, what))
            elif n < least:
                faults.append('the weapon bar shows %d pixels of %s, fewer than %d' % (n, what, least))
    return faults


# The weapon bar's set frames (tests/world/LoginArt.txt: bronze squares, the active set's larger).
WEAPON_SET = (136, 112, 56)


def weapon_bar(bmp, box):
    return coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1), lambda r, g, b: near((r, g, b), WEAPON_SET, 6))


# The status bars of health, energy and level progress in the shared UI art as the world
# recolours it (tests/world/Recolour.py): slate fills in gold-green frames.
STATUS_BAR = ((57, 51, 90), (68, 65, 90), (87, 89, 91), (148, 164, 93))


def status_bar(bmp, box):
    return coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1),
                    lambda r, g, b: any(near((r, g, b), c, 6) for c in STATUS_BAR))


# The HUD elements that draw art of their own, by frame name, with the count of their frame's
# pixels that show their art in the local world: each shows it in at least a fifth of its
# frame's rectangle.
HUD = {
    'LevelProgress': status_bar,
    'SkillBar': skill_bar,
    'StartMenuBar': start_menu_bar,
    'StatEnergy': status_bar,
    'StatHealth': status_bar,
    'WeaponBar': weapon_bar,
}


def hud(bmp, frames, created=False):
    """A created role-playing character's weapon bar shows one set, its axe's picture over the
    whole of its frame: no bare set frame to count (skills_and_items checks the axe)."""
    faults = []
    for name, count in sorted(HUD.items()):
        if created and name == 'WeaponBar':
            continue
        box = frames.get(name)
        if box is None:
            faults.append('5-world.txt lists no %s frame' % name)
            continue
        area = max(0, box[2] - box[0]) * max(0, box[3] - box[1])
        n = count(bmp, box)
        if area == 0 or n * 5 < area:
            faults.append('the HUD element %s shows %d pixels of its art\'s colours in its frame %s, fewer than a '
                          'fifth of %d' % (name, n, box, area))
    return faults


# The form file of the local world and the file id of its forms.
FORMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'world', 'LoginArt.txt')
FORMS_FILE = '96337'

# The view's forms: the one it is made with and the two it takes at every layout.
VIEW_FORMS = ('GmView', 'GmView-FullScreen', 'GmView-Windowed')

# The HUD elements the road must show placed by the forms; the cinematic's overlay (letterbox
# bars, fades) alone covers the whole view; the start menu bar places itself.
PLACED = ('Blurb', 'Bundle', 'Chat', 'Cinematic', 'Compass', 'Effects', 'Hint', 'LevelProgress', 'MissionProgress',
          'MissionStatus', 'NotifyText', 'NpcDialogue1', 'NpcDialogue2', 'SkillBar', 'SkillUpkeep', 'SkillWarmup',
          'StClock', 'StatEnergy', 'StatHealth', 'Target', 'WeaponBar')
WHOLE_VIEW = ('Cinematic',)
OWN_PLACE = ('StartMenuBar',)


def forms(text):
    """The forms of the form file in a uiart description: {form: (def width, def height,
    {control: (x, y, width, height, anchor letters)})}; values as the form reader takes them."""
    lines = text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.split()[:2] == ['text16', FORMS_FILE]), None)
    if start is None:
        raise ValueError('%s holds no form file %s' % (FORMS, FORMS_FILE))
    end_mark = lines[start].split()[2]
    out, form = {}, None
    for line in lines[start + 1:]:
        if line == end_mark:
            break
        line = line.strip()
        if line.startswith('[') and line.endswith(']'):
            form = [0, 0, {}]
            out[line[1:-1]] = form
        elif '=' in line and form is not None:
            key, value = line.split('=', 1)
            v = [e.strip() for e in value.split(',')]
            if key == 'DefSize':
                form[0], form[1] = int(v[0]), int(v[1])
            else:
                form[2][key] = tuple(int(e) for e in v[:4]) + (v[4].upper() if len(v) > 4 else '',)
    return dict((k, (f[0], f[1], f[2])) for k, f in out.items())


def placed_rect(control, def_w, def_h, view):
    """Where the form reader places a control of a fixed size in the view (picture pixels,
    x1 y1 x2 y2, y down): anchored to the left or right edge, the top or bottom, or centred;
    stretched when anchored to both."""
    x, y, w, h, anchors = control
    vx1, vy1, vx2, vy2 = view
    pw, ph = vx2 - vx1, vy2 - vy1
    if 'L' in anchors and 'R' in anchors:
        w = max(1, w + pw - def_w)
    if 'T' in anchors and 'B' in anchors:
        h = max(1, h + ph - def_h)
    x0, y0, fw, fh = control[:4]
    if 'L' in anchors:
        px = x0
    elif 'R' in anchors:
        px = pw + x0 + fw - def_w - w
    else:
        px = fw // 2 + x0 + pw // 2 - def_w // 2 - w // 2
    if 'T' in anchors:
        py = y0
    elif 'B' in anchors:
        py = ph + y0 + fh - def_h - h
    else:
        py = fh // 2 + y0 + ph // 2 - def_h // 2 - h // 2
    return (vx1 + px, vy1 + py, vx1 + px + w, vy1 + py + h)


def overlap(a, b):
    return max(a[0], b[0]) < min(a[2], b[2]) and max(a[1], b[1]) < min(a[3], b[3])


def places(frames, view, all_forms):
    """FAIL lines for the HUD's places (see the module's text)."""
    faults = []
    base = all_forms.get('GmView')
    if base is None:
        return ['the world\'s forms hold no GmView form']
    for name in VIEW_FORMS[1:]:
        other = all_forms.get(name)
        if other is None:
            faults.append('the world\'s forms hold no %s form: the view\'s layout falls back to GmView' % name)
        elif other != base:
            faults.append('the %s form places the HUD otherwise than GmView' % name)
    def_w, def_h, controls = base
    hud = {}
    for name, box in sorted(frames.items()):
        if name == '-' or name in OWN_PLACE:
            continue
        if name not in controls:
            faults.append('the HUD element %s at %s has no place in the GmView form' % (name, box))
            continue
        want = placed_rect(controls[name], def_w, def_h, view)
        if any(abs(a - b) > 1 for a, b in zip(box, want)):
            faults.append('the HUD element %s stands at %s, not at its place %s' % (name, box, want))
        elif name not in WHOLE_VIEW:
            hud[name] = box
        if name not in WHOLE_VIEW and (box[2] - box[0] >= view[2] - view[0] or box[3] - box[1] >= view[3] - view[1]):
            faults.append('the HUD element %s at %s spans the whole view %s' % (name, box, view))
    faults += ['5-world.txt lists no %s frame' % name for name in PLACED if name not in frames]
    # Overlaps among the elements at their places (one out of place is named above).
    names = sorted(hud) + [n for n in OWN_PLACE if n in frames]
    boxes_ = dict(hud, **dict((n, frames[n]) for n in OWN_PLACE if n in frames))
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if overlap(boxes_[a], boxes_[b]):
                faults.append('the HUD elements %s %s and %s %s overlap' % (a, boxes_[a], b, boxes_[b]))
    return faults


def world(screens, created=False):
    bmp = Bitmap(screens + '/5-world.bmp')
    frames = {}
    view, agents = boxes(open(screens + '/5-world.txt').read(), frames)
    faults = []
    if view is None:
        faults.append('5-world.txt names no view')
        view = (0, 0, bmp.width, bmp.height)
    controlled = [a for a in agents if a[2] == 'controlled']
    others = [a for a in agents if a[2] != 'controlled']
    if len(controlled) != 1:
        faults.append('5-world.txt lists %d controlled agents, not 1' % len(controlled))
    for agent, box, _ in controlled:
        n = standing_out(bmp, box, view, [b[1] for b in agents if b[1] is not box])
        if n < 200:
            faults.append('the controlled agent %d shows %d pixels of a figure in its box %s, fewer than 200' % (agent, n, box))
    faults += colours(bmp, view, controlled, others)
    faults += ['the ground: ' + f for f in ground(bmp, view)]
    faults += tower(bmp, view, agents, frames) + minimap(bmp, frames) + hud(bmp, frames, created)
    faults += skills_and_items(bmp, frames, created)
    faults += places(frames, view, forms(open(FORMS, encoding='utf-8').read()))
    faults += flags(bmp, open(screens + '/5-world.txt').read())
    shown = [a for a in others if standing_out(bmp, a[1], view, [b[1] for b in agents if b is not a]) >= 50]
    if len(shown) < 2:
        faults.append('%d of the %d other agents show a figure in their boxes, fewer than 2' % (len(shown), len(others)))
    for f in faults:
        print('FAIL: ' + f)
    return 1 if faults else 0


def skills(path, screens):
    bmp = Bitmap(path)
    frames = {}
    boxes(open(screens + '/5-world.txt').read(), frames)
    box = frames.get('SkillBar')
    faults = skills_and_items(bmp, {'SkillBar': box}) if box else ['5-world.txt names no skill bar']
    for f in faults:
        print('FAIL: ' + f)
    return 1 if faults else 0


# The target frame's panel as the local world's art shows it on the road's pictures: the bar's
# olive fill and the frame's rose border.
TARGET_PANEL = ((66, 76, 57), (67, 65, 62), (162, 122, 130), (167, 130, 126))


def target(path, screens):
    bmp = Bitmap(path)
    frames = {}
    boxes(open(screens + '/5-world.txt').read(), frames)
    box = frames.get('Target')
    if box is None:
        faults = ['5-world.txt names no target frame']
    else:
        area = max(0, box[2] - box[0]) * max(0, box[3] - box[1])
        n = coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1),
                     lambda r, g, b: any(near((r, g, b), c, 6) for c in TARGET_PANEL))
        faults = [] if area and n * 5 >= area else [
            'the target frame %s shows %d pixels of its panel, fewer than a fifth of %d: nothing is targeted'
            % (box, n, area)]
    for f in faults:
        print('FAIL: ' + f)
    return 1 if faults else 0


def ink(bmp, box):
    """The pixels in the box (x1 y1 x2 y2, exclusive ends) that stand out from its most common
    colour by more than 60 in a channel: a drawn line of text over its background."""
    x1, y1, x2, y2 = max(box[0], 0), max(box[1], 0), min(box[2], bmp.width), min(box[3], bmp.height)
    counts = {}
    for y in range(y1, y2):
        for x in range(x1, x2):
            p = bmp.pixel(x, y)
            counts[p] = counts.get(p, 0) + 1
    if not counts:
        return 0
    back = max(counts, key=counts.get)
    return sum(n for p, n in counts.items() if max(abs(p[k] - back[k]) for k in range(3)) > 60)


def targeted(path, txt, game):
    """FAIL lines unless the target frame's description and picture show a walker's name and its
    level (see the module's text)."""
    bmp = Bitmap(path)
    walkers, levels = {}, {}
    for line in open(game, encoding='utf-8').read().splitlines():
        w = line.split()
        if len(w) >= 3 and w[0] == 'walker':
            walkers[w[2]] = int(w[1])
        elif len(w) == 3 and w[0] == 'level':
            levels[int(w[1])] = int(w[2])
    texts = []
    for line in open(txt, encoding='utf-8').read().splitlines():
        w = line.split(None, 6)
        if len(w) == 7 and w[0] == 'text':
            texts.append((tuple(int(float(v)) for v in w[2:6]), w[6]))
    faults = []
    named = [(box, t) for box, t in texts if t.strip() in walkers]
    if not named:
        faults.append('the target frame names no walker (its texts: %s)' % ' | '.join(t for _, t in texts))
    leveled = [(box, t, int(m.group(1))) for box, t in texts for m in [re.search(r'\(level (\d+)\)', t)] if m]
    if not leveled:
        faults.append('the target frame shows no level (its texts: %s)' % ' | '.join(t for _, t in texts))
    for box, t in named[:1]:
        want = levels.get(walkers[t.strip()])
        if leveled and want is not None and leveled[0][2] != want:
            faults.append('the target frame shows %s at level %d, not its level %d' % (t.strip(), leveled[0][2], want))
    for _, t in texts:
        if 'Matches' in t or '(level 0)' in t:
            faults.append('the target frame shows "%s"' % t)
    for box, t in named[:1] + [(b, t) for b, t, _ in leveled[:1]]:
        n = ink(bmp, box)
        if n < 20:
            faults.append('the line "%s" at %s shows %d pixels of ink, fewer than 20' % (t, box, n))
    for f in faults:
        print('FAIL: ' + f)
    return 1 if faults else 0


def characters(screens, names=()):
    bmp = Bitmap(screens + '/3-characters.bmp')
    box = None
    listed = []
    for line in open(screens + '/3-characters.txt').read().splitlines():
        w = line.split()
        if len(w) >= 6 and w[0] == 'model':
            box = tuple(int(float(v)) for v in w[2:6])
        elif len(w) >= 3 and w[0] == 'slot':
            listed.append(line.split(None, 2)[2])
    faults = ['the selection does not list the character %s (it lists %s)' % (n, ', '.join(listed) or 'none')
              for n in names if n not in listed]
    if box is None:
        faults.append('3-characters.txt names no shown character')
    else:
        n = coloured(bmp, box, PLAYER)
        if n < 200:
            faults.append('the shown character has %d pixels of the player\'s colour in its box %s, fewer than 200' % (n, box))
    for f in faults:
        print('FAIL: ' + f)
    return 1 if faults else 0


def chat(screens):
    bmp = Bitmap(screens + '/5-world.bmp')
    frames = {}
    boxes(open(screens + '/5-world.txt').read(), frames)
    box = frames.get('Chat')
    if box is None:
        print('FAIL: 5-world.txt names no Chat frame')
        return 1
    x1, y1, x2, y2 = box
    x1, y1, x2, y2 = max(x1, 0), max(y1, 0), min(x2, bmp.width), min(y2, bmp.height)
    count, columns = 0, set()
    for y in range(y1, y2):
        for x in range(x1, x2):
            p = bmp.pixel(x, y)
            if min(p) >= 190 and max(p) - min(p) <= 40:
                count += 1
                columns.add(x)
    if count < 60 or len(columns) < 40:
        print('FAIL: the chat window %s shows %d near-white pixels in %d columns, no line of text'
              % (box, count, len(columns)))
        return 1
    return 0


# The items the character carries in its bags as their pictures show them
# (tests/world/Figures.py, tests/world/Game.txt).
BAG_ITEMS = (
    ('the axe', lambda r, g, b: r > 200 and g > 170 and b < 100),
    ('the shield', lambda r, g, b: r > 220 and 80 < g < 160 and b < 60),
    ('the mace', lambda r, g, b: g > r + 120 and g > b + 80),
    ('the satchel', lambda r, g, b: b > 200 and 110 < r < 200 and g < 100),
)


def bags(screens):
    """FAIL lines unless the all-bags window of 6-bags.bmp (its rectangle in 6-bags.txt) shows
    each carried item's picture in at least 300 pixels."""
    bmp = Bitmap(screens + '/6-bags.bmp')
    box = None
    for line in open(screens + '/6-bags.txt').read().splitlines():
        w = line.split()
        if len(w) == 5 and w[0] == 'bags':
            box = tuple(int(float(v)) for v in w[1:5])
    if box is None:
        print('FAIL: 6-bags.txt names no all-bags window')
        return 1
    fail = 0
    for what, test in BAG_ITEMS:
        n = coloured(bmp, (box[0], box[1], box[2] - 1, box[3] - 1), test)
        if n < 300:
            print('FAIL: the all-bags window %s shows %d pixels of %s\'s picture, fewer than 300' % (box, n, what))
            fail = 1
    return fail


def loading(screens):
    # The map's name and the server's address line have places of their own, apart.
    form = forms(open(FORMS, encoding='utf-8').read()).get('Loading')
    lines = [form[2].get(name) for name in ('Mission', 'ServerIp')] if form else [None, None]
    if None in lines:
        print('FAIL: the world\'s forms place no %s on the loading screen'
              % ' and '.join(n for n, c in zip(('Mission', 'ServerIp'), lines) if c is None))
        return 1
    a, b = [(c[0], c[1], c[0] + c[2], c[1] + c[3]) for c in lines]
    if overlap(a, b):
        print('FAIL: the loading screen\'s map name %s and address line %s overlap' % (a, b))
        return 1
    bmp = Bitmap(screens + '/4-loading.bmp')
    # The picture spans the screen; the top band, the bar and its lines take the top fifth and the
    # art its edges.
    x1, x2 = bmp.width // 10, bmp.width - bmp.width // 10
    y1, y2 = bmp.height // 4, bmp.height - bmp.height // 10
    total = lit = 0
    for y in range(y1, y2, 2):
        for x in range(x1, x2, 2):
            total += 1
            if sum(bmp.pixel(x, y)) > 30:
                lit += 1
    if total == 0 or lit * 2 < total:
        print('FAIL: the loading screen\'s picture is black: %d of %d pixels in (%d, %d)-(%d, %d) are not black'
              % (lit, total, x1, y1, x2, y2))
        return 1
    return 0


# The world map's colours (tests/world/WorldMap.py: the land and sea and the blends between
# neighbours, the outpost's ground of tests/world/Minimap.py) and how near a pixel must come.
MAP_BLENDS = (
    ((28, 58, 96), (58, 108, 140)),     # deep sea to the shallows
    ((204, 188, 140), (204, 188, 140)),  # beach
    ((92, 136, 64), (52, 96, 50)),      # grass to forest
    ((52, 96, 50), (132, 118, 92)),     # forest to hills
    ((132, 118, 92), (186, 184, 178)),  # hills to peaks
    ((60, 112, 142), (60, 112, 142)),    # lakes
    ((74, 122, 52), (196, 180, 132)),   # the outpost's grass and sand
    ((46, 96, 128), (118, 112, 106)),   # its water and rock
)
MAP_SLACK = 30


def map_colour(p):
    """The index of the map blend p lies near, or -1."""
    for k, (a, b) in enumerate(MAP_BLENDS):
        d = [b[i] - a[i] for i in range(3)]
        n = sum(v * v for v in d)
        t = 0.0 if n == 0 else max(0.0, min(1.0, sum((p[i] - a[i]) * d[i] for i in range(3)) / n))
        if all(abs(p[i] - (a[i] + d[i] * t)) <= MAP_SLACK for i in range(3)):
            return k
    return -1


# The outpost's palisade on the maps (tests/world/WorldMap.py), around the player's arrow: the
# outpost reads as a place.
PALISADE = lambda r, g, b: abs(r - 112) <= 24 and abs(g - 72) <= 24 and abs(b - 40) <= 24
PALISADE_LEAST = 2000
PALISADE_REACH = 220

# The world markers' icon's gold (tests/world/WorldMap.py).
MARKER_GOLD = lambda r, g, b: abs(r - 232) < 30 and abs(g - 196) < 30 and abs(b - 96) < 40


def worldmap(path, box=None):
    bmp = Bitmap(path)
    # The full-screen map: the whole picture but the bottom tenth (its title and buttons); a
    # window: its frame below the title bar and inside its border.
    x1, y1, x2, y2 = box if box else (0, 0, bmp.width, bmp.height * 9 // 10)
    if box:
        x1, y1, x2, y2 = x1 + 16, y1 + 28, x2 - 16, y2 - 16
    total = drawn = 0
    kinds = set()
    for y in range(y1, y2, 4):
        for x in range(x1, x2, 4):
            total += 1
            k = map_colour(bmp.pixel(x, y))
            if k >= 0:
                drawn += 1
                kinds.add(k)
    fail = 0
    if drawn * 2 < total or len(kinds) < 2:
        print('FAIL: %s shows no map: %d of %d pixels in the map\'s colours, %d of its colours'
              % (path, drawn, total, len(kinds)))
        fail = 1
    figures = sum(1 for y in range(y1, y2, 2) for x in range(x1, x2, 2)
                  if PLAYER(*bmp.pixel(x, y)) or WALKER(*bmp.pixel(x, y)))
    if figures >= 50:
        print('FAIL: %s shows the 3-D view\'s figures: %d pixels of their colours' % (path, figures))
        fail = 1
    cx, cy = (x1 + x2) // 2 if box else bmp.width // 2, (y1 + y2) // 2 if box else bmp.height // 2
    white = sum(1 for y in range(cy - 40, cy + 40) for x in range(cx - 40, cx + 40)
                if min(bmp.pixel(x, y)) >= 235)
    if white < 25:
        print('FAIL: %s shows no player\'s arrow at its middle: %d white pixels' % (path, white))
        fail = 1
    near = (max(x1, cx - PALISADE_REACH), max(y1, cy - PALISADE_REACH), min(x2, cx + PALISADE_REACH) - 1,
            min(y2, cy + PALISADE_REACH) - 1)
    wall = coloured(bmp, near, PALISADE)
    if wall < PALISADE_LEAST:
        print('FAIL: %s shows no outpost around the arrow: %d pixels of its palisade in %s, fewer than %d'
              % (path, wall, near, PALISADE_LEAST))
        fail = 1
    if box:
        gold = coloured(bmp, (x1, y1, x2 - 1, y2 - 1), MARKER_GOLD)
        if gold < 40:
            print('FAIL: %s shows no world marker: %d pixels of their gold' % (path, gold))
            fail = 1
    return fail


# The kind page's first card at the default window size: the columns it spans when selected
# (grown), and the rows from the middle of its picture down past its lower edge.
CARD0_COLUMNS = (100, 420)
CARD0_ROWS = (330, 640)


def cardname(path):
    bmp = Bitmap(path)
    if (bmp.width, bmp.height) != (1024, 768):
        print('FAIL: the picture is %dx%d, not 1024x768' % (bmp.width, bmp.height))
        return 1
    counts = []
    for y in range(*CARD0_ROWS):
        counts.append(sum(1 for x in range(*CARD0_COLUMNS) if min(bmp.pixel(x, y)) >= 225))
    # The glow's white first, then a gap, then the name's rows.
    i = 0
    while i < len(counts) and counts[i] > 0:
        i += 1
    while i < len(counts) and counts[i] == 0:
        i += 1
    name = 0
    while i < len(counts) and counts[i] > 0:
        name += counts[i]
        i += 1
    if name < 100:
        print('FAIL: the selected card shows no name (%d white pixels below its glow)' % name)
        return 1
    return 0


def main(argv):
    try:
        if len(argv) in (3, 4) and argv[1] == 'world' and argv[3:] in ([], ['created']):
            return world(argv[2], len(argv) == 4)
        if len(argv) >= 3 and argv[1] == 'characters':
            return characters(argv[2], argv[3:])
        if len(argv) == 3 and argv[1] == 'chat':
            return chat(argv[2])
        if len(argv) == 3 and argv[1] == 'loading':
            return loading(argv[2])
        if len(argv) == 3 and argv[1] == 'bags':
            return bags(argv[2])
        if len(argv) == 4 and argv[1] == 'skills':
            return skills(argv[2], argv[3])
        if len(argv) == 4 and argv[1] == 'target':
            return target(argv[2], argv[3])
        if len(argv) == 5 and argv[1] == 'targeted':
            return targeted(argv[2], argv[3], argv[4])
        if len(argv) in (3, 7) and argv[1] == 'worldmap':
            return worldmap(argv[2], tuple(int(v) for v in argv[3:]) if len(argv) == 7 else None)
        if len(argv) == 3 and argv[1] == 'cardname':
            return cardname(argv[2])
        if len(argv) == 3 and argv[1] == 'size':
            b = Bitmap(argv[2])
            print('%dx%d' % (b.width, b.height))
            return 0
    except (OSError, ValueError) as e:
        print('RoadProbe.py: %s' % e, file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
