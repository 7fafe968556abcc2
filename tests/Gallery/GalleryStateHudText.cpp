// The HUD's text queues: what the server sends for each of them before its row (a spoken line for
// either dialogue queue, a hint, the character's notice lines, a mission announcement), the
// content probe of those rows (the shown entry carries the state's texts, each drawn in as many
// rows of text as it lays out lines), and the entry ended after its row as the server ends it.
#include "tests/Gallery/Gallery.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Social/GmNotices.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

bool s_hudTextState = false;

// The spoken lines: the speaker, the heading (its name) and the line, as the gallery's strings
// hold them; a non-zero `first` puts the line in the first dialogue queue.
struct HudSpoken {
    uint32_t queue;
    uint32_t first;
    uint32_t name, line;
    const wchar_t* nameText;
    const wchar_t* lineText;
};
constexpr HudSpoken kHudSpoken[] = {
    {kGmViewChildNpcDialogue1, 1, 75600, 75601, L"Warden Osric",
     L"Keep the lanterns lit along the road tonight, or the ferry will not cross the river before dawn."},
    {kGmViewChildNpcDialogue2, 0, 75602, 75603, L"Ferrywoman Idony",
     L"The river runs high this week. Bring a rope and mind the reeds by the mill."},
};
// The hint: its key (the id the server ends it by), the seconds it stays and the hint id 6, which
// shows the skill in the first slot of the player's bar.
constexpr uint32_t kHudHintKey = 7, kHudHintSeconds = 20, kHudHintSkillSlot = 6;
constexpr uint32_t kHudHintText = 75604;
const wchar_t kHudHintWords[] = L"Your first skill is ready: press its key or click it on the skill bar.";
// The mission's announcement, shown as a notice line.
constexpr uint32_t kHudNoticeText = 75605;
const wchar_t kHudNoticeWords[] = L"The ninth bell rings over Harrow Vale.";
// The character's notice lines: a header, then two lines with their bullets.
struct HudBlurbLine {
    uint32_t text;
    uint32_t flags; // 1 a header line
    const wchar_t* words;
};
constexpr HudBlurbLine kHudBlurb[] = {
    {75606, 1, L"Lantern Watch"},
    {75607, 0, L"Two lanterns by the mill are still dark."},
    {75608, 0, L"Return to the warden before the bell."},
};

const HudSpoken* SpokenOf(uint32_t queue) {
    for (const HudSpoken& s : kHudSpoken)
        if (s.queue == queue) return &s;
    return nullptr;
}

// The lines a text control lays out: its height over its font's.
uint32_t HudTextLines(FrameId text) {
    const struct FrameRect r = FrameGetFrameRect(text);
    const float font = FrameGetFontHeight(text);
    return font > 0.0f ? uint32_t(std::lround((r.y2 - r.y1) / font)) : 0;
}

std::wstring Shown(FrameId text, bool marked) {
    Array<wchar_t> shown;
    if (marked)
        CtlTextMlGetText(text, &shown);
    else
        CtlTextGetText(text, &shown);
    std::wstring out(shown.Data() ? shown.Data() : L"", shown.Count());
    while (!out.empty() && out.back() == L'\0') out.pop_back();
    return out;
}

// One text of the entry: it shows the state's words, at least `least` lines, and as many rows of
// text as lines are drawn in its rectangle.
std::string ProbeText(FrameId text, bool marked, const wchar_t* words, uint32_t least, const UiGamePicture& picture,
                      const GalleryRow& row, const char* what) {
    if (!text || !FrameIsShown(text)) {
        if (!row.waits) ADD_FAILURE() << row.name << ": no " << what << " shown";
        return std::string(" no ") + what + ";";
    }
    const std::wstring shown = Shown(text, marked);
    const uint32_t lines = HudTextLines(text);
    const HudBox b = HudPixels(text, picture);
    // Text is read at the glyphs' edges: a light pixel beside one that is not. The ground it is
    // read against is the picture itself but there, so a light ground behind a text without a
    // panel (the sky behind the notice line) holds no rows of text of its own.
    UiGamePicture ground = picture;
    auto light = [&](uint32_t x, uint32_t y) {
        const uint32_t c = picture.At(x, y);
        return (c >> 16 & 0xFF) >= 0xA0 && (c >> 8 & 0xFF) >= 0xA0 && (c & 0xFF) >= 0xA0;
    };
    for (uint32_t y = b.y1; y < b.y2; ++y)
        for (uint32_t x = std::max(b.x1, 1u); x + 1 < std::min(b.x2 + 1, picture.width); ++x)
            if (light(x, y) && (!light(x - 1, y) || !light(x + 1, y)))
                ground.pixels[size_t(y) * picture.width + x] ^= 1u;
    const uint32_t bands = GalleryTextRows(picture, &ground, b.x1, b.y1, b.x2, b.y2);
    if (!row.waits) {
        EXPECT_EQ(shown, std::wstring(words)) << row.name << ": the " << what << " shown";
        EXPECT_GE(lines, least) << row.name << ": the " << what << "'s lines";
        EXPECT_EQ(bands, lines) << row.name << ": rows of text drawn for the " << what << "'s lines";
    }
    return std::string(" ") + what + " \"" + GalleryNarrow(shown) + "\" " + std::to_string(bands) + " rows for " +
           std::to_string(lines) + " lines;";
}

// The entry the queue shows now (the queues' one turn), or 0 when that is not one of this queue's.
FrameId ShownEntry(FrameId queue) {
    const FrameId shown = UiFrameQueueShown();
    return shown && FrameGetParent(shown) == queue && FrameIsShown(shown) ? shown : 0;
}

