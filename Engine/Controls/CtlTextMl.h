// CtlTextMl: the marked-up text control and its markup language. The control shows an encoded
// text whose inline tags colour and style spans, break lines and paragraphs, indent and bullet
// list items, quote characters literally, place images (centred, below each other or floating
// at an edge with the text flowing around them) and make links. Plain text is drawn by the
// control; images become image controls (child id 0, or 1 inside a link) and each line piece
// of a link a text button (child id 2) whose user value is the link id.
//
// Creation argument: a pointer to the initial encoded text pointer, or 0.
// Control messages: 70 substitute again, 71 link text (CtlTextMlLinkQuery*, reply buffer),
// 72 decoded text / 73 source (reply: Array<wchar_t>*), 74 link colour, 76 link hover colour,
// 77 text colour (Color32*), 75 link format word, 78 substitution flag, 79 effect flags,
// 81 encoded text, 82 encoded text with image files (CtlTextMlImages*).
// Notifications: 6 link list (CtlTextMlLink*, count; style 0x4000), 7 link activated (link id,
// word), 8 substitution request (0, Array<wchar_t>*), 9 text ready (request word).
//
// Markup errors are logged at level 2 and skipped; a text is never refused. Same thread rules
// as every frame procedure (the frame system's thread, no lock).
#pragma once
#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

enum : uint32_t {
    kCtlTextMlStyleSingleLine = 0x2000,  // every run is laid out as one line
    kCtlTextMlStyleLinkList = 0x4000,    // links are not shown; the parent gets the link list
    kCtlTextMlStyleLinkOnPress = 0x8000, // link frames activate on the press
};

// Tag ids; open tags carry kCtlTextMlTagOpen, close tags kCtlTextMlTagClose.
enum : uint32_t {
    kCtlTextMlTagBreak = 0,
    kCtlTextMlTagBreakHalf = 1,
    kCtlTextMlTagImage = 2,
    kCtlTextMlTagParagraph = 3,
    kCtlTextMlTagQuote = 4,
    kCtlTextMlTagLink = 5,
    kCtlTextMlTagBold = 6,
    kCtlTextMlTagColor = 7,
    kCtlTextMlTagFont = 8,
    kCtlTextMlTagIndent = 9,
    kCtlTextMlTagListItem = 10,
    kCtlTextMlTagUnderline = 11,
    kCtlTextMlTagStrike = 12,
    kCtlTextMlTagOpen = 0x40000000u,
    kCtlTextMlTagClose = 0xC0000000u,
    kCtlTextMlTagIdMask = 0x3FFFFFFFu,
};

// Parameters: bit n of the presence mask.
enum : uint32_t {
    kCtlTextMlParamHalign = 0,
    kCtlTextMlParamArtSize = 1,
    kCtlTextMlParamConsumeV = 2,
    kCtlTextMlParamFileId = 3,
    kCtlTextMlParamColor = 4,
    kCtlTextMlParamSize = 5,
    kCtlTextMlParamHoverColor = 6,
    kCtlTextMlParamTextFlow = 7,
    kCtlTextMlParamViewPos = 8,
    kCtlTextMlParamViewSize = 9,
    kCtlTextMlParamValue = 10,
    kCtlTextMlParamCount = 11,
};

enum : uint32_t { kCtlTextMlAlignCenter = 1, kCtlTextMlAlignLeft = 2, kCtlTextMlAlignRight = 3 };

struct CtlTextMlTagParams {
    uint32_t mask;
    float artSize[2];
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    Color32 color;
    float size[2];
    Color32 hoverColor;
    float viewPos[2];
    float viewSize[2];
    uint32_t value;

    bool Has(uint32_t n) const { return (mask >> n) & 1; }
};
static_assert(sizeof(CtlTextMlTagParams) == 64, "tag parameter record is 64 bytes");

// The text state: what a run of text looks like.
struct CtlTextMlState {
    uint32_t linkId;
    Color32 linkColor;
    uint32_t linkFormat;
    Color32 linkHover;
    Color32 textColor; // alpha 0: the text style's colour
    uint32_t effects;
    int32_t textStyle; // -1: the control's own style
    uint32_t indent;
    uint32_t inLink;
};
static_assert(sizeof(CtlTextMlState) == 36, "text state is nine words");

