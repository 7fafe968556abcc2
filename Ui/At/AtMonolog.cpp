// AtMonolog: speech bubbles: a line an agent says, white in a bubble drawn from one texture whose
// tail points at the speaker. The text is cleaned of link and paragraph markup, filtered at the
// player's chat filter level (again from the raw text whenever the level changes) and, for
// short bubbles, cut to 31 characters. The bubble stays for the text's display time (or the
// sender's) and then fades out over one second.
#include "Ui/At/AtApi.h"
#include "Ui/At/AtAvoid.h"
#include "Ui/At/AtMonolog.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/At/AtTest.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

const char kSource[] = "AtMonolog";

constexpr uint32_t kMsgFilterLevel = 0x1000013C;
constexpr uint32_t kChildText = 3;
constexpr uint32_t kNotifyTextReady = 6;
constexpr uint32_t kTextureFile = 144538;
constexpr uint32_t kTextureFlags = 0x30;
constexpr float kMaxWidth = 256.0f;
constexpr float kFadeSeconds = 1.0f;
constexpr uint32_t kShortChars = 31;

// The frame's procedure owns this object: it is created on attach once the record has passed
// RecordUsable, and deleted on detach. Cleaning and filtering overwrite their buffer, so the raw
// copy is kept apart to let a later filter level start again from the unchanged words.
class CAtMonolog : public CAtAvoidTag {
public:
    explicit CAtMonolog(FrameId f) : CAtAvoidTag(f) {
        text.SetStep(128);
        rawText.SetStep(128);
    }
    Array<wchar_t> text;    // shown, terminated (empty before the text is ready)
    Array<wchar_t> rawText; // decoded, before cleaning and filtering
};

// Gives an empty string for an array that has no elements yet, so callers can pass the result on
// without a null check.
const wchar_t* Str(const Array<wchar_t>& a) { return a.Count() ? a.Data() : L""; }
bool IsEmpty(const Array<wchar_t>& a) { return a.Count() == 0 || a[0] == 0; }

// The extra element added by Extend holds the terminator, since just n characters are copied. An
// empty source therefore leaves Count() at 1, which is why IsEmpty looks at the first character as
// well as the count.
void CopyText(Array<wchar_t>* to, const wchar_t* from) {
    const uint32_t n = uint32_t(std::wcslen(from));
    to->Truncate(0);
    to->Extend(n + 1, true);
    std::wmemcpy(to->Data(), from, n);
}

// The shown text from the raw text at a filter level.
void Refresh(CAtMonolog* t, uint32_t level) {
    CopyText(&t->text, Str(t->rawText));
    wchar_t* s = t->text.Data();
    AtMonologCleanMarkup(s);
    ChatFilterApply(s, level);
    if (t->flags & kAtFlagShort) AtMonologShorten(s, t->text.Count());
}

uint32_t FilterLevel() { return AtH().ChatFilterLevel ? AtH().ChatFilterLevel() : 0; }

// Runs when the text child reports that its text can be read. It stores the raw text, derives the
// shown text, and only then shows and invalidates the tag, because Measure and Draw work from the
// shown text.
void TextReady(CAtMonolog* t) {
    const FrameId c = FrameGetChild(t->frame, kChildText);
    if (!c) return;
    Array<wchar_t> decoded;
    CtlTextGetText(c, &decoded);
    CopyText(&t->rawText, Str(decoded));
    Refresh(t, FilterLevel());
    // kAtFlagClass marks a duration given by the sender, whose timer Init has already started;
    // setting timer 0 here as well would replace that duration. Otherwise the time is taken from
    // the cleaned and possibly shortened text, so it fits what the player actually reads.
    if (!(t->flags & kAtFlagClass)) {
        const float seconds = AtH().TextSeconds ? AtH().TextSeconds(Str(t->text)) : 0.0f;
        FrameSetTimer(t->frame, 0, seconds);
    }
    t->ShowTag();
    FrameInvalidateLayers(t->frame, 0xFFFFFFFFu);
}

