// Preferences: defaults, clamping, notifications, late saves on a driven clock, the local
// profile, the account and character blobs with their upgrades, and damaged outside data.
#include "Core/PrApi.h"
#include "Base/rtl/BitStream.h"
#include "Base/rtl/Log.h"
#include "Const/ConstKey.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiPrefPlacement.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Fake services: a driven clock, one-shot save timers and the servers ---------------------

struct Fakes {
    // Milliseconds, as handed to the module through nowMs. Time stands still until Advance moves
    // it.
    uint32_t now = 100000;
    std::map<uint32_t, uint32_t> due; // storage -> due time
    int playback = 0;
    // What the account upload fake returns; 0 plays a server that does not take the upload yet.
    int accountAccepts = 1;
    std::vector<Bytes> accountUploads, characterUploads;
    // Account is 0, character 1 and local 2. The upload fakes add the first two, and Advance adds
    // the local one because that save goes to a file.
    std::vector<uint32_t> saves; // storage classes in save order
    uint32_t installs = 0;
    uint32_t installed[kPrKeyBindingCount] = {};
    // What queryAdapter reports while the module loads. The props array is a separate source, read
    // through deviceProperty.
    uint32_t caps = 0x100 | 0x8000 | 0x800000;
    uint32_t memory = 128u << 20;
    uint32_t props[26] = {};
    uint32_t user = 3;
    int32_t territory = 0;
    std::vector<PrDisplayMode> modes; // the display's modes (none listed when empty)
};
// The service lambdas capture nothing, so whatever they share with a test has to lie in a global.
// SetUp replaces it with a fresh one before each test.
Fakes g;

// The list for number 0. Its first code, 10, is the default and also what a code outside the list
// turns into.
const PrValuePair kMap0[] = {{10, 1}, {20, 2}, {30, 30}};

PrServices MakeServices(const std::wstring& localFile) {
    // localFile is a bare pointer into this string, so the string must outlive the call. The next
    // MakeServices rewrites it, and a pointer handed out earlier must not be used after that.
    static std::wstring file;
    file = localFile;
    PrServices s{};
    s.nowMs = [] { return g.now; };
    s.isPlayback = [] { return g.playback; };
    // Stores an absolute due time, rounded to the nearest millisecond: 3 seconds at 100000 gives
    // 103000. Adding a timer for a storage class that has one replaces it, so a class has at most
    // one save pending.
    s.timerAdd = [](uint32_t c, float seconds) { g.due[c] = g.now + static_cast<uint32_t>(seconds * 1000.0f + 0.5f); };
    s.timerRemove = [](uint32_t c) { g.due.erase(c); };
    s.putAccountPrefs = [](uint32_t size, const void* b) {
        g.accountUploads.emplace_back(static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + size);
        g.saves.push_back(0);
        return g.accountAccepts;
    };
    s.putCharacterPrefs = [](uint32_t size, const void* b) {
        g.characterUploads.emplace_back(static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + size);
        g.saves.push_back(1);
    };
    s.keyInstall = [](uint32_t count, const uint32_t* t) {
        // The copy below takes a full table whatever the count says, so a different count must
        // stop here.
        ASSERT_EQ(count, kPrKeyBindingCount);
        std::memcpy(g.installed, t, sizeof(g.installed));
        ++g.installs;
    };
    s.valueMap = [](uint32_t n, const PrValuePair** pairs, uint32_t* count) {
        // Only number 0 has a list; for other numbers the module is told there is none.
        if (n != 0) return 0;
        *pairs = kMap0;
        *count = 3;
        return 1;
    };
    s.loginTerritory = [] { return g.territory; };
    s.districtLanguage = [](int32_t t, uint32_t l) -> uint32_t {
        // Gives a language back when territory 2 offers it and 0 otherwise. Language 1 in
        // territory 2 therefore becomes 0, which differs from the one asked for.
        return t == 2 && (l == 0 || l == 2 || l == 3 || l == 4 || l == 5 || l == 9 || l == 10) ? l : 0;
    };
    s.queryAdapter = [](uint32_t* caps, uint32_t* mem) {
        *caps = g.caps;
        *mem = g.memory;
        return 1;
    };
    s.deviceProperty = [](uint32_t p) { return g.props[p]; };
    s.userLanguage = [] { return g.user; };
    s.displayModes = [](PrDisplayMode* modes, uint32_t capacity) {
        uint32_t n = 0;
        // Fills at most capacity entries and returns how many were written; with no modes set that
        // is 0, a display that lists none.
        for (; n < capacity && n < g.modes.size(); ++n) modes[n] = g.modes[n];
        return n;
    };
    s.localFile = file.c_str();
    return s;
}

// Advances the driven clock by ms, firing each save timer at its due time.
void Advance(uint32_t ms) {
    uint32_t end = g.now + ms;
    // Picks the earliest timer afresh on each pass, because firing one may add or remove others.
    // The strict comparison lets the lower storage class go first when two are due at the same
    // moment.
    while (!g.due.empty()) {
        auto first = g.due.begin();
        for (auto it = g.due.begin(); it != g.due.end(); ++it)
            if (it->second < first->second) first = it;
        // A timer due exactly at the end still fires, so Advance(3000) runs a save set for three
        // seconds and Advance(0) runs one that is due now.
        if (first->second > end) break;
        uint32_t c = first->first, when = first->second;
        // The clock stands at the timer's own due time while it fires, so code that asks for the
        // time sees that moment and not the end of the step.
        g.now = when;
        // Removed before the call, as a one-shot timer would be. Erasing it afterwards would throw
        // away a save that was scheduled again during the call.
        g.due.erase(c);
        PrSaveTimerFired(c);
        if (c == kPrStorageLocal) g.saves.push_back(2);
    }
    g.now = end;
}

// ---- Broadcasts heard by a subscribed frame -------------------------------------------------

struct Heard {
    // For placement messages value holds the placement's flags; for the other kinds it is the
    // value sent along.
    uint32_t code, index, value;
};
std::vector<Heard> g_heard;

intptr_t Listener(const FrameMsg* msg, intptr_t wp, intptr_t) {
    // Placement messages carry another record type, so they are sorted out first. The range check
    // below relies on the value, flag and number codes lying together, with value lowest and
    // number highest.
    if (msg->code == kPrNotifyPlacement) {
        auto* r = reinterpret_cast<const PrPlacementNotifyRecord*>(wp);
        g_heard.push_back({msg->code, r->index, r->placement->flags});
    } else if (msg->code >= kPrNotifyValue && msg->code <= kPrNotifyNumber) {
        auto* r = reinterpret_cast<const PrNotifyRecord*>(wp);
        g_heard.push_back({msg->code, r->index, r->value});
    }
    return 0;
}

size_t HeardCount(uint32_t code) {
    size_t n = 0;
    for (const Heard& h : g_heard) n += h.code == code;
    return n;
}

std::vector<std::wstring> g_log;
void CaptureLog(int, const wchar_t* text) {
    g_log.push_back(text);
}
// Matches a part of a line, so a test can look for the telling words without repeating the whole
// message.
bool Logged(const wchar_t* part) {
    for (const std::wstring& l : g_log)
        if (l.find(part) != std::wstring::npos) return true;
    return false;
}

