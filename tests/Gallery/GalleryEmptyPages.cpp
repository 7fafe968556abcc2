// The empty-state pages: every window a key opens in the world, opened by its key on the empty
// state (a player with no skills, quests, friends, guild or party, empty bags, no map explored)
// as a new player first sees it, pictured and probed for its layout: the window lies inside the
// screen and is no bare close box, nothing is drawn beyond it, and its texts (its empty-state
// text among them) lie inside it, none over another.
#include "tests/Gallery/Gallery.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace galleryemptypages {

// A page: the key (its code in the default bindings) and what the window shows when empty.
struct Page {
    const char* name; // the picture's name: empty-NAME.bmp
    uint32_t key;
    const char* shows;
    bool texts; // the window shows texts of its own when empty (its captions, its empty-state text)
};

// The function keys' codes: F1 is 32.
constexpr uint32_t F(uint32_t n) {
    return 31 + n;
}

const Page kPages[] = {
    {"H-attributes", 'H', "the attributes window of a new character: name, level, points, the pages' tabs", true},
    {"I-inventory", 'I', "the inventory with nothing worn and empty bags", true},
    {"F5-backpack", F(5), "the inventory on the backpack, empty", true},
    {"F6-belt-pouch", F(6), "the inventory on the belt pouch, empty", true},
    {"F7-bag-1", F(7), "the inventory on the first bag, empty", true},
    {"F8-bag-2", F(8), "the inventory on the second bag, empty", true},
    {"F9-all-bags", F(9), "all bags in one window, their cells empty", false},
    {"K-skills", 'K', "the skills window with no skill known: the profession lists", true},
    {"L-quest-log", 'L', "the quest log with no quest: its captions, the list and the details empty", true},
    {"U-map", 'U', "the map window with nothing explored", false},
    {"N-friends", 'N', "the friends window without the account connection: the panel asking to confirm the account",
     true},
    {"G-guild", 'G', "the guild window before the guild data arrived: empty", false},
    {"O-score-chart", 'O', "the score chart with no match", false},
    {"P-party-search", 'P', "the party search with no party listed: the columns' captions", true},
    {"B-observe", 'B', "the observer's match selection with no match listed: its empty-state text", true},
    {"Y-minions", 'Y', "the party's minions with none", false},
    {"F10-help", F(10), "the help guide with no quest: its topics", true},
};

struct Box {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
    Box Cut(const Box& o) const {
        return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
    }
};
Box BoxOf(const struct FrameRect& r) {
    return {r.x1, r.y1, r.x2, r.y2};
}

// Every shown frame under `frame` (depth first).
void ShownUnder(FrameId frame, std::vector<FrameId>* out) {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (!FrameIsShown(c)) continue;
        out->push_back(c);
        ShownUnder(c, out);
    }
}

std::wstring ShownText(FrameId f) {
    Array<wchar_t> shown;
    if (FrameHasProc(f, &CtlTextMlProc))
        CtlTextMlGetText(f, &shown);
    else
        CtlTextGetText(f, &shown);
    std::wstring s(shown.Data() ? shown.Data() : L"", shown.Count());
    while (!s.empty() && (s.back() == L'\0' || s.back() == L' ')) s.pop_back();
    return s;
}

// A text the window shows: its control, its text and the part of its rectangle not clipped away.
struct ShownTextFrame {
    FrameId frame;
    std::wstring text;
    Box box;
};

std::vector<ShownTextFrame> TextsOf(FrameId window) {
    std::vector<FrameId> all;
    ShownUnder(window, &all);
    std::vector<ShownTextFrame> out;
    for (FrameId f : all) {
        if (!FrameHasProc(f, &CtlTextProc) && !FrameHasProc(f, &CtlTextMlProc)) continue;
        const std::wstring text = ShownText(f);
        if (text.empty()) continue;
        const Box box = BoxOf(FrameGetFrameRect(f)).Cut(BoxOf(FrameGetClipRect(f)));
        if (box.Empty()) continue;
        out.push_back({f, text, box});
    }
    return out;
}

bool Within(FrameId inner, FrameId outer) {
    for (FrameId f = inner; f; f = FrameGetParent(f))
        if (f == outer) return true;
    return false;
}

} // namespace galleryemptypages