// Both flags that TextReady consults are set before the child receives its text, so they are in
// place whenever its notification comes. A durationMs of 2500 starts a timer of 2.5 seconds; 0
// leaves the timer to TextReady.
void Init(CAtMonolog* t, const AtMonologInfo* info) {
    const FrameId f = t->frame;
    t->agent = info->agent;
    if (info->isShort) t->flags |= kAtFlagShort;
    if (info->durationMs) {
        FrameSetTimer(f, 0, float(info->durationMs) * 0.001f);
        t->flags |= kAtFlagClass;
    }
    // The child takes the text as sent and serves as its decoder. Draw paints the tag's own copy,
    // since that one is cleaned, filtered and shortened.
    const FrameId c = FrameCreate(f, 0x100001, kChildText, &CtlTextProc, 0, nullptr);
    CtlTextSetText(c, info->text);
    Color32 white = 0xFFFFFFFFu;
    FrameSend(c, 73, reinterpret_cast<intptr_t>(&white), 0);
    FrameSubscribe(f, kMsgFilterLevel);
    FrameEnable(f, 0);
    t->flags |= kAtFlagAboveHead;
}

// Checked before a tag object exists. On refusal the attach case hides the frame and attaches
// nothing, so later messages fall through to the default procedure.
uint32_t RecordUsable(const AtMonologInfo* info) {
    if (!info || !info->text || !info->text[0]) {
        LogPrintfA(LogProblem, "AtMonolog: a bubble without text ignored\n");
        return 0;
    }
    return AtAgentFits(info->agent, "speech bubble");
}

// Measure and Draw share these settings so that the text is drawn with the same style and
// character limit it was measured with.
FrameTextArgs TextArgs(FrameRect rect) {
    FrameTextArgs a{};
    a.rect = rect;
    a.style = -1;
    a.color = 0xFFFFFFFFu;
    a.maxChars = 0xFFFFFFFFu;
    return a;
}

struct BubbleVertex {
    float x, y, z, u, v;
};

// The caller owns the returned material and must close it. The texture handle is closed here once
// the material has been made from it. None means the texture could not be created.
HGrMaterial BubbleMaterial() {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kTextureFile, name);
    HGrTexture texture = GrTextureCreateFromFile(name, kTextureFlags);
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 7, value = 402;
    const HGrMaterial m = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
    GrTextureClose(texture);
    return m;
}

// Builds the bubble as a grid of 6 columns by 4 rows of vertices: 24 vertices, 15 cells and 90
// indices. The 4-unit edges and the 8-unit tail column keep their width while the columns on
// either side of the tail stretch. The row between y0 and y0 + 10 holds the tail.
void DrawBubble(CAtMonolog* t, const FrameDrawRecord* rec) {
    const float x0 = rec->frame.x1, y0 = rec->frame.y1, x1 = rec->frame.x2, y1 = rec->frame.y2;
    // The result lies between 4 and width - 12, so the tail's right side is at most width - 4 and
    // the column positions stay in ascending order. At either limit the neighbouring column just
    // shrinks to zero width.
    const float tx = AtMonologTailOffset(t->anchor.x, t->pos.x, t->xMax - t->xMin, x1 - x0);
    const float xs[6] = {x0, x0 + 4.0f, x0 + tx, x0 + tx + 8.0f, x1 - 4.0f, x1};
    const float us[6] = {0.0f, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1.0f};
    const float ys[4] = {y1, y1 - 4.0f, y0 + 10.0f, y0};
    const float vs[4] = {0.0f, 0.0625f, 0.84375f, 1.0f};
    BubbleVertex vertices[24];
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t r = 0; r < 4; ++r) vertices[4 * c + r] = BubbleVertex{xs[c], ys[r], 0.0f, us[c], vs[r]};
    uint16_t indices[90];
    uint32_t n = 0;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
            // Vertices are numbered down each column, so +1 is the next row and +4 the next
            // column. For c = 1, r = 2, v is 6 and the cell becomes the triangles 6, 10, 11 and 6,
            // 11, 7.
            const uint16_t v = uint16_t(4 * c + r);
            for (uint16_t i : {v, uint16_t(v + 4), uint16_t(v + 5), v, uint16_t(v + 5), uint16_t(v + 1)}) indices[n++] = i;
        }
    const HGrMaterial material = BubbleMaterial();
    if (material == HGrMaterial::None) return;
    const HGrGeoset geoset = GrGeosetCreate(24, GrFvfPosition | GrFvfTexCoord0, vertices, 90, indices, 0);
    if (geoset == HGrGeoset::None) {
        GrMaterialClose(material);
        return;
    }
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The model has been built from both handles, so they are released here whether or not its
    // creation succeeded. The earlier exits likewise close whatever had been made by then.
    GrGeosetClose(geoset);
    GrMaterialClose(material);
    if (model == HGrModel::None) return;
    // The frame's alpha is carried into the model's colour, which lets the bubble fade along with
    // the frame. An alpha of 0.5 gives floor(127.5) = 127, hence 0x7FFFFFFF.
    const Color32 colour = (Color32(std::floor(FrameGetAlpha(t->frame) * 255.0f)) << 24) | 0x00FFFFFFu;
    GrModelSetColor(model, &colour);
    // The vertices are already in frame coordinates, so the model takes an identity transform. The
    // push and pop leave the caller's object matrix as it was.
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
    FrameAddModels(t->frame, 1, &model, 0);
    GrModelClose(model);
}