class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes are reset first and the log sink is in place before Start, so lines written by
        // the load are caught too. The frame layer must be up before the listening frame is
        // created.
        g = Fakes{};
        g_heard.clear();
        g_log.clear();
        LogAddSink(CaptureLog);
        FrStartup();
        m_frame = FrameCreate(0, 0, 0, Listener, 0, nullptr);
        for (uint32_t code : {kPrNotifyValue, kPrNotifyFlag, kPrNotifyNumber, kPrNotifyPlacement})
            FrameSubscribe(m_frame, code);
        Start();
    }
    void TearDown() override {
        // The unload hands a key table back through the installer, so it has to run while the
        // services and the frame layer are still there.
        PrUnload();
        PrSetServices(nullptr);
        FrShutdown();
        LogRemoveSink(CaptureLog);
    }
    // A fresh run of the module on the same local file.
    void Start() {
        // Unloading when nothing is loaded does no harm, so the first call from SetUp can share
        // this path. The fakes are left alone, so the clock and earlier uploads carry over a
        // restart.
        PrUnload();
        PrServices s = MakeServices(m_dir.Path(L"prefs.ini"));
        PrSetServices(&s);
        PrLoad();
        // Drops what the load itself broadcast, so a test counts just the messages it causes.
        g_heard.clear();
    }
    Bytes Build(uint32_t storage) {
        uint8_t buf[kPrBlobMaxBytes];
        uint32_t size = 0;
        // A failed build is reported here; size starts at 0 so that the returned bytes then do not
        // depend on an unset variable.
        EXPECT_TRUE(PrBlobBuildBytes(storage, buf, sizeof(buf), &size));
        return Bytes(buf, buf + size);
    }
    HvTempDir m_dir;
    FrameId m_frame = 0;
};

// ---- Defaults ---------------------------------------------------------------------------

TEST_F(Prefs, DefaultsOfEveryKind) {
    EXPECT_EQ(PrGetFlag(11), 1u);
    EXPECT_EQ(PrGetFlag(17), 0u); // no default
    EXPECT_EQ(PrGetFlag(0), 0u);
    EXPECT_EQ(PrGetFlag(79), 1u);
    EXPECT_EQ(PrGetValue(3), 3u);            // ShaderQuality
    EXPECT_EQ(PrGetValue(kPrValUiScale), 0u);
    EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1024u);
    EXPECT_EQ(PrGetNumber(kPrNumVolBackground), 75u);
    EXPECT_EQ(PrGetNumber(kPrNumLanguage), 3u); // the user's
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 10u); // the first value of its map
    EXPECT_EQ(PrGetNumber(3), 18u);
    EXPECT_EQ(PrGetNumber(4), 7u);
    EXPECT_STREQ(PrGetString(1), L"");
    PrPlacement p;
    PrGetPlacement(0, &p);
    // Flags 3 are the shown bit and the default bit together; placement 51 has the default bit
    // alone, so it is hidden at first.
    EXPECT_EQ(p.flags, 3u);
    PrGetPlacement(51, &p);
    EXPECT_EQ(p.flags, 2u);
    EXPECT_EQ(PrIsPlacementDefault(51), 1);
    EXPECT_EQ(std::memcmp(PrGetKeyBindings(), ConstKeyGetDefaults(), 4 * kPrKeyBindingCount), 0);
    EXPECT_GE(g.installs, 1u);
    EXPECT_EQ(std::memcmp(g.installed, ConstKeyGetDefaults(), sizeof(g.installed)), 0);
    // Device defaults: 128 MB, shaders, tiers 1 from the adapter query.
    EXPECT_EQ(PrGetValue(kPrValReflections), 2u);
    // With the fakes' adapter, the five device values match the first row of the DeviceDefaults
    // table below.
    EXPECT_EQ(PrGetValue(kPrValTerrainQuality), 3u);
    EXPECT_EQ(PrGetValue(kPrValShadowQuality), 2u);
    EXPECT_EQ(PrGetFlag(kPrFlagPostProcess), 1u);
    EXPECT_EQ(PrGetNumber(kPrNumTextureLod), 0u);
    EXPECT_TRUE(g.due.empty()); // defaults schedule no save
}

TEST_F(Prefs, DeviceDefaults) {
    // Some rows differ in a single input. The first two change p21 from 1 to 2, which lifts
    // reflections from 2 to 3. The rows with no caps change the memory from 16 to 8 MB, which
    // moves the texture level from 1 to 2.
    struct Case {
        uint32_t caps, mb;
        uint32_t p20, p21;
        PrDeviceDefaults want;
    } cases[] = {
        {0x100 | 0x8000 | 0x800000, 128, 1, 1, {2, 3, 2, 1, 0}},
        {0x100 | 0x8000 | 0x800000, 128, 1, 2, {3, 3, 2, 1, 0}},
        {0x100 | 0x8000, 32, 0, 0, {1, 1, 1, 0, 0}},
        {0x100, 64, 1, 1, {2, 2, 2, 0, 0}}, // N set: terrain 2
        {0, 16, 1, 1, {0, 1, 1, 0, 1}},
        {0, 8, 1, 1, {0, 1, 1, 0, 2}},
        {0x100 | 0x8000 | 0x800000, 64, 0, 1, {2, 3, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        // Called with 1, the computation reads the device properties and not the adapter query, so
        // the case goes into props. Memory is given in bytes: 128 shifted by 20 is 134217728.
        g.props[19] = c.caps;
        g.props[25] = c.mb << 20;
        g.props[20] = c.p20;
        g.props[21] = c.p21;
        PrDeviceDefaults d;
        PrComputeDeviceDefaults(1, &d);
        EXPECT_EQ(d.reflections, c.want.reflections) << c.mb;
        EXPECT_EQ(d.terrainQuality, c.want.terrainQuality) << c.mb;
        EXPECT_EQ(d.shadowQuality, c.want.shadowQuality) << c.mb;
        EXPECT_EQ(d.postProcess, c.want.postProcess) << c.mb;
        EXPECT_EQ(d.textureLod, c.want.textureLod) << c.mb;
    }
}

// ---- Numbers --------------------------------------------------------------------------------

TEST_F(Prefs, NumbersAreClampedAboveToTheMaximum) {
    // Screen size and CameraFov are brought into their range without a word, while volumes,
    // languages and ClockMode leave a log line. Language 7 is spoken but has no text, so it
    // becomes 0; an unknown id such as 50 becomes the user's language.
    struct Case {
        uint32_t n, value, stored;
        bool logged;
    } cases[] = {
        {kPrNumScreenSizeX, 300, 640, false},
        {kPrNumScreenSizeX, 1600, 1600, false},
        {kPrNumVolBackground, 150, 100, true},
        {kPrNumVolBackground, 0xFFFFFFFF, 100, true}, // a negative value counts as above
        {36, 30, 50, false},                          // CameraFov
        {36, 101, 100, false},
        {kPrNumLanguage, 7, 0, true},
        {kPrNumLanguage, 17, 17, false},
        {kPrNumLanguage, 50, 3, true},
        {kPrNumLanguageAudio, 6, 3, true},
        {kPrNumLanguageAudio, 7, 7, false},
        {kPrNumClockMode, 9, 2, true},
        {13, 0xFFFFFFFF, 0xFFFFFFFF, false}, // Refresh has no range
    };
    for (const Case& c : cases) {
        // Cleared for each case, or a line from an earlier case would satisfy the check.
        g_log.clear();
        PrSetNumber(c.n, c.value);
        EXPECT_EQ(PrGetNumber(c.n), c.stored) << c.n << " " << c.value;
        EXPECT_EQ(Logged(L"Pref: Client value out of range"), c.logged) << c.n << " " << c.value;
    }
    g.user = 8; // a user language that cannot be spoken
    // The choice goes through two steps: 6 is not spoken, the user's 8 is not either, so 0 is what
    // remains.
    PrSetNumber(kPrNumLanguageAudio, 6);
    EXPECT_EQ(PrGetNumber(kPrNumLanguageAudio), 0u);
}

TEST_F(Prefs, SetNumberAlwaysBroadcastsAndMapsCodes) {
    // A number is broadcast even when it did not change, unlike a flag, but an unchanged one
    // schedules no save.
    PrSetNumber(kPrNumVolBackground, 75); // unchanged
    ASSERT_EQ(HeardCount(kPrNotifyNumber), 1u);
    EXPECT_EQ(g_heard[0].index, kPrNumVolBackground);
    EXPECT_EQ(g_heard[0].value, 75u);
    EXPECT_TRUE(g.due.empty());
    PrSetNumber(kPrNumAutoTournPartySort, 20);
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 20u);
    PrSetNumber(kPrNumAutoTournPartySort, 99); // not offered: the list's first value
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 10u);
    EXPECT_TRUE(Logged(L"Pref: Value not in the list"));
}

