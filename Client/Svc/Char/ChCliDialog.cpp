// ChCliDialog: the dialogs of non-player characters and the trader, vendor and teacher
// windows: the dialog agent, the offer lists A and B the server fills, and the closing
// messages that hand a complete dialog to the windows.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Offer messages append values to list A or B in the context, and a later closing message swaps
// the lists out and broadcasts them in a note. Message 197 comes first in a dialog: it sets the
// agent and the new-dialog flag that Head copies into each dialog note, and Close clears the flag
// after sending. Vendor and trader notes carry no such head and leave the flag alone. Notes and
// the arrays they point to are mostly locals of the handler, so a listener must copy what it wants
// to keep beyond the broadcast.
constexpr uint32_t kMaxOfferValues = 4096; // values one list may collect before a closing message
constexpr uint32_t kPairsKind = 10;
constexpr uint32_t kTripleKind = 12;
constexpr uint32_t kPairKind = 13;

// Once per process: not part of the context and kept by the map-change reset.
uint32_t s_dialogAgent;
// 1 from message 197 until the first dialog note has gone out, so follow-up notes for the same
// agent carry 0.
uint32_t s_newDialog;

using ChCliRecord::W;
using ChCliRecord::Text;
intptr_t Ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Appends a counted list of the record (count at `word`, the values after it).
void Collect(std::vector<uint32_t>& list, const void* m, uint32_t word, uint32_t bound, const char* operation) {
    // The count is taken from the message, so it is clamped to the capacity of that message's
    // array: a count of 20 with a bound of 16 appends 16 values.
    const uint32_t n = std::min(W(m)[word], bound);
    SvcAppendCapped(list, W(m) + word + 1, n, kMaxOfferValues, operation, W(m)[0]);
}

void On197(const void* m) {
    const uint32_t agent = W(m)[1];
    CharCliFaceSpeaker(agent);
    s_dialogAgent = agent;
    s_newDialog = 1;
}

void OnListA(const void* m) {
    CharCliContext* c = CharCliCtx();
    // Messages 132 and 216 share this handler but differ in array size, so the message number in
    // word 0 picks the bound.
    if (c) Collect(c->offerListA, m, 1, W(m)[0] == 216 ? 8 : 16, "CharOfferListA");
}

void OnListB(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (c) Collect(c->offerListB, m, 1, W(m)[0] == 217 ? 4 : 16, "CharOfferListB");
}

void On225(const void* m) {
    CharCliContext* c = CharCliCtx();
    // Word 1 selects the list, which moves the count to word 2. A selector other than 2 means list
    // A.
    if (c) Collect(W(m)[1] == 2 ? c->offerListB : c->offerListA, m, 2, 16, "CharOfferList");
}

// Reads the flag at the time of the call, so the head must be built before Close clears it.
CharCliDialogNote Head(uint32_t kind, uint32_t word2) { return CharCliDialogNote{kind, s_dialogAgent, word2, s_newDialog}; }

template <class Note>
void Close(const Note& note) {
    FrameBroadcast(kUiCharDialog, Ptr(&note), 0);
    // Cleared only after the broadcast, so CharCliGetNewDialogFlag still agrees with the note
    // while the broadcast runs.
    s_newDialog = 0;
}

void On196(const void* m) { Close(Head(W(m)[1], W(m)[2])); }

void On198(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    // The first value is split off below; with an empty list a[0] would not exist and size() - 1
    // would wrap round. A dropped message leaves the new-dialog flag set.
    if (c->offerListA.empty()) {
        SvcLogDropped("CharDialogText", W(m)[1], "offer list A empty");
        return;
    }
    // Held in a local because the note stores only the pointer from c_str().
    const std::wstring text = Text(m, 2, 122);
    std::vector<uint32_t> a;
    // Swapping leaves the shared list empty for the next dialog while the values live on until the
    // broadcast returns.
    a.swap(c->offerListA);
    struct {
        CharCliDialogNote head;
        float one;
        uint32_t count;
        const uint32_t* values;
        const wchar_t* text;
        // With list A holding 7, 8, 9, first is 7, count is 2 and values points at 8.
        uint32_t first;
    } note{Head(W(m)[1], 0), 1.0f, uint32_t(a.size() - 1), a.data() + 1, text.c_str(), a[0]};
    Close(note);
}

