// CtlTextMl: the markup language's parser and the marked-up text control.
#include "Engine/Controls/CtlTextMl.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Token.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <new>

namespace {

// Parses a small markup language, lays its text and images out in one forward pass, and wraps that
// pass in a control. The pass replays the open tags onto a base state, hands stretches of text to
// one callback and images to another, and returns the extent they cover. The control keeps the
// encoded source and the decoded text in one buffer and runs the same pass to draw, lay out,
// measure or collect links. No pass runs until the text is decoded. Links and linked images become
// child frames, and their notifications are passed on under one code with the link's id.
const char kSource[] = "CtlTextMl";

// --- Keyword tables ----------------------------------------------------------------------------

constexpr int32_t Open(uint32_t id) {
    return static_cast<int32_t>(kCtlTextMlTagOpen | id);
}
constexpr int32_t Close(uint32_t id) {
    return static_cast<int32_t>(kCtlTextMlTagClose | id);
}

// Names carry their "<" or "</" but not the closing ">", so that parameters may follow. An entry
// without Open or Close stands alone: Tag() acts on it at once and puts nothing on the stack.
const TokenEntry kTags[] = {
    {L"<brx", kCtlTextMlTagBreakHalf},
    {L"<br", kCtlTextMlTagBreak},
    {L"<img", kCtlTextMlTagImage},
    {L"<p", kCtlTextMlTagParagraph},
    {L"<quote", kCtlTextMlTagQuote},
    {L"<a", Open(kCtlTextMlTagLink)},
    {L"</a", Close(kCtlTextMlTagLink)},
    {L"<b", Open(kCtlTextMlTagBold)},
    {L"</b", Close(kCtlTextMlTagBold)},
    {L"<c", Open(kCtlTextMlTagColor)},
    {L"</c", Close(kCtlTextMlTagColor)},
    {L"<font", Open(kCtlTextMlTagFont)},
    {L"</font", Close(kCtlTextMlTagFont)},
    {L"<indent", Open(kCtlTextMlTagIndent)},
    {L"</indent", Close(kCtlTextMlTagIndent)},
    {L"<li", Open(kCtlTextMlTagListItem)},
    {L"</li", Close(kCtlTextMlTagListItem)},
    {L"<u", Open(kCtlTextMlTagUnderline)},
    {L"</u", Close(kCtlTextMlTagUnderline)},
    {L"<s", Open(kCtlTextMlTagStrike)},
    {L"</s", Close(kCtlTextMlTagStrike)},
};

// Names include their "=". The bare "=" is the unnamed value of a tag: in "<a=5>" the tag name
// takes "<a", and "=5" is then read as this parameter with the value 5.
const TokenEntry kParams[] = {
    {L"halign=", kCtlTextMlParamHalign},
    {L"artSize=", kCtlTextMlParamArtSize},
    {L"consumeV=", kCtlTextMlParamConsumeV},
    {L"fileId=", kCtlTextMlParamFileId},
    {L"color=", kCtlTextMlParamColor},
    {L"size=", kCtlTextMlParamSize},
    {L"hoverColor=", kCtlTextMlParamHoverColor},
    {L"textFlow=", kCtlTextMlParamTextFlow},
    {L"viewPos=", kCtlTextMlParamViewPos},
    {L"viewSize=", kCtlTextMlParamViewSize},
    {L"=", kCtlTextMlParamValue},
};

const TokenEntry kAligns[] = {
    {L"center", kCtlTextMlAlignCenter},
    {L"left", kCtlTextMlAlignLeft},
    {L"right", kCtlTextMlAlignRight},
};

struct NamedColor {
    const wchar_t* name;
    Color32 color;
};
const NamedColor kColors[] = {
    {L"CinName", 0xFFFFD373u},       {L"ItemBonus", 0xFFA0F5F8u},    {L"ItemCommon", 0xFFFFFFFFu},
    {L"ItemAssign", 0xFF6CC16Du},    {L"ItemEnhance", 0xFFA0F5F8u},  {L"ItemCustom", 0xFFA0A0A0u},
    {L"ItemUncommon", 0xFFB38AECu},  {L"ItemRestrict", 0xFFF67D4Du}, {L"ItemRare", 0xFFFFD24Fu},
    {L"ItemSell", 0xFFFFFF00u},      {L"ItemUnique", 0xFF00FF00u},   {L"Label", 0xFFFFEAB8u},
    {L"ItemUniquePvp", 0xFFED1C24u}, {L"Quest", 0xFF00FF00u},        {L"ItemDull", 0xFFA0A0A0u},
    {L"SkillDull", 0xFFA0A0A0u},     {L"ItemBasic", 0xFFFFFFFFu},    {L"Warning", 0xFFED0002u},
};

// The lookup tables over the keyword arrays. A colour entry holds the index into kColors instead
// of the colour, so the id found for "Label" is 11 and kColors[11] gives 0xFFFFEAB8.
struct Tables {
    TokenTable tags, params, aligns, colors;
    TokenEntry colorEntries[sizeof kColors / sizeof kColors[0]];
    Tables() {
        tags.Init(sizeof kTags / sizeof kTags[0], kTags);
        params.Init(sizeof kParams / sizeof kParams[0], kParams);
        aligns.Init(sizeof kAligns / sizeof kAligns[0], kAligns);
        for (uint32_t i = 0; i < sizeof kColors / sizeof kColors[0]; ++i)
            colorEntries[i] = TokenEntry{kColors[i].name, static_cast<int32_t>(i)};
        colors.Init(sizeof kColors / sizeof kColors[0], colorEntries);
    }
};

// Built on the first call and shared by every parse after it, so the tables need no start-up
// order.
const Tables& T() {
    static const Tables tables;
    return tables;
}

// The terminating zero is not a blank, which is what stops SkipBlanks at the end of the text.
bool IsBlank(wchar_t c) {
    return c == 32 || (c >= 9 && c <= 13);
}
// Gives -1 for anything that is not a hex digit, the terminating zero included, so callers can
// read digit by digit without checking for the end of the text first.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}
const wchar_t* SkipBlanks(const wchar_t* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// A name after "@" or "$": up to a blank or ">" and at most 80 characters.
const wchar_t* ReadName(const wchar_t* p, wchar_t (&name)[81]) {
    // The count stops at 80 to leave the last of the 81 places for the terminator. An empty name
    // is possible, and the caller rejects it.
    uint32_t n = 0;
    while (*p && !IsBlank(*p) && *p != L'>' && n < 80) name[n++] = *p++;
    name[n] = 0;
    return p;
}

// --- List-item bullet ----------------------------------------------------------------------------

struct Bullet {
    HGrMaterial material = HGrMaterial::None;
    float artSize[2] = {16, 16};
    float viewPos[2] = {0, 0};
    float viewSize[2] = {16, 16};
    float offset[2] = {0, 3};
};
// One bullet serves every control. CtlTextMlSetBullet replaces it, and Layout::ListItem reads it
// whenever a list item is laid out.
Bullet& TheBullet() {
    static Bullet bullet;
    return bullet;
}

// Gives None when the texture cannot be made. The caller owns the material and has to close it;
// the texture handle is closed here whether or not the material could be created.
HGrMaterial MaterialFromFile(const wchar_t* name, uint32_t secondValue) {
    HGrTexture texture = GrTextureCreateFromFile(name, 48);
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &secondValue, nullptr, nullptr, 992, 0);
    GrTextureClose(texture);
    return material;
}

// --- The parse-and-layout pass -----------------------------------------------------------------

struct StackEntry {
    uint32_t tag;
    CtlTextMlTagParams params;
};

// An image that text runs beside. Its rectangle tells when the text has passed it, right tells
// which edge it narrowed, and a textFlow of 0 keeps that edge narrowed after the image has ended.
struct Float {
    uint32_t textFlow;
    uint32_t right;
    FrameRect rect;
};

// A rectangle of zero width or height is not empty by this test; one with crossed edges is. {1, 1,
// 0, 0} is therefore the "nothing yet" value, while {0, 0, 0, 0} would count as a point at the
// origin.
bool Empty(const FrameRect& r) {
    return r.x1 > r.x2 || r.y1 > r.y2;
}
// The first rectangle replaces the total instead of widening it; otherwise the zero start value
// would pull the origin into every extent.
void Join(FrameRect* total, bool* any, const FrameRect& r) {
    if (Empty(r)) return;
    if (!*any) {
        *total = r;
        *any = true;
        return;
    }
    total->x1 = std::min(total->x1, r.x1);
    total->y1 = std::min(total->y1, r.y1);
    total->x2 = std::max(total->x2, r.x2);
    total->y2 = std::max(total->y2, r.y2);
}

// One pass over a text. y grows upwards: m_T is the top of the current block and sinks as lines
// are used, m_B is the lower limit of the block, and m_L and m_R are its sides. Floating images
// narrow the sides and raise m_B until the text has gone past them. The object holds a reference
// to the pass, so the pass must outlive it.
class Layout {
public:
    explicit Layout(const CtlTextMlPass& pass) : m_pass(pass) {
        m_stack.SetStep(3);
        m_state = pass.base;
        m_L = pass.rect.x1;
        m_B = pass.rect.y1;
        m_R = pass.rect.x2;
        m_T = pass.rect.y2;
        // One indent level is three heights of the base font, whatever font is in force where the
        // indent occurs.
        m_step = 3.0f * pass.baseFontHeight;
    }