// The bubble is added before the text so that the words lie over it. Layers other than bit 0 are
// ignored.
void Draw(CAtMonolog* t, const FrameDrawRecord* rec) {
    if (!rec || !(rec->layerMask & 1)) return;
    DrawBubble(t, rec);
    if (IsEmpty(t->text)) return;
    const FrameTextArgs args = TextArgs(FrameRect{0.0f, 0.0f, rec->clientWidth, rec->clientHeight});
    FrameAddText(t->frame, Str(t->text), &args, nullptr, 6);
}

// An available width of zero or less counts as no limit, so 256 applies; 400 is also reduced to
// 256. Before the text is ready the result is 2 by 2.
FrameSize Measure(CAtMonolog* t, const FrameSizeQuery* q) {
    const float a = q->availableWidth > 0.0f ? std::min(q->availableWidth, kMaxWidth) : kMaxWidth;
    FrameSize size{0.0f, 0.0f};
    if (!IsEmpty(t->text)) {
        const FrameTextArgs args = TextArgs(FrameRect{0.0f, 0.0f, a, q->availableHeight});
        size = FrameMeasureText(t->frame, Str(t->text), &args);
    }
    return FrameSize{size.w + 2.0f, size.h + 2.0f};
}

} // namespace

void AtMonologCleanMarkup(wchar_t* s) {
    // Link arguments: "[name;id]" keeps "[name]".
    const size_t n = std::wcslen(s);
    // r reads and w writes in the same buffer; w never passes r, so no unread character is
    // overwritten. "Hi [Bob;12]!" copies up to the semicolon at index 7, jumps r to the bracket at
    // index 10 and ends as "Hi [Bob]!". An empty name or an empty id also counts as incomplete.
    size_t r = 0, w = 0;
    for (;;) {
        const wchar_t* open = std::wcschr(s + r, L'[');
        if (!open) break;
        const wchar_t* semi = std::wcschr(open + 1, L';');
        const wchar_t* close = semi ? std::wcschr(semi + 1, L']') : nullptr;
        if (!semi || !close || semi == open + 1 || close == semi + 1) break;
        const size_t keep = size_t(semi - s);
        while (r < keep) s[w++] = s[r++];
        // Stops on the closing bracket rather than after it, so that the bracket is copied by the
        // next round or by the tail loop.
        r = size_t(close - s);
    }
    while (r < n) s[w++] = s[r++];
    s[w] = 0;
    // Paragraph marks.
    const size_t m = w;
    r = w = 0;
    while (r < m) {
        // Looking ahead stays inside the string: if the next character is the terminator, the &&
        // stops before the one after it. "a<p>b<c<p>" becomes "ab<c<p>", as the second '<' ends
        // the scan.
        if (s[r] == L'<') {
            if (s[r + 1] == L'p' && s[r + 2] == L'>') {
                r += 3;
                continue;
            }
            break;
        }
        s[w++] = s[r++];
    }
    while (r < m) s[w++] = s[r++];
    s[w] = 0;
}

