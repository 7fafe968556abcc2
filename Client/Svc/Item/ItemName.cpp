// ItemName: the composer's reset, header, modifier groups, line flushing, name parts, footer
// and the name and description builders.
#include "Client/Svc/Item/ItemName.h"
#include "Client/Svc/Item/ItemType.h"

#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"

namespace {

constexpr uint32_t kNone = kTextIdNone;
constexpr uint32_t kEnd = kTextParamEnd;
// Keys for text parameters: a template call lists key and value pairs and closes the list with
// kEnd. The S keys go with plain numbers, C10 to C12 with coded strings.
constexpr uint32_t S1 = 1, S2 = 2, C10 = 10, C11 = 11, C12 = 12, L7 = 7;

// Composer flags.
enum : uint32_t {
    // Set by Flush when it writes a line of style 2. ItemNameBuildName reads it to choose wrap
    // 2367 over 2365, so the name has to be built after the lines.
    kFlagStyleFromItem = 0x1,
    // Set when modifier 587 follows a prefix name part. The next 584 or 634 line uses it for style
    // 2 and then clears it, so it affects one modifier only.
    kFlagProfessionStyle = 0x2,
    kFlagStyled = 0x4,
    // Makes the name use the templates with a count even when the count is 1.
    kFlagQuantityForm = 0x8,
    // This flag and the two after it mark that the first name part of that kind has been met. They
    // are set even if it gave no text, so a later part of the same kind cannot replace it.
    kFlagTypeText = 0x10,
    kFlagPrefixOffered = 0x20,
    kFlagSuffixOffered = 0x40,
    kFlagNotDescribed = 0x80,
    kFlagSecondValue = 0x100,
    // Takes effect only in styled output and together with kFlagAttribCondition: the condition is
    // then wrapped in 2369 instead of 2366.
    kFlag200 = 0x200,
    // Belongs to the condition now being gathered, not to the item. Flush clears it once that
    // condition is written.
    kFlagAttribCondition = 0x400,
    kFlagFooter = 0x800,
    kFlagNoNameParts = 0x1000,
    // Set by modifier 589; switches the name templates with a suffix to their second form, for
    // example 2353 to 2354.
    kFlagSecondSuffix = 0x2000,
};

// Name-part bits of the word after a name part.
enum : uint32_t { kPartType = 1, kPartPrefix = 2, kPartSuffix = 4 };

// Rows 0 and 10 hold the "no text" id, so callers of Status must test for kNone even when the row
// is in range.
constexpr uint32_t kStatusTable[13] = {100298, 2444, 2445, 2446, 2448, 2449, 2450, 2447, 74690, 74699, 100298, 84431,
                                       84432};
// Indexed by line style. Entry 2 stays 0 because Flush turns style 2 into 3 to 7 before it looks
// here.
constexpr uint32_t kStyleWrap[9] = {2366, 2363, 0, 2364, 2370, 2368, 2371, 65820, 71727};

CodedString T(uint32_t id) { return TextEncode(id); }
bool Empty(const Array<wchar_t>& a) { return a.Count() == 0; }
// Sign extension of a 10-bit field: 0x1FF stays 511, while 0x3FF becomes 1023 - 1024 = -1.
// Signed18 does the same for 18 bits.
int32_t Signed10(uint32_t a) { return (a & 0x200) ? int32_t(a) - 0x400 : int32_t(a); }
int32_t Signed18(uint32_t v) { return (v & 0x20000) ? int32_t(v) - 0x40000 : int32_t(v); }

// Texts of outside values, none (100298) beyond their ranges.
uint32_t AttribName(uint32_t a) { return a <= 50 ? ConstAttribGetName(a) : kNone; }
uint32_t ProfessionName(uint32_t p) { return p <= 13 ? ConstCharGetTextB(1, p) : kNone; }
uint32_t ProfessionPrefix(uint32_t p) { return p <= 13 ? ConstCharGetTextB(0, p) : kNone; }
uint32_t Text12A(uint32_t a) { return a < 12 ? ConstCharGetTextC(0, a) : kNone; }
uint32_t Text12B(uint32_t a) { return a < 12 ? ConstCharGetTextC(1, a) : kNone; }
uint32_t Text9(uint32_t a) { return a <= 8 ? ConstCharGetTextA(a) : kNone; }
uint32_t Status(uint32_t row) { return row <= 12 ? kStatusTable[row] : kNone; }

// Linear search, as the keys have gaps: 0, 13, 17, 18 and 22 are absent, for example. Those give
// kNone, and the modifiers that use this text then add nothing.
uint32_t DescTypeText(uint32_t v) {
    static const uint32_t kTable[][2] = {{1, 34036}, {2, 931},   {3, 956},   {4, 948},   {5, 946},   {6, 950},
                                         {7, 936},   {8, 940},   {9, 32224}, {10, 960},  {11, 32222}, {12, 952},
                                         {14, 911},  {15, 944},  {16, 942},  {19, 923},  {20, 938},  {21, 958},
                                         {23, 32219}, {24, 32220}, {25, 954}, {26, 38863}, {27, 36382}, {28, 18450},
                                         {29, 51773}};
    for (const auto& r : kTable)
        if (r[0] == v) return r[1];
    return kNone;
}

// Does the work of one ItemNameCompose call. Header, Groups and Footer run in that order; each
// queues text with Line and Cond, and Flush moves the queued line and its condition into one of
// three sections. Prefix, suffix and type text are gathered on the way for the name builder. The
// results live in the caller's ItemNameComposer, and the modifier words are only pointed to, so
// both must outlive this object.
class Composer {
public:
    Composer(ItemNameComposer& c, const uint32_t* words, uint32_t count) : m(c), m_words(words), m_count(count) {}