    // Each turn handles one tag or one stretch of text up to the next "<". It ends because each
    // turn either moves forward in the text or sets m_stop.
    FrameRect Run() {
        const wchar_t* p = m_pass.text;
        m_F = FontHeight(m_state);
        while (*p && !m_stop) {
            // Tag() only marks the state as stale after changing the stack. It is brought up to
            // date here, before the next text or tag, so an image right after an opened link
            // already sees the link in its state.
            if (m_dirty) Recompute();
            // Inside a quote "<" is plain text. After "<quote=3>" the input "a<b>" gives the run
            // "a<b", and the ">" is then read as ordinary text. What a run leaves over stays
            // counted in m_literal for the next turn.
            if (m_literal > 0) {
                uint32_t n = 0;
                while (p[n] && n < m_literal) ++n;
                const uint32_t placed = TextRun(p, n);
                m_literal -= std::min(m_literal, placed);
                p += placed;
                continue;
            }
            if (*p == L'<') {
                p = Tag(p);
                continue;
            }
            uint32_t n = 0;
            while (p[n] && p[n] != L'<') ++n;
            p += TextRun(p, n);
        }
        return m_any ? m_extent : FrameRect{0, 0, 0, 0};
    }

private:
    // A negative style means the control's own font.
    float FontHeight(const CtlTextMlState& s) const {
        return s.textStyle < 0 ? m_pass.baseFontHeight : FrameStyleTextHeight(static_cast<uint32_t>(s.textStyle));
    }

    // Ends the line: the new top is the pen's current height less the given drop. With m_T 100, a
    // pen at y -14 and a drop of 12 the next block starts at 74.
    void EndLine(float minus) {
        m_T = m_T + m_pen.y - minus;
        m_pen = FramePoint{0, 0};
    }

    // Rebuilds the state from the base by replaying all open tags in order. Nothing has to be
    // undone on a close, and tags may be closed in a different order from the one they were opened
    // in.
    void Recompute() {
        m_dirty = false;
        const uint32_t oldIndent = m_applied.indent;
        const float oldF = m_F;
        m_state = m_pass.base;
        for (const StackEntry& e : m_stack) CtlTextMl::ApplyTag(&m_state, e.tag, e.params);
        const float newF = FontHeight(m_state);
        // A change of font height ends the line by the old height, so runs of different heights do
        // not share a line. The drop must use oldF because m_F belongs to the line being ended
        // until it is replaced.
        if (newF != oldF) {
            EndLine(oldF);
            m_F = newF;
        }
        // Both indents are converted before the subtraction because they are unsigned: closing one
        // level gives 0 - 1, which must become -1 and not a huge number. Moving m_L by the
        // difference keeps the room a floating image has taken on the left.
        m_L += (static_cast<float>(m_state.indent) - static_cast<float>(oldIndent)) * m_step;
        m_applied = m_state;
    }

    // Lays out a run; returns the characters placed (or all under a stop, so the loop ends).
    uint32_t TextRun(const wchar_t* text, uint32_t length) {
        if (length == 0) return 0;
        // A line takes two units more than its font height.
        const float line = m_F + 2.0f;
        // A line whose bottom would fall below the rectangle is not shown, nor anything after it.
        if (m_T + m_pen.y - m_F < m_pass.rect.y1 - 0.01f) {
            m_stop = true;
            return length;
        }
        // The block is made one line taller than the whole lines that fit above m_B, so the line
        // that straddles the lower edge of an image still stays beside it. With m_T 100, m_B 68
        // and a line of 14, two lines fit and the bottom is 100 - 3 * 14 = 58. The limit of -1
        // keeps the bottom from rising above m_T.
        const float lines = std::floor((m_T - m_B) / line);
        const float bottom = m_T - (std::max(lines, -1.0f) + 1.0f) * line;
        FrameRect extent{1, 1, 0, 0};
        uint32_t placed = 0;
        // The callback reports through this record: it moves the pen and fills in the extent and
        // the number of characters it placed. The rectangle is the current block, so text beside
        // an image wraps at the narrowed side.
        const CtlTextMlRun run{&m_state, FrameRect{m_L, bottom, m_R, m_T}, &m_pen, text, length, &extent, &placed};
        m_pass.textProc(m_pass.user, run);
        // Run() moves forward by this number, so it must not exceed the length of the run.
        placed = std::min(placed, length);
        // The images are behind the text once the top of its lowest line (extent.y1 + m_F) is at
        // or below m_B, or once the block was too small for the run. In both cases the text that
        // follows may use the regained width.
        if ((!Empty(extent) && extent.y1 + m_F <= m_B) || placed < length) ExpireFloats();
        if (placed > 0) {
            m_anyText = true;
            // A run that ends in a newline starts the next one a line lower at the left. The pen's
            // height is kept, since positions are taken as m_T + m_pen.y.
            if (text[placed - 1] == L'\n') {
                m_T -= line;
                m_pen.x = 0;
            }
        }
        Join(&m_extent, &m_any, extent);
        // Text left over is normal when the block ended at an image: the loop comes back with the
        // remainder. It is final when the block already reached the bottom of the rectangle, or
        // when nothing at all was placed, which would otherwise repeat for ever.
        if (placed < length && (bottom <= m_pass.rect.y1 || placed == 0)) m_stop = true;
        return placed;
    }