// The values come with the message itself, so neither offer list is read or emptied.
void On200(const void* m) {
    const auto* a = static_cast<const CharCliValuesArgs*>(m);
    struct {
        CharCliDialogNote head;
        uint32_t count;
        const uint32_t* values;
    } note{Head(a->kind, a->value), a->count, a->values};
    Close(note);
}

void On201(const void* m) {
    struct {
        CharCliDialogNote head;
        uint32_t a, b;
    } note{Head(W(m)[1], 0), W(m)[2], W(m)[3]};
    Close(note);
}

void On202(const void* m) {
    struct {
        CharCliDialogNote head;
        uint32_t a;
    } note{Head(W(m)[1], 0), W(m)[2]};
    Close(note);
}

void On203(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a;
    // An empty list is acceptable here: the note then has count 0 and its values pointer must not
    // be read.
    a.swap(c->offerListA);
    struct {
        CharCliDialogNote head;
        uint32_t value;
        uint32_t count;
        const uint32_t* values;
    } note{Head(W(m)[1], 0), W(m)[2], uint32_t(a.size()), a.data()};
    Close(note);
}

void On204(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a;
    // Taken before the kind is tested, so a message of another kind still discards the collected
    // values and cannot leave them to the next dialog.
    a.swap(c->offerListA);
    const uint32_t kind = W(m)[1];
    if (kind != kPairsKind) return;
    std::vector<uint32_t> pairs;
    pairs.reserve(2 * a.size());
    for (uint32_t v : a) {
        // Each value packs a 31-bit number and a top-bit flag: 0x80000005 becomes the pair 5, 1.
        pairs.push_back(v & 0x7FFFFFFF);
        pairs.push_back(v >> 31);
    }
    struct {
        CharCliDialogNote head;
        uint32_t count;
        // count is the number of pairs, so this array holds twice as many words.
        const uint32_t* pairs;
    } note{Head(kind, 0), uint32_t(a.size()), pairs.data()};
    Close(note);
}

// The kind decides how many words follow. Other kinds send nothing and leave the new-dialog flag
// as it was.
void On206(const void* m) {
    const uint32_t kind = W(m)[1];
    if (kind == kTripleKind) {
        struct {
            CharCliDialogNote head;
            uint32_t a, b, c;
        } note{Head(kind, 0), W(m)[2], W(m)[3], W(m)[4]};
        Close(note);
    } else if (kind == kPairKind) {
        struct {
            CharCliDialogNote head;
            uint32_t a, b;
        } note{Head(kind, 0), W(m)[2], W(m)[3]};
        Close(note);
    }
}

void On133(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a;
    a.swap(c->offerListA);
    struct {
        uint32_t value, count;
        const uint32_t* values;
    } note{W(m)[1], uint32_t(a.size()), a.data()};
    FrameBroadcast(kUiCharVendorList, Ptr(&note), 0);
}

void On134(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a, b;
    a.swap(c->offerListA);
    b.swap(c->offerListB);
    // One count serves both arrays in the note, so the lengths must match. Both lists are already
    // emptied, so a mismatch does not spill into the next window.
    if (a.size() != b.size()) {
        SvcLogDropped("CharVendorPairs", uint32_t(a.size()), "offer lists A and B of different lengths");
        return;
    }
    struct {
        uint32_t value, count;
        const uint32_t* a;
        const uint32_t* b;
    } note{W(m)[1], uint32_t(a.size()), a.data(), b.data()};
    FrameBroadcast(kUiCharVendorPairs, Ptr(&note), 0);
}