    void Header(uint32_t options, uint32_t secondValue);
    void Groups();
    void Footer(uint32_t options, uint32_t quantity, uint32_t unitValue, uint32_t secondValue);
    void Flush();

private:
    // Adds to the pending line without clearing it, so two calls with no Flush between them share
    // one line, and the section and style of the later call apply to all of it.
    template <class... A>
    void Line(uint32_t section, uint32_t style, uint32_t id, A... args) {
        TextBufferAppendParams(m.line, id, args..., kEnd);
        m.section = section;
        m.lineStyle = style;
    }
    // Gathers conditions for the pending line, with text 2475 between them. They are written only
    // by Flush, so within a group a condition may come before or after the line it belongs to.
    template <class... A>
    void Cond(uint32_t id, A... args) {
        if (!Empty(m.condition)) TextBufferAppend(m.condition, 2475);
        TextBufferAppendParams(m.condition, id, args..., kEnd);
    }
    // The template carries the sign and the number is passed as a magnitude: s = -5 without
    // percent gives template 2430 with 5, and s = 5 gives 2436 with 5. Zero goes with the positive
    // form.
    void SignedLine(uint32_t section, uint32_t style, CodedString term, int32_t s, bool percent) {
        if (s >= 0)
            Line(section, style, percent ? 2437 : 2436, C10, term, S1, uint32_t(s));
        else
            Line(section, style, percent ? 2431 : 2430, C10, term, S1, uint32_t(-s));
    }
    // The first suffix stored wins. Item flag 0x10 bars suffixes altogether unless 0x10000000 is
    // set too; NamePart applies the same test to prefixes.
    bool SuffixAllowed() const {
        return !((m.itemFlags & 0x10) && !(m.itemFlags & 0x10000000)) && Empty(m.suffix);
    }
    // Lets a modifier supply the suffix when the suffix name part just before it had no text of
    // its own. If NamePart already stored a text, the offer is refused. With needPartBit false, no
    // name part has to come first.
    void OfferSuffix(CodedString text, bool needPartBit = true) {
        if (needPartBit && !(m_parts & kPartSuffix)) return;
        if (!SuffixAllowed()) return;
        m.suffix.Truncate(0);
        TextBufferConcat(m.suffix, text);
    }
    // Uses the attribute and value that Header took from modifier 633. An attribute without a name
    // adds no condition.
    bool AttribCondition() {
        const uint32_t name = AttribName(m.requirementAttribute);
        if (name == kNone) return false;
        Cond(2473, C10, T(name), S1, m.requirementValue);
        m.flags |= kFlagAttribCondition;
        return true;
    }
    void TextCondition(uint32_t text) {
        Cond(2473, C10, T(text), S1, m.requirementValue);
        m.flags |= kFlagAttribCondition;
    }
    // Writes a two-number line, with the profession added if modifier 587 has set one that has a
    // name. It flushes itself, so modifier 634 can call it in a loop and get a separate line, with
    // its own condition, for each text.
    void RequirementLine(uint32_t first, uint32_t second, uint32_t attribText, bool withCondition) {
        if (m.profession == kItemNameProfessionNone || ProfessionName(m.profession) == kNone)
            Line(0, 1, 2440, C10, T(2382), S1, first, S2, second);
        else
            Line(0, (m.flags & kFlagProfessionStyle) ? 2 : 1, 2441, C10, T(2382), C11, T(ProfessionName(m.profession)),
                 S1, first, S2, second);
        if (withCondition) {
            Cond(2473, C10, T(attribText), S1, m.requirementValue);
            m.flags |= kFlagAttribCondition;
        }
        Flush();
    }
    // Ranks 1 to 3 add texts 2394 to 2396 to the attribute name; another rank, such as 0, gives
    // the bare name. The result is null when the attribute has no name, and callers test for that
    // before they use it.
    CodedString RankText(uint32_t attribute, uint32_t rank) {
        const uint32_t name = AttribName(attribute);
        if (name == kNone) return nullptr;
        if (rank >= 1 && rank <= 3) return TextEncodeParams(2443, C10, T(name), C11, T(2393 + rank), kEnd);
        return T(name);
    }
    // Scales the amount by item type. With n = 10, type 7 shows 30 and type 19 shows 20. A type
    // not listed gets three lines of 30, 20 and 10, each under its own condition. Those three are
    // flushed here, while the single line stays pending until its group ends.
    void RepeatByType(uint32_t tmpl, CodedString term, uint32_t n) {
        switch (m.itemType) {
        case 4: case 13: case 16: Line(1, 2, tmpl, C10, term, S1, n); break;
        case 7: Line(1, 2, tmpl, C10, term, S1, 3 * n); break;
        case 19: Line(1, 2, tmpl, C10, term, S1, 2 * n); break;
        default: {
            const uint32_t mult[3] = {3, 2, 1};
            const uint32_t cond[3] = {51815, 51816, 51817};
            for (int i = 0; i < 3; ++i) {
                Line(1, 2, tmpl, C10, term, S1, mult[i] * n);
                Cond(cond[i]);
                Flush();
            }
        }
        }
    }
    void SkillLine(uint32_t skill, uint32_t rank);
    void NamePart(uint32_t word);
    void Modifier(uint32_t index, uint32_t groupStart);
    // Searches the whole rest of the list, not just the current group. Modifiers 556, 572 and 584
    // use it so that only the last of each id writes a line, and 600 uses it to leave its skill to
    // a later 601.
    bool LaterHas(uint32_t index, uint32_t id) const {
        for (uint32_t j = index + 1; j < m_count; ++j)
            if (m_words[j] != kItemModEnd && ItemModId(m_words[j]) == id) return true;
        return false;
    }

