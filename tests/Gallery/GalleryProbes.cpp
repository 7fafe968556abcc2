// The gallery's probes and cases: the table covers the window table and the view's HUD; each
// row opened on the generated state, pictured and probed (one case a row, named by it); every
// row opened once on the empty state.
#include "Engine/Frames/FrTest.h"
#include "tests/Gallery/Gallery.h"

#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmCtlTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>

namespace {

bool IsBackdrop(uint32_t pixel) { return pixel == (kGalleryBackdrop & 0xFFFFFFu); }

struct PixelBox {
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Holds(uint32_t x, uint32_t y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
    PixelBox Grown(uint32_t by) const {
        return {x1 > by ? x1 - by : 0, y1 > by ? y1 - by : 0, std::min(x2 + by, kGalleryWidth),
                std::min(y2 + by, kGalleryHeight)};
    }
    uint32_t Area() const { return (x2 - x1) * (y2 - y1); }
};

// Pixels outside the box for which the test holds.
template <class F>
uint32_t CountOutside(const UiGamePicture& p, const PixelBox& box, F test) {
    uint32_t n = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (!box.Holds(x, y) && test(x, y)) ++n;
    return n;
}

// Blobs (4-connected) of pixels for which the test holds, within the box: one per item cell
// showing its icon.
template <class F>
uint32_t CountBlobs(const UiGamePicture& p, const PixelBox& box, F test) {
    return GalleryCountBlobs(p, box.x1, box.y1, box.x2, box.y2, test);
}

bool IsIcon(uint32_t pixel) { return GalleryNear(pixel, kGalleryIconColour, 12); }

// The agent status frames under the frame (depth first, creation order) whose agent the state
// gives a value (`given`: a health or an energy fraction, negative for none) and that show the
// bar `child` (the health or the energy bar): {status frame, its bar}.
void BarsUnder(FrameId frame, uint32_t child, float (*given)(uint32_t), std::vector<std::pair<FrameId, FrameId>>* out) {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (!FrameIsShown(c)) continue;
        const AgentStatusInfo info = GmAgentStatusRead(c);
        const FrameId bar = info.agent ? FrameFindChild(c, child) : 0;
        if (bar && FrameIsShown(bar) && given(info.agent) >= 0.0f) out->push_back({c, bar});
        BarsUnder(c, child, given, out);
    }
}

// A text pixel: bright in every channel (the texts' colours are light; the gallery's art and
// the demo map's ground are not).
bool GalleryBrightText(uint32_t c) { return (c >> 16 & 0xFF) >= 0xA0 && (c >> 8 & 0xFF) >= 0xA0 && (c & 0xFF) >= 0xA0; }

} // namespace

HudBox GalleryPixels(FrameId inside, struct FrameRect b, uint32_t width, uint32_t height) {
    FrameId screen = inside;
    while (FrameGetParent(screen)) screen = FrameGetParent(screen);
    const struct FrameRect s = FrameGetFrameRect(screen);
    const float sx = float(width) / (s.x2 - s.x1), sy = float(height) / (s.y2 - s.y1);
    HudBox out;
    out.x1 = uint32_t(std::clamp((b.x1 - s.x1) * sx, 0.0f, float(width)));
    out.x2 = uint32_t(std::clamp((b.x2 - s.x1) * sx, 0.0f, float(width)));
    out.y1 = uint32_t(std::clamp(float(height) - (b.y2 - s.y1) * sy, 0.0f, float(height)));
    out.y2 = uint32_t(std::clamp(float(height) - (b.y1 - s.y1) * sy, 0.0f, float(height)));
    return out;
}

HudBox HudPixels(FrameId f, const UiGamePicture& picture) {
    return GalleryPixels(f, FrameGetFrameRect(f), picture.width, picture.height);
}

HudBarRead GalleryReadBar(const UiGamePicture& p, const HudBox& b, uint32_t maxEdge, int32_t tolerance) {
    HudBarRead best;
    if (b.x2 <= b.x1 || b.y2 <= b.y1) return best;
    const uint32_t third = (b.y2 - b.y1) / 3;
    for (uint32_t y = b.y1 + third; y < b.y2 - third; ++y) {
        HudBarRead r;
        const uint32_t left = p.At(b.x1, y), right = p.At(b.x2 - 1, y);
        r.start = b.x1;
        while (r.start < b.x2 && r.start - b.x1 <= maxEdge && GalleryNear(p.At(r.start, y), left, tolerance)) ++r.start;
        if (r.start - b.x1 > maxEdge) r.start = b.x1;
        r.inside = b.x2;
        while (r.inside > r.start && b.x2 - r.inside <= maxEdge && GalleryNear(p.At(r.inside - 1, y), right, tolerance))
            --r.inside;
        if (b.x2 - r.inside > maxEdge) r.inside = b.x2;
        if (r.inside <= r.start + 2) continue;
        const uint32_t fill = p.At(r.start + 2, y);
        r.end = r.inside;
        while (r.end > r.start && !GalleryNear(p.At(r.end - 1, y), fill, tolerance)) --r.end;
        if (r.end - r.start > best.end - best.start) best = r;
    }
    return best;
}

