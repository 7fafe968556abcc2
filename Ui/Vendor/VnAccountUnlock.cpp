// VnAccountUnlock: see VnAccountUnlock.h.
#include "Ui/Vendor/VnAccountUnlock.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTip.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Works out what an unlock costs or which account feature pays for it, and draws that as a text
// line, a summary sentence or an icon button. Unlock kinds map to feature types, types to feature
// ids, and the counts of those ids choose between the free and the cost wording. The two text
// procedures share these helpers and rebuild their text when a broadcast or a set message changes
// what it rests on. The icon button's body is driven by an art record, whose image lists are
// shared by its buttons and counted by use.
const char kSource[] = "VnAccountUnlock";

constexpr uint32_t kMsgFeatureChanged = 0x10000001;
constexpr Color32 kColourShort = 0xFFFC423Bu, kColourPlain = 0xFFFFEAB8u;
constexpr TextId kTextNone = 3, kTextPoints = 1070;
constexpr TextId kTextFreeSkill = 1074, kTextCostSkill = 1075, kTextFreeItem = 1080, kTextCostItem = 1081;
constexpr TextId kTextSummary = 1066, kTextEntry = 1065, kTextTwo = 1067, kTextMore = 1068, kTextLastTwo = 1069;
// Types run from 0 to 4, so kVnFeatureTypeNone (5) fails a "type < kFeatureTypes" test and needs
// no check of its own.
constexpr uint32_t kFeatureTypes = 5;

// Id 0 stands for no feature and counts 0 without asking the account service.
uint32_t FeatureTotal(uint32_t id) { return id ? AcctCliGetFeatureTotal(id) : 0; }

// ---- Reward points ------------------------------------------------------------------------------

struct RewardPoints {
    // In points mode this is the player's balance, otherwise the cost of the unlock. The kind
    // keeps its default in points mode, as the set messages are turned away there.
    uint32_t value = 0;
    uint32_t kind = kVnRewardKindNone;
};

// A matching account feature pays whatever the cost; without one the points must reach it, so 500
// points cover a cost of 500. Kind none is not affordable.
bool Affordable(const RewardPoints& r) {
    if (r.kind >= kVnRewardKindNone) return false;
    if (UiAccountFeatureCount(VnFeatureTypeOfKind(r.kind))) return true;
    const int32_t points = CharCliGetPoints(kVnRewardCounter);
    // The sign is tested before the cast: -1 as unsigned would be 4294967295 and would cover any
    // cost.
    return points >= 0 && uint32_t(points) >= r.value;
}

void ShowPoints(const FrameMsg* msg, const RewardPoints& r) {
    const FrameId text = FrameGetChild(msg->frame, 0);
    if (!text) return;
    const bool points = (msg->style & kVnRewardStylePoints) != 0;
    CtlTextSetText(text, VnRewardPointsText(points, r.kind, r.value));
    if (!(msg->style & kVnRewardStyleColoured)) return;
    // The value means different things in the two modes: a balance is short at 0, a cost when
    // Affordable refuses it. A control without a kind therefore takes the short colour too.
    const bool shortOf = points ? r.value == 0 : !Affordable(r);
    const Color32 colour = shortOf ? kColourShort : kColourPlain;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

uint32_t PointsNow() {
    const int32_t p = CharCliGetPoints(kVnRewardCounter);
    // A negative counter is read as 0, so the unsigned result cannot turn into a huge balance.
    return p > 0 ? uint32_t(p) : 0;
}

// ---- Profession button ----------------------------------------------------------------------------


} // namespace

// Ids 2 and 44 share a type, as do 3 and 45. UiAccountFeatureCount must add up the same pairs, so
// change the two together.
uint32_t UiAccountFeatureType(uint32_t feature) {
    switch (feature) {
    case 2:
    case 44: return 3;
    case 3:
    case 45: return 4;
    case 4: return 2;
    case 5: return 0;
    case 36: return 1;
    default: return kVnFeatureTypeNone;
    }
}