    ItemNameComposer& m;
    const uint32_t* m_words;
    uint32_t m_count;
    uint32_t m_parts = 0;   // name-part bits for the current word
    uint32_t m_pending = 0; // name-part bits set by the current word
};

// Moves the pending line, followed by its condition, into its section and empties both buffers.
// Call it wherever one line must end before the next begins; with no pending line it does nothing.
void Composer::Flush() {
    // A condition without a line is kept here, not dropped, and goes out with the next line that
    // is flushed.
    if (Empty(m.line)) return;
    // Section numbers above 2, such as the 3 set at construction, fall into the last section.
    Array<wchar_t>& sec = m.sections[m.section < 3 ? m.section : 2];
    if (!Empty(sec)) TextBufferAppend(sec, 2);
    uint32_t style = m.lineStyle;
    // Style 2 means "as the item's flags say". The order of the tests decides when several flags
    // are set: 0x10 comes before 0x400000, which comes before 0x20000, and style 3 is left for
    // items with none of them.
    if (style == 2) {
        m.flags |= kFlagStyleFromItem;
        if (m.itemFlags & 0x10)
            style = (m.itemFlags & 0x10000000) ? 7 : 6;
        else if (m.itemFlags & 0x400000)
            style = 4;
        else if (m.itemFlags & 0x20000)
            style = 5;
        else
            style = 3;
    }
    // Styles above 8 have no entry in kStyleWrap and are written without a wrap, as are all lines
    // when styling is off.
    if ((m.flags & kFlagStyled) && style <= 8 && style != 2)
        TextBufferAppendParams(sec, kStyleWrap[style], C10, m.line.Data(), kEnd);
    else
        TextBufferConcat(sec, m.line.Data());
    if (!Empty(m.condition)) {
        CodedString c = TextEncodeParams(2472, C10, m.condition.Data(), kEnd);
        if (m.flags & kFlagStyled) {
            const bool both = (m.flags & kFlag200) && (m.flags & kFlagAttribCondition);
            TextBufferAppendParams(sec, both ? 2369 : 2366, C10, c, kEnd);
        } else {
            TextBufferConcat(sec, c);
        }
        // Without this, the next line's condition would be styled as an attribute condition even
        // if it is of another kind.
        m.flags &= ~kFlagAttribCondition;
        m.condition.Truncate(0);
    }
    m.line.Truncate(0);
}

// Records the options that Footer reads later, writes the lines that depend on the item's flags
// and type, and finds the requirement before Groups needs it.
void Composer::Header(uint32_t options, uint32_t secondValue) {
    if ((options & kItemNameOptSecondValue) && secondValue) m.flags |= kFlagSecondValue;
    if (options & kItemNameOptFooter) m.flags |= kFlagFooter;
    const uint32_t f = m.itemFlags;
    if (f & 0x800000) {
        Line(1, 2, 2453);
        Flush();
    }
    // Flag 0x4000000 suppresses the line that 0x8000000 would give.
    if ((f & 0x8000000) && !(f & 0x4000000)) {
        Line(2, 2, 55327);
        Flush();
    }
    if ((f & 0x2) && (f & 0x4000) && m.itemType != 0) {
        Line(2, 1, 70534);
        Flush();
    }
    // Items of type 17 skip Groups, so their modifiers give neither lines nor name parts. Header
    // and Footer still run for them.
    if (m.itemType == 17) m.flags |= kFlagNotDescribed;
    if (options & kItemNameOptTypeNote) {
        uint32_t note = 0;
        switch (m.itemType) {
        case 0: case 17: note = 2461; break;
        case 8: note = 2454; break;
        case 11:
            // Type 11 gets a note only if both 0x20000 and 0x100 are clear; 0x20 then picks which
            // one.
            if (!(f & 0x20100)) note = (f & 0x20) ? 2458 : 2457;
            break;
        case 21: note = 2460; break;
        default: break;
        }
        if (note) {
            Line(0, 1, note);
            Flush();
        }
    }
    if ((f & 0x200000) && m.itemType != 5) {
        Line(2, 0, m.itemType == 32 ? 2451 : 2452);
        Flush();
    }
    // A pass of its own, because modifiers 634 to 637 and 640 to 643 need the requirement wherever
    // 633 stands in the list. If there are several, the last one counts. Modifier itself ignores
    // id 633.
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint32_t w = m_words[i];
        if (w == kItemModEnd || ItemModId(w) != 633) continue;
        m.requirementValue = ItemModB(w);
        m.requirementAttribute = ItemModA(w);
    }
}

// Walks the words group by group. A group runs up to the word with the group end bit, and its
// words normally build one line together: some add conditions, another adds the text, and the
// flush at the end writes it.
void Composer::Groups() {
    uint32_t start = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint32_t w = m_words[i];
        if (w == kItemModEnd) break;
        const bool last = (w & kItemModGroupEnd) != 0;
        if ((w >> 30) == 3 || (w & kItemModHidden)) {
            // A skipped word leaves the name-part bits for the next one.
        } else if ((m.flags & kFlagNoNameParts) && (ItemModId(w) == 7 || ItemModId(w) == 595)) {
            // Name parts are ignored: this word and the one after it are skipped.
            bool end = last;
            // The word after a name part may supply its text, so it is dropped as well. If the
            // name part itself ends the group, the next word belongs to another group and is kept.
            if (!end && i + 1 < m_count && m_words[i + 1] != kItemModEnd) {
                ++i;
                end = (m_words[i] & kItemModGroupEnd) != 0;
            }
            m_parts = 0;
            if (end) {
                Flush();
                start = i + 1;
            }
            continue;
        } else {
            // NamePart writes to m_pending while the current word still reads m_parts. Moving the
            // bits over afterwards makes them apply to the next word that is not skipped, and to
            // that one alone.
            m_pending = 0;
            Modifier(i, start);
            m_parts = m_pending;
        }
        // Tested for skipped words too, so a hidden word that closes a group still ends the line.
        if (last) {
            Flush();
            start = i + 1;
            m_parts = 0;
        }
    }
    // Writes the line of a last group that has no group end bit.
    Flush();
}

// Bits 1 to 16 of the word are the text index, bit 17 marks a type part, and otherwise bit 0 tells
// suffix from prefix. Low bits 0xB, for example, are a suffix with text 5. The kind is put in
// m_pending even when no text is stored, which lets the following word offer one.
void Composer::NamePart(uint32_t word) {
    const uint32_t index = (word >> 1) & 0xFFFF;
    const uint32_t x = index < 549 ? ConstItemGetText549(index) : kNone;
    const bool itemForbids = (m.itemFlags & 0x10) && !(m.itemFlags & 0x10000000);
    if (word & (1u << 17)) {
        m_pending |= kPartType;
        if (!(m.flags & kFlagTypeText)) {
            m.typeText = x;
            // Type 8 shows this text as its name, in ItemNameBuildName. Other types get it as a
            // line of their own, flushed before and after so that it does not merge with the
            // group's line.
            if (m.itemType != 8 && x != kNone) {
                Flush();
                Line(1, 2, 56261, C10, T(x));
                Flush();
            }
            m.flags |= kFlagTypeText;
        }
    } else if (word & 1) {
        m_pending |= kPartSuffix;
        if (!(m.flags & kFlagSuffixOffered)) {
            if (!(x == kNone || itemForbids || !Empty(m.suffix))) TextBufferEncode(m.suffix, x);
            m.flags |= kFlagSuffixOffered;
        }
    } else {
        m_pending |= kPartPrefix;
        if (!(m.flags & kFlagPrefixOffered)) {
            if (x != kNone && !itemForbids && Empty(m.prefix)) TextBufferEncode(m.prefix, x);
            m.flags |= kFlagPrefixOffered;
        }
    }
}

