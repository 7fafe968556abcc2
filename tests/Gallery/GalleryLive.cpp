// The live window pictures' probe: the pictures ClientRoadWindows takes of the windows a hand
// opens in the run a person plays (the display's pixels, KEY-NAME.bmp) against the client's
// description beside each (KEY-NAME.txt: the window's frame and every line of text its frames
// show, with where the display shows the client). HV_GALLERY_LIVE names their folder; without it
// the case is skipped. Per picture, with the gallery's own measure of a drawn text (its ink):
//  - the picture is the client's whole picture (the description's size) and the display shows
//    all of the client's window (its client area inside the screen);
//  - the window lies inside the picture: its frame and every frame below it as far as the
//    frames around each let it show (the description's extent);
//  - it shows a drawn text, and no two drawn texts overlap (by more than a pixel each way);
//  - a window the local world sends data for shows a drawn text below its title that is not an
//    empty-state text ("No ..."), and shows no empty-state text;
//  - every entry of the start menu shows its name beside its key.
// Each picture's verdict is printed ("[ live     ] NAME: ok ..." or "... FAIL: why") and written
// to verdicts.txt in the folder; a failing picture fails the case.
#include "tests/Gallery/Gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace GalleryLive {

// The windows the local world sends data in texts for (by the name their description gives):
// the character's skills and attributes, its equipment, quests, the world map, friends, guild,
// the help's topics, the party search's listings, and the start menu's and a skill's texts. (The
// bags show their items as pictures: the road's all-bags probe reads those; so does the map
// window, whose layers and markers are pictures and whose texts are its own.)
const char* const kDataWindows[] = {
    "Attributes", "DeckBuilder", "Inventory", "Quest",     "WorldMap",         "Friends",
    "Guild",      "HelpGuide",   "PartySearch", "StartMenu", "Tooltip",  "CreateChapter",    "CreateProfession",
    "CreateSex",  "CreateLooks", "CreateBuild",
};

bool IsDataWindow(const std::string& name) {
    return std::any_of(std::begin(kDataWindows), std::end(kDataWindows), [&](const char* n) { return name == n; });
}

// An empty-state text: what a window shows where it has nothing ("No quests", "No skills to
// show.").
bool IsEmptyState(const std::string& text) { return text.rfind("No ", 0) == 0; }

// A key's name as the start menu shows it beside an entry: a letter or digit, or F1 to F12.
bool IsKeyName(const std::string& text) {
    if (text.size() == 1) return std::isalnum(static_cast<unsigned char>(text[0])) != 0;
    return text.size() <= 3 && text[0] == 'F' && std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Text {
    uint32_t depth = 0;
    HudBox box; // its part on show
    std::string text;
    bool drawn = false;
};

struct Description {
    uint32_t width = 0, height = 0;
    std::string window;
    double box[4] = {}, extent[4] = {};
    bool hasWindow = false, hasExtent = false, hasDisplay = false;
    long displayX = 0, displayY = 0, screenW = 0, screenH = 0;
    std::vector<Text> texts;
};

bool Read(const std::filesystem::path& path, Description* d, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return *why = "the description cannot be read", false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "picture") {
            w >> d->width >> d->height;
        } else if (kind == "window") {
            w >> d->window >> d->box[0] >> d->box[1] >> d->box[2] >> d->box[3];
            d->hasWindow = !w.fail();
        } else if (kind == "extent") {
            w >> d->extent[0] >> d->extent[1] >> d->extent[2] >> d->extent[3];
            d->hasExtent = !w.fail();
        } else if (kind == "display") {
            w >> d->displayX >> d->displayY >> d->screenW >> d->screenH;
            d->hasDisplay = !w.fail();
        } else if (kind == "text") {
            Text t;
            double b[4] = {};
            w >> t.depth >> b[0] >> b[1] >> b[2] >> b[3];
            if (w.fail()) continue;
            std::getline(w, t.text);
            if (!t.text.empty() && t.text[0] == ' ') t.text.erase(0, 1);
            const auto clamp = [](double v, uint32_t most) { return uint32_t(std::clamp(v, 0.0, double(most))); };
            t.box = {clamp(b[0], d->width), clamp(b[1], d->height), clamp(b[2], d->width), clamp(b[3], d->height)};
            d->texts.push_back(t);
        }
    }
    if (!d->hasWindow || !d->hasExtent || !d->width || !d->height)
        return *why = "the description names no window, its extent or the picture", false;
    return true;
}