// The entry ends as its server ends it where the server can; a spoken line, which the server
// never takes back, as the player's click ends it (the queue's close).
void EndEntry(FrameId view, const GalleryRow& row) {
    const FrameId queue = FrameGetChild(view, row.index);
    switch (row.index) {
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2:
        if (queue) FrameSend(queue, 74, intptr_t(kAgent), 0);
        break;
    case kGmViewChildHint:
        EXPECT_EQ(SvcMsg(123).U(kHudHintKey).Deliver(), 1);
        break;
    case kGmViewChildBlurb:
        EXPECT_EQ(SvcMsg(187).Deliver(), 1);
        break;
    case kGmViewChildNotifyText:
        if (queue) FrameSend(queue, 74, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace

void BuildHudText(bool state) {
    s_hudTextState = state;
}

bool IsHudTextRow(const GalleryRow& row) {
    if (row.open != GalleryOpen::Hud) return false;
    switch (row.index) {
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2:
    case kGmViewChildBlurb:
    case kGmViewChildHint:
    case kGmViewChildNotifyText:
        return true;
    default:
        return false;
    }
}

void BeforeOpenHudText(const GalleryRow& row) {
    if (!s_hudTextState || !IsHudTextRow(row)) return;
    // The client shows one queued notice at a time: the notices the state's quests raised (a run
    // of these rows alone comes right after the state is made) have had their turn.
    const FrameId view = GmViewGet();
    if (const FrameId notices = view ? FrameGetChild(view, kGmViewChildNotifyText) : 0) {
        uint32_t waiting = 0;
        for (FrameId c = FrameGetFirstChild(notices); c; c = FrameGetNextChild(c)) ++waiting;
        if (waiting) {
            std::printf("[ gallery  ] %s: %u notices of the state ended before it\n", row.name, unsigned(waiting));
            FrameSend(notices, 73, 0, 0);
        }
    }
    switch (row.index) {
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2: {
        // The player's character speaks the line (the agent the view draws).
        const HudSpoken* s = SpokenOf(row.index);
        EXPECT_EQ(SvcMsg(159).U(kAgent).Str(TextEncode(s->name)).U(s->first).Str(TextEncode(s->line)).Deliver(), 1);
        break;
    }
    case kGmViewChildHint:
        EXPECT_EQ(SvcMsg(122)
                      .U(kHudHintKey)
                      .Str(TextEncode(kHudHintText))
                      .U(kHudHintSeconds)
                      .U(0)
                      .U(kHudHintSkillSlot)
                      .Deliver(),
                  1);
        break;
    case kGmViewChildBlurb:
        for (const HudBlurbLine& l : kHudBlurb) EXPECT_EQ(SvcMsg(186).Str(TextEncode(l.text)).U(l.flags).Deliver(), 1);
        break;
    case kGmViewChildNotifyText:
        EXPECT_EQ(SvcMsg(433).Str(TextEncode(kHudNoticeText)).Deliver(), 1);
        EXPECT_EQ(SvcMsg(384).Deliver(), 1);
        break;
    default:
        break;
    }
}

std::string ProbeHudText(FrameId queue, const UiGamePicture& picture, const GalleryRow& row) {
    const FrameId entry = ShownEntry(queue);
    if (!entry) {
        if (!row.waits) ADD_FAILURE() << row.name << ": the queue shows no entry of its own";
        return "no entry shown";
    }
    std::string out = "entry " + std::to_string(FrameGetChildId(entry)) + ":";
    switch (row.index) {
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2: {
        const HudSpoken* s = SpokenOf(row.index);
        out += ProbeText(FrameGetChild(entry, 0), true, s->nameText, 1, picture, row, "name");
        out += ProbeText(FrameGetChild(entry, 1), true, s->lineText, 2, picture, row, "line");
        GalleryRow portrait = row;
        portrait.expect = 1;
        out += " " + ProbeDolls(entry, picture, portrait);
        break;
    }
    case kGmViewChildHint: {
        out += ProbeText(FrameGetChild(entry, 0), true, kHudHintWords, 2, picture, row, "hint");
        // The skill of the bar's first slot, its icon in the gallery's icon colour.
        const FrameId icon = FrameGetChild(entry, kGmNoticeChildSkill);
        uint32_t icons = 0;
        if (icon && FrameIsShown(icon)) {
            const HudBox b = HudPixels(icon, picture);
            icons = GalleryCountBlobs(picture, b.x1, b.y1, b.x2, b.y2,
                                      [](uint32_t c) { return GalleryNear(c, kGalleryIconColour, 24); });
        }
        if (!row.waits) {
            EXPECT_EQ(icons, 1u) << row.name << ": the skill's icon";
        }
        out += " skill icons " + std::to_string(icons);
        break;
    }
    case kGmViewChildBlurb: {
        // The panel's list (child 0): one row a line, its text child 0.
        const FrameId list = FrameGetChild(entry, 0);
        uint32_t n = 0;
        for (FrameId r = list ? FrameGetFirstChild(list) : 0; r; r = FrameGetNextChild(r), ++n)
            if (n < std::size(kHudBlurb))
                out += ProbeText(FrameGetChild(r, 0), true, kHudBlurb[n].words, 1, picture, row, "notice line");
        if (!row.waits) {
            EXPECT_EQ(n, std::size(kHudBlurb)) << row.name << ": the notice lines listed";
        }
        out += " " + std::to_string(n) + " lines listed";
        break;
    }
    case kGmViewChildNotifyText:
        out += ProbeText(FrameGetChild(entry, 0), false, kHudNoticeWords, 1, picture, row, "notice");
        break;
    default:
        break;
    }
    return out;
}

void CloseHudText(const GalleryRow& row) {
    if (!s_hudTextState || !IsHudTextRow(row)) return;
    if (const FrameId view = GmViewGet()) EndEntry(view, row);
}

} // namespace gallerystate