// Writes the skill's description as a line of its own, with its number scaled by rank. After a
// suffix name part it also offers the skill's name as suffix. An unknown skill changes nothing.
void Composer::SkillLine(uint32_t skill, uint32_t rank) {
    const ConstSkillRow* row = ConstSkillFind(skill);
    if (!row) return;
    if (m_parts & kPartSuffix) {
        CodedString s = (rank >= 1 && rank <= 3) ? TextEncodeParams(2443, C10, T(row->name), C11, T(2393 + rank), kEnd)
                                                 : T(row->name);
        OfferSuffix(TextEncodeParams(8, C10, s, kEnd));
    }
    // If both flags are set, 0x10000 wins and only condition 2481 is added.
    if (row->flags & 0x10000)
        Cond(8, C10, T(2481));
    else if (row->flags & 0x20000)
        Cond(8, C10, T(2482));
    // Ranks above 3 give levels above 15: the scale goes on past its value at 15.
    const uint32_t level = (((rank ? rank : 1) - 1) * 15 + 1) / 2;
    CodedString value =
        TextEncodeParams(row->description, S1, ConstSkillScale(level, row->scale1[0], row->scale1[1]), kEnd);
    Line(1, 2, 8, C10, value);
    Flush();
}

// Turns one word into conditions, a line, name text or stored values, chosen by its id. Most lines
// stay pending for the flush at the end of the group; cases that write several lines flush between
// them. Where an argument has no known text, the case usually leaves without adding anything.
void Composer::Modifier(uint32_t index, uint32_t groupStart) {
    const uint32_t w = m_words[index];
    const uint32_t id = ItemModId(w), a = ItemModA(w), b = ItemModB(w), v = ItemModV(w);
    const int32_t sA = Signed10(a), sV = Signed18(v);
    switch (id) {
    case 7:
    case 595:
        NamePart(w);
        break;
    // Conditions.
    case 1:
        if (AttribName(a) == kNone) break;
        Cond(2473, C10, T(AttribName(a)), S1, b);
        m.flags |= kFlagAttribCondition;
        break;
    case 3: Cond(2477); break;
    case 4: Cond(2480); break;
    case 9: Cond(2484); break;
    case 10: Cond(2496); break;
    case 12: Cond(2489); break;
    case 13: Cond(2495); break;
    case 17: Cond(2490); break;
    case 18: Cond(52062); break;
    case 19: Cond(52064); break;
    case 5:
        Cond(2476, C10, a >= 14 ? T(3) : T(ProfessionName(a)));
        break;
    case 6:
        // The two top bits of the word decide whether this is a condition on the group's line or a
        // line in the last section.
        if ((w >> 30) == 2) {
            Cond(2473, C10, T(2390), S1, a);
            m.flags |= kFlagAttribCondition;
        } else {
            Line(2, 0, 2474, C10, T(2389), S1, a);
        }
        break;
    case 8:
        if (a >= 12) break;
        Cond(2479, C10, T(Text12A(a)));
        // Kept for modifiers 546 and 548, which take a suffix from it. Modifiers 579 and 600 use
        // the same field and overwrite it.
        m.storedE = a;
        break;
    case 11:
    case 20:
        if (DescTypeText(a) == kNone) break;
        Cond(id == 11 ? 52124 : 52125, C10, T(DescTypeText(a)));
        m.flags |= kFlagAttribCondition;
        break;
    case 14:
        if (AttribName(a) == kNone) break;
        Cond(2483, C10, T(AttribName(a)), S1, b);
        m.flags |= kFlagAttribCondition;
        break;
    case 15: Cond(27726, S1, a); break;
    case 16: Cond(31874, S1, a); break;
    case 513:
        Cond(2484);
        Line(1, 2, 2430, C10, T(2372), S1, b);
        break;
    // Lines.
    case 514:
        Cond(2485);
        Line(1, 2, 2430, C10, T(2372), S1, b);
        break;
    case 515:
    case 516:
        // The argument is what remains, and the text shows the reduction: a = 75 gives 25.
        Line(1, 2, 2431, C10, T(id == 515 ? 2374 : 2375), S1, uint32_t(100 - int32_t(a)));
        break;
    case 517:
    case 518: Line(1, 2, 2431, C10, T(id == 517 ? 2379 : 2380), S1, b); break;
    case 519:
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2430, C10, T(56143), S1, b);
        break;
    case 520: case 521: case 522:
        Cond(id == 520 ? 2487 : id == 521 ? 2488 : 2490);
        Line(1, 2, 2430, C10, T(56143), S1, b);
        break;
    case 523: case 524: case 525: case 526: {
        static const uint32_t kTerm[4] = {2383, 2385, 2386, 2387};
        Line(1, 2, 2430, C10, T(kTerm[id - 523]), S1, b);
        break;
    }
    case 527: SignedLine(1, 2, T(2372), sA, false); break;
    case 528: Line(1, 2, 2436, C10, T(2372), S1, b); break;
    case 529:
        Cond(2476, C10, T(ProfessionName(a)));
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    case 530: case 531:
        Cond(2477);
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    case 532:
        if (a >= 12) break;
        Cond(2479, C10, T(Text12A(a)));
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    case 533: case 534:
        Cond(2480);
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    case 535: case 536: case 537: case 540: {
        Cond(id == 535 ? 2484 : id == 536 ? 2485 : id == 537 ? 2487 : 2488);
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    }
    case 538: case 539:
        Cond(id == 538 ? 2492 : 2491, C10, T(2386), S1, a);
        Line(1, 2, 2436, C10, T(2372), S1, b);
        break;
    case 541: Line(1, 2, 2437, C10, T(2374), S1, a); break;
    case 542: case 543: {
        CodedString rank = RankText(a, b);
        if (!rank) break;
        Cond(id == 542 ? 2482 : 2481);
        // The suffix carries the rank, as in the condition-free name, while the line below uses
        // the attribute name alone.
        OfferSuffix(TextEncodeParams(8, C10, rank, kEnd));
        Line(1, 2, 2436, C10, RankText(a, 0), S1, b);
        break;
    }
    case 544:
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2432, C10, T(2375));
        break;
    case 545: {
        CodedString rank = RankText(b, 0);
        if (!rank) break;
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2433, C10, T(2375), C11, rank);
        break;
    }
    case 546:
    case 548:
        // Expects the order: some word, modifier 8, the suffix name part, then this one. With the
        // group starting at 4, this word must be at 7 or later and the word at 5 must be id 8.
        // That word's argument is still in storedE and picks the suffix text.
        if ((m_parts & kPartSuffix) && index >= groupStart + 3 && m_words[index - 2] != kItemModEnd &&
            ItemModId(m_words[index - 2]) == 8 && m.storedE < 12)
            OfferSuffix(T(Text12B(m.storedE)));
        SignedLine(1, 2, T(2382), sA, id == 548);
        break;
    case 547: Line(1, 2, 2437, C10, T(2380), S1, b); break;
    case 549: case 550: case 553: case 554:
        Cond(id == 549 ? 2478 : id == 550 ? 2487 : id == 553 ? 2488 : 2490);
        Line(1, 2, 2437, C10, T(2380), S1, b);
        break;
    case 551: case 552:
        Cond(id == 551 ? 2492 : 2491, C10, T(2386), S1, a);
        Line(1, 2, 2437, C10, T(2380), S1, b);
        break;
    case 555: Line(1, 2, 2466, S1, b); break;
    case 556:
        // Only the last 556 in the list writes a line; earlier ones are left to it.
        if (!LaterHas(index, 556)) SignedLine(0, 1, T(2071), sA, false);
        break;
    case 557: Line(1, 2, 2436, C10, T(2383), S1, b); break;
    case 558: SignedLine(1, 2, T(2072), sA, false); break;
    case 559: case 562:
        Cond(id == 559 ? 2487 : 2488);
        Line(1, 2, 2436, C10, T(2383), S1, b);
        break;
    case 560: case 561:
        Cond(id == 560 ? 2492 : 2491, C10, T(2386), S1, a);
        Line(1, 2, 2436, C10, T(2383), S1, b);
        break;
    case 563: SignedLine(1, 2, T(2069), sA, false); break;
    case 564: Line(1, 2, 2436, C10, T(2386), S1, a); break;
    case 565: SignedLine(1, 2, T(2070), sA, false); break;
    case 566: case 567: case 568:
        Cond(id == 566 ? 2487 : id == 567 ? 2488 : 2490);
        Line(1, 2, 2436, C10, T(2386), S1, a);
        break;
    case 569: {
        CodedString rank = RankText(b, 0);
        if (!rank) break;
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2433, C10, T(2392), C11, rank);
        break;
    }
    case 570:
        Cond(2439, C10, T(2376), S1, a);
        if (b == 1)
            Line(0, 1, 2432, C10, T(2392));
        else
            Line(1, 2, 2432, C10, T(2392));
        break;
    case 571:
        Cond(2439, C10, T(2376), S1, b);
        Line(1, 2, 2465);
        break;
    case 572:
        if (!LaterHas(index, 572)) Line(0, 1, 2438, C10, T(2372), S1, a);
        break;
    case 573:
        // Without a scale value both ends are shown, b and then a. Otherwise one value between
        // them is computed, with the scale capped at 20: a = 15, b = 5 and scale 10 give 5 + 10 *
        // 10 / 20 = 10. When a is below b the result is b, which avoids an unsigned wrap in a - b.
        if (m.scaleValue == 0) {
            Line(0, 1, 2440, C10, T(2372), S1, b, S2, a);
        } else {
            const uint32_t scale = m.scaleValue > 20 ? 20 : m.scaleValue;
            const uint32_t value = a >= b ? b + (a - b) * scale / 20 : b;
            Line(0, 1, 2438, C10, T(2372), S1, value);
        }
        Cond(51163);
        break;
    case 574: Line(1, 2, 2437, C10, T(2373), S1, b); break;
    case 575:
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2437, C10, T(2373), S1, b);
        break;
    case 577:
        if (AttribName(a) == kNone) break;
        Cond(2497, S1, b);
        OfferSuffix(T(AttribName(a)));
        Line(1, 2, 2436, C10, T(AttribName(a)), S1, 1u);
        break;
    case 578: {
        const ConstSkillRow* skill = ConstSkillFind(v);
        // Needs an earlier modifier 579, which stores the attribute in storedF and the amount in
        // storedE. Without a named attribute there, nothing is written.
        if (!skill || AttribName(m.storedF) == kNone) break;
        OfferSuffix(TextEncodeParams(8, C10, T(skill->name), kEnd));
        Cond(2494, C10, T(skill->name));
        Line(1, 2, 2436, C10, T(AttribName(m.storedF)), S1, m.storedE);
        break;
    }
    case 579:
        m.storedE = b;
        m.storedF = a;
        break;
    case 580: Line(0, 1, 2464, S1, a); break;
    case 581: Line(1, 0, 2438, C10, T(2377), S1, v); break;
    case 582: case 583: {
        const ConstSkillRow* skill = ConstSkillFind(v);
        if (!skill) break;
        Cond(2481);
        Line(1, 2, id == 582 ? 2468 : 2471, C10, T(skill->name));
        break;
    }
    case 584:
        if (LaterHas(index, 584)) break;
        if (m.profession == kItemNameProfessionNone || ProfessionName(m.profession) == kNone)
            Line(0, 1, 2440, C10, T(2382), S1, b, S2, a);
        else
            Line(0, (m.flags & kFlagProfessionStyle) ? 2 : 1, 2441, C10, T(2382), C11, T(ProfessionName(m.profession)),
                 S1, b, S2, a);
        // Cleared so that the style set by modifier 587 is spent on one requirement line.
        m.flags &= ~kFlagProfessionStyle;
        break;
    case 585:
        // Shows the part above 100: a = 125 gives 25, and values up to 100 give no line.
        if (a > 100) Line(1, 1, 2437, C10, T(2380), S1, a - 100);
        break;
    case 587:
        // Stored for the 584 and 634 lines, which name the profession only if this word comes
        // before them. The prefix is filled only right after a prefix name part and only if still
        // empty.
        m.profession = a;
        if ((m_parts & kPartPrefix) && ProfessionPrefix(a) != kNone) {
            const bool itemForbids = (m.itemFlags & 0x10) && !(m.itemFlags & 0x10000000);
            if (!itemForbids && Empty(m.prefix)) TextBufferEncode(m.prefix, ProfessionPrefix(a));
            m.flags |= kFlagProfessionStyle;
        }
        if (m.itemType == 8 && ProfessionName(a) != kNone) Line(1, 2, 2443, C10, T(2380), C11, T(ProfessionName(a)));
        break;
    case 589:
        if (a >= 14 || a == 0) break;
        if (a == 1) Line(0, 1, 2442, C10, T(2378), C11, T(ConstItemGetText14(a)));
        // Passes false because this suffix needs no name part before it. The flag set next makes
        // ItemNameBuildName use the second suffix templates.
        OfferSuffix(TextEncodeParams(8, C10, T(ConstItemGetText14(a)), kEnd), false);
        m.flags |= kFlagSecondSuffix;
        break;
    case 593: Line(1, 2, 2438, C10, T(2384), S1, b); break;
    case 594: Line(1, 2, 2438, C10, T(2388), S1, a); break;
    case 596: Line(1, 2, 2439, C10, T(2391), S1, b); break;
    case 600:
        // When a 601 follows, it holds the rank, so the skill is only stored and 601 writes the
        // line. With no 601 the skill is shown at rank 1.
        if (LaterHas(index, 601))
            m.storedE = v;
        else
            SkillLine(v, 1);
        break;
    // The rank is stored one lower than it is used: v = 2 means rank 3.
    case 601: SkillLine(m.storedE, v + 1); break;
    case 602:
        Cond(2439, C10, T(2376), S1, b);
        Line(1, 2, 2467);
        break;
    case 603: {
        if (a >= kItemTypeCount) break;
        const uint32_t name = ItemTypeGetName(a);
        if (name == kNone) break;
        CodedString n = T(name);
        if (m.itemType == 8 && (m.itemFlags & 0x4000000)) n = TextEncodeParams(56363, C10, n, kEnd);
        Line(2, 0, 37404, C10, n);
        break;
    }
    case 606:
        // Shown only with the footer option. The argument starts at row 3 of the status table, so
        // a = 1 reads row 4, and a = 7 reads row 10, which has no text.
        if ((m.flags & kFlagFooter) && Status(a + 3) != kNone) Line(2, 0, Status(a + 3));
        break;
    case 607: Line(1, 2, 2470); break;
    case 608: Line(1, 2, 2469); break;
    case 610: Line(1, 1, 2505); break;
    case 609:
        if (m.itemType == 5 && a <= 4) Line(2, 0, 69415, C10, T(69416 + a));
        break;
    case 611:
        if (Status(a) != kNone) Line(2, 0, Status(a));
        break;
    case 613: SignedLine(1, 2, T(2071), sA, false); break;
    case 615:
        if (Status(b + 2) != kNone) Line(2, 1, Status(b + 2), S1, a);
        break;
    case 619: SignedLine(1, 2, T(56143), sA, false); break;
    case 620: RepeatByType(2436, T(2383), b); break;
    case 621: RepeatByType(2436, T(2386), a); break;
    case 622: case 626: case 623: {
        // One line for each number: 1, 2 and 3 for id 623, and 1, 3 and 5 for ids 622 and 626. The
        // flush in the loop keeps each amount with its own condition.
        const uint32_t n3[3] = {1u, id == 623 ? 2u : 3u, id == 623 ? 3u : 5u};
        const uint32_t cond = id == 622 ? 27726 : id == 626 ? 52063 : 31874;
        for (uint32_t n : n3) {
            Line(1, 2, 2436, C10, T(2372), S1, a);
            Cond(cond, S1, n);
            Flush();
        }
        break;
    }
    case 624:
        for (uint32_t t : {2094u, 2096u, 2100u, 2102u}) {
            Line(1, 2, 2436, C10, T(2372), S1, a);
            Cond(2473, C10, T(t), S1, b);
            Flush();
        }
        break;
    case 625:
        if (DescTypeText(b) == kNone) break;
        for (uint32_t n = 1; n <= 4; ++n) {
            Line(1, 2, 2436, C10, T(2372), S1, a);
            Cond(52126, C10, T(DescTypeText(b)), S1, n);
            Flush();
        }
        break;
    case 627:
        for (uint32_t n : {80u, 60u, 40u, 20u}) {
            Line(1, 2, 2436, C10, T(2372), S1, a);
            Cond(2491, C10, T(2386), S1, n);
            Flush();
        }
        break;
    case 628:
        Cond(53730);
        Line(1, 2, 2436, C10, T(2372), S1, a);
        break;
    case 629:
    case 646:
        if (ProfessionName(b) != kNone) RepeatByType(53729, T(ProfessionName(b)), a);
        break;
    case 631:
        if (a == 9 || b == 9 || Text9(a) == kNone || Text9(b) == kNone) break;
        Cond(2482);
        Line(1, 2, 2471, C10, T(Text9(b)));
        Flush();
        // Repeated because the flush above has already written and cleared the first line's
        // condition.
        Cond(2482);
        Line(1, 2, 2471, C10, T(Text9(a)));
        break;
    case 632:
        if (v < 354) Line(2, 0, ConstItemGetText354(v));
        break;
    case 634: {
        // One row for each requirement attribute from 45 to 50. The first number is the count of
        // texts that follow, and shorter rows are padded with 0.
        static const uint32_t kLists[6][6] = {
            {5, 2104, 2078, 2092, 2098, 2146}, {4, 2078, 2080, 2082, 2084, 0}, {4, 2092, 2086, 2090, 2088, 0},
            {5, 2098, 2094, 2096, 2100, 2102}, {4, 2104, 2106, 2110, 2108, 0}, {4, 2144, 2148, 2150, 2146, 0},
        };
        const uint32_t attr = m.requirementAttribute;
        // These attributes stand for several texts, and each gets its own line: 46 picks row 1 and
        // gives four lines, with 2078, 2080, 2082 and 2084. Any other attribute gives one line
        // under its own name, or none if it has no name.
        if (attr >= 45 && attr <= 50) {
            const uint32_t* list = kLists[attr - 45];
            for (uint32_t i = 1; i <= list[0]; ++i) RequirementLine(b, a, list[i], true);
        } else if (AttribName(attr) != kNone) {
            RequirementLine(b, a, AttribName(attr), true);
        }
        m.flags &= ~kFlagProfessionStyle;
        break;
    }
    case 635:
        if (AttribName(m.requirementAttribute) == kNone) break;
        Line(0, 1, 2438, C10, T(2372), S1, a);
        AttribCondition();
        break;
    case 636:
        // Attribute 45 is split here into the same five texts as in the first row of kLists above.
        if (m.requirementAttribute == 45) {
            for (uint32_t t : {2104u, 2078u, 2092u, 2098u, 2146u}) {
                SignedLine(0, 1, T(2071), sA, false);
                TextCondition(t);
                Flush();
            }
        } else if (AttribName(m.requirementAttribute) != kNone) {
            SignedLine(0, 1, T(2071), sA, false);
            AttribCondition();
        }
        break;
    case 637:
        if (AttribName(m.requirementAttribute) == kNone) break;
        SignedLine(0, 1, T(2069), sA, false);
        AttribCondition();
        break;
    // The skill is in the low 16 bits and the rank minus one above them: v = 0x20005 is skill 5 at
    // rank 3.
    case 638: SkillLine(v & 0xFFFF, (v >> 16) + 1); break;
    case 639: Line(1, 2, 2430, C10, T(56143), S1, a); break;
    case 640:
    case 642: {
        const uint32_t term = id == 640 ? 2375 : 2392;
        // No requirement at all gives the general template 56260, a named attribute gives 2433
        // with its name, and an attribute without a name gives no line.
        if (m.requirementAttribute == kItemNameAttribNone) {
            Cond(2439, C10, T(2376), S1, a);
            Line(1, 2, 56260, C10, T(term));
        } else if (CodedString rank = RankText(m.requirementAttribute, 0)) {
            Cond(2439, C10, T(2376), S1, a);
            Line(1, 2, 2433, C10, T(term), C11, rank);
        }
        break;
    }
    case 641:
        if (AttribName(m.requirementAttribute) == kNone) break;
        SignedLine(1, 2, T(2372), sA, false);
        AttribCondition();
        break;
    case 643:
        if (m.requirementAttribute != kItemNameAttribNone && AttribName(m.requirementAttribute) == kNone) break;
        Cond(2439, C10, T(2376), S1, a);
        Line(1, 2, 2436, C10,
             T(m.requirementAttribute == kItemNameAttribNone ? 56454 : AttribName(m.requirementAttribute)), S1, 1u);
        break;
    case 644: {
        CodedString term = T(56454);
        // Takes its attribute from the first 542 after this word, even in a later group. If there
        // is none, the general text 56454 stays. If that attribute has no name, the term is null
        // and no line is written.
        for (uint32_t j = index + 1; j < m_count; ++j) {
            if (m_words[j] == kItemModEnd || ItemModId(m_words[j]) != 542) continue;
            term = RankText(ItemModA(m_words[j]), 0);
            break;
        }
        if (!term) break;
        Cond(2481);
        Line(1, 2, 2436, C10, term, S1, b);
        break;
    }
    case 645:
        if (a == 9 || Text9(a) == kNone) break;
        Cond(2481);
        Line(1, 2, 2471, C10, T(Text9(a)));
        break;
    case 649: SignedLine(1, 2, T(2069), sV, false); break;
    default: break; // ignored ids
    }
}