// ---- Flags, values, strings -------------------------------------------------------------------

TEST_F(Prefs, SameFlagTwiceBroadcastsOnceAndSchedulesOneSave) {
    // The call returns the state before it, here off. 5 counts as on, so the following call with 1
    // finds nothing to change.
    EXPECT_EQ(PrSetFlag(0, 5), 0u);
    EXPECT_EQ(PrSetFlag(0, 1), 1u); // already on: returns the state, does nothing
    EXPECT_EQ(HeardCount(kPrNotifyFlag), 1u);
    EXPECT_EQ(g.due.size(), 1u);
    EXPECT_EQ(g.due[kPrStorageAccount], g.now + 3000);
    Advance(3000);
    EXPECT_EQ(g.accountUploads.size(), 1u);
    // The timer is gone after it fired, and a long wait brings no second upload.
    Advance(60000);
    EXPECT_EQ(g.accountUploads.size(), 1u);
}

TEST_F(Prefs, EnumeratedValuesStoreTheChoiceIndex) {
    // The choice list holds -1 as its first entry. The getter returns the stored choice's value,
    // while the broadcast carries its position in the list, 0.
    PrSetValue(kPrValUiScale, static_cast<uint32_t>(-1));
    EXPECT_EQ(PrGetValue(kPrValUiScale), 0xFFFFFFFFu);
    ASSERT_EQ(HeardCount(kPrNotifyValue), 1u);
    EXPECT_EQ(g_heard.back().value, 0u); // the choice index
    PrSetValue(kPrValUiScale, 77);       // absent: the first choice
    EXPECT_EQ(PrGetValue(kPrValUiScale), 0xFFFFFFFFu);
    // 77 falls back to the first choice, which is already set, so there is no second message.
    EXPECT_EQ(HeardCount(kPrNotifyValue), 1u);
}

TEST_F(Prefs, StringsAreCappedAndComparedPerDescriptor) {
    std::wstring longText(300, L'x');
    PrSetString(1, longText.c_str());
    EXPECT_EQ(std::wstring(PrGetString(1)), std::wstring(kPrStringMaxChars, L'x'));
    PrSetString(0, L"Me@Example.com");
    // Lets the save from the first two strings run. Otherwise the empty timer list further down
    // would prove nothing about the set that differs only in case.
    Advance(5000);
    g.saves.clear();
    PrSetString(0, L"me@example.COM"); // without regard to case: no change
    EXPECT_STREQ(PrGetString(0), L"Me@Example.com");
    EXPECT_TRUE(g.due.empty());
    // String 2 is compared with its case, so "abc" replaces "Abc"; string 0 above kept its first
    // spelling.
    PrSetString(2, L"Abc");
    PrSetString(2, L"abc"); // with case: a change
    EXPECT_STREQ(PrGetString(2), L"abc");
}

// ---- Save timing on the driven clock ----------------------------------------------------------

TEST_F(Prefs, ValueThenPlacementSavesThreeSecondsAfterTheFirst) {
    uint32_t t = g.now;
    PrSetFlag(0, 1);
    Advance(2000);
    // A placement would wait 30 seconds by itself. Here it joins the save the flag already
    // scheduled, and it must not push that save back: 2000, 999 and 1 add up to the flag's 3000.
    PrPlacement p{kPrPlaceShown | kPrPlaceAnchorLow1, {10, 20, 30, 40}};
    PrSetPlacement(0, &p);
    Advance(999);
    EXPECT_TRUE(g.accountUploads.empty());
    Advance(1);
    ASSERT_EQ(g.accountUploads.size(), 1u);
    EXPECT_EQ(g.now, t + 3000);
    Advance(60000);
    EXPECT_EQ(g.accountUploads.size(), 1u);
}

TEST_F(Prefs, PlacementAloneSavesAfterThirtySeconds) {
    PrSetPlacementVisible(60, 1);
    EXPECT_EQ(HeardCount(kPrNotifyPlacement), 1u);
    // Stops one millisecond short, so the pair of steps pins the delay to exactly 30 seconds.
    Advance(29999);
    EXPECT_TRUE(g.accountUploads.empty());
    Advance(1);
    EXPECT_EQ(g.accountUploads.size(), 1u);
}

TEST_F(Prefs, LateValueChangeSavesAtOnce) {
    PrSetPlacementVisible(60, 1);
    Advance(29000);
    PrSetFlag(1, 1); // 3 s after the first change have long passed
    // The three seconds count from the first unsaved change. With that at t and the flag at t +
    // 29000, t + 3000 is already past, so the due time moves from t + 30000 to now and not to t +
    // 32000.
    EXPECT_EQ(g.due[kPrStorageAccount], g.now);
    Advance(0);
    EXPECT_EQ(g.accountUploads.size(), 1u);
}

TEST_F(Prefs, ClassesAreSavedApart) {
    // Both saves fall due in the same millisecond. Advance fires the lower class first, hence
    // character before local in the expected order.
    PrSetFlag(11, 0);                           // character
    PrSetNumber(kPrNumVolBackground, 10);       // local
    Advance(3000);
    EXPECT_EQ(g.characterUploads.size(), 1u);
    EXPECT_TRUE(g.accountUploads.empty());
    EXPECT_EQ(g.saves, (std::vector<uint32_t>{1, 2}));
}

TEST_F(Prefs, PlaybackNeverSaves) {
    g.playback = 1;
    PrSetFlag(0, 1);
    PrSetNumber(kPrNumVolBackground, 10);
    EXPECT_TRUE(g.due.empty());
    // Setting still works during playback, but even an explicit save leaves nothing behind: after
    // the restart the volume is back at its default of 75.
    PrSave();
    Start();
    EXPECT_EQ(PrGetNumber(kPrNumVolBackground), 75u);
}

// ---- The local profile ------------------------------------------------------------------------

TEST_F(Prefs, LocalValuesSurviveARestartAndServerValuesDoNot) {
    PrSetNumber(kPrNumScreenSizeX, 1600);
    PrSetFlag(46, 1);                 // Windowed
    PrSetValue(kPrValUiScale, 2);
    PrSetString(0, L"me@example.com");
    PrSetFlag(0, 1);                  // account: not in the profile
    PrPlacement p{kPrPlaceShown, {5, 6, 7, 8}};
    PrSetPlacement(kPrPlacementLocal, &p);
    // Saves at once, without waiting for the timers, so the restart finds the file written.
    PrSave();
    Start();
    EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1600u);
    EXPECT_EQ(PrGetFlag(46), 1u);
    EXPECT_EQ(PrGetValue(kPrValUiScale), 2u);
    EXPECT_STREQ(PrGetString(0), L"me@example.com");
    EXPECT_EQ(PrGetFlag(0), 0u);
    EXPECT_EQ(PrIsPlacementDefault(kPrPlacementLocal), 1); // never survives a restart
}