    // Removes the images whose lower edge is at m_B. As m_B is the highest of the lower edges,
    // these are the ones the text passes first; images that reach further down stay until a later
    // call.
    void ExpireFloats() {
        if (m_floats.Count() == 0) return;
        bool removed = false, flowed = false;
        for (uint32_t i = 0; i < m_floats.Count();) {
            const Float f = m_floats[i];
            if (f.rect.y1 >= m_B) {
                removed = true;
                if (f.textFlow != 0) {
                    flowed = true;
                    m_pen.x = 0;
                    if (f.right)
                        m_R = m_pass.rect.x2;
                    else
                        m_L = m_pass.rect.x1;
                }
                m_floats.RemoveAt(i);
            } else {
                ++i;
            }
        }
        // The wider block starts below the last line beside the image, hence the full line height
        // of m_F + 2. Without this the next run would begin at the level of text that is already
        // placed.
        if (flowed) {
            m_T = m_T + m_pen.y - m_F - 2.0f;
            m_pen.y = 0;
        }
        // The limit falls back to the bottom of the rectangle, or to the highest lower edge among
        // the images that remain.
        if (removed) {
            m_B = m_pass.rect.y1;
            for (const Float& f : m_floats) m_B = std::max(m_B, f.rect.y1);
        }
    }