std::string GalleryNarrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? char(c) : '?';
    return s;
}

// Rows of text in the box: runs of pixel rows holding text pixels (where `under` is given, only
// pixels it does not hold count: the text drawn over a picture), apart by at least two rows
// without (a single empty row may part a descender from its letter).
uint32_t GalleryTextBands(const UiGamePicture& p, const UiGamePicture* under, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    uint32_t bands = 0, empty = 2;
    for (uint32_t y = y1; y < y2; ++y) {
        bool text = false;
        for (uint32_t x = x1; x < x2 && !text; ++x)
            text = GalleryBrightText(p.At(x, y)) && (!under || under->At(x, y) != p.At(x, y));
        if (text && empty >= 2) ++bands;
        empty = text ? 0 : empty + 1;
    }
    return bands;
}

uint32_t GalleryInkIn(const UiGamePicture& p, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    for (uint32_t y = y1; y < y2; ++y)
        for (uint32_t x = x1; x < x2; ++x) {
            const uint32_t c = p.At(x, y) & 0xFFFFFFu;
            auto it = std::find_if(counts.begin(), counts.end(), [c](const auto& e) { return e.first == c; });
            if (it == counts.end()) counts.push_back({c, 1});
            else ++it->second;
        }
    if (counts.empty()) return 0;
    const uint32_t ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    uint32_t ink = 0;
    for (const auto& [c, n] : counts)
        if (!GalleryNear(c, ground, 64)) ink += n;
    return ink;
}

namespace {

uint32_t GalleryInk(const UiGamePicture& p, const PixelBox& box) { return GalleryInkIn(p, box.x1, box.y1, box.x2, box.y2); }

} // namespace

uint32_t gallerystate::GalleryTextRows(const UiGamePicture& p, const UiGamePicture* under, uint32_t x1, uint32_t y1,
                                       uint32_t x2, uint32_t y2) {
    return GalleryTextBands(p, under, x1, y1, x2, y2);
}

// ---- The table ---------------------------------------------------------------------------------

TEST(GalleryTable, GalleryCoversEveryWindow) {
    const std::vector<GalleryRow>& rows = GalleryRows();
    EXPECT_EQ(GalleryMissing(rows), "") << "rows missing from the gallery's table";
    // Names unique (they name the pictures and the cases).
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_STRNE(rows[i].name, rows[j].name);
    // A dropped row is named.
    const struct {
        const char* dropped;
        const char* named;
    } cases[] = {
        {"Inventory", "window 17 Inventory"},
        {"Vote", "window 56 Vote"},
        {"HudCompass", "HUD child 13"},
        {"Party", "the party window"},
    };
    for (const auto& c : cases) {
        std::vector<GalleryRow> less;
        for (const GalleryRow& r : rows)
            if (std::string(r.name) != c.dropped) less.push_back(r);
        ASSERT_EQ(less.size() + 1, rows.size()) << c.dropped;
        EXPECT_EQ(GalleryMissing(less), c.named) << c.dropped;
    }
    // The windows still being built, named (their pictures come when they land).
    std::printf("[ gallery  ] rows pending: %s\n", GalleryPendingNames(rows).c_str());
}

// The template windows show the path of the scratch player folder, so a picture compared across
// runs needs its name alike in every run: a folder of a stem takes the first name free, the next
// while one is held, and the first again once it is gone.
TEST(GalleryTable, TheScratchFolderIsNamedAlikeInEveryRun) {
    std::wstring first;
    {
        const GalleryScratchFolder held(L"hvgallerycheck");
        const GalleryScratchFolder beside(L"hvgallerycheck");
        first = held.Path();
        EXPECT_NE(beside.Path(), first) << "a folder another object holds is taken again";
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(first)));
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(beside.Path())));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(first))) << "the folder stays after its object";
    const GalleryScratchFolder again(L"hvgallerycheck");
    EXPECT_EQ(again.Path(), first);
}

// ---- One picture a row --------------------------------------------------------------------------

