// Text, public entry points: the per-thread text context, the building operations and
// their scratch buffers, protected ids, settings, decode requests and start-up settings.
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Text/TextLocal.h"

#include <cstddef>
#include <new>

namespace {

constexpr char kSource[] = "TextApi";
// Bounds the memory kept after a burst: TextRecycleBuffers frees pooled buffers above this number,
// and TakeBuffer allocates again when the pool is empty.
constexpr uint32_t kKeepFreeBuffers = 16;

// The object is built by placement new in MemAlloc memory, so DestroyContext has to call the
// destructor by hand and release the memory with MemFree; a plain delete would not match.
void* CreateContext() {
    void* p = MemAlloc(sizeof(TextContext), MemAllocZero, kSource, __LINE__);
    return new (p) TextContext();
}

void DestroyContext(void* object) {
    auto* ctx = static_cast<TextContext*>(object);
    ctx->~TextContext();
    MemFree(ctx);
}

// The static object's constructor runs during static initialisation and gives the property system
// the create and destroy procedures for the text slot.
struct Registration {
    Registration() {
        PropSetCreateProc(PropSlotText, &CreateContext);
        PropSetDestroyProc(PropSlotText, &DestroyContext);
    }
} s_registration;

// Takes a pooled buffer or allocates one, and leaves it on the in-use list. A buffer on that list
// is not handed out again before TextRecycleBuffers, so results of earlier building calls can be
// passed as input to later ones.
Array<wchar_t>& TakeBuffer() {
    TextContext* ctx = TextGetContext();
    TextScratch* s = ctx->freeBuffers.First();
    if (!s) {
        void* p = MemAlloc(sizeof(TextScratch), 0, kSource, __LINE__);
        s = new (p) TextScratch();
        s->text.SetStep(128);
    } else {
        ED_ASSERT(ctx->freeCount != 0, kSource, __LINE__);
        --ctx->freeCount;
    }
    // Both lists use the same link, so inserting here also takes a reused buffer off the free
    // list. The two counts are kept by hand and must change together with the lists.
    ctx->inUse.InsertTail(s);
    ++ctx->inUseCount;
    s->text.Truncate(0);
    return s->text;
}

void FreeScratch(TextScratch* s) {
    s->~TextScratch();
    MemFree(s);
}

// The loop stops before the terminator, so it is added separately. The source must not be null;
// callers test for that first.
void CopyString(Array<wchar_t>& out, CodedString coded) {
    for (const wchar_t* p = coded; *p; ++p) out.Add(*p);
    out.Add(kTextEnd);
}

// Null and empty both mean that there is no text yet to append to, so neither is checked as a
// coded string.
void CheckIfAny(CodedString coded) {
    if (coded && *coded) TextCheck(coded);
}

// ---- TextResolveParams ----
struct Resolver {
    // The inclusive range of numeric slots to replace. TextResolveParams limits it to three slots,
    // because the replacements go to the three nested slots from 10 or the three literal slots
    // from 7.
    uint32_t first, last;
    TextResolveProc proc;
    Array<wchar_t>& out;

    void Copy(const wchar_t* from, const wchar_t* to) {
        for (; from < to; ++from) out.Add(*from);
    }
    // Copies a string or nested string up to and including its terminator.
    void String(const wchar_t** p) {
        // One pass handles a terminator, a literal piece, or an id with its arguments. Accepting
        // both terminators lets the same loop walk the outer string and, through Argument, nested
        // ones.
        for (;;) {
            const wchar_t* s = *p;
            uint32_t u = uint16_t(*s);
            if (u == kTextEnd || u == kTextTermIntermediate) {
                out.Add(*s);
                ++*p;
                return;
            }
            if (u == kTextConcatLiteral) {
                ++*p;
                TextSkipLiteral(p);
                Copy(s, *p);
                continue;
            }
            // The reader is used just to find where the id ends; its units are then copied
            // unchanged.
            TextReadId(p, nullptr);
            Copy(s, *p);
            while (uint16_t(**p) > kTextConcatLiteral) Argument(p);
        }
    }
    void Argument(const wchar_t** p) {
        const wchar_t* s = *p;
        uint32_t mark = uint16_t(*s);
        // An argument mark is 0x100 plus its slot, so mark 0x10E is slot 14.
        uint32_t slot = mark - 0x100;
        if (TextIsParamSegment(mark)) {
            out.Add(*s);
            ++*p;
            // The recursion also resolves matching numbers inside nested strings, and it copies
            // the nested terminator itself.
            String(p);
        } else if (TextIsParamNumeric(mark) && slot >= first && slot <= last) {
            ++*p;
            uint32_t value = TextReadNumber(p);
            CodedString named = proc(value);
            if (named) {
                // The replacement keeps its position within the range: with first 13, a number in
                // slot 14 becomes nested slot 11 (mark 0x10B), or literal slot 8 (mark 0x108) when
                // the callback gives null. The callback's string is copied as it is, without
                // resolving numbers inside it.
                out.Add(wchar_t(0x100 + 10 + (slot - first)));
                for (const wchar_t* q = named; *q; ++q) out.Add(*q);
            } else {
                out.Add(wchar_t(0x100 + 7 + (slot - first)));
            }
            // Closes either replacement. The callback string's own end mark was left out above,
            // since it would end the whole text here.
            out.Add(kTextTermIntermediate);
        } else {
            TextSkipArgument(p);
            Copy(s, *p);
        }
    }
};

} // namespace

