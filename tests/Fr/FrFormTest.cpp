/*
 * Checks forms: named sets of control rectangles, given for a reference size, that place a
 * parent's children when its real size differs. The usual path writes a UTF-16 text file, loads it
 * with FrameFormLoad, attaches the form with FrameSetForm to a parent whose children carry the
 * control names, runs FrameLayoutPass and then reads the geometry. The pass has to come before the
 * reading, because it is what moves the children. Loading is tolerant: odd values still give a
 * usable form and at most one log line per file, which the tests read through a log sink. A form
 * name keeps its first definition, so tests that load in a loop number their names.
 */
#include "FrGeoSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"

#include <random>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_form_test {

namespace {

// Level-2 log lines, captured while the object lives.
class LogLines {
public:
    // Empties the list before adding the sink, so each object starts from nothing even though the
    // list is shared.
    LogLines() {
        Lines().clear();
        LogAddSink(&Sink);
    }
    ~LogLines() { LogRemoveSink(&Sink); }
    // Static because the sink is a plain function without an object to write to. The lines
    // therefore stay readable through the class, and the next LogLines object clears them.
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    bool Has(const std::wstring& part) const {
        for (const std::wstring& l : Lines())
            if (l.find(part) != std::wstring::npos) return true;
        return false;
    }

private:
    // Keeps problem lines only; messages of other levels would upset the tests that expect exactly
    // one line or none.
    static void Sink(int level, const wchar_t* text) {
        if (level == LogProblem) Lines().push_back(text);
    }
};

// Builds the bytes of a form file: the mark FF FE, then each character low byte first. Only the
// low 16 bits of a wchar_t are written.
std::string Utf16(const std::wstring& text) {
    std::string out = "\xFF\xFE";
    for (wchar_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return out;
}

class FrForm : public FrGeoFixture {
protected:
    // A failed write is reported but does not stop the test. The returned path is also what the
    // tests look for in the log lines.
    std::wstring Write(const std::wstring& name, const std::wstring& text) {
        std::wstring path = dir.Path(name);
        EXPECT_TRUE(HvWriteFile(path, Utf16(text)));
        return path;
    }
    // A parent whose client is w x h with children named after the controls.
    FrameId Window(float w, float h, std::initializer_list<const wchar_t*> names, std::vector<FrameId>* kids) {
        // The corner at 100,100 keeps parent coordinates and screen coordinates apart, so mixing
        // them up shows. The children start at size 0 x 0, and any size seen later comes from the
        // form.
        FrameId p = Parent(100, 100, 100 + w, 100 + h);
        for (const wchar_t* n : names) kids->push_back(FrGeoCreate(p, 0, 0, FrameSize{0, 0}, n));
        return p;
    }
    HvTempDir dir;
};

// The position is relative to the parent and names the lower left corner, with y growing upwards.
// Outputs that are not wanted are passed as null.
FramePoint PosOf(FrameId f) {
    FramePoint pos;
    FrameGetGeometry(f, &pos, nullptr, nullptr, nullptr);
    return pos;
}
FrameSize SizeOf(FrameId f) {
    FrameSize size;
    FrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
    return size;
}

// Where a control of a 500 x 400 window stands: y from the window's top.
struct Placed {
    FrameId f;
    float x, yFromTop, w, h;
};
void ExpectPlaced(std::initializer_list<Placed> cases) {
    for (const Placed& c : cases) {
        FramePoint pos = PosOf(c.f);
        FrameSize size = SizeOf(c.f);
        EXPECT_FLOAT_EQ(pos.x, c.x) << c.f;
        // Forms count y down from the top while frames count it up from the bottom, so the value
        // is turned round: a control 24 high at y 256 has its top at 400 - 256 - 24 = 120. The
        // fixed 400 limits this helper to parents of that height.
        EXPECT_FLOAT_EQ(400 - pos.y - size.h, c.yFromTop) << c.f;
        EXPECT_FLOAT_EQ(size.w, c.w) << c.f;
        EXPECT_FLOAT_EQ(size.h, c.h) << c.f;
    }
}

TEST_F(FrForm, ControlsKeepTheirDistanceToTheAnchoredEdges) {
    LogLines log;
    ASSERT_EQ(FrameFormLoad(Write(L"dialog.txt",
                                  L"[Dialog]\r\nDefSize=400, 300\r\n"
                                  L"Ok=10,20,80,24,RB\r\n"
                                  L"Stretch=10,20,80,24,lr\r\n"
                                  L"Centre=10,20,80,24\r\n"
                                  L"All=10,20,80,24,LRTB\r\n")
                                .c_str()),
              1u);
    EXPECT_TRUE(LogLines::Lines().empty());
    std::vector<FrameId> k;
    // The names differ in case from those in the file, as does the form name below, so both
    // lookups have to ignore case. The child "Other" has no entry in the form.
    FrameId p = Window(500, 400, {L"ok", L"STRETCH", L"Centre", L"All", L"Other"}, &k);
    EXPECT_GE(FrameSetForm(p, L"DIALOG"), 4u) << "the index after the form's last control entry";
    FrameLayoutPass();
    // The window is 100 wider and 100 higher than the reference. A far anchor moves the control by
    // all of it (10 + 100 = 110), both anchors stretch it (80 + 100 = 180), and no anchor on an
    // axis moves it by half (10 + 50 = 60).
    ExpectPlaced({
        {k[0], 110, 120, 80, 24},
        {k[1], 10, 70, 180, 24},
        {k[2], 60, 70, 80, 24},
        {k[3], 10, 20, 180, 124},
    });
    // Smaller than the reference by more than its size: stretched controls keep 1 x 1.
    std::vector<FrameId> small;
    FrameId q = Window(200, 100, {L"All"}, &small);
    // The parent is 200 smaller each way, so the stretched size would be 80 - 200 = -120 by 24 -
    // 200 = -176. Both are held at 1.
    FrameSetForm(q, L"Dialog");
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(SizeOf(small[0]).w, 1);
    EXPECT_FLOAT_EQ(SizeOf(small[0]).h, 1);
    // The form's own size answers a size query the frame leaves open.
    FrameSize s = FrameCalcSize(q, FrameSize{1000, 250});
    // The size passed in is an upper limit: 400 fits under 1000 and stays, while the form's 300 is
    // cut to 250.
    EXPECT_FLOAT_EQ(s.w, 400);
    EXPECT_FLOAT_EQ(s.h, 250);
}

TEST_F(FrForm, ScreenAnchoredControlsArePlacedAgainstTheScreen) {
    ASSERT_EQ(FrameFormLoad(Write(L"s.txt", L"[ScreenForm]\nDefSize=400,300\nCorner=0,0,50,50,SRB\n").c_str()), 1u);
    std::vector<FrameId> k;
    FrameId p = Window(500, 400, {L"Corner"}, &k);
    FrameSetForm(p, L"ScreenForm");
    FrameLayoutPass();
    // The right anchor now adds the screen's growth over the reference, not the window's: 1024 -
    // 400 = 624. The bottom anchor keeps the control's top 300 above the bottom of the screen,
    // which gives 250 to 300. Against the window, x would be 200.
    FrExpectRect(FrameGetFrameRect(k[0]), 624, 250, 674, 300);
}

TEST_F(FrForm, FormsDefinedInCodeFindChildrenById) {
    const uint32_t def[2] = {200, 100};
    // The fields are id, x, y, width, height, anchors and default size. The second control's
    // default of 30 x 12 is larger than its 20 x 10 on purpose.
    const FrameFormControlDef controls[] = {{7, 5, 5, 20, 10, kFormAnchorLeft | kFormAnchorTop, 0, 0},
                                            {8, 5, 5, 20, 10, kFormAnchorRight | kFormAnchorBottom, 30, 12}};
    FrameId p = Parent(0, 0, 300, 200);
    FrameId a = FrGeoCreate(p, 0, 7);
    FrameId b = FrGeoCreate(p, 0, 8);
    uint32_t end = FrameSetFormData(p, L"CodeForm", def, 2, controls);
    EXPECT_GE(end, 2u);
    // Same name in another case with other positions. The call returns the first form's index, and
    // child 7 standing at 5 instead of 50 shows that these values were dropped.
    const FrameFormControlDef other[] = {{7, 50, 50, 1, 1, 0, 0, 0}};
    EXPECT_EQ(FrameSetFormData(p, L"codeform", def, 1, other), end) << "the first definition stays";
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(PosOf(a).x, 5);
    EXPECT_FLOAT_EQ(PosOf(a).y, 200 - 5 - 10);
    // The right edge lies at 5 + 20 + 100 = 125. Raising the width from 20 to the minimum of 30
    // keeps that edge in place, so the control grows to the left and starts at 95.
    EXPECT_FLOAT_EQ(PosOf(b).x, 300 + 5 + 20 - 200 - 30) << "the default size is a minimum";
    EXPECT_FLOAT_EQ(SizeOf(b).w, 30);
    uint32_t d[2];
    FrameGetDefaultSize(d, b);
    EXPECT_EQ(d[0], 30u);
    EXPECT_EQ(d[1], 12u);
    // An unknown name gives 0, which is why the tests take a result above 0 as a form that was
    // found.
    EXPECT_EQ(FrameSetForm(p, L"NoSuchForm"), 0u);
}

TEST_F(FrForm, CollisionsAndMissingReferenceSizesAreLoggedAndSkipped) {
    LogLines log;
    ASSERT_EQ(FrameFormLoad(Write(L"a.txt", L"[Twice]\nDefSize=10,10\nX=1,1,1,1,LT\n").c_str()), 1u);
    // Holds one clash and one new form. The load still counts as a success, and the clash must not
    // stop the form after it from being read.
    ASSERT_EQ(FrameFormLoad(Write(L"b.txt", L"[TWICE]\nDefSize=20,20\n[Fresh]\nY=1,1,1,1,RB\n").c_str()), 1u);
    EXPECT_TRUE(log.Has(L"Frame: Form 'TWICE' hashes to same value as an existing form."));
    // A right anchor needs a reference width and a bottom anchor a reference height, so a control
    // anchored RB without a DefSize is logged once for each.
    EXPECT_TRUE(log.Has(L"Control 'Y' in form 'Fresh' requires a non-zero 'DefSize' width value"));
    EXPECT_TRUE(log.Has(L"Control 'Y' in form 'Fresh' requires a non-zero 'DefSize' height value"));
    FrameId p = Parent(0, 0, 100, 100);
    FrameSetForm(p, L"twice");
    // A limit of 0 leaves the axis open, so the form's own width comes back: 10 from the first
    // file, not 20 from the second.
    EXPECT_FLOAT_EQ(FrameCalcSize(p, FrameSize{0, 0}).w, 10) << "the first form stays";
    EXPECT_GT(FrameSetForm(p, L"Fresh"), 0u);
}

TEST_F(FrForm, AMissingFileLogsOneLineAndAddsNothing) {
    LogLines log;
    std::wstring path = dir.Path(L"absent.txt");
    EXPECT_EQ(FrameFormLoad(path.c_str()), 0u);
    // The line must carry the full path, and the count below makes sure that it is the only one.
    EXPECT_TRUE(log.Has(L"Frame: Failed to load form file " + path));
    EXPECT_EQ(LogLines::Lines().size(), 1u);
}

TEST_F(FrForm, FormsLoadFromTheArchiveByFileId) {
    int err = -1;
    HArchive a = FileOpenArchive(dir.Path(L"arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    // Has to come before the file is opened, because the open call passes HArchive::None and so
    // relies on the default archive.
    FileSetDefaultArchive(a);
    HFile f = FileOpenArchiveFile(HArchive::None, 0x1234, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    std::string bytes = Utf16(L"[Archived]\nDefSize=50,40\n");
    EXPECT_EQ(FileWriteAll(f, bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    // Closed before the load, so the form is read back through a separate open.
    HandleClose(f);
    wchar_t name[kFilePackedNameSize];
    // Packs the id into a name, so the same load function takes a path or an archive file.
    FileIdToName(0x1234, name);
    EXPECT_EQ(FrameFormLoad(name), 1u);
    FrameId p = Parent(0, 0, 100, 100);
    // This form has no controls and still gives a non-zero result, so it stays distinct from a
    // name that is not found.
    EXPECT_GT(FrameSetForm(p, L"Archived") + 1, 1u);
    LogLines log;
    FileIdToName(0x4321, name);
    EXPECT_EQ(FrameFormLoad(name), 0u);
    // For a packed name the log shows the id as six hex digits, not the packed characters.
    EXPECT_TRUE(log.Has(L"Frame: Failed to load form file 0x004321")) << (LogLines::Lines().empty() ? L"" : LogLines::Lines()[0]);
    // The default is reset before the handle is closed, so it never points at a closed archive.
    FileSetDefaultArchive(HArchive::None);
    HandleClose(a);
}

// Odd values in a control's list are read the tolerant way (not a number: 0; out of range:
// clamped; other anchor characters and extra elements ignored; missing elements 0); the file
// loads, its other forms and controls as written, with one logged line naming the file.
TEST_F(FrForm, OddControlValuesAreReadAsZeroClampedOrIgnored) {
    // One control line with the placement it must lead to and the words the log must hold.
    struct Case {
        const wchar_t* body;
        float x, yFromTop, w, h; // in a 500 x 400 parent, the form's reference size 400 x 300
        uint32_t defW, defH;
        const wchar_t* logged; // the words of the file's one line; null: no line
    };
    // The parent is 100 larger than the reference on both axes, so a control without anchors moves
    // by 50: an entry with no value lands at 50,50 with size 0 x 0. Positions are clamped to
    // -32768..32767 and sizes to 0..65535, so 40000 becomes 32767 and a width of -3 becomes 0.
    const Case cases[] = {
        {L"Ok=10,20,80,24,RB", 110, 120, 80, 24, 0, 0, nullptr},
        {L"Ok=10,20,80,24,LXT", 10, 20, 80, 24, 0, 0, L"unknown anchor letters (ignored)"},
        {L"Ok=10,20,80,24,l?t", 10, 20, 80, 24, 0, 0, L"unknown anchor letters (ignored)"},
        {L"Ok=10,20,80,24,LT,5,6,7", 10, 20, 80, 24, 5, 6, L"extra elements (ignored)"},
        {L"Ok=1,2,30,40,LT,5,6,7,8,9", 1, 2, 30, 40, 5, 6, L"extra elements (ignored)"},
        {L"Ok", 50, 50, 0, 0, 0, 0, L"controls without a value (read as 0)"},
        {L"Ok=", 50, 50, 0, 0, 0, 0, L"controls without a value (read as 0)"},
        {L"Ok=10,20", 10 + 50, 20 + 50, 0, 0, 0, 0, nullptr}, // missing elements: 0, no anchors
        {L"Ok=10,20,70000,24,LT", 10, 20, 65535, 24, 0, 0, L"values out of range (clamped)"},
        // The default size is a minimum of the control's size.
        {L"Ok=10,20,80,24,LT,1,99999", 10, 20, 80, 65535, 1, 65535, L"values out of range (clamped)"},
        {L"Ok=10,20,-3,24,LT", 10, 20, 0, 24, 0, 0, L"values out of range (clamped)"},
        {L"Ok=40000,-40000,80,24,LT", 32767, -32768, 80, 24, 0, 0, L"values out of range (clamped)"},
        {L"Ok=-3,-4,80,24,LT", -3, -4, 80, 24, 0, 0, nullptr},
        {L"Ok=0x10,-0x4,0x50,24,LT", 16, -4, 80, 24, 0, 0, nullptr},
        {L"Ok=010,20,80,24,LT", 8, 20, 80, 24, 0, 0, nullptr}, // a leading 0 is octal
        {L"Ok=abc,20,80,24,LT", 0, 20, 80, 24, 0, 0, L"values that are not numbers (read as 0)"},
        {L"Ok=-,20,80,24,LT", 0, 20, 80, 24, 0, 0, L"values that are not numbers (read as 0)"},
        {L"Ok=10.5,20,80,24,LT", 10, 20, 80, 24, 0, 0, L"characters after numbers (ignored)"},
        {L"Ok=1 2,20,80,24,LT", 1, 20, 80, 24, 0, 0, L"characters after numbers (ignored)"},
        {L"Ok=10,,80,,LT", 10, 0, 80, 0, 0, 0, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.body)));
        LogLines log;
        // The number makes each row's names new. With a repeated name the first definition would
        // stay and every later row would test the first row's values.
        std::wstring good = L"Good" + std::to_wstring(n);
        std::wstring odd = L"Odd" + std::to_wstring(n);
        // The sound form stands before the odd one in the same file, which lets the row check that
        // one odd control leaves the file's other form alone.
        std::wstring text = L"[" + good + L"]\nDefSize=100,100\nFine=1,2,3,4,LT\n[" + odd +
                            L"]\nDefSize=400,300\n" + c.body + L"\n";
        std::wstring path = Write(L"odd" + std::to_wstring(n++) + L".txt", text);
        EXPECT_EQ(FrameFormLoad(path.c_str()), 1u);
        if (c.logged) {
            // An assert, because the lines below index element 0 and would read past an empty
            // list.
            ASSERT_EQ(LogLines::Lines().size(), 1u);
            EXPECT_TRUE(log.Has(L"Frame: Form file " + path + L" holds ")) << LogLines::Lines()[0];
            EXPECT_TRUE(log.Has(c.logged)) << LogLines::Lines()[0];
            EXPECT_TRUE(log.Has(L"the first at 'Ok' in form '" + odd + L"'")) << LogLines::Lines()[0];
        } else {
            // The text after << is evaluated only when the expectation fails, which means that a
            // line exists to be shown.
            EXPECT_TRUE(LogLines::Lines().empty()) << LogLines::Lines()[0];
        }
        std::vector<FrameId> k;
        FrameId p = Window(500, 400, {L"Fine", L"Ok"}, &k);
        EXPECT_GT(FrameSetForm(p, good.c_str()), 0u) << "the file's other forms load";
        FrameLayoutPass();
        EXPECT_FLOAT_EQ(PosOf(k[0]).x, 1);
        EXPECT_FLOAT_EQ(SizeOf(k[0]).w, 3);
        // Attaching a second form to the same parent replaces the first one, and the next pass
        // places the child "Ok" by the odd form.
        ASSERT_GT(FrameSetForm(p, odd.c_str()), 0u);
        FrameLayoutPass();
        FramePoint pos = PosOf(k[1]);
        FrameSize size = SizeOf(k[1]);
        EXPECT_FLOAT_EQ(pos.x, c.x);
        EXPECT_FLOAT_EQ(400 - pos.y - size.h, c.yFromTop);
        EXPECT_FLOAT_EQ(size.w, c.w);
        EXPECT_FLOAT_EQ(size.h, c.h);
        // Starts at 9 because many rows expect 0; an output left unwritten would otherwise pass.
        uint32_t d[2] = {9, 9};
        FrameGetDefaultSize(d, k[1]);
        EXPECT_EQ(d[0], c.defW);
        EXPECT_EQ(d[1], c.defH);
        FrameDestroy(p);
    }
}

TEST_F(FrForm, OddReferenceSizesAreReadAsZeroClampedOrIgnored) {
    struct Case {
        const wchar_t* body;
        float w, h;
        const wchar_t* logged;
    };
    // A reference size follows the same rules as a control's sizes: hex is read, a missing element
    // is 0, 70000 is clamped to 65535 and -1 to 0.
    const Case cases[] = {
        {L"DefSize=0x20,3", 32, 3, nullptr},
        {L"DefSize=7", 7, 0, nullptr},
        {L"DefSize=abc,3", 0, 3, L"values that are not numbers (read as 0)"},
        {L"DefSize=70000,3", 65535, 3, L"values out of range (clamped)"},
        {L"DefSize=-1,2", 0, 2, L"values out of range (clamped)"},
        {L"DefSize=1,2,3", 1, 2, L"extra elements (ignored)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.body)));
        LogLines log;
        std::wstring name = L"Sized" + std::to_wstring(n);
        std::wstring path = Write(L"sized" + std::to_wstring(n++) + L".txt", L"[" + name + L"]\n" + c.body + L"\n");
        EXPECT_EQ(FrameFormLoad(path.c_str()), 1u);
        EXPECT_EQ(LogLines::Lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.Has(L"Frame: Form file " + path + L" holds "));
            EXPECT_TRUE(log.Has(c.logged));
            // For a bad reference size the log names the key 'DefSize' in the place where it
            // otherwise names the control.
            EXPECT_TRUE(log.Has(L"the first at 'DefSize' in form '" + name + L"'"));
        }
        FrameId p = Parent(0, 0, 100, 100);
        ASSERT_GT(FrameSetForm(p, name.c_str()) + 1, 1u);
        // With both limits 0 the frame reports the form's reference size unchanged, which makes
        // the parsed values visible without placing a control.
        FrameSize s = FrameCalcSize(p, FrameSize{0, 0});
        EXPECT_FLOAT_EQ(s.w, c.w);
        EXPECT_FLOAT_EQ(s.h, c.h);
        FrameDestroy(p);
    }
}

// Several kinds of odd values in one file: it loads, every other control is placed as written,
// and one line names the file and each kind once.
TEST_F(FrForm, AFileWithSeveralOddValuesLoadsWithOneLogLine) {
    LogLines log;
    std::wstring path = Write(L"mixed.txt", L"[Mixed]\r\nDefSize=400, 300\r\n"
                                            L"Ok=10,20,80,24,RB\r\n"
                                            L"Odd1=10,20,80,24,LXT\r\n"
                                            L"Stretch=10,20,80,24,lr\r\n"
                                            L"Odd2=1,2,3,4,L,5,6,7\r\n"
                                            L"Centre=10,20,80,24\r\n"
                                            L"Odd3\r\n"
                                            L"Odd4=abc,20,80,24,LT\r\n"
                                            L"All=10,20,80,24,LRTB\r\n");
    ASSERT_EQ(FrameFormLoad(path.c_str()), 1u);
    // The file holds odd values in four controls, yet they are gathered into one line.
    ASSERT_EQ(LogLines::Lines().size(), 1u);
    const std::wstring line = LogLines::Lines()[0];
    EXPECT_NE(line.find(path), std::wstring::npos) << line;
    // Each of the four kinds must be named, but only one place is given: the first odd control in
    // file order, 'Odd1'.
    for (const wchar_t* words : {L"unknown anchor letters", L"extra elements", L"controls without a value",
                                 L"values that are not numbers", L"the first at 'Odd1' in form 'Mixed'"})
        EXPECT_NE(line.find(words), std::wstring::npos) << line;
    std::vector<FrameId> k;
    FrameId p = Window(500, 400, {L"ok", L"STRETCH", L"Centre", L"All", L"Odd1"}, &k);
    FrameSetForm(p, L"Mixed");
    FrameLayoutPass();
    // The first four results equal those of the dialog test without odd values. 'Odd1' loses only
    // its X and keeps L and T, so it stays at 10,20 in its own size.
    ExpectPlaced({
        {k[0], 110, 120, 80, 24},
        {k[1], 10, 70, 180, 24},
        {k[2], 60, 70, 80, 24},
        {k[3], 10, 20, 180, 124},
        {k[4], 10, 20, 80, 24},
    });
}

// A file with no forms loads and adds nothing.
TEST_F(FrForm, FilesWithoutFormsLoadAndAddNothing) {
    int n = 0;
    for (const std::wstring& text : {std::wstring(L""), std::wstring(L"; only a comment\n"), std::wstring(L"\r\n\r\n")}) {
        LogLines log;
        // A file that can be read but holds no forms gives 1, while a missing file gives 0.
        EXPECT_EQ(FrameFormLoad(Write(L"empty" + std::to_wstring(n++) + L".txt", text).c_str()), 1u);
        EXPECT_TRUE(LogLines::Lines().empty());
    }
    // Keys before any section header make a form with the empty name; nothing fails.
    for (const std::wstring& text : {std::wstring(L"just some words\n"), std::wstring(L"=,,,\n")}) {
        // Only the result is checked here; whether such text logs a line is left open.
        EXPECT_EQ(FrameFormLoad(Write(L"empty" + std::to_wstring(n++) + L".txt", text).c_str()), 1u);
    }
}

// Random damage to a valid form file never ends the process: the file loads, and its forms
// place their controls.
TEST_F(FrForm, DamagedFilesNeverCrash) {
    const std::wstring base = L"[Fz]\r\nDefSize=400,300\r\nA=10,20,80,24,RB,5,6\r\nB=-10,-20,80,24,LRTB\r\n"
                              L"C=0,0,50,50,S\r\n[Fz2]\r\nDefSize=10,10\r\nD=1,2,3,4\r\n";
    const wchar_t alphabet[] = L"[]=,;\r\n -0123456789LRTBSlrtbsxDefSize\"\xFEFF\x00e9";
    // The fixed seed gives the same sequence of damage in every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<FrameId> k;
    FrameId p = Window(500, 400, {L"A", L"B", L"C", L"D"}, &k);
    LogLines log;
    for (int i = 0; i < 150; ++i) {
        std::wstring text = base;
        uint32_t edits = 1 + rng() % 4;
        // The empty check is needed because a cut at position 0 leaves no text, and the next edit
        // would take a remainder by zero.
        for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            // One is subtracted to leave out the string's closing null character.
            wchar_t c = alphabet[rng() % (sizeof(alphabet) / sizeof(wchar_t) - 1)];
            switch (rng() % 4) {
            case 0: text[at] = c; break;
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            // Removes one to eight characters; erase stops at the end of the text when fewer are
            // left.
            case 2: text.erase(at, 1 + rng() % 8); break;
            default: text.resize(at); break;
            }
        }
        // The damage is done to the characters before encoding, so the byte mark and the pairing
        // of bytes stay whole, and what is tested is the parsing of the text.
        std::wstring path = Write(L"fuzz.txt", text);
        EXPECT_EQ(FrameFormLoad(path.c_str()), 1u);
        FrameSetForm(p, L"Fz");
        FrameLayoutPass();
        for (FrameId f : k) {
            FrameRect r = FrameGetFrameRect(f);
            // The exact places depend on the damage, so only the rule that holds for any outcome
            // is checked: no rectangle may be turned inside out.
            EXPECT_LE(r.x1, r.x2);
            EXPECT_LE(r.y1, r.y2);
        }
    }
}

} // namespace

} // namespace fr_fr_form_test