    // Reads one tag from its "<" and returns the position after its ">". A tag that is never
    // closed runs to the end of the text.
    const wchar_t* Tag(const wchar_t* p) {
        const wchar_t* start = p;
        int32_t id = -1;
        // An unknown tag is reported and dropped whole: p is moved to the ">" so that the
        // parameter reader finds nothing to read.
        if (!T().tags.Match(&p, &id)) {
            CtlTextMlReport(L"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
            while (*p && *p != L'>') ++p;
        }
        CtlTextMlTagParams params{};
        p = CtlTextMl::ConvertParamSeries(p, &params);
        if (*p == L'>') ++p;
        if (id == -1) return p;
        const uint32_t tag = static_cast<uint32_t>(id);
        const uint32_t kind = tag & ~kCtlTextMlTagIdMask;
        const uint32_t tagId = tag & kCtlTextMlTagIdMask;
        if (kind == kCtlTextMlTagOpen) {
            m_stack.Add(StackEntry{tagId, params});
            m_dirty = true;
            // The item is handled before the state is recomputed, so its own indent is not yet
            // part of m_L; ListItem adds that step itself.
            if (tagId == kCtlTextMlTagListItem) ListItem(params);
        } else if (kind == kCtlTextMlTagClose) {
            // Searches from the innermost entry and removes just that one. In
            // "<b><c=#ff0000></b>x</c>" the x is no longer bold but still red. A close without a
            // matching open does nothing.
            for (uint32_t i = m_stack.Count(); i-- > 0;) {
                if (m_stack[i].tag == tagId) {
                    m_stack.RemoveAt(i);
                    m_dirty = true;
                    break;
                }
            }
        } else {
            // With a font height of 12 a break drops 12, a half break 18 (snapped to a pixel) and
            // a paragraph 24.
            switch (tagId) {
            case kCtlTextMlTagBreak:
                EndLine(m_F);
                break;
            case kCtlTextMlTagBreakHalf:
                EndLine(FrameSnapToPixel(1.5f * m_F));
                break;
            case kCtlTextMlTagParagraph:
                EndLine(2.0f * m_F);
                break;
            case kCtlTextMlTagQuote:
                // Without a value the rest of the text is literal. A value of 0 quotes nothing.
                m_literal = params.Has(kCtlTextMlParamValue) ? params.value : 0xFFFFFFFFu;
                break;
            case kCtlTextMlTagImage:
                if (m_pass.imageProc) Image(start, params);
                break;
            default:
                break;
            }
        }
        return p;
    }

    // Starts a line and puts the shared bullet to the left of where the item's text will begin.
    // The new line comes even when there is no bullet or when the pass takes no images. The bullet
    // is not joined to the extent.
    void ListItem(const CtlTextMlTagParams& params) {
        EndLine(m_F);
        if (!m_pass.imageProc) return;
        const Bullet& b = TheBullet();
        if (b.material == HGrMaterial::None) return;
        float size[2] = {b.viewSize[0], b.viewSize[1]};
        if (params.Has(kCtlTextMlParamSize)) {
            size[0] = params.size[0];
            size[1] = params.size[1];
        }
        CtlTextMlImage image{};
        image.material = b.material;
        // m_step stands for the indent this item is about to add. With m_L 0, a base font height
        // of 12, a size of 16 and no offset, x is 36 - 16 - 6 = 14, so the bullet ends 6 units
        // before the text at 36.
        image.position.x = m_L - size[0] - m_pass.baseFontHeight / 2 + b.offset[0] + m_step;
        image.position.y = m_T - size[1] + b.offset[1];
        image.size[0] = size[0];
        image.size[1] = size[1];
        std::copy(b.artSize, b.artSize + 2, image.artSize);
        std::copy(b.viewPos, b.viewPos + 2, image.viewPos);
        std::copy(b.viewSize, b.viewSize + 2, image.viewSize);
        image.state = &m_state;
        m_pass.imageProc(m_pass.user, image);
    }

    // Chooses the material, from the pass's list by index or from a file ID, and leaves the
    // geometry to PlaceImage. Every error is reported and skips the image, but the line has been
    // ended by then.
    void Image(const wchar_t* context, CtlTextMlTagParams params) {
        // Once any text has been placed, an image starts below the current line. Before that it
        // keeps the current top, so several images at the start of a text can stand side by side.
        if (m_anyText) EndLine(m_F + 2.0f);
        m_pen = FramePoint{0, 0};
        const bool hasIndex = params.Has(kCtlTextMlParamValue), hasFile = params.Has(kCtlTextMlParamFileId);
        if (params.Has(kCtlTextMlParamViewSize) && !params.Has(kCtlTextMlParamArtSize))
            CtlTextMlReport(L"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size "
                            L"without also specifying the artwork size. Context: \"%s\".",
                            context);
        if (hasIndex && hasFile)
            CtlTextMlReport(L"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image "
                            L"index and a file ID. Only one will be used. Context: \"%s\".",
                            context);
        HGrMaterial material = HGrMaterial::None;
        bool owned = false;
        // The index goes before the file ID when a tag gives both.
        if (hasIndex) {
            if (params.value >= m_pass.imageCount) {
                CtlTextMlReport(L"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only "
                                L"%u image filenames have been specified (max image index = %u). Context: \"%s\".",
                                params.value, m_pass.imageCount, m_pass.imageCount ? m_pass.imageCount - 1 : 0u,
                                context);
                return;
            }
            material = m_pass.images[params.value];
        } else if (!hasFile) {
            CtlTextMlReport(L"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag "
                            L"must be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                            context);
            return;
        } else {
            if (params.fileId == 0 || !FileExistsId(HArchive::None, params.fileId, 0)) {
                CtlTextMlReport(L"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does "
                                L"not exist in this client's archive. Context: \"%s\".",
                                params.fileId, context);
                return;
            }
            wchar_t name[32] = {};
            FileIdToName(params.fileId, name);
            material = MaterialFromFile(name, 410);
            owned = material != HGrMaterial::None;
        }
        PlaceImage(context, params, material);
        // A material made here for a file ID is closed as soon as it has been handed to the
        // callback. One from the list stays with the pass's caller and must not be closed here.
        if (owned) GrMaterialClose(material);
    }

    // Fills in the missing parameters, passes the image on and takes its room out of the block.
    // params is changed in place; it is the copy that Image() received.
    void PlaceImage(const wchar_t* context, CtlTextMlTagParams& params, HGrMaterial material) {
        if (!params.Has(kCtlTextMlParamSize)) {
            CtlTextMlReport(L"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be "
                            L"specified. Example: \"size=(32,32)\" Context: \"%s\".",
                            context);
            return;
        }
        // With a size alone the artwork and the view take that same size at position 0, so the
        // whole artwork is shown.
        if (!params.Has(kCtlTextMlParamHalign)) params.halign = kCtlTextMlAlignLeft;
        if (!params.Has(kCtlTextMlParamArtSize)) std::copy(params.size, params.size + 2, params.artSize);
        if (!params.Has(kCtlTextMlParamViewPos)) params.viewPos[0] = params.viewPos[1] = 0;
        if (!params.Has(kCtlTextMlParamViewSize)) std::copy(params.size, params.size + 2, params.viewSize);
        if (!params.Has(kCtlTextMlParamConsumeV)) params.consumeV = 0;
        const float sizes[6] = {params.size[0],    params.size[1],     params.artSize[0],
                                params.artSize[1], params.viewSize[0], params.viewSize[1]};
        // Written as "not greater" so that a value that is not a number is refused too. The sizes
        // are divided by later: LayoutImage divides the view by the artwork size.
        for (float s : sizes) {
            if (!(s > 0.0f)) {
                CtlTextMlReport(L"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions "
                                L"greater than zero. Context: \"%s\".",
                                context);
                return;
            }
        }
        const float w = params.size[0], h = params.size[1];
        float x = m_L;
        if (params.halign == kCtlTextMlAlignRight)
            x = m_R - w;
        else if (params.halign == kCtlTextMlAlignCenter)
            x = (m_L + m_R) / 2 - w / 2;
        CtlTextMlImage image{};
        image.material = material;
        image.position = FramePoint{x, m_T - h};
        image.size[0] = w;
        image.size[1] = h;
        std::copy(params.artSize, params.artSize + 2, image.artSize);
        std::copy(params.viewPos, params.viewPos + 2, image.viewPos);
        std::copy(params.viewSize, params.viewSize + 2, image.viewSize);
        image.state = &m_state;
        m_pass.imageProc(m_pass.user, image);
        const FrameRect rect{x, m_T - h, x + w, m_T};
        Join(&m_extent, &m_any, rect);
        // A centred image, or one with consumeV set, takes its full height across the block: the
        // top sinks by h and no text runs beside it.
        if (params.halign == kCtlTextMlAlignCenter || params.consumeV != 0) {
            m_T -= h;
            return;
        }
        const bool right = params.halign == kCtlTextMlAlignRight;
        if (right)
            m_R -= w;
        else
            m_L += w;
        // From here on the text is beside the image. A 32 by 32 image at the left of a block from
        // x 0 with the top at 100 moves m_L to 32 and m_B to 68, and the sides widen again when
        // the text passes 68. When several images stand side by side, the one that ends highest
        // sets m_B.
        m_B = std::max(m_B, m_T - h);
        m_floats.Add(Float{params.Has(kCtlTextMlParamTextFlow) ? params.textFlow : 1u, right ? 1u : 0u, rect});
    }

    const CtlTextMlPass& m_pass;
    CtlTextMlState m_state{};
    // Initialised from m_pass, so m_pass has to stay declared before it. It holds the state whose
    // indent is already contained in m_L.
    CtlTextMlState m_applied = m_pass.base;
    Array<StackEntry> m_stack;
    Array<Float> m_floats;
    float m_L = 0, m_B = 0, m_R = 0, m_T = 0, m_F = 0, m_step = 0;
    FramePoint m_pen{0, 0};
    uint32_t m_literal = 0;
    bool m_dirty = false, m_stop = false, m_anyText = false, m_any = false;
    FrameRect m_extent{0, 0, 0, 0};
};

} // namespace

// --- The language ---------------------------------------------------------------------------------

void CtlTextMlReport(const wchar_t* format, ...) {
    wchar_t text[1025];
    va_list args;
    va_start(args, format);
    StrVPrintfW(text, 1025, format, args);
    va_end(args);
    for (wchar_t* c = text; *c; ++c) {
        if (*c == L'>') {
            c[1] = 0;
            break;
        }
    }
    // The finished message is passed as an argument because the quoted markup may contain percent
    // signs.
    LogPrintfW(LogProblem, L"%s", text);
}

// Adds the effect of one open tag to a state. It has no memory of its own, so calling it for each
// stack entry in turn gives the nested result, with inner tags overriding outer ones. An id with
// the open flag still set is accepted as well.
void CtlTextMl::ApplyTag(CtlTextMlState* s, uint32_t tag, const CtlTextMlTagParams& p) {
    switch (tag & kCtlTextMlTagIdMask) {
    case kCtlTextMlTagLink:
        s->inLink = 1;
        s->linkId = p.Has(kCtlTextMlParamValue) ? p.value : 0xFFFFFFFFu;
        // A link colour alone also sets the hover colour, 30 brighter in each channel, capped at
        // 255 and with the same alpha: 0xFF64BEEB gives 0xFF82DCFF. An explicit hoverColor is
        // applied afterwards so that it wins.
        if (p.Has(kCtlTextMlParamColor)) {
            s->linkColor = p.color;
            Color32 hover = p.color & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t c = std::min(255u, ((p.color >> shift) & 0xFF) + 30u);
                hover |= c << shift;
            }
            s->linkHover = hover;
        }
        if (p.Has(kCtlTextMlParamHoverColor)) s->linkHover = p.hoverColor;
        break;
    case kCtlTextMlTagBold:
        s->effects |= 1;
        break;
    case kCtlTextMlTagUnderline:
        s->effects |= 0x100;
        break;
    case kCtlTextMlTagStrike:
        s->effects |= 0x80;
        break;
    case kCtlTextMlTagColor:
        s->textColor = p.Has(kCtlTextMlParamValue) ? p.value : 0xFFFFFFFFu;
        break;
    case kCtlTextMlTagFont:
        // A font tag without a value goes back to the control's own font, even inside another font
        // tag.
        s->textStyle = p.Has(kCtlTextMlParamValue) ? static_cast<int32_t>(p.value) : -1;
        break;
    case kCtlTextMlTagIndent:
    // A list item is an indent with a bullet; closing it takes the indent away again.
    case kCtlTextMlTagListItem:
        s->indent += 1;
        break;
    default:
        break;
    }
}

// Reads one value and returns the position after it, or null when there is none, with *out then
// 0xFFFFFFFF. Accepted are "#" with six hex digits, "@" with a colour name, "$" with a text style
// name, "0x" with up to eight hex digits, and decimal digits. There is no sign and no fraction.
const wchar_t* CtlTextMl::ConvertParamUnsigned(const wchar_t* p, uint32_t* out, bool warn) {
    ED_ASSERT(p != nullptr && out != nullptr, kSource, 10);
    *out = 0xFFFFFFFFu;
    const wchar_t* start = p;
    if (*p == L'#') {
        uint32_t v = 0;
        // The loop leaves at the first character that is not a hex digit, so it does not read past
        // the end of a short text. "#32F00d" gives 0xFF32F00D: the alpha is always full in this
        // form.
        for (int i = 1; i <= 6; ++i) {
            const int d = HexDigit(p[i]);
            if (d < 0) {
                CtlTextMlReport(L"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text "
                                L"that should be a set of six hex digits. Both upper and lower case letters are "
                                L"accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                                start);
                return nullptr;
            }
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *out = 0xFF000000u | v;
        return p + 7;
    }
    if (*p == L'@' || *p == L'$') {
        wchar_t name[81];
        const wchar_t* end = ReadName(p + 1, name);
        int32_t id = -1;
        if (*p == L'@') {
            if (name[0] == 0 || !T().colors.Find(name, &id)) return nullptr;
            *out = kColors[id].color;
        } else {
            if (name[0] == 0) return nullptr;
            id = FrTextStyleFind(name);
            if (id < 0) return nullptr;
            *out = static_cast<uint32_t>(id);
        }
        return end;
    }
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        p += 2;
        uint32_t v = 0;
        for (int i = 0; i < 8 && HexDigit(*p) >= 0; ++i, ++p) v = (v << 4) | static_cast<uint32_t>(HexDigit(*p));
        *out = v;
        return p;
    }
    if (*p >= L'0' && *p <= L'9') {
        uint64_t v = 0;
        while (*p >= L'0' && *p <= L'9') {
            // Capped at every digit, so the 64-bit value cannot overflow however many digits
            // follow: 4294967296 gives 4294967295.
            v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(*p - L'0'), 0xFFFFFFFFu);
            ++p;
        }
        // "1,234" is read as 1 and stops at the comma. Coordinates pass warn as false, because
        // there a comma separates the dimensions.
        if (warn && (*p == L',' || *p == L'.'))
            CtlTextMlReport(L"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found "
                            L"inside of text for an unsigned integer. If this is because of a numerical substitution "
                            L"being made during text decoding, please use \"[nosep]\" to remove these digit "
                            L"serperators. Context: \"%s\".",
                            start);
        *out = static_cast<uint32_t>(v);
        return p;
    }
    return nullptr;
}

// Reads "(a, b, ...)" with exactly dims values and returns the position after it, or null with a
// report. For "(200, 100)" and dims 2, out becomes 200 and 100. The values are whole and not
// negative, as ConvertParamUnsigned reads them.
const wchar_t* CtlTextMl::ConvertParamCoordinateFloat(const wchar_t* p, uint32_t dims, float* out) {
    ED_ASSERT(p != nullptr && out != nullptr && dims != 0, kSource, 20);
    const wchar_t* start = p;
    auto zero = [&] {
        for (uint32_t i = 0; i < dims; ++i) out[i] = 0.0f;
    };
    if (*p != L'(') {
        CtlTextMlReport(L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                        L"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                        start);
        return nullptr;
    }
    ++p;
    uint32_t n = 0;
    for (;;) {
        p = SkipBlanks(p);
        // The end is tested before a separator is expected, so "(200)" is reported as one
        // dimension too few and not as a missing comma. A missing ")" is accepted when all the
        // dimensions are there.
        if (*p == 0 || *p == L'>' || *p == L')') {
            if (n < dims) {
                CtlTextMlReport(L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but "
                                L"only %u dimension(s) could be parsed out. Context: \"%s\".",
                                dims, n, start);
                zero();
                return nullptr;
            }
            // ")" is taken with the coordinate; ">" stays for the tag it closes.
            return *p == L')' ? p + 1 : p;
        }
        // From the second dimension on a comma has to come first. Reaching this point with all the
        // dimensions read means that something other than the end follows.
        if (n > 0) {
            if (n == dims) {
                CtlTextMlReport(L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                                L"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                                dims, dims, start);
                return nullptr;
            }
            if (*p != L',') {
                CtlTextMlReport(L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, "
                                L"but could not be found. Context: \"%s\".",
                                p);
                return nullptr;
            }
            p = SkipBlanks(p + 1);
        }
        uint32_t v = 0;
        const wchar_t* next = ConvertParamUnsigned(p, &v, false);
        if (!next) {
            zero();
            return nullptr;
        }
        out[n++] = static_cast<float>(v);
        p = next;
    }
}

// Reads parameters up to the ">" or the end of the text and returns that position without taking
// the ">". The caller must clear out beforehand, since the mask decides what counts as already
// given; the first occurrence of a parameter is the one that stands.
const wchar_t* CtlTextMl::ConvertParamSeries(const wchar_t* p, CtlTextMlTagParams* out) {
    ED_ASSERT(p != nullptr && out != nullptr, kSource, 30);
    const wchar_t* const all = p;
    while (*p && *p != L'>') {
        p = SkipBlanks(p);
        if (*p == 0 || *p == L'>') break;
        const wchar_t* name = p;
        int32_t id = -1;
        bool ok = false;
        if (!T().params.Match(&p, &id)) {
            CtlTextMlReport(L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                            name);
        } else if (out->Has(static_cast<uint32_t>(id))) {
            CtlTextMlReport(L"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. "
                            L"Full Context: \"%s\".",
                            all);
            continue;
        } else {
            const wchar_t* next = nullptr;
            const wchar_t* fail = nullptr;
            uint32_t v = 0;
            switch (id) {
            case kCtlTextMlParamHalign: {
                int32_t a = -1;
                // Matched on a copy, so p changes only through next, once the value has been
                // accepted.
                const wchar_t* q = p;
                if (T().aligns.Match(&q, &a)) {
                    out->halign = static_cast<uint32_t>(a);
                    next = q;
                } else {
                    fail = L"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
                }
                break;
            }
            case kCtlTextMlParamArtSize:
            case kCtlTextMlParamSize:
            case kCtlTextMlParamViewPos:
            case kCtlTextMlParamViewSize: {
                float* f = id == kCtlTextMlParamArtSize   ? out->artSize
                           : id == kCtlTextMlParamSize    ? out->size
                           : id == kCtlTextMlParamViewPos ? out->viewPos
                                                          : out->viewSize;
                next = ConvertParamCoordinateFloat(p, 2, f);
                if (!next)
                    fail =
                        L"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".";
                break;
            }
            case kCtlTextMlParamColor:
            case kCtlTextMlParamHoverColor:
                next = ConvertParamUnsigned(p, &v, true);
                (id == kCtlTextMlParamColor ? out->color : out->hoverColor) = next ? v : 0xFFFFFFFFu;
                if (!next) fail = L"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
                break;
            default:
                next = ConvertParamUnsigned(p, &v, true);
                if (next) {
                    if (id == kCtlTextMlParamConsumeV)
                        out->consumeV = v;
                    else if (id == kCtlTextMlParamFileId)
                        out->fileId = v;
                    else if (id == kCtlTextMlParamTextFlow)
                        out->textFlow = v;
                    else
                        out->value = v;
                } else {
                    fail =
                        L"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".";
                }
                break;
            }
            if (next) {
                // The mask bit is set only after a value was read, so Has() is false for a failed
                // parameter even where its field was written. Parameter ids must stay below 32 to
                // fit the mask.
                out->mask |= 1u << id;
                p = next;
                ok = true;
            } else {
                CtlTextMlReport(fail, name);
            }
        }
        // After a failure the rest of the word is skipped, so the parameters behind the next blank
        // are still read.
        if (!ok)
            while (*p && *p != L'>' && !IsBlank(*p)) ++p;
    }
    return p;
}

// The entry to the parser for any caller with its own callbacks. The text and the text callback
// are required; without an image callback, image tags and bullets are left out and take no room.
FrameRect CtlTextMl::Markup(const CtlTextMlPass& pass) {
    ED_ASSERT(pass.text != nullptr && pass.textProc != nullptr, kSource, 40);
    if (!pass.text || !pass.textProc) return FrameRect{0, 0, 0, 0};
    Layout layout(pass);
    return layout.Run();
}

// A null name removes the bullet; a null array keeps the value set before. Existing controls are
// not invalidated here, so they take up a new bullet when they are next laid out.
void CtlTextMlSetBullet(const wchar_t* fileName, const float artSize[2], const float viewPos[2],
                        const float viewSize[2], const float offset[2]) {
    Bullet& b = TheBullet();
    if (b.material != HGrMaterial::None) GrMaterialClose(b.material);
    b.material = HGrMaterial::None;
    if (!fileName) return;
    b.material = MaterialFromFile(fileName, 18);
    if (artSize) std::copy(artSize, artSize + 2, b.artSize);
    if (viewPos) std::copy(viewPos, viewPos + 2, b.viewPos);
    if (viewSize) std::copy(viewSize, viewSize + 2, b.viewSize);
    if (offset) std::copy(offset, offset + 2, b.offset);
}

// --- The control -----------------------------------------------------------------------------------

namespace {

struct LinkEntry {
    uint32_t linkId;
    wchar_t* text;
};

// The state of one control. The text array holds the encoded source with its terminator and, once
// decoded, the shown text behind it. shown is an index and not a pointer because the array may
// move when it grows; -1 means not decoded. The record owns the materials and the link texts, and
// its destructor does not release them: DropImages and DropLinks must run first.
struct TextMlRecord {
    TextMlRecord() {
        text.SetStep(128);
        links.SetStep(32);
        images.SetStep(64);
    }
    Array<wchar_t> text;
    int32_t shown = -1;
    uint32_t substitute = 0;
    FrameId frame = 0;
    CtlTextMlState base = kCtlTextMlBaseState;
    Array<CtlTextMlLink> links;
    Array<HGrMaterial> images;

    const wchar_t* Shown() const { return text.Count() != 0 && shown >= 0 ? text.Data() + shown : nullptr; }
    // Stops at the first terminator, so it measures the source even while the decoded text follows
    // it.
    uint32_t SourceLength() const { return text.Count() != 0 ? StrLenW(text.Data()) : 0; }
    void DropImages() {
        for (HGrMaterial m : images) GrMaterialClose(m);
        images.Truncate(0);
    }
    void DropLinks() {
        for (CtlTextMlLink& l : links) MemFree(l.text);
        links.Truncate(0);
    }
};

// Draw paints text that is not a link, Layout creates the child frames, Measure yields the extent,
// and Links collects the link texts. TextCallback decides by this kind.
enum class PassKind { Draw, Layout, Measure, Links };

struct PassUser {
    PassKind kind;
    FrameId frame;
    uint32_t style;
    TextMlRecord* rec;
};

// Places one run for whichever pass is running. Each path must report the characters placed,
// directly or through the layout record; a run reported as 0 stops the whole pass.
void TextCallback(void* user, const CtlTextMlRun& run) {
    auto* u = static_cast<PassUser*>(user);
    const bool link = run.state->inLink != 0;
    if (link && (u->style & kCtlTextMlStyleLinkList)) {
        // Links are not shown under this style: they take no space.
        *run.placed = run.length;
        if (u->kind == PassKind::Links) {
            // The record owns the copy, and DropLinks frees it. A link with tags inside arrives as
            // several runs and gives one entry per run, all with the same id.
            wchar_t* copy = static_cast<wchar_t*>(MemAlloc((run.length + 1) * sizeof(wchar_t), 0, kSource, 500));
            std::copy(run.text, run.text + run.length, copy);
            copy[run.length] = 0;
            u->rec->links.Add(CtlTextMlLink{run.state->linkId, copy});
        }
        return;
    }
    if (u->kind == PassKind::Links) {
        *run.placed = run.length;
        return;
    }
    Array<FrTextLineRecord> lines;
    // Only links in the layout pass need the lines, since a link that wraps gets one button for
    // each line it covers.
    const bool pieces = link && u->kind == PassKind::Layout;
    FrTextLayoutRecord rec{kFrameTextLayoutBounds | kFrameTextLayoutConsumed | kFrameTextLayoutContinue |
                               (pieces ? kFrameTextLayoutLines : 0u),
                           run.extent, run.placed, pieces ? &lines : nullptr, run.pen};
    const FrameTextArgs args{run.rect,
                             (u->style & kCtlTextMlStyleSingleLine) ? kFrameTextSingleLine : 0u,
                             run.state->textStyle,
                             run.state->effects,
                             run.state->textColor,
                             run.length,
                             &rec};
    // When drawing, a link run is measured and not painted: its buttons show it, but the pen has
    // to move past it so that the text behind lands in the right place.
    if (u->kind == PassKind::Draw && !link) {
        FrameAddText(u->frame, run.text, &args, nullptr, 6);
        return;
    }
    FrameMeasureText(u->frame, run.text, &args);
    if (!pieces) return;
    for (const FrTextLineRecord& l : lines) {
        if (l.visible == 0) continue;
        // Child id 2 marks a piece of link text and the user value holds the link's id. The
        // notification handler and LinkText rely on both.
        const FrameId child =
            FrameCreate(u->frame, (u->style & kCtlTextMlStyleLinkOnPress) ? uint32_t{kCtlTextBtnStyleOnPress} : 0u, 2,
                        &CtlTextBtnProc, 0, nullptr);
        if (!child) continue;
        FrameSetUserValue(child, static_cast<intptr_t>(run.state->linkId));
        CtlTextBtnSetLiteral(child, l.start, l.visible);
        FrameSend(child, 75, reinterpret_cast<intptr_t>(&run.state->linkColor), 0);
        FrameSend(child, 77, reinterpret_cast<intptr_t>(&run.state->linkHover), 0);
        FrameSend(child, 76, reinterpret_cast<intptr_t>(&run.state->linkFormat), 0);
        FrameSetRect(child, FramePoint{l.x1, l.y1}, FrameSize{l.x2 - l.x1, l.y2 - l.y1});
    }
}

void NoImage(void*, const CtlTextMlImage&) {}

// Child id 1 marks an image inside a link and 0 any other image. Only the linked one is given a
// user value, because only its notifications are passed on.
void LayoutImage(void* user, const CtlTextMlImage& image) {
    auto* u = static_cast<PassUser*>(user);
    const bool link = image.state->inLink != 0;
    const FrameId child = FrameCreate(u->frame, 0, link ? 1 : 0, &CtlImgProc, 0, nullptr);
    if (!child) return;
    if (link) {
        FrameSetMouseFlags(child, 0x11, ~0x11u);
        FrameSetUserValue(child, static_cast<intptr_t>(image.state->linkId));
    } else {
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    CtlImgImage img{};
    img.material = image.material;
    for (int i = 0; i < 2; ++i) {
        // The window is a fraction of the artwork. For artwork of 64 by 64 with a view of 32 by 32
        // at (32, 0), the window size is 0.5 by 0.5 and its origin 0.5, 0.
        img.windowSize[i] = image.viewSize[i] / image.artSize[i];
        img.windowOrigin[i] = image.viewPos[i] / image.artSize[i];
        img.natural[i] = image.size[i];
    }
    FrameSend(child, 72, reinterpret_cast<intptr_t>(&img), 0);
    FrameSetRect(child, image.position, FrameSize{image.size[0], image.size[1]});
}

// Runs the parser over the shown text, which must exist. The draw, layout and measure passes share
// the base state and the font height; given the same rectangle they therefore break the text
// alike, and drawn text meets the child frames.
FrameRect RunPass(const FrameMsg* msg, TextMlRecord* rec, PassKind kind, FrameRect rect) {
    PassUser user{kind, msg->frame, msg->style, rec};
    CtlTextMlPass pass{};
    pass.frame = msg->frame;
    pass.base = rec->base;
    pass.rect = rect;
    pass.baseFontHeight = FrameGetFontHeight(msg->frame);
    pass.text = rec->Shown();
    pass.images = rec->images.Data();
    pass.imageCount = rec->images.Count();
    // Outside the layout pass NoImage creates nothing, but images must still take their room or
    // the text would move. The links pass has no use for images and skips them.
    pass.imageProc = kind == PassKind::Layout ? &LayoutImage : kind == PassKind::Links ? nullptr : &NoImage;
    pass.textProc = &TextCallback;
    pass.user = &user;
    return CtlTextMl::Markup(pass);
}

void Invalidate(FrameId frame) {
    FrameInvalidateLayout(frame);
    FrameInvalidateSize(frame);
    FrameInvalidate(frame);
}

// Starts over with a new source. The images of the old text are dropped, so a caller with new
// images must add them after this call. shown is reset before FrameSetText is called, and
// TextReady sets it again when the decoded text arrives.
void SetEncoded(FrameId frame, TextMlRecord* rec, const wchar_t* text) {
    rec->DropImages();
    CtlArraySetText(&rec->text, text, StrLenW(text));
    rec->shown = -1;
    FrameSetText(frame, rec->text.Data(), 0);
}

// Takes over the decoded text, offers it to the parent for changes if message 78 asked for that,
// and then announces it. Under the link list style it also collects the links and reports them.
void TextReady(const FrameMsg* msg, TextMlRecord* rec, const FrTextReadyRecord* ready) {
    const FrameId frame = msg->frame;
    if (!ready || !ready->text || rec->text.Count() == 0) return;
    rec->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->text, ready->text));
    if (rec->substitute) {
        Array<wchar_t> copy;
        copy.SetStep(128);
        CtlArraySetText(&copy, ready->text, StrLenW(ready->text));
        FrameNotify(frame, 8, 0, reinterpret_cast<intptr_t>(&copy));
        // The parent may destroy this frame while handling the notification, and the record is
        // freed on detach. Nothing of the record may be touched before this test; the same holds
        // after notification 9 below.
        if (!FrameIsValid(frame)) return;
        // Cuts the text back to the source with its terminator before the parent's version is
        // appended. An emptied copy gives an empty shown text.
        rec->text.Truncate(static_cast<uint32_t>(rec->shown));
        const wchar_t* changed = copy.Count() ? copy.Data() : L"";
        rec->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->text, changed));
    }
    Invalidate(frame);
    FrameNotify(frame, 9, ready->slot, 0);
    if (!FrameIsValid(frame) || !(FrameGetStyle(frame) & kCtlTextMlStyleLinkList)) return;
    rec->DropLinks();
    // Nothing is laid out in this pass: every run is taken whole, however long the text.
    RunPass(msg, rec, PassKind::Links, FrameRect{0, -1.0e9f, 1.0e9f, 0});
    // The list and its texts stay with the record and are freed at the next collection or on
    // detach, so a receiver that needs them longer has to copy them.
    FrameNotify(frame, 6, rec->links.Count() ? reinterpret_cast<intptr_t>(rec->links.Data()) : 0,
                static_cast<intptr_t>(rec->links.Count()));
}

// Joins the texts of the link's buttons in child order, with nothing put between the lines. It
// reads the child frames, so the result is empty before the first layout, and also under the link
// list style, which creates no buttons.
void LinkText(FrameId frame, const CtlTextMlLinkQuery* q, wchar_t* out) {
    if (q->size == 0) return;
    out[0] = 0;
    uint32_t used = 0;
    wchar_t piece[1024];
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (FrameGetChildId(c) != 2 || static_cast<uint32_t>(FrameGetUserValue(c)) != q->linkId) continue;
        piece[0] = 0;
        CtlTextBtnGetText(c, piece, 1024);
        // One place is kept for the terminator: with a size of 4, at most three characters are
        // written.
        for (const wchar_t* s = piece; *s && used + 1 < q->size; ++s) out[used++] = *s;
        out[used] = 0;
    }
}