// The lists are intrusive, and Init tells each one where its link lies within the element. A cache
// entry has separate links for the ready list, the hash table and the use order, so it can be on
// all three at once.
TextContext::TextContext() {
    inUse.Init(offsetof(TextScratch, link));
    freeBuffers.Init(offsetof(TextScratch, link));
    readyList.Init(offsetof(TextCacheEntry, ready));
    cache.Init(offsetof(TextCacheEntry, hash), 64);
    lru.Init(offsetof(TextCacheEntry, lru));
    loading.Init(offsetof(TextFileEntry, link));
    active.Init(offsetof(TextRequest, link));
    freeRequests.Init(offsetof(TextRequest, link));
    payload.SetStep(256);
    ids.SetStep(64);
    templ.SetStep(128);
}

TextContext::~TextContext() {
    // Cancelled requests may still be on the active list, waiting for strings, so the list need
    // not be empty here.
    for (TextRequest* r = active.First(); r; r = active.Next(r))
        ED_ASSERT(!r->registered, kSource, __LINE__);
    while (TextScratch* s = inUse.First()) {
        inUse.Remove(s);
        FreeScratch(s);
    }
    while (TextScratch* s = freeBuffers.First()) {
        freeBuffers.Remove(s);
        FreeScratch(s);
    }
    // Frees the cache entries, whose waiting arrays point at requests, before the requests
    // themselves go.
    TextCacheFree(this);
    for (List<TextRequest>* list : {&active, &freeRequests}) {
        while (TextRequest* r = list->First()) {
            list->Remove(r);
            r->~TextRequest();
            MemFree(r);
        }
    }
}

TextContext* TextGetContext() {
    auto* ctx = static_cast<TextContext*>(PropGet(PropSlotText));
    if (!ctx) {
        // The process default context has no constructor run for it: made on first use.
        ED_ASSERT(PropGetCurrent() != PropNoContext(), kSource, __LINE__);
        ctx = static_cast<TextContext*>(CreateContext());
        // Without this store, the next call would build another context and lose track of the
        // buffers and requests in this one.
        PropSet(PropSlotText, ctx);
    }
    return ctx;
}

// ---- Building ----

CodedString TextEncode(TextId id) {
    return TextEncodeParams(id, kTextParamEnd);
}

// The values are read by the type their slot implies, so a number must be passed as uint32_t, and
// the list must end with kTextParamEnd, as in (id, kTextParamNum1, 5u, kTextParamEnd).
CodedString TextEncodeParams(TextId id, ...) {
    Array<wchar_t>& out = TakeBuffer();
    va_list args;
    va_start(args, id);
    TextEncodeItem(out, id, args);
    va_end(args);
    TextCheck(out.Data());
    return out.Data();
}

CodedString TextEncodeCoded(const wchar_t* codedId, ...) {
    Array<wchar_t>& out = TakeBuffer();
    va_list args;
    va_start(args, codedId);
    TextEncodeCodedItem(out, codedId, args);
    va_end(args);
    TextCheck(out.Data());
    return out.Data();
}

CodedString TextAppend(CodedString coded, TextId id) {
    return TextAppendParams(coded, id, kTextParamEnd);
}