// A 24-bit bitmap file (as the hand writes it: rows bottom-up, or top-down with a negative height).
bool Load(const std::filesystem::path& path, UiGamePicture* p) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    uint16_t bits = 0;
    std::memcpy(&bits, data.data() + 28, 2);
    const uint32_t offset = u32(10);
    const int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
    if (bits != 24 || w <= 0 || h == 0 || w > 16384 || std::abs(h) > 16384) return false;
    const uint32_t height = uint32_t(std::abs(h)), row = (uint32_t(w) * 3 + 3) & ~3u;
    if (offset + size_t(row) * height > data.size()) return false;
    p->width = uint32_t(w);
    p->height = height;
    p->pixels.assign(size_t(p->width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(data.data()) + offset + size_t(h > 0 ? height - 1 - y : y) * row;
        for (uint32_t x = 0; x < p->width; ++x)
            p->pixels[size_t(y) * p->width + x] = 0xFF000000u | uint32_t(s[x * 3 + 2]) << 16 | uint32_t(s[x * 3 + 1]) << 8 | s[x * 3];
    }
    return true;
}

// A text's glyphs: a few strokes at the least (as the gallery reads a name).
constexpr uint32_t kInk = 8;

std::string Quoted(const Text& t) {
    char at[64];
    std::snprintf(at, sizeof at, " (%u %u %u %u)", t.box.x1, t.box.y1, t.box.x2, t.box.y2);
    return "\"" + t.text + "\"" + at;
}