// Adds the closing lines after the modifiers, all in the last section: the price, the second value
// and a text chosen by item type. The flags it tests were set by Header.
void Composer::Footer(uint32_t options, uint32_t quantity, uint32_t unitValue, uint32_t secondValue) {
    // For type 20 ItemNameCompose uses unitValue as the count in the name, so it is not shown as a
    // price here.
    if ((options & kItemNameOptPrice) && unitValue && m.itemType != 20 && m.itemType != 3 && (m.itemFlags & 0x1)) {
        Flush();
        Line(2, 0, 2442, C10, T(2393), C11, ItemNamePriceText(quantity * unitValue, 1));
        Flush();
    }
    if (m.flags & kFlagSecondValue) {
        Flush();
        Line(2, 8, 2442, C10, T(71728), C11, ItemNamePriceText(secondValue, 1));
        Flush();
    }
    if (m.flags & kFlagFooter) {
        uint32_t text = 0;
        switch (m.itemType) {
        case 0: case 17: text = 2462; break;
        case 8: text = 2455; break;
        case 10: text = 2456; break;
        case 14: text = 2459; break;
        case 31: text = 2463; break;
        case 33: text = 771; break;
        case 34: text = 770; break;
        default: break;
        }
        if (text) {
            Flush();
            Line(2, 0, text);
        }
    }
    Flush();
}

} // namespace