CodedString TextAppendParams(CodedString coded, TextId id, ...) {
    CheckIfAny(coded);
    Array<wchar_t>& out = TakeBuffer();
    // The input is copied to a new buffer, so the caller's string stays unchanged.
    if (coded && *coded) CopyString(out, coded);
    else out.Add(kTextEnd); // an empty string: the item follows a concatenation mark
    va_list args;
    va_start(args, id);
    TextEncodeItem(out, id, args);
    va_end(args);
    TextCheck(out.Data());
    return out.Data();
}

CodedString TextConcat(CodedString a, CodedString b) {
    CheckIfAny(a);
    ED_ASSERT(b != nullptr && *b != 0, kSource, __LINE__);
    TextCheck(b);
    Array<wchar_t>& out = TakeBuffer();
    // With nothing in front, the buffer stays empty, without even a terminator, when b is added.
    if (a && *a) CopyString(out, a);
    TextEncodeConcat(out, b);
    TextCheck(out.Data());
    return out.Data();
}

const wchar_t* TextBufferEncode(Array<wchar_t>& buffer, TextId id) {
    return TextBufferEncodeParams(buffer, id, kTextParamEnd);
}

// The buffer is emptied before the arguments are read, so string arguments must not point into it.
const wchar_t* TextBufferEncodeParams(Array<wchar_t>& buffer, TextId id, ...) {
    buffer.Truncate(0);
    va_list args;
    va_start(args, id);
    TextEncodeItem(buffer, id, args);
    va_end(args);
    TextCheck(buffer.Data());
    return buffer.Data();
}

const wchar_t* TextBufferAppend(Array<wchar_t>& buffer, TextId id) {
    return TextBufferAppendParams(buffer, id, kTextParamEnd);
}

const wchar_t* TextBufferAppendParams(Array<wchar_t>& buffer, TextId id, ...) {
    if (buffer.Count()) TextCheck(buffer.Data());
    va_list args;
    va_start(args, id);
    TextEncodeItem(buffer, id, args);
    va_end(args);
    TextCheck(buffer.Data());
    return buffer.Data();
}

const wchar_t* TextBufferConcat(Array<wchar_t>& buffer, CodedString coded) {
    if (buffer.Count()) TextCheck(buffer.Data());
    ED_ASSERT(coded != nullptr && *coded != 0, kSource, __LINE__);
    TextCheck(coded);
    TextEncodeConcat(buffer, coded);
    TextCheck(buffer.Data());
    return buffer.Data();
}

CodedString TextResolveParams(CodedString coded, uint32_t first, uint32_t last, TextResolveProc proc) {
    TextCheck(coded);
    ED_ASSERT(proc != nullptr && first <= last && last - first <= 2, kSource, __LINE__);
    Array<wchar_t>& out = TakeBuffer();
    Resolver r{first, last, proc, out};
    const wchar_t* p = coded;
    r.String(&p);
    const wchar_t* end = out.Data() + out.Count();
    // The callback's strings went in unchecked, so the result is validated as a whole: it must
    // parse exactly up to its last unit.
    if (TextValidate(out.Data(), end, false) != end) {
        out.Truncate(0);
        TextEncodeNumber(out, 0);
        out.Add(kTextEnd);
    }
    return out.Data();
}

// ---- Buffers and settings ----

void TextRecycleBuffers() {
    TextContext* ctx = TextGetContext();
    while (TextScratch* s = ctx->inUse.First()) ctx->freeBuffers.InsertTail(s);
    // For example, 5 free and 20 in use give 25 free buffers, of which the loop below releases 9.
    ctx->freeCount += ctx->inUseCount;
    ctx->inUseCount = 0;
    while (ctx->freeCount > kKeepFreeBuffers) {
        TextScratch* s = ctx->freeBuffers.First();
        ctx->freeBuffers.Remove(s);
        FreeScratch(s);
        --ctx->freeCount;
    }
}

uint32_t TextGetLanguage() {
    return TextGetContext()->language;
}

// Applies to later decode requests; those already waiting keep the row copied into them when they
// were made. The gender works the same way.
void TextSetLanguage(uint32_t language) {
    ED_ASSERT(language < kTextLanguageRows, kSource, __LINE__);
    TextGetContext()->language = language;
}

void TextSetGender(uint32_t gender) {
    ED_ASSERT(gender <= 1, kSource, __LINE__);
    TextGetContext()->gender = gender;
}