uint32_t UiAccountFeatureCount(uint32_t type) {
    switch (type) {
    case 0: return FeatureTotal(5);
    case 1: return FeatureTotal(36);
    case 2: return FeatureTotal(4);
    case 3: return FeatureTotal(44) + FeatureTotal(2);
    case 4: return FeatureTotal(45) + FeatureTotal(3);
    default: return 0;
    }
}

UiAccountFeature UiAccountFeatureInfo(uint32_t type) {
    // Indexed by type. Types 3 and 4 name just one of their two ids here (2 and 3), so use
    // UiAccountFeatureCount, not this id, to learn how many the account has.
    static constexpr uint32_t kIds[kFeatureTypes] = {5, 36, 4, 2, 3};
    ED_ASSERT(type < kFeatureTypes, kSource, 10);
    // No type has a text of its own here, so callers replace kTextIdNone with kTextNone before
    // encoding. A type out of range gives id 0.
    return type < kFeatureTypes ? UiAccountFeature{kIds[type], kTextIdNone} : UiAccountFeature{0, kTextIdNone};
}

uint32_t VnFeatureTypeOfKind(uint32_t kind) {
    switch (kind) {
    // Type 1 is the fallback for kinds 0 and 1 and is returned without looking at its count, so
    // callers must still check that count. With just feature 36 on the account, both kinds give
    // type 1; a feature 5 moves kind 0 to type 0, a feature 4 moves kind 1 to type 2.
    case 0: return UiAccountFeatureCount(0) == 0 ? 1 : 0;
    case 1: return UiAccountFeatureCount(2) ? 2 : 1;
    case 2: return 3;
    case 3: return 4;
    // None is a normal kind and gives no log line, unlike the values above it.
    case 4: return kVnFeatureTypeNone;
    default:
        LogReport(2, kSource, __LINE__, "unlock kind %u has no feature type", kind);
        return kVnFeatureTypeNone;
    }
}

// The order of the tests decides the text: points mode ignores the kind, kind none has no cost to
// show, an available feature wins over the cost, and the cost comes last.
CodedString VnRewardPointsText(bool pointsMode, uint32_t kind, uint32_t value) {
    if (pointsMode) return TextEncodeParams(kTextPoints, uint32_t(kTextParamNum1), value, uint32_t(kTextParamEnd));
    if (kind >= kVnRewardKindNone) return TextEncode(kTextNone);
    const uint32_t type = VnFeatureTypeOfKind(kind);
    // Kinds 0 and 1 use the skill wording, 2 and 3 the item wording.
    const bool skillKind = kind <= 1;
    if (type < kFeatureTypes && UiAccountFeatureCount(type)) {
        const TextId name = UiAccountFeatureInfo(type).text;
        // Kept in a string of its own because it is a parameter of the next encoding call.
        const std::wstring feature = TextEncode(name == kTextIdNone ? kTextNone : name);
        // The number is 1 however many such features the account holds; the summary text is where
        // the counts appear.
        return TextEncodeParams(skillKind ? kTextFreeSkill : kTextFreeItem, uint32_t(kTextParamNum1), 1u,
                                uint32_t(kTextParamCoded1), feature.c_str(), uint32_t(kTextParamEnd));
    }
    return TextEncodeParams(skillKind ? kTextCostSkill : kTextCostItem, uint32_t(kTextParamNum1), value,
                            uint32_t(kTextParamEnd));
}