// The faults of one picture against its description (none: the picture passes); `summary` says
// what was measured.
std::vector<std::string> Probe(const Description& d, const UiGamePicture& p, std::string* summary) {
    std::vector<std::string> faults;
    if (p.width != d.width || p.height != d.height)
        faults.push_back("the display shows the client at " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                         ", its picture is " + std::to_string(d.width) + " x " + std::to_string(d.height));
    if (!d.hasDisplay)
        faults.push_back("the description says not where the display shows the client");
    else if (d.displayX < 0 || d.displayY < 0 || d.displayX + long(p.width) > d.screenW || d.displayY + long(p.height) > d.screenH)
        faults.push_back("the client's window lies partly off the screen (" + std::to_string(d.displayX) + ", " +
                         std::to_string(d.displayY) + " on " + std::to_string(d.screenW) + " x " + std::to_string(d.screenH) + ")");
    char frame[160];
    std::snprintf(frame, sizeof frame, "%.0f %.0f %.0f %.0f, covering %.0f %.0f %.0f %.0f", d.box[0], d.box[1], d.box[2],
                  d.box[3], d.extent[0], d.extent[1], d.extent[2], d.extent[3]);
    const double* e = d.extent;
    if (e[0] < 0 || e[1] < 0 || e[2] > d.width || e[3] > d.height)
        faults.push_back("the window (" + std::string(frame) + ") runs past the screen (" + std::to_string(d.width) + " x " +
                         std::to_string(d.height) + ")");
    if (!(d.box[2] - d.box[0] >= 1 && d.box[3] - d.box[1] >= 1)) faults.push_back("the window's frame is empty");
    std::vector<Text> drawn;
    for (Text t : d.texts) {
        if (t.box.x2 <= t.box.x1 || t.box.y2 <= t.box.y1 || p.width != d.width || p.height != d.height) continue;
        if (GalleryInkIn(p, t.box.x1, t.box.y1, t.box.x2, t.box.y2) < kInk) continue;
        // A line laid out twice alike (the same text in the same place) is one.
        const bool twice = std::any_of(drawn.begin(), drawn.end(), [&](const Text& o) {
            return o.text == t.text && o.box.x1 == t.box.x1 && o.box.y1 == t.box.y1;
        });
        if (!twice) drawn.push_back(t);
    }
    if (drawn.empty()) faults.push_back("it shows no drawn text (" + std::to_string(d.texts.size()) + " laid out)");
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j) {
            const HudBox &a = drawn[i].box, &b = drawn[j].box;
            const int32_t w = int32_t(std::min(a.x2, b.x2)) - int32_t(std::max(a.x1, b.x1));
            const int32_t h = int32_t(std::min(a.y2, b.y2)) - int32_t(std::max(a.y1, b.y1));
            if (w > 1 && h > 1) faults.push_back("the texts " + Quoted(drawn[i]) + " and " + Quoted(drawn[j]) + " overlap");
        }
    const bool data = IsDataWindow(d.window);
    uint32_t content = 0;
    for (const Text& t : drawn) {
        if (!data) continue;
        if (IsEmptyState(t.text))
            faults.push_back("it shows the empty-state text " + Quoted(t) + " though the world sends its data");
        else if (t.depth > 0)
            ++content;
    }
    if (data && !drawn.empty() && content == 0)
        faults.push_back("it shows no text of the data the world sends (only its title or empty-state texts)");
    if (d.window == "StartMenu") {
        // Each entry's row shows its name beside its key.
        for (const Text& t : drawn) {
            if (!IsKeyName(t.text)) continue;
            const bool named = std::any_of(drawn.begin(), drawn.end(), [&](const Text& o) {
                return !IsKeyName(o.text) && o.box.y1 < t.box.y2 && t.box.y1 < o.box.y2;
            });
            if (!named) faults.push_back("the entry of the key " + Quoted(t) + " shows no name");
        }
    }
    *summary = std::to_string(drawn.size()) + " of " + std::to_string(d.texts.size()) + " texts drawn" +
               (data ? ", " + std::to_string(content) + " of its data" : "") + "; frame " + frame;
    return faults;
}

} // namespace GalleryLive

TEST(GalleryLive, EveryLiveWindowPictureShowsItsWindowWhole) {
    const char* folder = std::getenv("HV_GALLERY_LIVE");
    if (!folder || !*folder) GTEST_SKIP() << "HV_GALLERY_LIVE names no folder of live window pictures";
    namespace fs = std::filesystem;
    std::vector<fs::path> pictures;
    for (const auto& e : fs::directory_iterator(fs::path(folder)))
        if (e.path().extension() == ".bmp") pictures.push_back(e.path());
    std::sort(pictures.begin(), pictures.end());
    ASSERT_FALSE(pictures.empty()) << "no pictures in " << folder;
    std::string verdicts;
    uint32_t failed = 0;
    for (const fs::path& bmp : pictures) {
        const std::string name = bmp.filename().string();
        GalleryLive::Description d;
        UiGamePicture p;
        std::string why, summary;
        std::vector<std::string> faults;
        fs::path txt = bmp;
        txt.replace_extension(".txt");
        if (!GalleryLive::Read(txt, &d, &why))
            faults.push_back(why);
        else if (!GalleryLive::Load(bmp, &p))
            faults.push_back("the picture is no 24-bit bitmap");
        else
            faults = GalleryLive::Probe(d, p, &summary);
        std::string verdict = name + (faults.empty() ? ": ok: " + summary : ": FAIL: " + summary);
        for (const std::string& f : faults) verdict += "\n    - " + f;
        std::printf("[ live     ] %s\n", verdict.c_str());
        verdicts += verdict + "\n";
        failed += faults.empty() ? 0 : 1;
        for (const std::string& f : faults) ADD_FAILURE() << name << ": " << f;
    }
    std::ofstream(fs::path(folder) / "verdicts.txt", std::ios::binary)
        << verdicts << failed << " of " << pictures.size() << " pictures fail\n";
    std::printf("[ live     ] %u of %zu pictures fail\n", unsigned(failed), pictures.size());
}