// The control's base state before any tag.
inline constexpr CtlTextMlState kCtlTextMlBaseState = {0, 0xFF64BEEBu, 0x100, 0xFF78D2FFu, 0, 0, -1, 0, 0};

// What the layout hands the image callback.
struct CtlTextMlImage {
    HGrMaterial material;
    FramePoint position; // lower-left corner
    float size[2];
    float artSize[2];
    float viewPos[2];
    float viewSize[2];
    const CtlTextMlState* state;
};

// A run of text: lay it out in rect starting at the pen (x offset from rect.x1, drop below
// rect.y2), then move the pen; report the extent and the characters placed.
struct CtlTextMlRun {
    const CtlTextMlState* state;
    struct FrameRect rect;
    FramePoint* pen;
    const wchar_t* text;
    uint32_t length;
    struct FrameRect* extent; // preset empty (x1 > x2)
    uint32_t* placed;  // preset 0
};

using CtlTextMlImageProc = void (*)(void* user, const CtlTextMlImage& image);
using CtlTextMlTextProc = void (*)(void* user, const CtlTextMlRun& run);

// The arguments of one parse-and-layout pass.
struct CtlTextMlPass {
    FrameId frame;
    CtlTextMlState base;
    struct FrameRect rect;       // y grows upward: y2 is the top
    float baseFontHeight; // the frame style's font height
    const wchar_t* text;
    const HGrMaterial* images;
    uint32_t imageCount;
    CtlTextMlImageProc imageProc; // null: image tags are skipped
    CtlTextMlTextProc textProc;
    void* user;
};

class CtlTextMl {
public:
    // Lays the text out; returns the joined extent (empty {0, 0, 0, 0} when nothing took space).
    static struct FrameRect Markup(const CtlTextMlPass& pass);
    // Reads the parameters after a tag name up to ">"; returns the cursor at ">" or the end.
    static const wchar_t* ConvertParamSeries(const wchar_t* cursor, CtlTextMlTagParams* out);
    // An unsigned value ("#RRGGBB", "@name", "$style", "0x..", decimal); null and -1 on failure.
    static const wchar_t* ConvertParamUnsigned(const wchar_t* cursor, uint32_t* out, bool warn);
    // "(a, b)"; null on failure.
    static const wchar_t* ConvertParamCoordinateFloat(const wchar_t* cursor, uint32_t dims, float* out);
    // The state of a style stack entry applied on top of state.
    static void ApplyTag(CtlTextMlState* state, uint32_t tag, const CtlTextMlTagParams& params);
};

// Formats a report (at most 1,024 characters), cuts it after its first ">" and logs it at
// level 2. Arguments in the wide printf form.
void CtlTextMlReport(const wchar_t* format, ...);

// The link list entries of notification 6.
struct CtlTextMlLink {
    uint32_t linkId;
    wchar_t* text;
};

// The record of message 71.
struct CtlTextMlLinkQuery {
    uint32_t linkId;
    uint32_t size; // characters of the buffer, terminator included
};

// The record of message 82.
struct CtlTextMlImages {
    const wchar_t* text;
    uint32_t count;
    const wchar_t* const* names;
};

intptr_t CtlTextMlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlTextMlSetText(FrameId frame, const wchar_t* encoded);
void CtlTextMlGetText(FrameId frame, Array<wchar_t>* out);
void CtlTextMlGetSource(FrameId frame, Array<wchar_t>* out);
void CtlTextMlGetLinkText(FrameId frame, uint32_t linkId, uint32_t size, wchar_t* buffer);
// The list-item bullet of every marked-up text: a texture file (null releases the material and
// keeps the other values), the artwork size, the view in it (its size is the bullet's) and an
// offset.
void CtlTextMlSetBullet(const wchar_t* fileName, const float artSize[2], const float viewPos[2],
                        const float viewSize[2], const float offset[2]);