// True only when the value really changes, which spares the caller a new layout for a repeated
// colour.
bool SetColor(Color32* field, intptr_t wparam) {
    const auto* c = reinterpret_cast<const Color32*>(wparam);
    ED_ASSERT(c != nullptr, kSource, 600);
    if (!c || *c == *field) return false;
    *field = *c;
    return true;
}

} // namespace

// Attach creates the record and detach destroys it; every other message needs it and is ignored
// without it. Messages that change the look only set changed, and the invalidation happens once at
// the end.
intptr_t CtlTextMlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
        return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        void* block = MemAlloc(sizeof(TextMlRecord), 0, kSource, 101);
        auto* rec = new (block) TextMlRecord();
        rec->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        // The creation argument points at a word that holds the text.
        const auto* holder =
            wparam ? reinterpret_cast<const wchar_t* const*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
        const wchar_t* text = holder ? *holder : nullptr;
        if (text) SetEncoded(msg->frame, rec, text);
        FrameSubscribe(msg->frame, kFrameMsgLanguage);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
        auto* rec = CtlRecordOf<TextMlRecord>(msg);
        rec->DropImages();
        rec->DropLinks();
        // The record was built by placement new in a MemAlloc block, so it is destroyed explicitly
        // and then returned with MemFree. The images and link texts must be released before that,
        // while their arrays still exist.
        rec->~TextMlRecord();
        MemFree(rec);
        *msg->instance = 0;
        return 0;
    }
    default:
        break;
    }
    auto* rec = CtlRecordOf<TextMlRecord>(msg);
    if (!rec) return 0;
    const FrameId frame = msg->frame;
    bool changed = false;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d && (d->layerMask & 0x40) && rec->Shown())
            RunPass(msg, rec, PassKind::Draw, FrameRect{0, 0, d->clientWidth, d->clientHeight});
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // A linked image (child 1) and a piece of link text (child 2) report a click under
        // different codes. Both become notification 7 with the link's id, so the parent need not
        // know which was clicked.
        if (n && ((n->childId == 1 && n->code == 7) || (n->childId == 2 && n->code == 6)))
            FrameNotify(frame, 7, FrameGetUserValue(n->sender), n->lparam);
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        // The children are rebuilt at every layout, so their frame ids must not be kept from one
        // layout to the next. They are also removed when there is no text to show.
        FrameDestroyChildren(frame);
        if (l && rec->Shown()) RunPass(msg, rec, PassKind::Layout, FrameRect{0, 0, l->clientWidth, l->clientHeight});
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        if (!rec->Shown()) {
            *q->answer = FrameSize{0, 0};
        } else {
            const FrameRect e =
                RunPass(msg, rec, PassKind::Measure, FrameRect{0, 0, q->availableWidth, q->availableHeight});
            *q->answer = FrameSize{e.x2 - e.x1, e.y2 - e.y1};
        }
        break;
    }
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady:
        TextReady(msg, rec, reinterpret_cast<const FrTextReadyRecord*>(wparam));
        break;
    case kFrameMsgLanguage:
        // Text that is still being decoded is left alone. Otherwise the decoded part is cut off
        // behind the source's terminator and the same source is decoded again.
        if (rec->text.Count() != 0 && rec->shown >= 0) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            rec->text.Truncate(rec->SourceLength() + 1);
            rec->shown = -1;
            FrameSetText(frame, rec->text.Data(), words ? words[1] : 0);
        }
        break;
    case 70:
        // Decodes the source again so that the parent receives notification 8 and can supply a
        // different text. Without substitution the result would not depend on the parent, so
        // nothing is done.
        if (rec->substitute && rec->shown >= 0) {
            rec->text.Truncate(rec->SourceLength() + 1);
            rec->shown = -1;
            FrameSetText(frame, rec->text.Data(), 0);
        }
        break;
    case 71: {
        const auto* q = reinterpret_cast<const CtlTextMlLinkQuery*>(wparam);
        auto* out = reinterpret_cast<wchar_t*>(lparam);
        ED_ASSERT(q != nullptr && out != nullptr, kSource, 200);
        if (q && out) LinkText(frame, q, out);
        break;
    }
    case 72:
    case 73: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 210);
        if (!out) break;
        const wchar_t* s = msg->code == 72 ? rec->Shown() : (rec->text.Count() ? rec->text.Data() : nullptr);
        CtlArraySetText(out, s ? s : L"", s ? StrLenW(s) : 0);
        break;
    }
    case 74:
        changed = SetColor(&rec->base.linkColor, wparam);
        break;
    case 76:
        changed = SetColor(&rec->base.linkHover, wparam);
        break;
    case 77:
        changed = SetColor(&rec->base.textColor, wparam);
        break;
    case 75:
        changed = rec->base.linkFormat != static_cast<uint32_t>(wparam);
        rec->base.linkFormat = static_cast<uint32_t>(wparam);
        break;
    case 79:
        changed = rec->base.effects != static_cast<uint32_t>(wparam);
        rec->base.effects = static_cast<uint32_t>(wparam);
        break;
    case 78:
        // Takes effect at the next decoding; the text already shown stays until then. Message 70
        // can be sent to bring that about.
        rec->substitute = wparam != 0 ? 1 : 0;
        break;
    case 81: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 220);
        if (text) SetEncoded(frame, rec, text);
        break;
    }
    case 82: {
        const auto* r = reinterpret_cast<const CtlTextMlImages*>(wparam);
        ED_ASSERT(r != nullptr && r->text != nullptr, kSource, 230);
        if (!r || !r->text) break;
        ED_ASSERT(r->count == 0 || r->names != nullptr, kSource, 231);
        if (r->count != 0 && !r->names) break;
        for (uint32_t i = 0; i < r->count; ++i) ED_ASSERT(r->names[i] != nullptr, kSource, 232);
        const Array<wchar_t> source(r->text, StrLenW(r->text) + 1); // the text may live in our own buffer
        SetEncoded(frame, rec, source.Data());
        // Added after SetEncoded, which empties the list. A name that is null or cannot be loaded
        // still adds an entry, so the indices match the names: "<img=2 ...>" means the third name
        // whatever became of the first two.
        for (uint32_t i = 0; i < r->count; ++i) {
            HGrMaterial m = r->names[i] ? MaterialFromFile(r->names[i], 410) : HGrMaterial::None;
            rec->images.Add(m);
        }
        break;
    }
    default:
        break;
    }
    // The layout is invalidated even for a colour, because the link buttons receive their colours
    // when the layout creates them.
    if (changed) Invalidate(frame);
    return 0;
}

void CtlTextMlSetText(FrameId frame, const wchar_t* encoded) {
    ED_ASSERT(encoded != nullptr, kSource, 300);
    if (encoded) FrameSend(frame, 81, reinterpret_cast<intptr_t>(encoded), 0);
}

// Gives an empty text while the source is not decoded yet.
void CtlTextMlGetText(FrameId frame, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 310);
    if (out) FrameSend(frame, 72, 0, reinterpret_cast<intptr_t>(out));
}

void CtlTextMlGetSource(FrameId frame, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 320);
    if (out) FrameSend(frame, 73, 0, reinterpret_cast<intptr_t>(out));
}

// The buffer must hold size characters, terminator included. With a size of 0 it is left
// untouched.
void CtlTextMlGetLinkText(FrameId frame, uint32_t linkId, uint32_t size, wchar_t* buffer) {
    ED_ASSERT(buffer != nullptr, kSource, 330);
    if (!buffer) return;
    const CtlTextMlLinkQuery q{linkId, size};
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&q), reinterpret_cast<intptr_t>(buffer));
}