// Gives the composer neutral values and reserves its buffers, once before its first use.
// ItemNameCompose resets the contents itself on each call, so one composer can serve many items.
void ItemNameComposerConstruct(ItemNameComposer* c) {
    c->requirementValue = 0;
    c->requirementAttribute = 0;
    c->baseName = nullptr;
    c->lineStyle = 9;
    c->profession = kItemNameProfessionNone;
    c->flags = 0;
    c->typeText = kTextIdNone;
    c->itemFlags = 0;
    c->itemType = kItemTypeCount;
    c->scaleValue = 0;
    c->storedE = 0;
    c->storedF = 0;
    c->section = 3;
    Array<wchar_t>* all[] = {&c->condition, &c->prefix, &c->line, &c->sections[0], &c->sections[1], &c->sections[2],
                             &c->suffix};
    // Matched by position with the buffers in the array above, so a change to the order of one
    // must be made in the other.
    const uint32_t reserve[] = {32, 16, 16, 32, 32, 32, 16};
    for (int i = 0; i < 7; ++i) {
        all[i]->SetStep(128);
        all[i]->Reallocate(reserve[i], 0);
    }
}

// Splits the value into thousands and a rest and leaves out a part that is zero: 345 uses 2498,
// 2000 uses 2499 with 2, and 2345 uses 2500 or 2501 with 2 and 345. A value of 0 still gives a
// text, 2498 with 0.
CodedString ItemNamePriceText(uint32_t value, uint32_t flag) {
    const uint32_t t = value / 1000, u = value % 1000;
    if (t == 0) return TextEncodeParams(2498, S1, u, kEnd);
    if (u == 0) return TextEncodeParams(2499, S1, t, kEnd);
    return TextEncodeParams(flag ? 2500 : 2501, S1, t, S2, u, kEnd);
}