class GalleryRowsTest : public GalleryFixture {
protected:
    // Opens, pictures and probes one row; the manifest gets its line.
    void Shoot(size_t number, const GalleryRow& row);
    // The bar probe: the health bars of the state's agents in the frame, each fill's end against
    // the agent's generated health; what it measured.
    std::string ProbeBars(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
    // The text rows probe, before the row closes: the child the row names (or the frame), its
    // rectangle in pixels and its list's lines that show whole in it (and those cut by its
    // edges): the list is the level of the child's descendants that holds the most shown frames.
    struct TextChild {
        FrameId child = 0;
        PixelBox box;
        uint32_t whole = 0, cut = 0;
    };
    TextChild ReadTextChild(FrameId frame, const GalleryRow& row);
    // The names probe: every name the state gives the row read in one of its name rows, drawn
    // there; `expect` such rows; what it measured.
    std::string ProbeNames(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
    // The catalogue probe: the store's listed rows within the list's view, each its entry's
    // picture colour and its name drawn; what it measured.
    std::string ProbeCatalogue(FrameId store, const UiGamePicture& picture, const GalleryRow& row);
    // Compares the text rows in the child with its lines; what it measured.
    std::string ProbeTextRows(const TextChild& t, const UiGamePicture& picture, const UiGamePicture* under, const GalleryRow& row);
    // The lines probe: the rows of text in the child (a text its control draws itself) against
    // the lines the state gives it; what it measured.
    std::string ProbeLines(const TextChild& t, const UiGamePicture& picture, const GalleryRow& row);
};

GalleryRowsTest::TextChild GalleryRowsTest::ReadTextChild(FrameId frame, const GalleryRow& row) {
    TextChild t;
    t.child = row.child ? FrameGetChildByName(frame, row.child) : frame;
    if (row.child && row.child[0] == L'#') {
        // A window whose children have no names: the child by its ids, "#3" or "#6/0".
        t.child = frame;
        // Each id after the first may stand with or without its '#' ("#6/0" or "#6/#0").
        for (const wchar_t* c = row.child + 1; t.child && *c;) {
            if (*c == L'#') ++c;
            wchar_t* end = nullptr;
            t.child = FrameGetChild(t.child, uint32_t(std::wcstoul(c, &end, 10)));
            if (end == c) t.child = 0; // not a number: no such child
            c = *end == L'/' ? end + 1 : end;
        }
    }
    if (!t.child) return t;
    PixelRect(t.child, &t.box.x1, &t.box.y1, &t.box.x2, &t.box.y2, false);
    std::vector<FrameId> level{t.child}, lines;
    while (!level.empty()) {
        std::vector<FrameId> next;
        for (FrameId f : level)
            for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
                if (FrameIsShown(c)) next.push_back(c);
        if (next.size() > lines.size()) lines = next;
        level.swap(next);
    }
    // A line is a band of rows: frames side by side (a row's bullet and its text, a list row's
    // columns) that overlap in height are one line.
    std::vector<PixelBox> bands;
    for (FrameId l : lines) {
        PixelBox b;
        PixelRect(l, &b.x1, &b.y1, &b.x2, &b.y2, false);
        if (b.y2 <= b.y1 || b.y2 <= t.box.y1 || b.y1 >= t.box.y2) continue;
        bands.push_back(b);
    }
    std::sort(bands.begin(), bands.end(), [](const PixelBox& a, const PixelBox& b) { return a.y1 < b.y1; });
    for (size_t i = 0; i < bands.size();) {
        PixelBox band = bands[i++];
        while (i < bands.size() && bands[i].y1 < band.y2) band.y2 = std::max(band.y2, bands[i++].y2);
        if (band.y1 >= t.box.y1 && band.y2 <= t.box.y2) ++t.whole;
        else ++t.cut;
    }
    // A group's header row above its lines may show the group's name (one with an empty name
    // shows none): it may add a row of text, it need not.
    std::vector<FrameId> under{t.child};
    while (!under.empty()) {
        const FrameId f = under.back();
        under.pop_back();
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) {
            if (!FrameIsShown(c)) continue;
            if (FrameHasProc(c, &UiGroupHeaderProc)) {
                PixelBox b;
                PixelRect(c, &b.x1, &b.y1, &b.x2, &b.y2, false);
                if (b.y2 > b.y1 && b.y2 > t.box.y1 && b.y1 < t.box.y2) ++t.cut;
            } else {
                under.push_back(c);
            }
        }
    }
    return t;
}

std::string GalleryRowsTest::ProbeTextRows(const TextChild& t, const UiGamePicture& picture, const UiGamePicture* under,
                                           const GalleryRow& row) {
    if (!t.child) {
        if (!row.waits) ADD_FAILURE() << row.name << ": no child " << (row.child ? GalleryNarrow(row.child) : "");
        return "text rows: no child";
    }
    const uint32_t bands = GalleryTextBands(picture, under, t.box.x1, t.box.y1, t.box.x2, t.box.y2);
    if (!row.waits) {
        // Every line showing whole has its row of text; a line cut by the edge may show some.
        EXPECT_GE(bands, t.whole) << row.name << ": rows of text against its lines showing";
        EXPECT_LE(bands, t.whole + t.cut) << row.name << ": rows of text against its lines showing";
        EXPECT_GE(bands, row.expect) << row.name << ": rows of text";
    }
    return "text rows " + std::to_string(bands) + " for " + std::to_string(t.whole) + " lines (" + std::to_string(t.cut) +
           " cut)";
}

std::string GalleryRowsTest::ProbeLines(const TextChild& t, const UiGamePicture& picture, const GalleryRow& row) {
    if (!t.child) {
        if (!row.waits) ADD_FAILURE() << row.name << ": no child " << (row.child ? GalleryNarrow(row.child) : "");
        return "text lines: no child";
    }
    const uint32_t bands = GalleryTextBands(picture, nullptr, t.box.x1, t.box.y1, t.box.x2, t.box.y2);
    if (!row.waits) {
        EXPECT_EQ(bands, row.expect) << row.name << ": rows of text against the lines the state gives";
    }
    return "text lines " + std::to_string(bands) + " of " + std::to_string(row.expect);
}

std::string GalleryRowsTest::ProbeBars(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    std::vector<std::pair<FrameId, FrameId>> bars, energyBars;
    BarsUnder(frame, kAgentStatusChildHealth, &gallerystate::PartyHealth, &bars);
    // The heroes' energy bars (the commanders show them beside the health).
    BarsUnder(frame, kAgentStatusChildEnergy, &gallerystate::HeroesEnergy, &energyBars);
    std::ostringstream out;
    uint32_t within = 0;
    // A bar's fill ends within 2 pixels of the fraction the state gives; true when it does.
    const auto check = [&](FrameId bar, uint32_t agent, float fraction, bool energy) {
        const char* what = energy ? "energy" : "health";
        PixelBox b;
        PixelRect(bar, &b.x1, &b.y1, &b.x2, &b.y2, false);
        if (b.x2 <= b.x1 + 2 || b.y2 <= b.y1) {
            out << " agent " << agent << " " << what << " bar not on screen;";
            return false;
        }
        // The bar as the frames around it clip it up to the window: one its list's view cuts off
        // (a window too small for its rows) is not shown whole.
        struct FrameRect r = FrameGetFrameRect(bar);
        for (FrameId a = FrameGetParent(bar); a && a != FrameGetParent(frame); a = FrameGetParent(a)) {
            const struct FrameRect p = FrameGetFrameRect(a);
            r = {std::max(r.x1, p.x1), std::max(r.y1, p.y1), std::min(r.x2, p.x2), std::min(r.y2, p.y2)};
        }
        const HudBox seen = GalleryPixels(frame, r, picture.width, picture.height);
        if (r.x2 <= r.x1 || r.y2 <= r.y1 || seen.x1 > b.x1 + 1 || seen.y1 > b.y1 + 1 || seen.x2 + 1 < b.x2 ||
            seen.y2 + 1 < b.y2) {
            out << " agent " << agent << " " << what << " bar cut off;";
            if (!row.waits) {
                ADD_FAILURE() << row.name << ": agent " << agent << "'s " << what << " bar (" << b.x1 << " " << b.y1 << " "
                              << b.x2 << " " << b.y2 << ") is cut off by the frames around it";
            }
            return false;
        }
        const HudBarRead read = GalleryReadBar(picture, HudBox{b.x1, b.y1, b.x2, b.y2}, kGalleryAnyEdge, 24);
        const double want = read.start + fraction * (read.inside - read.start);
        const uint32_t end = read.end;
        const bool ok = std::abs(double(end) - want) <= 2.0;
        out << " agent " << agent << (energy ? " energy " : " ") << end << "/" << int(want + 0.5)
            << (ok ? "" : " (off)") << ";";
        if (!row.waits) {
            EXPECT_TRUE(ok) << row.name << ": agent " << agent << "'s " << what << " bar (" << b.x1 << " to " << b.x2
                            << ") ends at " << end << ", the state gives " << want << " (inside " << read.start << " to "
                            << read.inside << ")";
        }
        return ok;
    };
    for (const auto& [status, bar] : bars) {
        const uint32_t agent = GmAgentStatusRead(status).agent;
        within += check(bar, agent, gallerystate::PartyHealth(agent), false) ? 1 : 0;
    }
    for (const auto& [status, bar] : energyBars) {
        const uint32_t agent = GmAgentStatusRead(status).agent;
        check(bar, agent, gallerystate::HeroesEnergy(agent), true);
    }
    if (!row.waits) {
        EXPECT_EQ(bars.size(), size_t(row.expect)) << row.name << ": health bars of the state's agents";
    }
    return "bars " + std::to_string(within) + " of " + std::to_string(row.expect) + " within 2 px:" + out.str();
}

std::string GalleryRowsTest::ProbeNames(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    const std::vector<gallerystate::GalleryNameFrame> frames = gallerystate::NameFrames(frame, row);
    const std::vector<std::wstring> names = gallerystate::NamesOf(row);
    PixelBox window;
    PixelRect(frame, &window.x1, &window.y1, &window.x2, &window.y2, false);
    uint32_t read = 0;
    std::string unread;
    // Each name in a row of its own (a name given twice needs two rows).
    std::vector<bool> taken(frames.size(), false);
    for (const std::wstring& name : names) {
        auto it = frames.begin();
        for (; it != frames.end(); ++it)
            if (!taken[size_t(it - frames.begin())] && it->text.find(name) != std::wstring::npos) break;
        if (it != frames.end()) taken[size_t(it - frames.begin())] = true;
        uint32_t ink = 0;
        if (it != frames.end()) {
            PixelBox b;
            PixelRect(it->frame, &b.x1, &b.y1, &b.x2, &b.y2, false);
            b = {std::max(b.x1, window.x1), std::max(b.y1, window.y1), std::min(b.x2, window.x2), std::min(b.y2, window.y2)};
            if (b.x2 > b.x1 && b.y2 > b.y1) ink = GalleryInk(picture, b);
        }
        // A name's glyphs: a few strokes at the least.
        if (ink >= 8) ++read;
        else unread += (unread.empty() ? "" : ", ") + GalleryNarrow(name) + (it == frames.end() ? " (no row)" : " (not drawn)");
    }
    if (!row.waits) {
        EXPECT_EQ(frames.size(), size_t(row.expect)) << row.name << ": name rows";
        EXPECT_EQ(read, uint32_t(names.size())) << row.name << ": names not read: " << unread;
    }
    return "names " + std::to_string(read) + " of " + std::to_string(names.size()) + " read in " + std::to_string(frames.size()) +
           " rows" + (unread.empty() ? "" : " (unread: " + unread + ")");
}

std::string GalleryRowsTest::ProbeCatalogue(FrameId store, const UiGamePicture& picture, const GalleryRow& row) {
    FrameId clip = 0;
    const std::vector<gallerystate::GalleryStoreRow> rows = gallerystate::StoreListRows(store, &clip);
    if (!row.expect) {
        EXPECT_EQ(rows.size(), 0u) << row.name << ": rows listed";
        return "catalogue: " + std::to_string(rows.size()) + " rows listed";
    }
    if (!clip) {
        ADD_FAILURE() << row.name << ": no product list";
        return "catalogue: no product list";
    }
    PixelBox view;
    PixelRect(clip, &view.x1, &view.y1, &view.x2, &view.y2, false);
    uint32_t inView = 0, pictures = 0, names = 0, wholeNames = 0;
    std::string faults;
    for (const gallerystate::GalleryStoreRow& r : rows) {
        const std::string entry = "entry " + std::to_string(r.entry);
        PixelBox pic;
        if (r.picture) PixelRect(r.picture, &pic.x1, &pic.y1, &pic.x2, &pic.y2, false);
        // The picture's part the view shows (a row scrolled beyond it shows none).
        const PixelBox shown{std::max(pic.x1, view.x1), std::max(pic.y1, view.y1), std::min(pic.x2, view.x2),
                             std::min(pic.y2, view.y2)};
        if (!r.picture || shown.x2 <= shown.x1 + 4 || shown.y2 <= shown.y1 + 4) continue;
        ++inView;
        const uint32_t colour = gallerystate::StorePictureColour(r.entry);
        const uint32_t mid = picture.At((shown.x1 + shown.x2) / 2, (shown.y1 + shown.y2) / 2);
        if (colour && GalleryNear(mid, colour, 24)) ++pictures;
        else faults += " " + entry + (colour ? " shows another picture;" : " has no picture in the gallery's art;");
        // The name, where the view shows it whole.
        PixelBox name;
        if (r.name) PixelRect(r.name, &name.x1, &name.y1, &name.x2, &name.y2, false);
        if (name.x1 >= view.x1 && name.y1 >= view.y1 && name.x2 <= view.x2 && name.y2 <= view.y2) {
            ++wholeNames;
            if (name.Area() && GalleryInk(picture, name) >= 8) ++names;
            else faults += " " + entry + "'s name is not drawn;";
        }
    }
    EXPECT_GE(inView, row.expect) << row.name << ": rows within the list's view (" << rows.size() << " listed)";
    EXPECT_EQ(pictures, inView) << row.name << ":" << faults;
    EXPECT_EQ(names, wholeNames) << row.name << ":" << faults;
    return "catalogue: " + std::to_string(rows.size()) + " rows listed, " + std::to_string(inView) + " in view, pictures " +
           std::to_string(pictures) + ", names " + std::to_string(names) + " of " + std::to_string(wholeNames) + " whole" +
           faults;
}

void GalleryRowsTest::Shoot(size_t number, const GalleryRow& row) {
    const bool hud = row.open == GalleryOpen::Hud || row.open == GalleryOpen::HudAll;
    HideHud(true);
    Backdrop(!hud);
    TakeProblems();
    const FrameId frame = Open(row);
    if (!frame) {
        if (row.waits)
            std::printf("[ gallery  ] %s (waits for %s) did not open\n", row.name, row.waits);
        else
            ADD_FAILURE() << row.name << " did not open";
        return;
    }
    UiGamePicture picture = Settle();
    if (row.probe == GalleryProbe::Cells && !row.waits) {
        // Item icons load on the file system's workers: frames until the cells show them
        // (bounded). The frames take no time: how many a load needs must not move the caret's
        // blink or any other clock of the pictures after this one.
        PixelBox whole{0, 0, kGalleryWidth, kGalleryHeight};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (CountBlobs(picture, whole, &IsIcon) < row.expect && std::chrono::steady_clock::now() < end) {
            Step(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            picture = ShotNow();
        }
    }
    // A row that waits for content reports what it logs; any other row fails on it.
    for (const std::wstring& line : TakeProblems()) {
        if (row.waits)
            std::printf("[ gallery  ] %s (waits for %s) logged: %s\n", row.name, row.waits, GalleryNarrow(line).c_str());
        else
            ADD_FAILURE() << row.name << " logged: " << GalleryNarrow(line);
    }
    if (!FrameIsValid(frame)) {
        if (row.waits)
            std::printf("[ gallery  ] %s (waits for %s) closed itself\n", row.name, row.waits);
        else
            ADD_FAILURE() << row.name << " closed itself";
        return;
    }
    PixelBox box;
    // A HUD element wearing the dialog decoration (the open chat) has the windows' skin overhang.
    PixelRect(frame, &box.x1, &box.y1, &box.x2, &box.y2, !hud || FrameHasProc(frame, &UiCtlDlgProc));
    const std::wstring path = WritePicture(uint32_t(number), row, picture);
    EXPECT_FALSE(path.empty()) << "the picture of " << row.name << " was not written";

    std::ostringstream measured;
    const PixelBox grown = box.Grown(8);
    if (!hud) {
        // Nothing but the backdrop beyond the window's rectangle grown by 8; inside, the window
        // covers at least 30 %.
        // A modal window dims everything behind it (the frame system's veil): outside, the backdrop
        // under the veil, one colour, read at a corner outside the rectangle.
        uint32_t veil = kGalleryBackdrop & 0xFFFFFFu;
        if (FrameStyleTest(frame, kFrameStyleModal)) {
            const uint32_t cx = grown.Holds(0, 0) ? kGalleryWidth - 1 : 0, cy = grown.Holds(cx, 0) ? kGalleryHeight - 1 : 0;
            if (!grown.Holds(cx, cy)) veil = picture.At(cx, cy) & 0xFFFFFFu;
        }
        const uint32_t stray = CountOutside(picture, grown, [&](uint32_t x, uint32_t y) {
            const uint32_t c = picture.At(x, y) & 0xFFFFFFu;
            return !IsBackdrop(c) && c != veil;
        });
        const uint32_t covered = box.Area() ? picture.Count(box.x1, box.y1, box.x2, box.y2, [](uint32_t c) { return !IsBackdrop(c); }) : 0;
        const double share = box.Area() ? double(covered) / box.Area() : 0.0;
        measured << "outside " << stray << ", covered " << int(share * 100) << " %";
        if (!row.waits) {
            EXPECT_EQ(stray, 0u) << row.name << " draws beyond its rectangle";
        } else if (stray) {
            measured << " (waits for " << row.waits << ")";
        }
        if (row.probe == GalleryProbe::Cells) {
            // In the named child (the inventory's bag window), else anywhere in the window.
            PixelBox in = box;
            if (row.child) {
                const TextChild t = ReadTextChild(frame, row);
                in = t.box;
                if (!t.child) ADD_FAILURE() << row.name << ": no child " << GalleryNarrow(row.child);
                measured << ", in " << GalleryNarrow(row.child) << " " << in.x1 << " " << in.y1 << " " << in.x2 << " " << in.y2;
            }
            const uint32_t cells = in.Area() ? CountBlobs(picture, in, &IsIcon) : 0;
            measured << ", icon cells " << cells << " of " << row.expect;
            if (!row.waits) {
                EXPECT_EQ(cells, row.expect) << row.name << ": item cells showing the gallery's icon";
            }
        }
        if (row.probe == GalleryProbe::Bar) measured << ", " << ProbeBars(frame, picture, row);
        if (row.probe == GalleryProbe::Names) measured << ", " << ProbeNames(frame, picture, row);
        if (row.probe == GalleryProbe::Catalogue) measured << ", " << ProbeCatalogue(frame, picture, row);
        if (row.probe == GalleryProbe::Places) measured << ", " << gallerystate::ProbeMapPlaces(frame, picture, row);
        if (row.open == GalleryOpen::Store) {
            // `expect` 1: some product rows; 0: none.
            const uint32_t products = StoreRows(frame);
            measured << ", product rows " << products;
            if (row.expect)
                EXPECT_GT(products, 0u) << row.name << ": no priced entry is listed";
            else
                EXPECT_EQ(products, 0u) << row.name << ": unpriced entries are listed";
        }
        if (row.probe == GalleryProbe::TextRows) measured << ", " << ProbeTextRows(ReadTextChild(frame, row), picture, nullptr, row);
        if (row.probe == GalleryProbe::Lines) measured << ", " << ProbeLines(ReadTextChild(frame, row), picture, row);
        if (row.probe == GalleryProbe::Dolls) measured << ", " << gallerystate::ProbeDolls(frame, picture, row);
        if (row.probe == GalleryProbe::Graph) measured << ", " << gallerystate::ProbeScoreGraph(frame, picture, row);
        if (row.probe == GalleryProbe::Checks) measured << ", " << gallerystate::ProbeChecks(frame, picture, row);
        if (row.probe == GalleryProbe::Standings) measured << ", " << gallerystate::ProbeStandings(frame, picture, row);
        if (!row.waits) {
            EXPECT_GE(share, 0.30) << row.name << " covers too little of its rectangle";
        } else if (share < 0.30) {
            measured << " (waits for " << row.waits << ")";
        }
        Close(row, frame);
    } else {
        // Over the demo map: the element changes the picture inside its rectangle grown by 8 and
        // nowhere else.
        const TextChild text = row.probe == GalleryProbe::TextRows ? ReadTextChild(frame, row) : TextChild{};
        const std::string content = row.probe == GalleryProbe::Hud ? gallerystate::ProbeHud(frame, picture, row) : "";
        Close(row, frame);
        const UiGamePicture without = ShotNow();
        const uint32_t stray = CountOutside(picture, grown, [&](uint32_t x, uint32_t y) { return picture.At(x, y) != without.At(x, y); });
        uint32_t drawn = 0;
        for (uint32_t y = box.y1; y < box.y2; ++y)
            for (uint32_t x = box.x1; x < box.x2; ++x) drawn += picture.At(x, y) != without.At(x, y) ? 1 : 0;
        measured << "outside " << stray << ", drawn " << drawn;
        if (stray) {
            // Where the stray pixels lie.
            PixelBox at{kGalleryWidth, kGalleryHeight, 0, 0};
            for (uint32_t y = 0; y < kGalleryHeight; ++y)
                for (uint32_t x = 0; x < kGalleryWidth; ++x)
                    if (!grown.Holds(x, y) && picture.At(x, y) != without.At(x, y)) {
                        at = {std::min(at.x1, x), std::min(at.y1, y), std::max(at.x2, x + 1), std::max(at.y2, y + 1)};
                    }
            measured << " (within " << at.x1 << " " << at.y1 << " " << at.x2 << " " << at.y2 << ")";
        }
        if (row.probe == GalleryProbe::TextRows) measured << ", " << ProbeTextRows(text, picture, &without, row);
        if (row.probe == GalleryProbe::Hud) measured << ", " << content;
        if (row.waits) {
            if (stray || !drawn) measured << " (waits for " << row.waits << ")";
        } else {
            if (row.open == GalleryOpen::Hud) {
                EXPECT_EQ(stray, 0u) << row.name << " draws beyond its rectangle";
            }
            EXPECT_GT(drawn, 0u) << row.name << " draws nothing";
        }
    }
    char line[512];
    std::snprintf(line, sizeof line, "%02u-%s.bmp | %s | %u %u %u %u | %s | %s", unsigned(number), row.name, row.shows,
                  box.x1, box.y1, box.x2, box.y2, hud && row.probe == GalleryProbe::TextRows ? "drawn, text rows"
                  : hud && row.probe == GalleryProbe::Hud ? "drawn, content"
                  : hud                                 ? "drawn"
                  : row.probe == GalleryProbe::Cells ? "cover, cells"
                  : row.probe == GalleryProbe::Bar   ? "cover, bar"
                  : row.probe == GalleryProbe::Names ? "cover, names"
                  : row.probe == GalleryProbe::Places ? "cover, places"
                  : row.probe == GalleryProbe::Catalogue ? "cover, catalogue"
                  : row.probe == GalleryProbe::TextRows ? "cover, text rows"
                  : row.probe == GalleryProbe::Lines ? "cover, lines"
                  : row.probe == GalleryProbe::Dolls ? "cover, dolls"
                  : row.probe == GalleryProbe::Graph ? "cover, graph"
                  : row.probe == GalleryProbe::Checks ? "cover, checks"
                  : row.probe == GalleryProbe::Standings ? "cover, standings"
                                                     : "cover", measured.str().c_str());
    Manifest(line);
}

// Every row in one environment (the view, the services and the device made once), one after
// another; a failure names its row. HV_GALLERY_ROWS (a part of the rows' names) picks rows.
TEST_F(GalleryRowsTest, EveryRowPictured) {
    Enter(true);
    if (HasFatalFailure()) return;
    const char* filter = std::getenv("HV_GALLERY_ROWS");
    const std::vector<GalleryRow>& rows = GalleryRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const GalleryRow& row = rows[i];
        if (filter && *filter && !std::strstr(row.name, filter)) continue;
        if (row.open == GalleryOpen::Record && !gallerystate::MakesRecord(row.index)) {
            std::printf("[ gallery  ] %s: opened by its notification with a record the gallery does not make yet\n", row.name);
            continue;
        }
        if (!GalleryRowBound(row)) {
            std::printf("[ gallery  ] %s: no procedure bound yet (pending)\n", row.name);
            continue;
        }
        if (row.pending) {
            std::printf("[ gallery  ] %s: its procedure is bound now; take its pending mark off\n", row.name);
            continue;
        }
        SCOPED_TRACE(row.name);
        Shoot(i, row);
    }
}

// ---- The empty state ----------------------------------------------------------------------------

class GalleryEmptyTest : public GalleryFixture {};

TEST_F(GalleryEmptyTest, EveryRowOpensOnTheEmptyState) {
    Enter(false);
    if (HasFatalFailure()) return;
    HideHud(true);
    Backdrop(true);
    TakeProblems();
    for (const GalleryRow& row : GalleryRows()) {
        if (row.pending || row.open == GalleryOpen::BookSpread ||
            (row.open == GalleryOpen::Record && !gallerystate::MakesRecord(row.index)) || !GalleryRowBound(row))
            continue;
        const FrameId frame = Open(row);
        Advance(0.1f);
        if (row.open == GalleryOpen::Book) {
            EXPECT_NE(frame, 0u) << row.name << ": the tome with no page found opens";
        }
        if (row.open == GalleryOpen::Record && !frame)
            std::printf("[ gallery  ] empty state: %s opened no window on its record\n", row.name);
        for (const std::wstring& line : TakeProblems()) {
            if (row.waits)
                std::printf("[ gallery  ] empty state: %s (waits for %s) logged: %s\n", row.name, row.waits,
                            GalleryNarrow(line).c_str());
            else
                ADD_FAILURE() << row.name << " logged: " << GalleryNarrow(line);
        }
        Close(row, frame);
        Advance(0.05f);
        for (const std::wstring& line : TakeProblems()) ADD_FAILURE() << row.name << " (closing) logged: " << GalleryNarrow(line);
    }
}