TEST_F(Prefs, DamagedProfilesAreCheckedNotTrusted) {
    // The second text shows three outcomes: 5 is raised to the minimum of 640, UiScale 9 is no
    // choice and gives the default, and the huge volume ends within 100. In the third, text that
    // is no number leaves the default, and the log line comes from Language=-1.
    struct Case {
        const char* text;
        uint32_t screenX;
        bool logged; // an out-of-range value was reported
    } cases[] = {
        {"garbage without sections \x01\x02\xff", 1024, false},
        {"[Prefs]\r\nScreenSizeX=5\r\nUiScale=9\r\nVolMusic=4000000000\r\nEmail=\r\n", 640, true},
        {"[Prefs]\r\nScreenSizeX=notanumber\r\nLanguage=-1\r\n", 1024, true},
        {"", 1024, false},
    };
    for (const Case& c : cases) {
        // Written while the module is still loaded. The test depends on the unload inside Start
        // not writing the old values over this file.
        FILE* f = _wfopen(m_dir.Path(L"prefs.ini").c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.text, 1, strlen(c.text), f);
        fclose(f);
        g_log.clear();
        Start();
        EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), c.screenX) << c.text;
        EXPECT_LE(PrGetNumber(27), 100u) << c.text;
        EXPECT_EQ(PrGetValue(kPrValUiScale), 0u) << c.text;
        EXPECT_EQ(PrGetNumber(kPrNumLanguage), 3u) << c.text;
        EXPECT_EQ(Logged(L"Pref: Stored"), c.logged) << c.text;
    }
}

// A local file that is there but holds no preferences: the defaults, saved in its place, and one
// log line and one notice for the player; the next start reads the saved defaults without a word.
TEST_F(Prefs, ADamagedProfileIsReplacedByTheDefaultsAndSaidOnce) {
    // A fixed seed, so each run sees the same bytes and a failure can be repeated.
    std::mt19937 rng(225);
    std::string random(4096, '\0');
    // Gives 1 to 255 and so no zero byte. The second case puts the UTF-16 byte order mark in
    // front, and the third is a file with nothing in it.
    for (char& c : random) c = static_cast<char>(1 + rng() % 255);
    const std::string cases[] = {random, std::string("\xff\xfe") + random, std::string()};
    for (const std::string& bytes : cases) {
        // Values other than the defaults are saved first, so 1024 and 75 after the restart can
        // only come from the reset.
        PrSetNumber(kPrNumScreenSizeX, 1600);
        PrSetNumber(27, 20); // VolMusic
        PrSave();
        FILE* f = _wfopen(m_dir.Path(L"prefs.ini").c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        g_log.clear();
        Start();
        EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1024u) << bytes.size();
        EXPECT_EQ(PrGetNumber(27), 75u) << bytes.size();
        EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                                [](const std::wstring& l) { return l.find(L"preferences file is damaged") != l.npos; }),
                  1) << bytes.size();
        // Taking the notice clears it, so the player is told once however often it is asked for.
        EXPECT_TRUE(PrTakeResetNotice()) << bytes.size();
        EXPECT_FALSE(PrTakeResetNotice()) << bytes.size();
        // The load schedules the local save itself, and running it turns the file into a readable
        // one. The restart after that must be silent.
        ASSERT_EQ(g.due.count(kPrStorageLocal), 1u) << bytes.size();
        Advance(3000);
        g_log.clear();
        Start();
        EXPECT_FALSE(Logged(L"Pref:")) << bytes.size();
        EXPECT_FALSE(PrTakeResetNotice()) << bytes.size();
        EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1024u) << bytes.size();
    }
}