// Encodes one entry per feature type that has a count, joins them into a sentence and puts that
// into the summary text.
CodedString VnFeaturesSummaryText(uint32_t kind) {
    const uint32_t mine = VnFeatureTypeOfKind(kind);
    std::vector<std::wstring> entries;
    // Testing before the decrement lets the unsigned index run 4, 3, 2, 1, 0 and stop without
    // wrapping.
    for (uint32_t t = kFeatureTypes; t-- > 0;) {
        const uint32_t count = UiAccountFeatureCount(t);
        if (!count) continue;
        const TextId name = UiAccountFeatureInfo(t).text;
        const std::wstring nameText = TextEncode(name == kTextIdNone ? kTextNone : name);
        std::wstring entry = TextEncodeParams(kTextEntry, uint32_t(kTextParamNum1), count, uint32_t(kTextParamCoded1),
                                              nameText.c_str(), uint32_t(kTextParamEnd));
        // For kind none, mine is 5 and no entry matches, so nothing is highlighted. The tags are
        // encoded as texts themselves, because TextConcat joins them to an entry that is already
        // coded.
        if (t == mine) {
            const std::wstring open = TextEncodeParams(8, uint32_t(kTextParamStr1), L"<c=@Quest>", uint32_t(kTextParamEnd));
            const std::wstring close = TextEncodeParams(8, uint32_t(kTextParamStr1), L"</c>", uint32_t(kTextParamEnd));
            const std::wstring head = TextConcat(open.c_str(), entry.c_str());
            entry = TextConcat(head.c_str(), close.c_str());
        }
        entries.push_back(entry);
    }
    std::wstring sentence;
    const size_t n = entries.size();
    if (n == 0) {
        sentence = TextEncode(kTextNone);
    } else if (n == 1) {
        sentence = entries[0];
    } else if (n == 2) {
        sentence = TextEncodeParams(kTextTwo, uint32_t(kTextParamCoded1), entries[0].c_str(), uint32_t(kTextParamCoded1 + 1),
                                    entries[1].c_str(), uint32_t(kTextParamEnd));
    } else {
        // Three or more entries are nested from the end. For a, b, c, d this makes (c, d) first,
        // then the loop wraps b around it and then a, giving (a, (b, (c, d))).
        sentence = TextEncodeParams(kTextLastTwo, uint32_t(kTextParamCoded1), entries[n - 2].c_str(),
                                    uint32_t(kTextParamCoded1 + 1), entries[n - 1].c_str(), uint32_t(kTextParamEnd));
        // Starts at n - 3, the entry before the last two: i takes 1 and 0 for four entries, and
        // just 0 for three.
        for (size_t i = n - 2; i-- > 0;)
            sentence = TextEncodeParams(kTextMore, uint32_t(kTextParamCoded1), entries[i].c_str(),
                                        uint32_t(kTextParamCoded1 + 1), sentence.c_str(), uint32_t(kTextParamEnd));
    }
    return TextEncodeParams(kTextSummary, uint32_t(kTextParamCoded1), sentence.c_str(), uint32_t(kTextParamEnd));
}

uint32_t VnProfessionCell(uint32_t profession) {
    // Indexed by profession, giving the icon's place in the image. Each icon takes two cells, so
    // profession 3 has place 5 and cell 10, with its pressed face in 11. The highest place, 10,
    // ends at cell 21, which fits the 22 cells of the profession art.
    static constexpr uint32_t kCells[kVnProfessionNone + 1] = {10, 0, 1, 5, 4, 2, 3, 6, 7, 9, 8, 10};
    return profession <= kVnProfessionNone ? 2 * kCells[profession] : 2 * kCells[kVnProfessionNone];
}

// ---- Procedures -----------------------------------------------------------------------------------