namespace GalleryLive {

// A picture of the ground colour with ink (white strokes) in the given text boxes.
UiGamePicture Painted(uint32_t width, uint32_t height, const std::vector<Text>& inked) {
    UiGamePicture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * height, 0xFF203040u);
    for (const Text& t : inked)
        for (uint32_t y = t.box.y1 + 2; y + 2 < t.box.y2; ++y)
            for (uint32_t x = t.box.x1 + 1; x + 1 < t.box.x2; x += 3) p.pixels[size_t(y) * width + x] = 0xFFF0F0F0u;
    return p;
}

Text At(uint32_t depth, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, const char* text) {
    Text t;
    t.depth = depth;
    t.box = {x1, y1, x2, y2};
    t.text = text;
    return t;
}

} // namespace GalleryLive

// The probe names what is broken: a sound window passes, and each fault of the kind
// fails it with its own line.
TEST(GalleryLive, TheProbeNamesEachBrokenWindow) {
    using namespace GalleryLive;
    Description good;
    good.width = 200, good.height = 100;
    good.window = "Quest";
    const double box[4] = {5, 5, 150, 90};
    std::copy(box, box + 4, good.box);
    std::copy(box, box + 4, good.extent);
    good.hasWindow = good.hasExtent = good.hasDisplay = true;
    good.displayX = 0, good.displayY = 20, good.screenW = 1280, good.screenH = 1024;
    good.texts = {At(0, 10, 8, 60, 20, "Quest log"), At(2, 10, 30, 100, 42, "Find the lantern"),
                  At(2, 10, 46, 80, 58, "Talk to Orsolt")};
    const struct {
        const char* what;
        void (*breaks)(Description&);
        bool inked; // the texts drawn
        const char* named;
    } cases[] = {
        {"sound", [](Description&) {}, true, nullptr},
        {"past the edge", [](Description& d) { d.extent[2] = 214; }, true, "runs past the screen"},
        {"above the top", [](Description& d) { d.extent[1] = -4; }, true, "runs past the screen"},
        {"overlapping texts", [](Description& d) { d.texts.push_back(At(2, 40, 33, 120, 45, "No quests")); }, true, "overlap"},
        {"empty-state text", [](Description& d) { d.texts[1].text = "No quests"; d.texts.pop_back(); }, true,
         "empty-state text"},
        {"title only", [](Description& d) { d.texts.resize(1); }, true, "no text of the data"},
        {"nothing drawn", [](Description&) {}, false, "no drawn text"},
        {"partly off the screen", [](Description& d) { d.displayX = 1200; }, true, "off the screen"},
        {"unnamed start menu entry",
         [](Description& d) {
             d.window = "StartMenu";
             d.texts.push_back(At(2, 150, 62, 160, 74, "K"));
         },
         true, "shows no name"},
    };
    for (const auto& c : cases) {
        Description d = good;
        c.breaks(d);
        const UiGamePicture p = Painted(d.width, d.height, c.inked ? d.texts : std::vector<Text>{});
        std::string summary;
        const std::vector<std::string> faults = Probe(d, p, &summary);
        std::string all;
        for (const std::string& f : faults) all += f + "; ";
        if (!c.named) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << all;
        } else {
            EXPECT_NE(all.find(c.named), std::string::npos) << c.what << ": " << all;
        }
    }
    // A picture the display shows at another size than the client's is named.
    std::string summary;
    const std::vector<std::string> faults = Probe(good, Painted(100, 50, {}), &summary);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults[0].find("100 x 50"), std::string::npos) << faults[0];
}