// Every value the profile holds is checked against its range, sizes against the display's modes:
// a value outside is logged and never kept, and the file still counts as readable.
TEST_F(Prefs, OutOfRangeStoredValuesAreLoggedAndNeverKept) {
    // A stored size is checked as a pair against this list, so 1600 without a height is judged as
    // 1600 x 768, which is not listed, and falls back to 1024. A window just has to fit the
    // display, so a height of 1200 is kept.
    g.modes = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    struct Case {
        const char* text;
        uint32_t number;  // the number to look at (kPrNumberCount: a flag, below)
        uint32_t expected;
        const wchar_t* logged; // a part of the log line, null when none
    } cases[] = {
        {"ScreenSizeX=99999\r\nScreenSizeY=768", kPrNumScreenSizeX, 1024, L"no display mode (99999 x 768)"},
        {"ScreenSizeX=1280\r\nScreenSizeY=99999", kPrNumScreenSizeY, 768, L"no display mode (1280 x 99999)"},
        {"ScreenSizeX=1280\r\nScreenSizeY=1024", kPrNumScreenSizeY, 1024, nullptr},
        {"ScreenSizeX=1600", kPrNumScreenSizeX, 1024, L"no display mode (1600 x 768)"},
        {"WindowSizeX=99999", kPrNumWindowSizeX, 1024, L"larger than the display (key: WindowSizeX"},
        {"WindowSizeY=1200", kPrNumWindowSizeY, 1200, nullptr},
        {"VolMusic=4000", 27, 100, L"Stored value out of range (pref: 27, value: 4000"},
        {"CameraFov=3", 36, 50, L"Stored value out of range (pref: 36"},
        {"VolMaster=5000", 39, 100, L"Stored value out of range (key: VolMaster, value: 5000"},
        {"ScreenBorderless=9", 38, 0, L"Stored value out of range (key: ScreenBorderless"},
        {"Windowed=7", kPrNumberCount, 1, L"Stored flag out of range (key: Windowed, value: 7)"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[Prefs]\r\n") + c.text + "\r\n";
        FILE* f = _wfopen(m_dir.Path(L"prefs.ini").c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        g_log.clear();
        Start();
        // kPrNumberCount is one past the last number, so it can mark the row that looks at the
        // Windowed flag.
        const uint32_t got = c.number < kPrNumberCount ? PrGetNumber(c.number) : PrGetFlag(46);
        EXPECT_EQ(got, c.expected) << c.text;
        // The rows without a log text also prove that an accepted value leaves no message.
        if (c.logged) EXPECT_TRUE(Logged(c.logged)) << c.text;
        else EXPECT_FALSE(Logged(L"Pref:")) << c.text;
        EXPECT_FALSE(Logged(L"damaged")) << c.text;
        EXPECT_FALSE(PrTakeResetNotice()) << c.text;
    }
    // A display that lists no modes leaves the sizes to their ranges.
    g.modes.clear();
    FILE* f = _wfopen(m_dir.Path(L"prefs.ini").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fputs("[Prefs]\r\nScreenSizeX=1920\r\nScreenSizeY=1080\r\n", f);
    fclose(f);
    Start();
    // 1920 x 1080 is not among the modes used above, so it shows that an empty list switches the
    // pair check off.
    EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1920u);
    EXPECT_EQ(PrGetNumber(kPrNumScreenSizeY), 1080u);
}

TEST_F(Prefs, FuzzedProfilesNeverEndTheProcess) {
    std::string good = "[Prefs]\r\nScreenSizeX=1600\r\nUiScale=2\r\nEmail=a@b\r\nVolMusic=20\r\nWindowed=1\r\n";
    std::mt19937 rng(103);
    for (int round = 0; round < 60; ++round) {
        std::string text = good;
        // One to five edits, by the round. The test for empty text matters because a truncation at
        // 0 can leave nothing, and the remainder by a size of zero is undefined.
        for (int e = 0; e < 1 + round % 5 && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = static_cast<char>(rng()); break;
            // Inserts a run of up to 300 equal characters, which can make values, keys and lines
            // far longer than a normal file has.
            case 1: text.insert(at, std::string(1 + rng() % 300, static_cast<char>('0' + rng() % 75))); break;
            default: text.resize(at); break;
            }
        }
        FILE* f = _wfopen(m_dir.Path(L"prefs.ini").c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        Start();
        // The exact values cannot be known after random damage, so the check is on limits that
        // must hold whatever was read.
        EXPECT_GE(PrGetNumber(kPrNumScreenSizeX), 640u);
        EXPECT_LE(PrGetNumber(27), 100u);
        EXPECT_LE(wcslen(PrGetString(0)), kPrStringMaxChars);
    }
}

TEST_F(Prefs, UnwritableProfileIsLogged) {
    // The services are dropped first because MakeServices rewrites the string that the earlier
    // path points to.
    PrSetServices(nullptr);
    PrServices s = MakeServices(m_dir.Path(L"missing\\folder\\prefs.ini"));
    PrSetServices(&s);
    // The folder does not exist, so opening the file for writing fails. The value set here must
    // still be in force after the failed save.
    PrSetNumber(kPrNumScreenSizeX, 1600);
    PrSave();
    EXPECT_TRUE(Logged(L"Failed to write preferences file to archive."));
    EXPECT_EQ(PrGetNumber(kPrNumScreenSizeX), 1600u);
}

// ---- Placements ---------------------------------------------------------------------------------

TEST_F(Prefs, PlacementsAndFramePlacements) {
    PrPlacement p{kPrPlaceShown | kPrPlaceDefault | kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2 | kPrPlaceAnchorHigh1 |
                      kPrPlaceAnchorHigh2,
                  {1, 2, 3, 4}};
    FramePlacement f;
    UiPlacementToFrame(&p, &f);
    // Five bits for six flags: the default bit has no counterpart in a frame. The corner values
    // change places, with f[3] going to p1 and f[1] to p3.
    EXPECT_EQ(f.flags, 0x1Fu);
    EXPECT_EQ(f.p0, 1);
    EXPECT_EQ(f.p1, 4);
    EXPECT_EQ(f.p2, 3);
    EXPECT_EQ(f.p3, 2);
    p.flags = kPrPlaceAnchorLow2; // second axis low -> frame 0x10
    UiPlacementToFrame(&p, &f);
    EXPECT_EQ(f.flags, 0x10u);
    // The way back undoes the same swap: p3, here 20, returns to f[1], and p1, here 40, to f[3].
    FramePlacement in{kFramePlaceRight | kFramePlaceBottom, 10, 40, 30, 20};
    PrPlacement out;
    UiPlacementFromFrame(3, &in, &out); // placement 3 is shown by default: bit 0 kept
    EXPECT_EQ(out.flags, kPrPlaceShown | kPrPlaceAnchorHigh1 | kPrPlaceAnchorHigh2);
    EXPECT_EQ(out.f[0], 10);
    EXPECT_EQ(out.f[1], 20);
    EXPECT_EQ(out.f[2], 30);
    EXPECT_EQ(out.f[3], 40);

    // Equality rounds the floats; NaN and huge values are handled, not asserted.
    PrPlacement a{1, {10.2f, 0, 0, 0}}, b{1, {9.8f, 0, 0, 0}};
    EXPECT_TRUE(PrPlacementEqual(a, b));
    // 10.2 and 9.8 both round to 10 and count as equal, while 10.6 rounds to 11.
    b.f[0] = 10.6f;
    EXPECT_FALSE(PrPlacementEqual(a, b));
    // NaN has no integer value and 1e30 does not fit one, so a bare conversion would be undefined.
    // The comparison has to answer unequal instead.
    b.f[0] = std::numeric_limits<float>::quiet_NaN();
    b.f[1] = 1e30f;
    EXPECT_FALSE(PrPlacementEqual(a, b));

    // The second axis counts upwards, so a window at height 10 is anchored to the bottom.
    EXPECT_EQ(UiPlacementAnchors({10, 10}, {100, 100}, {1000, 800}, 1), kFramePlaceLeft | kFramePlaceBottom);
    EXPECT_EQ(UiPlacementAnchors({850, 650}, {100, 100}, {1000, 800}, 1), kFramePlaceRight | kFramePlaceTop);
    // Position 450 with extent 100 puts the window's middle at 500, exactly half of 1000. With 0
    // as the last argument that axis gets no anchor; with 1 it falls to the left.
    EXPECT_EQ(UiPlacementAnchors({450, 10}, {100, 100}, {1000, 800}, 0), kFramePlaceBottom);
    EXPECT_EQ(UiPlacementAnchors({450, 10}, {100, 100}, {1000, 800}, 1), kFramePlaceLeft | kFramePlaceBottom);
}

TEST_F(Prefs, ChatFilterAndDistricts) {
    PrSetChatFilterLevel(2);
    EXPECT_EQ(PrGetChatFilterLevel(), 2u);
    PrSetChatFilterLevel(0);
    EXPECT_EQ(PrGetChatFilterLevel(), 0u);
    PrSetChatFilterLevel(1);
    EXPECT_EQ(PrGetChatFilterLevel(), 1u);
    g.territory = 5;
    // Territory 5 decides the level by itself: 3 is returned although 1 was stored just before.
    EXPECT_EQ(PrGetChatFilterLevel(), 3u);
    EXPECT_TRUE(PrDistrictRegionValid(static_cast<uint32_t>(-2)));
    // 6 is the highest region accepted here, and -2 passes as a special value although it arrives
    // as a large unsigned number.
    EXPECT_TRUE(PrDistrictRegionValid(6));
    EXPECT_FALSE(PrDistrictRegionValid(7));
    EXPECT_TRUE(PrDistrictLanguageValid(2, 3));
    EXPECT_FALSE(PrDistrictLanguageValid(2, 1));
    EXPECT_FALSE(PrDistrictLanguageValid(2, 11));
    EXPECT_TRUE(PrDistrictLanguageValid(0, 0));
}

TEST_F(Prefs, KeyBindingsAreInstalledAndSaved) {
    uint32_t table[kPrKeyBindingCount];
    std::memcpy(table, PrGetKeyBindings(), sizeof(table));
    uint32_t installs = g.installs;
    // Tables are compared by content, so an equal copy at another address is neither installed nor
    // saved.
    PrSetKeyBindings(kPrKeyBindingCount, table); // unchanged
    EXPECT_EQ(g.installs, installs);
    table[5] = 200;
    PrSetKeyBindings(kPrKeyBindingCount, table);
    EXPECT_EQ(g.installs, installs + 1);
    EXPECT_EQ(g.installed[5], 200u);
    EXPECT_EQ(g.due[kPrStorageAccount], g.now + 3000);
}

// The frame layer's key table is process-wide: the bindings a load installed there go away with
// the unload, which puts back the table the layer starts with (each key delivered as itself),
// through the installer the load used. An unload with nothing loaded installs nothing.
TEST_F(Prefs, UnloadTakesBackTheKeyBindingsTheLoadInstalled) {
    uint32_t identity[kPrKeyBindingCount];
    for (uint32_t i = 0; i < kPrKeyBindingCount; ++i) identity[i] = i;
    // If the defaults were the identity table, the comparisons after the unload could not tell the
    // two apart.
    ASSERT_NE(std::memcmp(ConstKeyGetDefaults(), identity, sizeof(identity)), 0);
    const uint32_t installs = g.installs;
    PrUnload();
    EXPECT_EQ(g.installs, installs + 1);
    EXPECT_EQ(std::memcmp(g.installed, identity, sizeof(identity)), 0);
    PrUnload();
    EXPECT_EQ(g.installs, installs + 1) << "nothing loaded, nothing to take back";

    // The default installer: the frame layer's own table.
    PrServices s = MakeServices(m_dir.Path(L"prefs.ini"));
    // With no installer given, the module goes to the frame layer itself, so the table is read
    // back from there and not from the fakes.
    s.keyInstall = nullptr;
    PrSetServices(&s);
    PrLoad();
    uint32_t table[kPrKeyBindingCount];
    FrameKeyBindingsGet(kPrKeyBindingCount, table);
    EXPECT_EQ(std::memcmp(table, ConstKeyGetDefaults(), sizeof(table)), 0);
    PrUnload();
    FrameKeyBindingsGet(kPrKeyBindingCount, table);
    EXPECT_EQ(std::memcmp(table, identity, sizeof(table)), 0);
}

// ---- Blobs ---------------------------------------------------------------------------------------

TEST_F(Prefs, AccountBlobRoundTrip) {
    // The values differ from the defaults, so a field missing from the blob would show after the
    // reset: flag 0 is off by default and flag 18 is on.
    PrSetFlag(0, 1);
    PrSetFlag(18, 0);
    PrSetFlag(92, 1);
    uint32_t table[kPrKeyBindingCount];
    std::memcpy(table, PrGetKeyBindings(), sizeof(table));
    // 297 needs more than one byte, and 116 is the highest key index; the damaged blobs below show
    // 117 refused.
    table[0] = 297;
    table[116] = 130;
    PrSetKeyBindings(kPrKeyBindingCount, table);
    // A full-length string of characters outside ASCII, so both the length limit and the upper
    // byte of each character are tested.
    std::wstring order(kPrStringMaxChars, L'\x4E2D');
    PrSetString(1, order.c_str());
    PrSetNumber(kPrNumAutoTournPartySort, 30);
    PrSetNumber(3, 5);
    PrSetNumber(4, static_cast<uint32_t>(-2));
    PrSetNumber(29, 123456789); // Vote: needs 32 bits
    PrSetNumber(kPrNumClockMode, 2);
    // The rows cover low, high and missing anchors and a negative position. In the last one, the
    // first axis runs from -20000 to 30000: that extent of 50000 is too large for a signed 16-bit
    // value but fits an unsigned one.
    struct P {
        uint32_t n;
        PrPlacement p;
    } places[] = {
        {0, {kPrPlaceShown | kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2, {300, 40, 320, 90}}},
        {1, {kPrPlaceAnchorHigh1 | kPrPlaceAnchorHigh2, {200, 50, 100, 10}}},
        {2, {kPrPlaceShown, {7, -3, 9, 11}}},
        {60, {kPrPlaceShown | kPrPlaceAnchorLow1, {-20000, 100, 30000, 200}}},
    };
    for (const P& p : places) PrSetPlacement(p.n, &p.p);
    Bytes blob = Build(kPrStorageAccount);
    // The version stands in the first two bytes, low byte first.
    ASSERT_EQ(blob[0] | blob[1] << 8, 8);
    ASSERT_LE(blob.size(), kPrBlobMaxBytes);

    // Puts the defaults back before reading, so the values checked below come from the blob and
    // not from the calls above.
    PrResetServerPrefs();
    EXPECT_EQ(PrGetFlag(0), 0u);
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 10u);
    EXPECT_STREQ(PrGetString(1), L"");
    ASSERT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    EXPECT_EQ(PrGetFlag(0), 1u);
    EXPECT_EQ(PrGetFlag(18), 0u);
    EXPECT_EQ(PrGetFlag(92), 1u);
    EXPECT_EQ(PrGetKeyBindings()[0], 297u);
    EXPECT_EQ(PrGetKeyBindings()[116], 130u);
    EXPECT_EQ(std::wstring(PrGetString(1)), order);
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 30u);
    EXPECT_EQ(PrGetNumber(3), 5u);
    EXPECT_EQ(PrGetNumber(4), static_cast<uint32_t>(-2));
    EXPECT_EQ(PrGetNumber(29), 123456789u);
    EXPECT_EQ(PrGetNumber(kPrNumClockMode), 2u);
    for (const P& p : places) {
        PrPlacement got;
        PrGetPlacement(p.n, &got);
        EXPECT_EQ(got.flags, p.p.flags) << p.n;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.f[i], p.p.f[i]) << p.n << " " << i;
    }
    EXPECT_EQ(Build(kPrStorageAccount), blob); // reading changed nothing that a build shows
    EXPECT_TRUE(g.due.empty());                // reading schedules no save
}