class GalleryEmptyPagesTest : public GalleryFixture {
protected:
    // The topmost frames shown now that were not shown in `before`.
    static std::vector<FrameId> NewFrames(FrameId root, const std::set<FrameId>& before) {
        std::vector<FrameId> all, out;
        galleryemptypages::ShownUnder(root, &all);
        for (FrameId f : all) {
            if (before.count(f)) continue;
            const FrameId parent = FrameGetParent(f);
            if (parent && !before.count(parent) && parent != root) continue; // under a new frame
            out.push_back(f);
        }
        return out;
    }
    void Page(size_t number, const galleryemptypages::Page& page);
};

void GalleryEmptyPagesTest::Page(size_t number, const galleryemptypages::Page& page) {
    using namespace galleryemptypages;
    std::vector<FrameId> shownBefore;
    ShownUnder(root, &shownBefore);
    const std::set<FrameId> before(shownBefore.begin(), shownBefore.end());
    TakeProblems();
    PressKey(page.key);
    Advance(0.1f);
    // The window the key opened: the largest new frame.
    FrameId window = 0;
    float area = 0.0f;
    for (FrameId f : NewFrames(root, before)) {
        const Box b = BoxOf(FrameGetFrameRect(f));
        const float a = (b.x2 - b.x1) * (b.y2 - b.y1);
        if (!window || a > area) window = f, area = a;
    }
    if (!window) {
        ADD_FAILURE() << page.name << ": the key opened no window";
        return;
    }
    UiGamePicture picture = Settle();
    for (const std::wstring& line : TakeProblems()) ADD_FAILURE() << page.name << " logged: " << GalleryNarrow(line);
    if (!FrameIsValid(window)) {
        ADD_FAILURE() << page.name << ": the window closed itself";
        return;
    }
    const bool dialog = FrameHasProc(window, &UiCtlDlgProc);
    GalleryRow row{page.name, page.shows, GalleryOpen::Window, 0, false, GalleryProbe::Cover, nullptr, 0};
    char file[96];
    std::snprintf(file, sizeof file, "empty-%s", page.name);
    row.name = file;
    const std::wstring path = WritePicture(uint32_t(number), row, picture);
    EXPECT_FALSE(path.empty()) << "the picture of " << page.name << " was not written";

    std::ostringstream measured;
    // Inside the screen, the dialog's decoration too, and larger than a bare close box.
    FrameLayoutPass();
    const Box screen = BoxOf(FrameGetFrameRect(root));
    Box frame = BoxOf(FrameGetFrameRect(window));
    if (dialog) frame = {frame.x1 - 3, frame.y1 - 5, frame.x2 + 3, frame.y2 + 12};
    const bool inside =
        frame.x1 >= screen.x1 && frame.y1 >= screen.y1 && frame.x2 <= screen.x2 && frame.y2 <= screen.y2;
    EXPECT_TRUE(inside) << page.name << ": the window (" << frame.x1 << " " << frame.y1 << " " << frame.x2 << " "
                        << frame.y2 << ") reaches beyond the screen (" << screen.x2 << " x " << screen.y2 << ")";
    const float w = frame.x2 - frame.x1, h = frame.y2 - frame.y1;
    EXPECT_GE(w, 160.0f) << page.name << ": the window is " << w << " units wide";
    EXPECT_GE(h, 90.0f) << page.name << ": the window is " << h << " units high";
    measured << "units " << int(frame.x1) << " " << int(frame.y1) << " " << int(frame.x2) << " " << int(frame.y2)
             << (inside ? ", inside" : ", beyond the screen");

    // Nothing but the backdrop beyond the window's rectangle grown by 8 pixels (a modal window's
    // veil counts as backdrop); inside, the window covers at least 30 %.
    uint32_t x1, y1, x2, y2;
    PixelRect(window, &x1, &y1, &x2, &y2, dialog);
    const uint32_t gx1 = x1 > 8 ? x1 - 8 : 0, gy1 = y1 > 8 ? y1 - 8 : 0;
    const uint32_t gx2 = std::min(x2 + 8, kGalleryWidth), gy2 = std::min(y2 + 8, kGalleryHeight);
    uint32_t veil = kGalleryBackdrop & 0xFFFFFFu;
    if (FrameStyleTest(window, kFrameStyleModal)) {
        const uint32_t cx = gx1 > 0 ? 0 : kGalleryWidth - 1, cy = gy1 > 0 ? 0 : kGalleryHeight - 1;
        if (cx < gx1 || cx >= gx2 || cy < gy1 || cy >= gy2) veil = picture.At(cx, cy) & 0xFFFFFFu;
    }
    uint32_t stray = 0, covered = 0;
    for (uint32_t y = 0; y < kGalleryHeight; ++y)
        for (uint32_t x = 0; x < kGalleryWidth; ++x) {
            const uint32_t c = picture.At(x, y) & 0xFFFFFFu;
            const bool backdrop = c == (kGalleryBackdrop & 0xFFFFFFu);
            if (x >= gx1 && x < gx2 && y >= gy1 && y < gy2) {
                if (x >= x1 && x < x2 && y >= y1 && y < y2 && !backdrop) ++covered;
            } else if (!backdrop && c != veil) {
                ++stray;
            }
        }
    const uint32_t boxArea = (x2 - x1) * (y2 - y1);
    const double share = boxArea ? double(covered) / boxArea : 0.0;
    EXPECT_EQ(stray, 0u) << page.name << " draws beyond its rectangle";
    EXPECT_GE(share, 0.30) << page.name << " covers too little of its rectangle";
    measured << ", outside " << stray << ", covered " << int(share * 100) << " %";

    // Its texts: inside the window, none over another.
    const std::vector<ShownTextFrame> texts = TextsOf(window);
    const Box client = BoxOf(FrameGetFrameRect(window));
    std::string faults;
    for (size_t i = 0; i < texts.size(); ++i) {
        const Box& a = texts[i].box;
        if (a.x1 < client.x1 - 0.5f || a.y1 < client.y1 - 0.5f || a.x2 > client.x2 + 0.5f || a.y2 > client.y2 + 0.5f)
            faults += " \"" + GalleryNarrow(texts[i].text) + "\" reaches beyond the window;";
        for (size_t j = i + 1; j < texts.size(); ++j) {
            if (Within(texts[i].frame, texts[j].frame) || Within(texts[j].frame, texts[i].frame)) continue;
            const Box cut = a.Cut(texts[j].box);
            if (cut.x2 - cut.x1 > 1.0f && cut.y2 - cut.y1 > 1.0f)
                faults += " \"" + GalleryNarrow(texts[i].text) + "\" over \"" + GalleryNarrow(texts[j].text) + "\";";
        }
    }
    EXPECT_TRUE(faults.empty()) << page.name << ":" << faults;
    if (page.texts) {
        EXPECT_FALSE(texts.empty()) << page.name << ": the window shows no text";
    }
    const wchar_t* title = FrameGetTitle(window);
    measured << ", title " << (title && *title ? "set" : "none") << ", texts " << texts.size();
    for (const ShownTextFrame& t : texts) measured << " \"" << GalleryNarrow(t.text.substr(0, 24)) << "\"";
    if (!faults.empty()) measured << ";" << faults;

    char line[1024];
    std::snprintf(line, sizeof line, "%s.bmp | %s | %u %u %u %u | empty state: inside, cover, texts | %s", file,
                  page.shows, x1, y1, x2, y2, measured.str().c_str());
    Manifest(line);

    // Closed again by its key; a window the key leaves open goes by the view's table or at once.
    PressKey(page.key);
    Advance(0.1f);
    if (FrameIsValid(window)) FrameDestroy(window);
    Advance(0.05f);
    for (const std::wstring& line2 : TakeProblems())
        ADD_FAILURE() << page.name << " (closing) logged: " << GalleryNarrow(line2);
}

// Each window a key opens, opened by its key on the empty state one after another; a failure
// names its page. HV_GALLERY_ROWS (a part of the pages' names) picks pages.
TEST_F(GalleryEmptyPagesTest, EveryKeyWindowLaidOutOnTheEmptyState) {
    Enter(false);
    if (HasFatalFailure()) return;
    HideHud(true);
    Backdrop(true);
    // The map's name, shown on entering it, goes before the pictures: they are of windows.
    GmLabelClearAll();
    const char* filter = std::getenv("HV_GALLERY_ROWS");
    size_t number = 0;
    for (const galleryemptypages::Page& page : galleryemptypages::kPages) {
        ++number;
        if (filter && *filter && !std::strstr(page.name, filter)) continue;
        SCOPED_TRACE(page.name);
        Page(number, page);
    }
}