// With anchorX 100, posX 60, tagWidth 80 and frameWidth 88 the anchor lies 40 units in, and the
// result is 36: the 8-unit tail covers 36 to 44, centred on the anchor. The lower limit is applied
// last, so a frame narrower than 16 units still gets 4.
float AtMonologTailOffset(float anchorX, float posX, float tagWidth, float frameWidth) {
    const float t = std::max(std::min(anchorX - posX, tagWidth), 0.0f);
    return std::max(std::min(frameWidth - 12.0f, t - 4.0f), 4.0f);
}

// The registry holds tags of other classes too, so the procedure check is what makes the cast to
// CAtMonolog valid. The pointer refers to the tag's own buffer and must not be kept past the next
// refresh or the frame's detach.
const wchar_t* AtMonologShownText(uint32_t frame) {
    if (!frame || !FrameIsValid(frame) || !FrameHasProc(frame, &AtMonologProc)) return nullptr;
    for (CAtAvoidTag* t = AtAvoidFirst(); t; t = t->regNext)
        if (t->frame == frame) return Str(static_cast<CAtMonolog*>(t)->text);
    return nullptr;
}

// Exactly 31 characters are left alone; 32 become 28 plus the dots, again 31. The copy of 4
// includes the terminator and writes up to index 31, hence the required capacity of 32.
void AtMonologShorten(wchar_t* s, uint32_t capacity) {
    if (capacity < kShortChars + 1 || std::wcslen(s) + 1 <= kShortChars + 1) return;
    std::wmemcpy(s + 28, L"...", 4);
}

// Attach and detach are handled before the tag lookup because they create and remove the tag.
// Everything after the lookup may rely on a non-null tag.
intptr_t AtMonologProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseFlags)
            *traits->baseFlags |= 1;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgAttach: {
        const auto* info = reinterpret_cast<const AtMonologInfo*>(AtCreationArgument(wparam));
        if (!RecordUsable(info)) {
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        auto* t = new CAtMonolog(msg->frame);
        AtTagAttach(msg, t);
        Init(t, info);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        delete static_cast<CAtMonolog*>(AtTagDetach(msg));
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    auto* t = static_cast<CAtMonolog*>(AtTagOf(msg));
    if (!t || msg->frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: Draw(t, reinterpret_cast<const FrameDrawRecord*>(wparam)); return 0;
    case kFrameMsgNonclientMargins:
        // The 10 matches the tail row and the 4s match the edge columns and row in DrawBubble, so
        // the client area, where the text goes, lies inside the bubble's body. Change them
        // together.
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{4.0f, 10.0f, 4.0f, 4.0f};
        return 0;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId == kChildText && n->code == kNotifyTextReady) {
            TextReady(t);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) *q->answer = Measure(t, q);
        return 0;
    case kFrameMsgTimer:
        if (const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam); timer && timer->id == 0)
            FrameFadeAlpha(msg->frame, kFrameFadeDestroy, 1.0f, 0.0f, kFadeSeconds);
        return 0;
    case kMsgFilterLevel:
        // Before the text is ready there is nothing to refilter, and TextReady will ask for the
        // current level itself. A refresh leaves the timer alone, so changing the level does not
        // prolong the bubble.
        if (!IsEmpty(t->text) && !IsEmpty(t->rawText)) {
            Refresh(t, wparam ? *reinterpret_cast<const uint32_t*>(wparam) : FilterLevel());
            FrameInvalidate(msg->frame);
        }
        return 0;
    default: return AtBaseProc(msg, wparam, lparam);
    }
}