TEST_F(Prefs, CharacterBlobBytes) {
    // Placement 93 in the 4-byte form on the first axis (position 300, extent 20) and the
    // 2-byte form on the second (position -100, extent 254).
    PrPlacement p{kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2, {300, -100, 320, 154}};
    // With low anchors the blob stores position and extent instead of two edges: 320 - 300 gives
    // 20, and 154 - (-100) gives 254.
    PrSetPlacement(kPrPlacementCharacter, &p);
    PrSetFlag(49, 1);
    Bytes blob = Build(kPrStorageCharacter);
    // After the version, a record is a tag, a 16-bit length and its content. For 'f' the 17 bytes
    // are a mask size of 8, then the present and the value masks. For 'w' the 20 are one size
    // byte, 12 mask bytes and 7 for the placement; id 94 is bit 6 of byte 11. 300 is stored as
    // 0x2C 0x01, and 0x9C is -100 as a signed byte.
    Bytes want = {5, 0,
                  'f', 17, 0, 8,
                  0xC0, 0x3C, 0, 0, 0x10, 0, 0, 0x04, // present: 6, 7, 10-13, 36, 58
                  0xC0, 0x3C, 0, 0, 0x10, 0, 0, 0x04, // all on (11-16, 48 by default, 49 set)
                  's', 0, 0,
                  'v', 1, 0, 0,
                  'w', 20, 0, 12,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, // id 94
                  0x40 | 0x06, 0x2C, 0x01, 20, 0, 0x9C, 254};
    EXPECT_EQ(blob, want);
    // Shown and still default: left out.
    PrResetPlacement(kPrPlacementCharacter);
    PrSetPlacementVisible(kPrPlacementCharacter, 1);
    blob = Build(kPrStorageCharacter);
    // Version, then the four records with their tags and lengths: 'f' takes 3 + 17 bytes, 's' 3,
    // 'v' 4 and 'w' 4, its only content being the zero mask size.
    EXPECT_EQ(blob.size(), 2u + 20 + 3 + 4 + 4);
    EXPECT_EQ(blob.back(), 0); // 'w' with n = 0
}

TEST_F(Prefs, FlagsAbsentFromTheMaskKeepTheirValues) {
    PrSetFlag(0, 1);  // id 72
    PrSetFlag(18, 1); // id 76, default on
    PrSetFlag(1, 1);  // id 73
    // 'f' with a 10-byte mask: ids 72 (off) and 76 (off) present; 73 absent.
    Bytes blob = {8, 0, 'f', 21, 0, 10};
    Bytes present(10, 0), values(10, 0);
    // Byte 9 starts at id 72, so bits 0 and 4 stand for 72 and 76. Both are zero in the value mask
    // and turn off; 73 would be bit 1 and is not mentioned.
    present[9] = 0x01 | 0x10;
    blob.insert(blob.end(), present.begin(), present.end());
    blob.insert(blob.end(), values.begin(), values.end());
    PrLoadAccountBlob(static_cast<uint32_t>(blob.size()), blob.data());
    EXPECT_EQ(PrGetFlag(0), 0u);
    EXPECT_EQ(PrGetFlag(18), 0u);
    EXPECT_EQ(PrGetFlag(1), 1u);
}