// Builds the name from what the last ItemNameCompose run left in the composer, choosing a template
// by count, prefix and suffix. It changes nothing in the composer, so it can be called again with
// another count, as is done for the singular form.
CodedString ItemNameBuildName(ItemNameComposer* c, uint32_t count) {
    const bool p = !Empty(c->prefix), s = !Empty(c->suffix);
    const bool second = (c->flags & kFlagSecondSuffix) != 0;
    const CodedString n = c->baseName && *c->baseName ? c->baseName : TextEncode(kTextIdNone);
    CodedString name;
    // Such an item is named by its type text alone, without count, prefix, suffix or style wrap.
    if (c->itemType == 8 && c->typeText != kTextIdNone) {
        name = TextEncodeParams(56261, C10, T(c->typeText), kEnd);
    } else {
        // A count of 0 is named like a single item unless the quantity form was asked for.
        if (count > 1 || (c->flags & kFlagQuantityForm)) {
            if (p && s)
                name = TextEncodeParams(second ? 2360 : 2359, S1, count, C10, n, C11, c->prefix.Data(), C12,
                                        c->suffix.Data(), kEnd);
            else if (p)
                name = TextEncodeParams(2358, S1, count, C10, n, C11, c->prefix.Data(), kEnd);
            else if (s)
                name = TextEncodeParams(second ? 2362 : 2361, S1, count, C10, n, C11, c->suffix.Data(), kEnd);
            else
                name = TextEncodeParams(2357, S1, count, C10, n, kEnd);
        } else {
            if (p && s)
                name = TextEncodeParams(second ? 2354 : 2353, C10, n, C11, c->prefix.Data(), C12, c->suffix.Data(),
                                        kEnd);
            else if (p)
                name = TextEncodeParams(2352, C10, n, C11, c->prefix.Data(), kEnd);
            else if (s)
                name = TextEncodeParams(second ? 2356 : 2355, C10, n, C11, c->suffix.Data(), kEnd);
            else
                name = n;
        }
        if (c->flags & kFlagStyled) {
            uint32_t wrap;
            if (c->itemFlags & 0x10)
                wrap = (c->itemFlags & 0x10000000) ? 65820 : 2371;
            else if (c->itemFlags & 0x20000)
                wrap = 2368;
            else if (c->itemFlags & 0x400000)
                wrap = 2370;
            else if (c->flags & kFlagStyleFromItem)
                wrap = 2367;
            else
                wrap = 2365;
            name = TextEncodeParams(wrap, C10, name, kEnd);
        }
    }
    if (c->flags & kFlagSecondValue) name = TextAppend(name, 71729);
    return name;
}