intptr_t VnRewardPointsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The code below reads the instance word, so a message without a frame or without that word
    // goes straight to the default procedure.
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    auto* r = reinterpret_cast<RewardPoints*>(*msg->instance);
    const bool points = (msg->style & kVnRewardStylePoints) != 0;
    switch (msg->code) {
    case kFrameMsgAttach: {
        // The memory is not asked for zeroed; the constructor sets the fields, and the kind must
        // start as none (4), not 0, which is a real kind.
        r = new (MemAlloc(sizeof(RewardPoints), 0, kSource, 20)) RewardPoints();
        *msg->instance = reinterpret_cast<uintptr_t>(r);
        FrameCreate(msg->frame, 0x380, 0, &CtlTextProc, 0, nullptr);
        // The first balance is read here, since the broadcast reports later changes.
        if (points) r->value = PointsNow();
        ShowPoints(msg, *r);
        // Subscribed in both modes: a change in points can also change whether a cost is
        // affordable, and so its colour.
        FrameSubscribe(msg->frame, kUiCharPoints);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<RewardPoints>(msg); return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (const FrameId text = FrameGetChild(msg->frame, 0); text && rec)
            FrameSetRect(text, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
        break;
    }
    case kUiCharPoints:
        // The broadcast serves other counters too, so they are dropped here. In cost mode the
        // value stays and just the text and colour are worked out again.
        if (!r || uint32_t(wparam) != kVnRewardCounter) return 0;
        if (points) r->value = PointsNow();
        ShowPoints(msg, *r);
        return 0;
    case kVnUnlockMsgAffordable: {
        ED_ASSERT(!points, kSource, 21);
        // The answer goes both into the out word, which may be null, and into the return value.
        const uint32_t can = r && !points && Affordable(*r) ? 1 : 0;
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = can;
        return can;
    }
    case kVnUnlockMsgValue:
    case kVnUnlockMsgKind: {
        ED_ASSERT(!points, kSource, 22);
        if (!r || points) return 0;
        // The two messages share one path and differ in the field they write.
        uint32_t& field = msg->code == kVnUnlockMsgValue ? r->value : r->kind;
        // Keeps the stored kind within 0 to 4. Only the kind is limited; a cost may be any value.
        if (msg->code == kVnUnlockMsgKind && uint32_t(wparam) > kVnRewardKindNone) {
            LogReport(2, kSource, __LINE__, "unlock kind %u is not one: none shown", uint32_t(wparam));
            wparam = kVnRewardKindNone;
        }
        // An unchanged value skips encoding the text again.
        if (field != uint32_t(wparam)) {
            field = uint32_t(wparam);
            ShowPoints(msg, *r);
        }
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t VnAccountFeaturesSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    // Reads the kind from the instance word at the time of the call, so a new kind must be stored
    // before this runs. The word holds the kind itself, not a pointer, so detach has nothing to
    // free.
    auto Summary = [msg] {
        if (const FrameId text = FrameGetChild(msg->frame, 0))
            CtlTextMlSetText(text, VnFeaturesSummaryText(uint32_t(*msg->instance)));
    };
    switch (msg->code) {
    case kFrameMsgAttach:
        ED_ASSERT(msg->style & 0x1000, kSource, 30);
        *msg->instance = kVnRewardKindNone;
        FrameCreate(msg->frame, 0x300, 0, &CtlTextMlProc, 0, nullptr);
        Summary();
        FrameSubscribe(msg->frame, kMsgFeatureChanged);
        return 0;
    case kFrameMsgDetach: *msg->instance = 0; return 0;
    case kMsgFeatureChanged: Summary(); return 0;
    case kVnUnlockMsgAffordable: {
        // Stays 1 only if all five types count 0; one feature of any type turns the answer to 0.
        uint32_t none = 1;
        for (uint32_t t = 0; t < kFeatureTypes; ++t)
            if (UiAccountFeatureCount(t)) none = 0;
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = none;
        return none;
    }
    case kVnUnlockMsgValue:
        // Here message 71 carries a kind, while the reward points control takes it as a cost,
        // hence the range check.
        if (uint32_t(wparam) > kVnRewardKindNone) {
            LogReport(2, kSource, __LINE__, "unlock kind %u is not one: none used", uint32_t(wparam));
            wparam = kVnRewardKindNone;
        }
        if (uint32_t(*msg->instance) != uint32_t(wparam)) {
            *msg->instance = uint32_t(wparam);
            Summary();
        }
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (const FrameId text = FrameGetChild(msg->frame, 0); text && rec)
            FrameSetRect(text, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Handles first use and last frame before it asks for a frame, because they concern the art shared
// by all buttons of a kind. The rest works on one button, whose instance word is its value.
intptr_t VnIconButtonDispatch(VnIconButtonArt& art, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) *t->baseProc = &CtlBtnProc;
        return 0;
    case kFrameMsgFirstUse:
        // The old count is tested, so the lists are opened by the first user and later ones share
        // them.
        if (art.users++ == 0) {
            UiSkinListOpen(&art.lists[0], UiSkinListLoad(17, 7, 26, 32, 32, 256, 128, art.cellsFile, art.cellCount));
            UiSkinListOpen(&art.lists[1], UiSkinListLoad(17, 7, 26, 32, 32, 32, 32, 152641, 1));
            UiSkinListOpen(&art.lists[2], UiSkinListLoad(17, 7, 26, 32, 32, 32, 32, art.hoverFile, 1));
        }
        return 0;
    case kFrameMsgLastFrame:
        // The check for a count above 0 keeps the unsigned counter from wrapping; the lists close
        // when the last user goes.
        if (art.users > 0 && --art.users == 0)
            for (HFrameImageList& list : art.lists) UiSkinListClose(&list);
        return 0;
    default: break;
    }
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgAttach:
        *msg->instance = intptr_t(art.initial);
        FrameSetTooltipPlacement(msg->frame, 8, 1, FramePoint{0, 0});
        break;
    case kFrameMsgDetach: *msg->instance = 0; break;
    case kFrameMsgNonclientMargins: return 0;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) *q->answer = FrameSize{32, 32};
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) return 0;
        // The button's state words answer through their out word.
        uint32_t pressed = 0, checked = 0;
        FrameSend(msg->frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
        FrameSend(msg->frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
        // The pressed face is the cell after the value's own: a profession at cell 10 draws 11
        // while pressed.
        FrameAddImageListCell(msg->frame, e->rect, art.lists[0], art.Cell(uint32_t(*msg->instance)) + (pressed ? 1 : 0),
                              e->layer, e->out);
        if (checked) FrameAddImageListCell(msg->frame, e->rect, art.lists[1], 0, e->layer, nullptr);
        if (FrameIsMouseOver(msg->frame)) FrameAddImageListCell(msg->frame, e->rect, art.lists[2], 0, e->layer, nullptr);
        return 0;
    }
    default:
        // The get and set codes are fields of the art record, not constants, so they cannot be
        // case labels and are compared here.
        if (msg->code == art.msgGet) {
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = uint32_t(*msg->instance);
            return intptr_t(*msg->instance);
        }
        if (msg->code == art.msgSet) {
            const uint32_t value = uint32_t(wparam);
            // A refused value changes neither the icon nor the tooltip. This check also keeps the
            // stored value in the range that Cell is given.
            if (value > art.maxValue) {
                LogReport(2, art.source, __LINE__, "%s %u is not one: the button keeps its own", art.what, value);
                return 0;
            }
            *msg->instance = intptr_t(value);
            art.ShowTip(msg->frame, value);
            FrameInvalidate(msg->frame);
            return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t VnProfessionButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Static, because the open image lists and their use count must outlive a single message and
    // be shared by all profession buttons. The values are given by position, so their order must
    // follow the fields of VnIconButtonArt.
    static VnIconButtonArt art{152638, 22, 152639, kVnProfessionNone, kVnProfessionNone, kVnProfessionMsgGet,
                               kVnProfessionMsgSet, kSource, "profession", &VnProfessionCell,
                               [](FrameId button, uint32_t profession) {
                                   // No profession keeps the tooltip the button had.
                                   if (profession >= kVnProfessionNone) return;
                                   // The size passed below is in bytes and includes the ending
                                   // zero, which UiTipTextProc needs since it reads the block as a
                                   // zero-terminated text.
                                   const std::wstring name = TextEncode(ConstCharGetProfessionName(profession));
                                   FrameSetTooltip(button, 0, &UiTipTextProc, name.c_str(),
                                                   uint32_t((name.size() + 1) * sizeof(wchar_t)));
                               },
                               {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None}, 0};
    return VnIconButtonDispatch(art, msg, wparam, lparam);
}