void On213(const void*) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a, b;
    a.swap(c->offerListA);
    b.swap(c->offerListB);
    // Each list has its own count, so lengths may differ. B comes before A here, the reverse of
    // the note in On226.
    struct {
        uint32_t countB;
        const uint32_t* b;
        uint32_t countA;
        const uint32_t* a;
    } note{uint32_t(b.size()), b.data(), uint32_t(a.size()), a.data()};
    FrameBroadcast(kUiCharTraderLists, Ptr(&note), 0);
}

void On214(const void*) { FrameBroadcast(kUiCharTraderClosed, 0, 0); }

void On226(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::vector<uint32_t> a, b;
    a.swap(c->offerListA);
    b.swap(c->offerListB);
    struct {
        uint32_t value, countA;
        const uint32_t* a;
        uint32_t countB;
        const uint32_t* b;
    } note{W(m)[1], uint32_t(a.size()), a.data(), uint32_t(b.size()), b.data()};
    FrameBroadcast(kUiCharVendorLists, Ptr(&note), 0);
}

void On120(const void* m) {
    const auto* a = static_cast<const CharCliOffersArgs*>(m);
    struct {
        // The offers pointer is passed on from the message arguments without a copy.
        uint32_t value, count;
        const CharCliOffer* offers;
    } note{a->value, a->count, a->offers};
    FrameBroadcast(kUiCharOffers, Ptr(&note), 0);
}

void On199(const void* m) {
    const uint32_t note[2] = {W(m)[1], W(m)[2]};
    FrameBroadcast(kUiCharDialogPair, Ptr(note), 0);
}

void On205(const void* m) {
    const uint32_t note[1] = {W(m)[1]};
    FrameBroadcast(kUiCharVendorValue, Ptr(note), 0);
}

void On207(const void* m) {
    // The first word is a constant, not part of the message; the two message words follow it.
    const uint32_t note[3] = {15, W(m)[1], W(m)[2]};
    FrameBroadcast(kUiCharVendorTriple, Ptr(note), 0);
}

void On248(const void* m) {
    const uint32_t note[2] = {W(m)[1], W(m)[2]};
    FrameBroadcast(kUiCharVendorPairBA, Ptr(note), 0);
}

// The constructor runs during static initialisation, so CharCliSetTableHandler has to accept
// entries that early. Handlers look up the context per message because none need exist yet at that
// point.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(197, &On197);
        CharCliSetTableHandler(132, &OnListA);
        CharCliSetTableHandler(216, &OnListA);
        CharCliSetTableHandler(217, &OnListB);
        CharCliSetTableHandler(250, &OnListB);
        CharCliSetTableHandler(225, &On225);
        CharCliSetTableHandler(196, &On196);
        CharCliSetTableHandler(198, &On198);
        CharCliSetTableHandler(200, &On200);
        CharCliSetTableHandler(201, &On201);
        CharCliSetTableHandler(202, &On202);
        CharCliSetTableHandler(203, &On203);
        CharCliSetTableHandler(204, &On204);
        CharCliSetTableHandler(206, &On206);
        CharCliSetTableHandler(133, &On133);
        CharCliSetTableHandler(134, &On134);
        CharCliSetTableHandler(213, &On213);
        CharCliSetTableHandler(214, &On214);
        CharCliSetTableHandler(226, &On226);
        CharCliSetTableHandler(120, &On120);
        CharCliSetTableHandler(199, &On199);
        CharCliSetTableHandler(205, &On205);
        CharCliSetTableHandler(207, &On207);
        CharCliSetTableHandler(248, &On248);
    }
} s_registrar;

} // namespace

// Keeps answering the agent of the last message 197; closing a dialog does not clear it.
uint32_t CharCliGetDialogAgent() { return s_dialogAgent; }
uint32_t CharCliGetNewDialogFlag() { return s_newDialog; }