// Joins the sections in order with text 2 between them and skips empty ones, so no separator
// stands at the start or the end. The result is null when all three are empty.
CodedString ItemNameBuildDescription(ItemNameComposer* c) {
    CodedString out = nullptr;
    for (const Array<wchar_t>& sec : c->sections) {
        if (Empty(sec)) continue;
        out = TextConcat(out ? TextAppend(out, 2) : nullptr, sec.Data());
    }
    return out;
}

// Resets the composer, runs the three steps and builds the outputs whose pointers are not null.
// The return value is the last one built, in the order name, singular, description. It is null if
// none was asked for, or if the description was and came out empty.
CodedString ItemNameCompose(ItemNameComposer* c, CodedString baseName, uint32_t quantity, uint32_t itemType,
                            uint32_t scaleValue, uint32_t options, uint32_t itemFlags, uint32_t unitValue,
                            uint32_t secondValue, uint32_t modifierCount, const uint32_t* modifiers,
                            CodedString* outName, CodedString* outSingular, CodedString* outDescription) {
    // A base name that is not a valid coded string (from outside) names no text.
    c->baseName = baseName && TextIsValid(baseName) ? baseName : TextEncode(kTextIdNone);
    c->itemType = itemType;
    c->scaleValue = scaleValue;
    c->itemFlags = itemFlags;
    // Differs from attribute 0, so that modifiers 640, 642 and 643 can tell an item without a 633
    // word from one that has it.
    c->requirementAttribute = kItemNameAttribNone;
    c->requirementValue = 0;
    c->lineStyle = 1;
    c->profession = kItemNameProfessionNone;
    c->flags = 0;
    c->typeText = kTextIdNone;
    c->storedE = 0;
    c->storedF = 0;
    c->section = 2;
    for (Array<wchar_t>* b : {&c->condition, &c->prefix, &c->line, &c->sections[0], &c->sections[1], &c->sections[2],
                              &c->suffix})
        b->Truncate(0);
    if (options & kItemNameOptStyled) c->flags |= kFlagStyled;
    if (options & kItemNameOptQuantityForm) c->flags |= kFlagQuantityForm;
    if (options & kItemNameOptNoNameParts) c->flags |= kFlagNoNameParts;
    if (options & kItemNameOpt200) c->flags |= kFlag200;

    // A null list counts as empty, whatever count was passed, so the loops never read through it.
    if (!modifiers) modifierCount = 0;
    Composer k(*c, modifiers, modifierCount);
    k.Header(options, secondValue);
    if (!(c->flags & kFlagNotDescribed)) k.Groups();
    k.Footer(options, quantity, unitValue, secondValue);

    CodedString last = nullptr;
    // The builders must run after Footer, since the flags, prefix, suffix and sections are
    // complete only then.
    if (outName) last = *outName = ItemNameBuildName(c, itemType == 20 ? unitValue : quantity);
    if (outSingular) last = *outSingular = ItemNameBuildName(c, 1);
    if (outDescription) last = *outDescription = ItemNameBuildDescription(c);
    return last;
}