void TextSetProtectedStrings(uint32_t count, const uint32_t* bits) {
    TextContext* ctx = TextGetContext();
    // Once a nonzero count is set, a later call may change the table but not its size.
    ED_ASSERT(ctx->protectedCount == 0 || ctx->protectedCount == count, kSource, __LINE__);
    ED_ASSERT(bits != nullptr || count == 0, kSource, __LINE__);
    ctx->protectedCount = count;
    ctx->protectedBits = bits;
}

// ---- Decoding ----

bool TextDecodeIsPending() { return !TextGetContext()->active.Empty(); }

HTextRequest TextDecodeRequest(CodedString coded, TextDecodeProc proc, void* param) {
    ED_ASSERT(coded != nullptr, kSource, __LINE__);
    ED_ASSERT(proc != nullptr, kSource, __LINE__);
    // Coded texts come from the server too (notices, quest and reward texts, names) and reach
    // the windows through many paths: one that does not parse completes with an empty text,
    // logged, as a text whose strings cannot be had does.
    const bool valid = TextIsValid(coded);
    if (!valid) {
        // Limits the logged part to 32 units, or fewer if the terminator comes first.
        const wchar_t* end = coded;
        while (*end && end - coded < 32) ++end;
        LogPrintfA(LogProblem, "TextDecodeRequest: a text that is not a coded text decodes to nothing:");
        TextLogUnits(coded, end);
    }
    TextContext* ctx = TextGetContext();

    TextRequest* r = ctx->freeRequests.First();
    if (!r) {
        void* p = MemAlloc(sizeof(TextRequest), MemAllocZero, kSource, __LINE__);
        r = new (p) TextRequest();
        r->buffer[0].SetStep(128);
        r->buffer[1].SetStep(128);
    }
    ctx->active.InsertTail(r);
    r->proc = proc;
    r->param = param;
    r->registered = 1;
    // A reused request must have no deliveries due, or strings meant for its previous text would
    // reach the new one.
    ED_ASSERT(r->outstanding == 0, kSource, __LINE__);
    r->active = 0;
    r->failed = 0;
    r->work = 0;
    r->buffer[0].Truncate(0);
    if (!valid) {
        r->failed = 1;
        r->buffer[0].Add(0);
        TextDecodeFinish(ctx, r);
        return HTextRequest(reinterpret_cast<uintptr_t>(r));
    }
    // The request works on its own copy, so the caller's buffer may be recycled while strings are
    // loading.
    CopyString(r->buffer[0], coded);
    r->row = ctx->language;
    r->gender = ctx->gender;
    r->outstanding = 1; // held while the first cache requests are made

    // The leaves: items none of whose nested arguments holds a coded item.
    ED_ASSERT(ctx->ids.Count() == 0, kSource, __LINE__);
    // The ids array belongs to the context and is shared by its requests, so it must be empty
    // before the leaves of this text are collected.
    TextCollectLeaves(ctx, r->buffer[0].Data());
    ED_ASSERT(ctx->ids.Count() > 0, kSource, __LINE__);
    TextRequestLeaves(ctx, r);
    // Zero elapsed time leaves the cache clock unchanged. When this call comes from inside a
    // decode callback, the run returns at once and the one already under way makes the deliveries.
    TextCacheRun(ctx, 0);
    // Drops the hold. If the strings have all been delivered by now, the count goes from 1 to 0
    // and the request finishes before this call returns. Without the hold, an id that no file
    // covers, answered at once, could finish the request while other leaves were still to be
    // requested.
    if (--r->outstanding == 0) TextDecodeFinish(ctx, r);
    return HTextRequest(reinterpret_cast<uintptr_t>(r));
}

void TextDecodeCancel(TextDecodeProc proc, void* param) {
    TextContext* ctx = TextGetContext();
    for (TextRequest* r = ctx->active.First(); r;) {
        // Read before the request may move to the free list, where its link would lead to the
        // wrong neighbours.
        TextRequest* next = ctx->active.Next(r);
        if (r->registered && r->proc == proc && r->param == param) {
            r->registered = 0;
            r->proc = nullptr;
            r->param = nullptr;
            // A request with strings outstanding stays on the active list, because cache entries
            // still point at it and reuse would misdirect their deliveries. TextDecodeIsPending
            // therefore still counts it.
            if (r->outstanding == 0) ctx->freeRequests.InsertTail(r);
        }
        r = next;
    }
}