TEST_F(Prefs, UnknownRecordsAreSkippedAndEmptyBlobsChangeNothing) {
    // The unknown 'z' is passed over by its length of 3. The 's' record has 0 in its length field
    // although text follows, so its end comes from its own count: 3 characters, the terminating
    // zero included.
    Bytes blob = {8, 0, 'z', 3, 0, 1, 2, 3, 's', 0, 0, 3, 'a', 0, 'b', 0, 0, 0};
    EXPECT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    EXPECT_STREQ(PrGetString(1), L"ab");
    g_heard.clear();
    EXPECT_FALSE(PrBlobRead(kPrStorageAccount, 0, nullptr));
    EXPECT_STREQ(PrGetString(1), L"ab");
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(Prefs, BlobNumbersOutOfRangeAreClampedAndLogged) {
    // 'v' with id 27 (number 0, a code its list lacks) and id 40 (ClockMode 9, above 2).
    Array<uint8_t> body;
    body.Add(8);
    for (int i = 0; i < 8; ++i) body.Add(0);
    // The mask begins after its size byte. Id 27 is bit 3 of mask byte 3, and id 40 is bit 0 of
    // mask byte 5.
    body[1 + 27 / 8] |= 1 << (27 % 8);
    body[1 + 40 / 8] |= 1 << (40 % 8);
    BitWriter bits;
    bits.Clear();
    bits.Init(&body);
    // Each number is a two-bit size code followed by its value; code 1 goes with eight bits. The
    // values follow in the order of their ids.
    bits.Write(2, 1);
    bits.Write(8, 99);
    bits.Write(2, 1);
    bits.Write(8, 9);
    // The two numbers take 20 bits and end inside a byte, so the writer must be flushed before the
    // length is taken from Count.
    bits.Flush();
    Bytes blob = {8, 0, 'v', static_cast<uint8_t>(body.Count()), 0};
    blob.insert(blob.end(), body.begin(), body.end());
    // Starts from 20, so the result 10 shows that the bad code led to the first list entry and did
    // not just leave the old value.
    PrSetNumber(kPrNumAutoTournPartySort, 20);
    ASSERT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), 10u);
    EXPECT_EQ(PrGetNumber(kPrNumClockMode), 2u);
    EXPECT_TRUE(Logged(L"Pref: Stored code not in the list"));
    EXPECT_TRUE(Logged(L"Pref: Stored value out of range (pref: 40, value: 9, clamped: 2)"));
}

TEST_F(Prefs, NewerVersionsAreIgnored) {
    // Built while flag 0 is still off. Had the blob been read in spite of its version, the flag
    // would be off again at the end.
    Bytes blob = Build(kPrStorageAccount);
    PrSetFlag(0, 1);
    blob[0] = 9;
    EXPECT_FALSE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    EXPECT_EQ(PrGetFlag(0), 1u);
    Bytes character = Build(kPrStorageCharacter);
    character[0] = 6;
    EXPECT_FALSE(PrBlobRead(kPrStorageCharacter, static_cast<uint32_t>(character.size()), character.data()));
    EXPECT_TRUE(Logged(L"newer"));
}

TEST_F(Prefs, AccountVersionOneUpgradesThroughSevenSteps) {
    // Version 1: 'f' one u16 of value bits (bits 3, 5 on, bit 6 off -> on), 'k' two pairs.
    Bytes blob = {1, 0, 'f', 0x28, 0x00, 'k', 2, 0, 200, 116, 131};
    ASSERT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    // Present 0x78: ids 3 (flag 23), 4 (flag 47), 5 (flag 22), 6 (character flag 48: skipped).
    EXPECT_EQ(PrGetFlag(23), 1u);
    EXPECT_EQ(PrGetFlag(47), 0u);
    EXPECT_EQ(PrGetFlag(22), 1u);
    // The version 1 pairs are a key index and its binding, so 0 gets 200 and 116 gets 131.
    EXPECT_EQ(PrGetKeyBindings()[0], 200u);
    EXPECT_EQ(PrGetKeyBindings()[116], 131u);

    // Version 3 with strings and placements: ids 44 to 72 lose the shown bit.
    Bytes v3 = {3, 0, 's', 2, 'h', 0, 'i', 0, 'w', 16};
    Bytes mask(16, 0);
    mask[3 / 8] |= 1 << 3;   // id 3: placement 4
    mask[44 / 8] |= 1 << 4;  // id 44: placement 3
    v3.insert(v3.end(), mask.begin(), mask.end());
    // Two entries in id order, each a head byte and four values. Both heads are 0x61, yet
    // placement 4 ends up shown and placement 3 hidden, because id 44 falls in the range that
    // loses the bit.
    Bytes places = {0x61, 5, 6, 7, 8, 0x61, 1, 2, 3, 4};
    v3.insert(v3.end(), places.begin(), places.end());
    ASSERT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(v3.size()), v3.data()));
    EXPECT_STREQ(PrGetString(1), L"hi");
    EXPECT_EQ(PrGetPlacementVisible(4), 1u);
    EXPECT_EQ(PrGetPlacementVisible(3), 0u);
    PrPlacement p;
    PrGetPlacement(4, &p);
    // The first axis stores 5 and 6. The second of these is the sum, so f[2] is 6 - 5 = 1.
    EXPECT_EQ(p.f[0], 5);
    EXPECT_EQ(p.f[2], 1); // no anchor: the extent is the sum of the two
}

TEST_F(Prefs, OldAccountVersionsResetMovedWindows) {
    // Each version resets its own windows and does not add those of later versions: version 4
    // resets 18 and 56 but leaves 7, 73 and 55 alone. Version 8, the present one, resets none.
    struct Case {
        uint8_t version;
        std::vector<uint32_t> reset;
    } cases[] = {{4, {18, 56}}, {5, {7}}, {6, {73}}, {7, {55}}, {8, {}}};
    for (const Case& c : cases) {
        // Flipping the visibility takes each placement out of its default state, whichever that
        // is, so a reset can be seen.
        for (uint32_t n : {7u, 18u, 55u, 56u, 73u}) PrSetPlacementVisible(n, PrGetPlacementVisible(n) ^ 1);
        // Just a version and no records, so whatever changes is the work of the upgrade alone.
        Bytes blob = {c.version, 0};
        ASSERT_TRUE(PrBlobRead(kPrStorageAccount, 2, blob.data()));
        for (uint32_t n : {7u, 18u, 55u, 56u, 73u}) {
            bool wantReset = std::find(c.reset.begin(), c.reset.end(), n) != c.reset.end();
            EXPECT_EQ(PrIsPlacementDefault(n), wantReset ? 1 : 0) << int(c.version) << " " << n;
        }
        for (uint32_t n : {7u, 18u, 55u, 56u, 73u}) PrResetPlacement(n);
    }
}

TEST_F(Prefs, CharacterUpgrades) {
    Bytes v1 = {1, 0, 7};
    EXPECT_FALSE(PrBlobRead(kPrStorageCharacter, 3, v1.data()));
    // Version 2: flag bits then pairs; the pairs are read and dropped for the character.
    Bytes v2 = {2, 0, 0x07, 1, 2};
    EXPECT_TRUE(PrBlobRead(kPrStorageCharacter, static_cast<uint32_t>(v2.size()), v2.data()));
    // Version 4: 'f' {present, values} with id 7 (flag 49) on; 'k' and 'w' are dropped.
    Bytes v4 = {4, 0, 'f', 0x80, 0x00, 0x80, 0x00, 'k', 1, 3, 4, 'w', 1, 94, 0x60, 1, 2, 3, 4};
    // Turned off first, so the flag can only be on again through the blob.
    PrSetFlag(49, 0);
    EXPECT_TRUE(PrBlobRead(kPrStorageCharacter, static_cast<uint32_t>(v4.size()), v4.data()));
    EXPECT_EQ(PrGetFlag(49), 1u);
    // The pairs follow the flag byte, and here the second half of a pair is missing, so the blob
    // is refused.
    Bytes odd = {2, 0, 0x07, 1};
    EXPECT_FALSE(PrBlobRead(kPrStorageCharacter, static_cast<uint32_t>(odd.size()), odd.data()));
}

TEST_F(Prefs, DamagedBlobsAreRefusedAndEarlierValuesStay) {
    struct Case {
        const char* what;
        Bytes blob;
        // Records are applied one after another and a later failure does not undo them. In these
        // rows the 's' record has count 2, a 'q' and its terminator, so "q" stays although the
        // read returns false.
        bool stringSet; // the 's' record in front was applied
    } cases[] = {
        {"one byte", {8}, false},
        {"header cut", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'v', 1}, true},
        {"string cut", {8, 0, 's', 0, 0, 9, 'q', 0}, false},
        {"key index 117", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'K', 4, 0, 1, 0, 117, 0, 1, 0}, true},
        {"keys cut", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'K', 4, 0, 2, 0, 1, 0, 1, 0}, true},
        {"numbers past the end", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'v', 2, 0, 1, 0xFF, 0xFF}, true},
        {"mask cut", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'f', 3, 0, 32, 1}, true},
        {"placement cut", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'w', 3, 0, 1, 1, 0x00, 1, 2}, true},
        {"unknown tag longer than the blob", {8, 0, 's', 0, 0, 2, 'q', 0, 0, 0, 'z', 9, 0, 1}, true},
        {"upgrade with unknown tag", {2, 0, 'f', 1, 0, 2, 0, 'x'}, false},
        {"upgrade cut", {3, 0, 'w', 1, 1, 0x00, 1}, false},
        {"version 0", {0, 0, 's'}, false},
    };
    for (const Case& c : cases) {
        // Set again for each row, so the outcome does not depend on the row before.
        PrSetString(1, L"before");
        g_log.clear();
        EXPECT_FALSE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(c.blob.size()), c.blob.data())) << c.what;
        EXPECT_STREQ(PrGetString(1), c.stringSet ? L"q" : L"before") << c.what;
        // A refused blob must also leave a message behind.
        EXPECT_FALSE(g_log.empty()) << c.what;
    }
}

TEST_F(Prefs, ClientValuesThatDoNotFitABlobAreClampedAndLogged) {
    PrPlacement p{kPrPlaceShown | kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2,
                  {1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(), 5}};
    PrSetPlacement(0, &p);
    uint32_t table[kPrKeyBindingCount];
    std::memcpy(table, PrGetKeyBindings(), sizeof(table));
    table[3] = 70000;
    PrSetKeyBindings(kPrKeyBindingCount, table);
    Bytes blob = Build(kPrStorageAccount);
    EXPECT_TRUE(Logged(L"Pref: Placement value out of range"));
    EXPECT_TRUE(Logged(L"Pref: Key binding out of range"));
    ASSERT_TRUE(PrBlobRead(kPrStorageAccount, static_cast<uint32_t>(blob.size()), blob.data()));
    PrGetPlacement(0, &p);
    // Positions end at the limits of a signed 16-bit value, and the binding of 70000 at the
    // unsigned limit, 65535.
    EXPECT_EQ(p.f[0], 32767);
    EXPECT_EQ(p.f[1], -32768);
    EXPECT_EQ(PrGetKeyBindings()[3], 65535u);
}

TEST_F(Prefs, FuzzedBlobsNeverEndTheProcess) {
    PrSetString(1, L"fuzz");
    PrPlacement p{kPrPlaceShown | kPrPlaceAnchorHigh1, {1, 2, 300, 4}};
    PrSetPlacement(5, &p);
    PrSetNumber(29, 77777);
    // Seeds in present and old formats. Seeds 1, 4 and 5 are character blobs and the rest account
    // blobs; the storage choice in the loop must follow this order.
    const Bytes seeds[] = {
        Build(kPrStorageAccount),
        Build(kPrStorageCharacter),
        {1, 0, 'f', 0x28, 0x00, 'k', 2, 0, 200, 116, 131},
        {3, 0, 's', 2, 'h', 0, 'i', 0, 'f', 1, 1, 1},
        {2, 0, 0x07, 1, 2},
        {4, 0, 'f', 0x00, 0x40, 0x00, 0x40, 'k', 1, 3, 4, 'w', 1, 94, 0x60, 1, 2, 3, 4},
    };
    std::mt19937 rng(20);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = seeds[round % 6];
        uint32_t storage = (round % 6 == 1 || round % 6 >= 4) ? kPrStorageCharacter : kPrStorageAccount;
        int edits = 1 + static_cast<int>(rng() % 4);
        // Up to four edits, ending early once a cut has left nothing, since there is no position
        // to choose in an empty blob.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = static_cast<uint8_t>(rng()); break;
            case 1: b.resize(at); break;
            case 2: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            default: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            }
        }
        // The result is ignored because a damaged blob may be accepted or refused. The preferences
        // are not reset between rounds, so later rounds start from whatever earlier ones left.
        PrBlobRead(storage, static_cast<uint32_t>(b.size()), b.empty() ? nullptr : b.data());
        // Whatever was read, a new blob can still be built.
        uint8_t buf[kPrBlobMaxBytes];
        uint32_t size;
        ASSERT_TRUE(PrBlobBuildBytes(storage, buf, sizeof(buf), &size));
        ASSERT_LE(wcslen(PrGetString(1)), kPrStringMaxChars);
    }
}

TEST_F(Prefs, LoadingBlobsInstallsBindingsAndHidesTheCharacterWindow) {
    PrSetPlacementVisible(kPrPlacementCharacter, 1);
    // Runs the save caused by showing the window, so the empty timer list below shows that hiding
    // it through the load schedules nothing.
    Advance(60000);
    PrLoadCharacterBlob(0, nullptr);
    EXPECT_EQ(PrGetPlacementVisible(kPrPlacementCharacter), 0u);
    EXPECT_TRUE(g.due.empty());
    uint32_t installs = g.installs;
    // The 'K' record has 6 bytes: a count of 1, key 9 and binding 250, each in 16 bits. Loading
    // installs the table once.
    Bytes blob = {8, 0, 'K', 6, 0, 1, 0, 9, 0, 250, 0};
    PrLoadAccountBlob(static_cast<uint32_t>(blob.size()), blob.data());
    EXPECT_EQ(g.installs, installs + 1);
    EXPECT_EQ(g.installed[9], 250u);
}

TEST_F(Prefs, UploadsGoThroughTheServices) {
    // The upload is still attempted and recorded; the returned 0 is what leads to the log line.
    g.accountAccepts = 0; // before the login delivered a blob
    PrSetFlag(0, 1);
    Advance(3000);
    ASSERT_EQ(g.accountUploads.size(), 1u);
    EXPECT_TRUE(Logged(L"not sent before the login"));
    PrServices none{};
    PrSetServices(&none); // no account service connected
    PrSetFlag(1, 1);
    // Sends without waiting for the timer. With no account service this ends in a message and not
    // in a call through a null pointer.
    PrBlobBuild(kPrStorageAccount);
    EXPECT_TRUE(Logged(L"No account service"));
}

} // namespace

HV_CHILD_CASE(PrBeforeLoad) {
    // Makes sure that nothing is loaded when the accessor is called, which is the misuse this
    // child shows.
    PrUnload();
    PrGetFlag(0);
}
HV_CHILD_CASE(PrIndexOutOfRange) {
    // A path with no file behind it, so the load runs on defaults and the assertion comes from the
    // index, the first one past the numbers.
    PrServices s = MakeServices(L"C:\\nonexistent\\prefs.ini");
    PrSetServices(&s);
    PrLoad();
    PrGetNumber(kPrNumberCount);
}

TEST(PrefsMisuse, AccessorsAssertLoadedAndIndex) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("PrBeforeLoad"), "PrApi"));
    EXPECT_TRUE(HvChildAsserted(HvRunChild("PrIndexOutOfRange"), "PrApi"));
}
