// GmDeckBuilder: the deck builder window.
#include "Ui/Skill/GmDeckBuilder.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/AttribList.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/TemplatesMenu.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/UiMsg.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxProfession = 10;
constexpr uint32_t kChatChannel = 10;
constexpr uint32_t kSkillFlagElite = 0x4, kSkillFlagVariant = 0x400000, kSkillFlagHeroLeft1 = 0x80000,
                   kSkillFlagHeroLeft2 = 0x2000000;
constexpr uint32_t kMapFlagVariants = 0x40000, kMapTypeVariants = 4;
constexpr uint8_t kNoTitle = 48;
constexpr uint32_t kSelectionSlots = 8;
// Read-back of a window's or an area's record (tests and diagnostics).
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2168;
constexpr TextId kTextLiteral = 8, kTextNone = 3, kTextFormYes = 10, kTextFormNo = 11;
constexpr Color32 kLabelColour = 0xFFFFEAB8u;

// ---- Bound services --------------------------------------------------------------------------

uint32_t BoundHeroOf(uint32_t agent) {
    const CharCliHeroAgent* h = agent ? CharCliGetHeroByAgent(agent) : nullptr;
    return h ? h->hero : 0;
}
int32_t BoundHeroIndex(uint32_t agent) {
    uint32_t cursor = 0;
    for (int32_t i = 0; const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor); ++i)
        if (h->agent == agent) return i;
    return -1;
}
// The roster record's first value is the one that picks the text form.
int32_t BoundHeroTextForm(uint32_t hero) {
    const CharCliHero* h = CharCliGetHero(hero);
    return h ? (h->values[0] ? 1 : 0) : -1;
}
void BoundProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = CharCliGetPrimaryProfession(agent);
    *secondary = CharCliGetSecondaryProfession(agent);
}
uint32_t BoundBarSlot(uint32_t agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
const uint32_t* BoundUnlocked(uint32_t* words) {
    const AcctBits& bits = AcctCliGetSkillBits();
    *words = uint32_t(bits.size());
    return bits.data();
}
void BoundSetFlag(uint32_t flag, uint32_t value) { PrSetFlag(flag, value); }
// Request 71 {agent, profession} asks for the agent's secondary profession.
void BoundRequestSecondary(uint32_t agent, uint32_t profession) { CharCliTemplateCommand(agent, profession); }

const DeckLinks kBound = {
    .ControlledAgent = &CharCliGetControlledAgent,
    .HeroOf = &BoundHeroOf,
    .HeroIndex = &BoundHeroIndex,
    .HeroTextForm = &BoundHeroTextForm,
    .Professions = &BoundProfessions,
    .SecondaryMask = &CharCliGetSecondaryProfessionBits,
    .BarSlot = &BoundBarSlot,
    .NextAvailableSkill = &CharCliEnumOwnedSkills,
    .UnlockedSkills = &BoundUnlocked,
    .FreePoints = &CharCliGetUnspentAttribPoints,
    .TotalPoints = &CharCliGetTotalAttribPoints,
    .AgentName = &CharCliGetAgentName,
    .MapKindIs5 = &MissionCliMapKindIs5,
    .InstanceType = &MissionCliGetInstanceType,
    .MapFlags = &MissionCliGetMapFlags,
    .MapType = &MissionCliGetMapType,
    .MapId = &MissionCliGetMapId,
    .PrefFlag = &PrGetFlag,
    .SetPrefFlag = &BoundSetFlag,
    .PrefNumber = &PrGetNumber,
    .RequestSecondary = &BoundRequestSecondary,
    .SelectorProc = &GmPosseRosterProc,
};
const DeckLinks* g_links = &kBound;

// The pool selections per character slot (0 the controlled character, 1-7 its heroes) live in
// the game view's context, so that its reset (a change of account) forgets them; null without
// a context.
uint32_t* Selections() {
    static_assert(sizeof(GmContext::deckPages) / sizeof(uint32_t) == kSelectionSlots, "one page per slot");
    return GmContextExists() ? GmContextGet()->deckPages : nullptr;
}

// The shared art of the view toggles.
HFrameImageList s_toggleArt = HFrameImageList::None;
uint32_t s_toggleUsers = 0;

bool Kind5() { return DeckL().MapKindIs5() != 0; }
FrameId Child(FrameId f, uint32_t id) { return f ? FrameGetChild(f, id) : 0; }
void Show(FrameId f, bool on) {
    if (f) FrameShow(f, on ? 1 : 0);
}
bool Shown(FrameId f) { return f && FrameIsShown(f); }
const wchar_t* NameOf(uint32_t agent) {
    const wchar_t* name = agent ? DeckL().AgentName(agent) : nullptr;
    return name && TextIsValid(name) ? name : nullptr;
}
void Professions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = *secondary = 0;
    if (agent) DeckL().Professions(agent, primary, secondary);
    // An agent whose professions the server has not sent yet has none (the service answers 11 for
    // it): nothing to report.
    if (*primary == kCharCliNoProfession) *primary = 0;
    if (*secondary == kCharCliNoProfession) *secondary = 0;
    if (*primary > kMaxProfession || *secondary > kMaxProfession) {
        LogPrintfA(LogProblem, "GmDeckBuilder: agent %u has professions %u/%u beyond the table; taken as none\n", agent,
                   *primary, *secondary);
        if (*primary > kMaxProfession) *primary = 0;
        if (*secondary > kMaxProfession) *secondary = 0;
    }
}
// A child's wanted size: its own answer to the size query within what is offered (a placement
// that stretches along x would answer the whole width, and the row's later children would fall
// beyond the window).
FramePlaceLimits Wanted(FrameId f, float w, float h) {
    const FrameSize s = FrameCalcSize(f, FrameSize{w, h});
    FramePlaceLimits lim{0, 0, 0, 0, 0, 0, 0};
    lim.resultWidth = s.w;
    lim.resultHeight = s.h;
    return lim;
}

// ---- Slot view -------------------------------------------------------------------------------

class SlotView {
public:
    DeckSlotView rec{};

    void Build() {
        for (uint32_t n = 0; n < kSkillBarSlotCount; ++n) {
            FrameCreate(rec.frame, 0x300, n, &GmCtlSkImageProc, 0, nullptr);
            FrameCreate(rec.frame, 0x300, kDeckSlotChildText + n, &CtlTextMlProc, 0, nullptr);
        }
        for (uint32_t code : {uint32_t(kUiAttribEntry), uint32_t(kUiSkillBarChanged), uint32_t(kUiCharTitleTrack),
                              uint32_t(kPrNotifyFlag)})
            FrameSubscribe(rec.frame, code);
        Fill();
    }
    void Fill() {
        const DeckLinks& L = DeckL();
        for (int32_t n = int32_t(kSkillBarSlotCount) - 1; n >= 0; --n) {
            const uint32_t skill = rec.agent ? L.BarSlot(rec.agent, uint32_t(n)) : 0;
            const ConstSkillRow* row = skill && skill < kConstSkillCount ? GmSkRow(skill) : nullptr;
            if (const FrameId image = Child(rec.frame, uint32_t(n))) {
                FrameSend(image, 72, rec.agent, 0);
                FrameSend(image, 87, row ? skill : 0, 0);
            }
            const FrameId text = Child(rec.frame, kDeckSlotChildText + uint32_t(n));
            if (!text) continue;
            CodedString body;
            if (row) {
                const std::wstring name = LabelWrapped(TextEncode(row->name));
                const CodedString described = rec.agent ? GmSkDescribeAtRank(skill, GmSkGetSkillRank(skill, rec.agent))
                                                        : GmSkDescribeRange(skill);
                body = TextEncodeParams(kDeckTextSlot, kTextParamCoded1, name.c_str(), kTextParamCoded1 + 1,
                                        described, kTextParamEnd);
            } else {
                body = TextEncode(Kind5() ? kDeckTextEmptySlotKind5 : kDeckTextEmptySlot);
            }
            CtlTextMlSetText(text, Grey(body).c_str());
        }
        FrameInvalidateLayout(rec.frame);
        FrameInvalidateSize(rec.frame);
    }
    // Rows of the slot image (a square of three font heights and 4) and the text beside it.
    void Layout(float w, float h, FrameSize* total) {
        const float f = FrameGetFontHeight(rec.frame), side = 3 * f + 4;
        FrameRect r{0, 0, w, h};
        float used = 0;
        for (uint32_t n = 0; n < kSkillBarSlotCount; ++n) {
            if (n) {
                FrameRectInset(1, &r, f);
                used += f;
            }
            const FrameRect saved = r;
            float imageH = 0, textH = 0;
            if (const FrameId image = Child(rec.frame, n)) {
                FramePlaceLimits lim{2 | 0x10, side, side, 0, 0, 0, 0};
                if (total) {
                    FrameSize s{0, 0};
                    FramePlaceStack(image, 0x94, &r, &s, &lim);
                    imageH = s.h;
                } else {
                    FramePlace(image, 0x94, &r, &lim);
                    imageH = lim.resultHeight;
                }
            }
            FrameRectInset(4, &r, f / 4);
            if (const FrameId text = Child(rec.frame, kDeckSlotChildText + n)) {
                FramePlaceLimits lim{0, 0, 0, 0, 0, 0, 0};
                if (total) {
                    FrameSize s{0, 0};
                    FramePlaceStack(text, 0x30, &r, &s, &lim);
                    textH = s.h;
                } else {
                    FramePlace(text, 0x30, &r, &lim);
                    textH = lim.resultHeight;
                }
            }
            r = saved;
            const float row = std::max(total ? std::max(side, imageH) : imageH, textH);
            FrameRectInset(1, &r, row);
            used += row;
        }
        if (total) {
            total->w = w;
            total->h = used;
        }
    }

private:
    static std::wstring Wrapped(const wchar_t* open, CodedString inner) {
        const std::wstring head = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), open, uint32_t(kTextParamEnd));
        const std::wstring tail = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"</c>", uint32_t(kTextParamEnd));
        const std::wstring first = TextConcat(head.c_str(), inner);
        return TextConcat(first.c_str(), tail.c_str());
    }
    static std::wstring LabelWrapped(CodedString name) { return Wrapped(L"<c=@Label>", name); }
    static std::wstring Grey(CodedString body) { return Wrapped(L"<c=#B0B0B0>", body); }
};

// ---- Attribute section -----------------------------------------------------------------------

class AttribSection {
public:
    DeckAttributeSection rec{};

    void Build() {
        const FrameId list = FrameCreate(rec.frame, 0x1300u | (DeckL().PrefFlag(kDeckPrefAttributesOpen) ? 0u : uint32_t(kFrameStyleHidden)),
                                         kDeckAttribChildList, &AttribListProc, 0, nullptr);
        (void)list;
        if (const FrameId header = FrameCreate(rec.frame, 0x300, kDeckAttribChildHeader, &UiGroupHeaderProc, 0, nullptr))
            FrameSend(header, 72, DeckL().PrefFlag(kDeckPrefAttributesOpen) ? 1 : 0, 0);
        for (uint32_t code : {uint32_t(kUiAttribUnspent), uint32_t(kUiAttribTotal), uint32_t(kPrNotifyFlag)})
            FrameSubscribe(rec.frame, code);
        HeaderText();
    }
    void SetAgent(uint32_t agent) {
        if (agent == rec.agent) return;
        rec.agent = agent;
        HeaderText();
        if (const FrameId list = Child(rec.frame, kDeckAttribChildList)) FrameSend(list, kAttribListMsgAgent, agent, 0);
    }
    void HeaderText() {
        const FrameId header = Child(rec.frame, kDeckAttribChildHeader);
        if (!header) return;
        const wchar_t* text = TextEncode(kTextNone);
        if (rec.agent) {
            const int32_t free = std::max(DeckL().FreePoints(rec.agent), 0), total = std::max(DeckL().TotalPoints(rec.agent), 0);
            text = TextEncodeParams(kDeckTextPoints, kTextParamNum1, uint32_t(free), kTextParamNum1 + 1, uint32_t(total),
                                    kTextParamEnd);
        }
        FrameSend(header, 73, reinterpret_cast<intptr_t>(text), 0);
    }
    void Place(FrameRect* r, FrameSize* extent) {
        if (const FrameId header = Child(rec.frame, kDeckAttribChildHeader)) {
            if (extent) FramePlaceStack(header, 0x130, r, extent, nullptr);
            else FramePlace(header, 0x130, r, nullptr);
        }
        if (const FrameId list = Child(rec.frame, kDeckAttribChildList); Shown(list)) {
            if (extent) FramePlaceStack(list, 0x114, r, extent, nullptr);
            else FramePlace(list, 0x114, r, nullptr);
        }
    }
};

// ---- Skill area ------------------------------------------------------------------------------

void AddToList(void* context, uint32_t skill) {
    const SkListEntry e{skill, 0};
    FrameSend(*static_cast<FrameId*>(context), 71, reinterpret_cast<intptr_t>(&e), 0);
}

class Panel {
public:
    DeckPanelState rec{};

    void Build() {
        const FrameId f = rec.frame;
        if (const FrameId toggle = FrameCreate(f, 0x100, kDeckPanelChildToggle, &DeckViewToggleProc, 0, nullptr)) {
            FrameSetLayer(toggle, 1);
            FrameSend(toggle, 71, DeckL().PrefFlag(kDeckPrefListMode) ? 0 : 1, 0);
        }
        const CtlFrameDef content{0, &DeckSlotViewProc, 0};
        FrameCreate(f, 0x20000, kDeckPanelChildScroll, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        FrameCreate(f, 0x11100, kDeckPanelChildBar, &SkillBarProc, 0, nullptr);
        if (const FrameId pool = FrameCreate(f, 0x1100, kDeckPanelChildPool, &GmCtlSkListProc, 0, nullptr))
            FrameSend(pool, 79, 1, 0);
        if (const FrameId empty = FrameCreate(f, 0x24100, kDeckPanelChildEmpty, &CtlTextProc,
                                              reinterpret_cast<intptr_t>(TextEncode(kDeckTextPoolEmpty)), nullptr)) {
            FramePushProc(empty, &UiCtlTipProc, 0);
            FrameSetLayer(empty, 1);
        }
        if (DeckL().InstanceType() != 0) {
            const TextId id = Kind5() ? kDeckTextInstanceKind5 : kDeckTextInstance;
            if (const FrameId note = FrameCreate(f, 0x24100, kDeckPanelChildInstance, &UiShyTextProc,
                                                 reinterpret_cast<intptr_t>(TextEncode(id)), nullptr)) {
                FramePushProc(note, &UiCtlTipProc, 0);
                FrameSetLayer(note, 1);
                FrameSend(note, 78, kDeckPanelChildBar, 0);
            }
        }
        // On the sealed-deck maps the pool starts from the stored settings.
        if (ConstMissionIsSealedDeck(DeckL().MapId())) {
            rec.sealedSeed = DeckL().PrefNumber(kDeckPrefSealedSeed);
            rec.sealedCount = ClampCount(DeckL().PrefNumber(kDeckPrefSealedCount));
            for (uint32_t i = 0; i < 5; ++i) rec.sealedFlags[i] = DeckL().PrefFlag(kDeckPrefSealedC0 + i) ? 1 : 0;
        }
        rec.widePool = 0;
        if (rec.sealedSeed) CommCliShowMessage(kChatChannel, TextEncode(kDeckTextSealedNotice));
        for (uint32_t code : {uint32_t(kUiCharProfessions), uint32_t(kUiSkillCopyOwned), uint32_t(kUiSkillBarChanged),
                              uint32_t(kUiSkillOwnedReplaced), uint32_t(kUiSkillCopyUnowned), uint32_t(kUiSkillDeckSeed),
                              uint32_t(kUiAcctSkillUnlocked), uint32_t(kUiAcctSkillSet), uint32_t(kPrNotifyFlag),
                              uint32_t(kUiMsgDeckBuilderPool)})
            FrameSubscribe(f, code);
        Visibility();
    }

    static uint32_t ClampCount(uint32_t count) {
        const uint32_t c = std::clamp(count, kDeckSealedCountMin, kDeckSealedCountMax);
        if (c != count)
            LogPrintfA(LogProblem, "GmDeckBuilder: sealed pool count %u lies outside %u-%u; %u is used\n", count,
                       kDeckSealedCountMin, kDeckSealedCountMax, c);
        return c;
    }

    void SetAgent(uint32_t agent) {
        if (agent == rec.agent) return;
        SaveSelection();
        rec.agent = agent;
        if (const FrameId view = SlotViewFrame()) FrameSend(view, 70, agent, 0);
        if (const FrameId bar = Child(rec.frame, kDeckPanelChildBar)) FrameSend(bar, 71, agent, 0);
        if (const FrameId pool = Child(rec.frame, kDeckPanelChildPool)) {
            FrameSend(pool, 77, agent, 0);
            const wchar_t* name = NameOf(agent);
            const wchar_t* caption = name ? TextEncodeParams(kDeckTextPoolCaption, kTextParamCoded1, name, kTextParamEnd)
                                          : TextEncode(kTextNone);
            FrameSend(pool, 80, reinterpret_cast<intptr_t>(caption), 0);
        }
        Refill();
    }

    void Refill() {
        const FrameId pool = Child(rec.frame, kDeckPanelChildPool);
        if (!pool) return;
        FrameSend(pool, 70, 0, 0);
        FrameId target = pool;
        DeckPoolOf(rec, &AddToList, &target);
        uint32_t empty = 0;
        FrameSend(pool, 73, reinterpret_cast<intptr_t>(&empty), 0);
        if (empty) {
            if (!Child(rec.frame, kDeckPanelChildEmpty))
                if (const FrameId note = FrameCreate(rec.frame, 0x24100, kDeckPanelChildEmpty, &CtlTextProc,
                                                     reinterpret_cast<intptr_t>(TextEncode(kDeckTextPoolEmpty)), nullptr)) {
                    FramePushProc(note, &UiCtlTipProc, 0);
                    FrameSetLayer(note, 1);
                }
        } else if (const FrameId note = Child(rec.frame, kDeckPanelChildEmpty)) {
            FrameDestroy(note);
        }
        const int32_t slot = DeckSelectionSlot(rec.agent);
        const uint32_t* selections = Selections();
        if (slot >= 0 && selections && selections[slot]) FrameSend(pool, 76, selections[slot], 0);
        Visibility();
    }

    void SaveSelection() {
        const int32_t slot = DeckSelectionSlot(rec.agent);
        const FrameId pool = Child(rec.frame, kDeckPanelChildPool);
        if (slot < 0 || !pool) return;
        SkListEntry e{0, 0};
        FrameSend(pool, 74, reinterpret_cast<intptr_t>(&e), 0);
        if (uint32_t* selections = Selections()) selections[slot] = e.skill;
    }

    void Visibility() {
        const bool list = DeckL().PrefFlag(kDeckPrefListMode) != 0;
        Show(Child(rec.frame, kDeckPanelChildScroll), !list);
        Show(Child(rec.frame, kDeckPanelChildBar), list);
        Show(Child(rec.frame, kDeckPanelChildInstance), list);
        Show(Child(rec.frame, kDeckPanelChildEmpty), list);
        Show(Child(rec.frame, kDeckPanelChildPool), list && !Child(rec.frame, kDeckPanelChildEmpty));
        Show(Child(rec.frame, kDeckPanelChildToggle), true);
        FrameInvalidateLayout(rec.frame);
    }

    void Layout(float w, float h) {
        FrameRect r{0, 0, w, h};
        const FrameId toggle = Child(rec.frame, kDeckPanelChildToggle);
        if (const FrameId bar = Child(rec.frame, kDeckPanelChildBar); Shown(bar)) {
            FrameRect half{0, 0, w, h / 2};
            FramePlaceLimits lim{0, 0, 0, 0, 0, 0, 0};
            FramePlace(bar, 0x103, &half, &lim);
            if (const FrameId note = Child(rec.frame, kDeckPanelChildInstance))
                FrameSetRect(note, FramePoint{lim.x, lim.y}, FrameSize{lim.resultWidth, lim.resultHeight});
            if (toggle) {
                const FramePlaceLimits t = Wanted(toggle, w, h);
                FrameSetRect(toggle, FramePoint{lim.x + (lim.resultWidth - t.resultWidth) / 2, lim.y + lim.resultHeight},
                             FrameSize{t.resultWidth, t.resultHeight});
                r.y1 = std::max(r.y1, lim.y + lim.resultHeight + t.resultHeight);
            }
        }
        if (const FrameId pool = Child(rec.frame, kDeckPanelChildPool); Shown(pool) || Shown(Child(rec.frame, kDeckPanelChildEmpty))) {
            FrameRectInset(1, &r, 2);
            FramePlaceLimits lim{0, 0, 0, 0, 0, 0, 0};
            if (pool) FramePlace(pool, 0x60, &r, &lim);
            if (const FrameId note = Child(rec.frame, kDeckPanelChildEmpty))
                FrameSetRect(note, FramePoint{r.x1, r.y1}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        }
        if (const FrameId scroll = Child(rec.frame, kDeckPanelChildScroll); Shown(scroll)) {
            r = FrameRect{0, 0, w, h + 2};
            if (toggle) FramePlace(toggle, 0x112, &r, nullptr);
            FrameRectInset(16, &r, 4);
            FramePlace(scroll, 0x60, &r, nullptr);
        }
    }

    FrameId SlotViewFrame() const {
        const FrameId scroll = Child(rec.frame, kDeckPanelChildScroll);
        return scroll ? CtlViewGetContent(scroll) : 0;
    }
    bool ShowsControlled() const { return rec.agent && rec.agent == DeckL().ControlledAgent(); }
    bool ShowsHero() const { return rec.agent && DeckL().HeroOf(rec.agent); }

    void AddSkill(uint32_t skill) {
        const FrameId pool = Child(rec.frame, kDeckPanelChildPool);
        if (!pool || !skill || skill >= kConstSkillCount) return;
        AddToList(const_cast<FrameId*>(&pool), DeckSubstitute(skill));
        if (const FrameId note = Child(rec.frame, kDeckPanelChildEmpty)) FrameDestroy(note);
        Visibility();
    }
};

// ---- The window ------------------------------------------------------------------------------

class Window {
public:
    DeckBuilderState rec{};

    void Build(const uint32_t* initial) {
        const FrameId f = rec.frame;
        const uint32_t hidden = Kind5() ? uint32_t(kFrameStyleHidden) : 0u;
        if (const FrameId a =
                FrameCreate(f, 0x100 | hidden, kDeckChildAttributes, &DeckAttributeSectionProc, 0, nullptr)) {
            FramePushProc(a, &UiPanelSkinProc, 0);
            // The attribute section in sight answers the level-up prompt: its button goes.
            if (!hidden) DeckL().SetPrefFlag(kDeckPrefAttributesShown, 0);
        }
        FrameCreate(f, 0x100 | hidden, kDeckChildSecondary, &UiDropListSkinProc, 0, nullptr);
        if (const FrameId menu = FrameCreate(f, 0x100 | hidden, kDeckChildTemplates, &TempltStorageMenuProc, 0, nullptr))
            FrameSend(menu, kTempltMenuMsgKind, 0, 0);
        FrameCreate(f, 0x300 | hidden, kDeckChildSeparator, &UiSeparatorProc, 0, nullptr);
        if (const FrameId text = FrameCreate(f, 0 | hidden, kDeckChildText, &CtlTextProc,
                                             reinterpret_cast<intptr_t>(TextEncode(kDeckTextSecondaryLabel)), nullptr)) {
            const Color32 colour = kLabelColour;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
            FrameSend(text, 75, 16, 0);
            FrameSetTextStyle(text, 8);
        }
        const FrameId selector = FrameCreate(f, 0x100 | hidden, kDeckChildSelector, DeckL().SelectorProc, 0, nullptr);
        FrameCreate(f, 0x100, kDeckChildPanel, &DeckPanelProc, 0, nullptr);
        uint32_t agent = initial ? *initial : 0;
        if (selector) {
            if (initial) FrameSend(selector, kGmPosseRosterMsgSelect, *initial, 0);
            uint32_t reply = 0;
            FrameSend(selector, kGmPosseRosterMsgGet, reinterpret_cast<intptr_t>(&reply), 0);
            agent = reply;
        }
        SetAgent(agent, true);
    }

    void SetAgent(uint32_t agent, bool force = false) {
        if (agent == rec.agent && !force) return;
        rec.agent = agent;
        for (uint32_t id : {uint32_t(kDeckChildAttributes), uint32_t(kDeckChildPanel), uint32_t(kDeckChildTemplates)})
            if (const FrameId c = Child(rec.frame, id)) FrameSend(c, 70, agent, 0);
        Secondary();
        const CodedString base = TextEncode(Kind5() ? kDeckTextTitleKind5 : kDeckTextTitle);
        const wchar_t* name = NameOf(agent);
        if (agent && name && Shown(Child(rec.frame, kDeckChildSelector)))
            FrameSetTitle(rec.frame, TextEncodeParams(kDeckTextTitleAgent, kTextParamCoded1, base, kTextParamCoded1 + 1,
                                                      name, kTextParamEnd));
        else
            FrameSetTitle(rec.frame, base);
        FrameBroadcast(kUiMsgDeckBuilderAgent, agent, 0);
    }

    void Secondary() {
        const FrameId list = Child(rec.frame, kDeckChildSecondary);
        if (!list) return;
        FrameSend(list, 72, 0, 0);
        const DeckSecondaryItems items = DeckSecondaryItemsOf(rec.agent);
        uint32_t primary = 0, secondary = 0;
        Professions(rec.agent, &primary, &secondary);
        const uint32_t hero = DeckL().HeroOf(rec.agent);
        const int32_t form = hero ? DeckL().HeroTextForm(hero) : -1;
        for (uint32_t k = 0; k < items.count; ++k) {
            const uint32_t i = items.values[k];
            const wchar_t* primaryName = primary ? TextEncode(ConstCharGetProfessionName(primary)) : nullptr;
            CodedString text = i == 0 ? (primaryName ? primaryName : TextEncode(kTextNone))
                                      : TextEncodeParams(kDeckTextSecondaryItem, kTextParamCoded1,
                                                         primaryName ? primaryName : TextEncode(kTextNone),
                                                         kTextParamCoded1 + 1,
                                                         TextEncode(ConstCharGetProfessionName(i)), kTextParamEnd);
            // A hero's items carry the form its roster record asks for.
            if (form >= 0) text = TextAppend(text, form ? kTextFormYes : kTextFormNo);
            CtlDropListAddItem(list, text, i);
        }
        if (items.selected >= 0) FrameSend(list, 81, items.selected, 0);
        FrameEnable(list, DeckL().InstanceType() == 0 && items.count > 1 ? 1 : 0);
    }

    void Layout(float w, float h) {
        FrameRect r{0, 0, w, h};
        const FrameId selector = Child(rec.frame, kDeckChildSelector), separator = Child(rec.frame, kDeckChildSeparator);
        if (Shown(selector) || Shown(separator)) {
            if (selector) FramePlace(selector, 0x130, &r, nullptr);
            // The selector's height follows its portraits' shape and may end inside a pixel; the rows
            // below start on a whole one. Two rows meeting inside a pixel would share that pixel
            // row, and which of them covers it would be left to the order they are drawn in.
            r.y2 = FrameSnapToPixel(r.y2);
            FrameRectInset(16, &r, 3);
            if (separator) FramePlace(separator, 0x130, &r, nullptr);
        }
        const FrameId menu = Child(rec.frame, kDeckChildTemplates), text = Child(rec.frame, kDeckChildText),
                      list = Child(rec.frame, kDeckChildSecondary);
        if (Shown(menu) || Shown(text) || Shown(list)) {
            const FramePlaceLimits m = menu ? Wanted(menu, w, h) : FramePlaceLimits{};
            const FramePlaceLimits t = text ? Wanted(text, w, h) : FramePlaceLimits{};
            const FramePlaceLimits l = list ? Wanted(list, w, h) : FramePlaceLimits{};
            // The row and its children's corners on whole pixels (text sizes need not be).
            const float row = FrameSnapToPixel(std::max({m.resultHeight, t.resultHeight, l.resultHeight}));
            const float top = r.y2 - row;
            float x = r.x1 + 1;
            auto put = [&](FrameId c, float cw, float ch) {
                if (c) FrameSetRect(c, FramePoint{x, top + FrameSnapToPixel((row - ch) / 2)}, FrameSize{cw, ch});
            };
            put(menu, m.resultWidth, m.resultHeight);
            x += FrameSnapToPixel(m.resultWidth) + 10;
            put(text, t.resultWidth, t.resultHeight);
            x += FrameSnapToPixel(t.resultWidth) + 5;
            put(list, std::max(r.x2 - x, 0.000001f), l.resultHeight);
            FrameRectInset(16, &r, row);
        }
        if (const FrameId a = Child(rec.frame, kDeckChildAttributes); Shown(a)) {
            FramePlace(a, 0x130, &r, nullptr);
            FrameRectInset(16, &r, 6);
        }
        if (const FrameId panel = Child(rec.frame, kDeckChildPanel)) FramePlace(panel, 0x60, &r, nullptr);
    }
};

template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
template <class T>
T* Attach(const FrameMsg* msg) {
    ED_ASSERT(msg->instance && *msg->instance == 0, "GmDeckBuilder", 10);
    auto* o = new T();
    o->rec.frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(o);
    return o;
}
template <class T>
void Detach(const FrameMsg* msg) {
    delete Of<T>(msg);
    if (msg->instance) *msg->instance = 0;
}
const PrNotifyRecord* FlagRecord(uint32_t code, intptr_t wparam) {
    return code == kPrNotifyFlag ? reinterpret_cast<const PrNotifyRecord*>(wparam) : nullptr;
}
uint32_t FirstWord(intptr_t wparam) { return wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0; }

} // namespace

// ---- Rules -----------------------------------------------------------------------------------

uint32_t DeckSubstitute(uint32_t skill) {
    const DeckLinks& L = DeckL();
    if (!(L.MapFlags() & kMapFlagVariants) && L.MapType() != kMapTypeVariants) return skill;
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? GmSkRow(skill) : nullptr;
    if (!row || (row->flags & kSkillFlagVariant)) return skill;
    if (row->related == kConstSkillNone || row->related >= kConstSkillCount) return skill;
    return row->related;
}

DeckSecondaryItems DeckSecondaryItemsOf(uint32_t agent) {
    DeckSecondaryItems out{0, {}, -1};
    if (!agent) return out;
    uint32_t primary = 0, secondary = 0;
    Professions(agent, &primary, &secondary);
    if (primary && primary == secondary) {
        LogPrintfA(LogProblem, "GmDeckBuilder: agent %u has profession %u as primary and secondary; no secondary listed\n",
                   agent, primary);
        secondary = 0;
    }
    const bool hero = DeckL().HeroOf(agent) != 0;
    const uint32_t mask = hero ? 0xFFFFFFFFu : DeckL().SecondaryMask(agent);
    for (uint32_t i = 0; i <= kMaxProfession; ++i)
        if (i == secondary || (i != 0 && i != primary && ((mask >> i) & 1u))) out.values[out.count++] = i;
    for (int32_t k = int32_t(out.count) - 1; k >= 0; --k)
        if (out.values[k] == secondary) {
            out.selected = k;
            break;
        }
    return out;
}

DeckPoolResult DeckPoolOf(const DeckPanelState& area, void (*add)(void* context, uint32_t skill), void* context) {
    DeckPoolResult r{1, 0};
    const DeckLinks& L = DeckL();
    const uint32_t agent = area.agent;
    auto put = [&](uint32_t skill) {
        add(context, skill);
        ++r.count;
    };
    if (!agent) return r;
    if (L.MapKindIs5()) {
        for (int32_t n = int32_t(kSkillBarSlotCount) - 1; n >= 0; --n)
            if (const uint32_t s = L.BarSlot(agent, uint32_t(n)); s && s < kConstSkillCount) put(s);
        return r;
    }
    uint32_t primary = 0, secondary = 0;
    Professions(agent, &primary, &secondary);
    if (agent == L.ControlledAgent()) {
        if (area.sealedSeed) {
            Array<uint32_t> deck;
            ConstSealedDeckBuild(deck, area.sealedSeed, std::clamp(area.sealedCount, kDeckSealedCountMin, kDeckSealedCountMax),
                                 kConstSealedDeckAll, false);
            const bool wide = area.widePool && deck.Count() <= kDeckWidePoolMax;
            for (uint32_t s : deck) {
                const ConstSkillRow* row = s && s < kConstSkillCount ? GmSkRow(s) : nullptr;
                if (!row) continue;
                if (wide || row->profession == 0 || row->profession == primary ||
                    (row->profession == secondary && !(row->flags & kSkillFlagElite)))
                    put(DeckSubstitute(s));
            }
            return r;
        }
        uint32_t cursor = 0, skill = 0, copies = 0;
        while (L.NextAvailableSkill(&cursor, &skill, &copies)) {
            if (!skill || skill >= kConstSkillCount) continue;
            for (uint32_t c = 0; c < copies; ++c) put(DeckSubstitute(skill));
        }
        return r;
    }
    if (L.HeroOf(agent)) {
        uint32_t words = 0;
        const uint32_t* bits = L.UnlockedSkills(&words);
        if (!bits) {
            LogPrintfA(LogProblem, "GmDeckBuilder: the account has no unlocked skills yet; hero %u's pool is empty\n", agent);
            r.ok = 0;
            return r;
        }
        for (uint32_t s = 1; s < kConstSkillCount && s / 32 < words; ++s) {
            if (!((bits[s / 32] >> (s % 32)) & 1u)) continue;
            const ConstSkillRow* row = GmSkRow(s);
            if (!row) continue;
            if (row->profession != 0 && row->profession != primary && row->profession != secondary) continue;
            if (row->title != kNoTitle || (row->flags & (kSkillFlagHeroLeft1 | kSkillFlagHeroLeft2))) continue;
            put(DeckSubstitute(s));
        }
        return r;
    }
    LogPrintfA(LogProblem, "GmDeckBuilder: agent %u is neither the player's character nor one of its heroes; no pool\n",
               agent);
    r.ok = 0;
    return r;
}

int32_t DeckSelectionSlot(uint32_t agent) {
    if (!agent) return -1;
    if (agent == DeckL().ControlledAgent()) return 0;
    const int32_t i = DeckL().HeroIndex(agent);
    return i >= 0 && i < int32_t(kSelectionSlots) - 1 ? i + 1 : -1;
}

void DeckBuilderResetSelections() {
    if (uint32_t* selections = Selections()) std::fill(selections, selections + kSelectionSlots, 0u);
}

void DeckTestSetLinks(const DeckLinks* links) { g_links = links ? links : &kBound; }
const DeckLinks& DeckL() { return *g_links; }

// ---- Procedures ------------------------------------------------------------------------------

intptr_t GmDeckBuilderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Window* w = Attach<Window>(msg);
        FrameSetMouseFlags(msg->frame, 8, 0);
        for (uint32_t code : {uint32_t(kUiCharSecondaryBits), uint32_t(kUiCharProfessions), uint32_t(kUiMsgDeckBuilderQuery)})
            FrameSubscribe(msg->frame, code);
        // The window table hands over the agent the window opens for (0: the selector's choice).
        const uint32_t initial = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0u;
        w->Build(initial ? &initial : nullptr);
        return 0;
    }
    Window* w = Of<Window>(msg);
    if (msg->code == kFrameMsgDetach) {
        if (w) {
            w->rec.agent = 0;
            FrameBroadcast(kUiMsgDeckBuilderAgent, 0, 0);
        }
        Detach<Window>(msg);
        return 0;
    }
    if (!w) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kMsgRead:
        if (wparam) *reinterpret_cast<DeckBuilderState*>(wparam) = w->rec;
        return 0;
    case kFrameMsgDragOver: {
        // A skill dragged out of a bar slot and let go over the window leaves the bar.
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (d && d->kind == kSkillDragKind && d->payload && d->result &&
            static_cast<const SkillDragPayload*>(d->payload)->slot != kSkillDragNoSlot && DeckL().InstanceType() == 0)
            *reinterpret_cast<int32_t*>(d->result) = kSkillDropWorld;
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code != 6) break;
        if (n->childId == kDeckChildSecondary) {
            const uint32_t value = CtlDropListGetItemData(n->sender, int32_t(n->wparam));
            if (w->rec.agent) DeckL().RequestSecondary(w->rec.agent, value);
            return 0;
        }
        if (n->childId == kDeckChildSelector) {
            w->SetAgent(uint32_t(n->wparam));
            return 0;
        }
        break;
    }
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) w->Layout(l->clientWidth, l->clientHeight);
        return 0;
    case kUiCharSecondaryBits:
    case kUiCharProfessions:
        if (FirstWord(wparam) == w->rec.agent && w->rec.agent) w->Secondary();
        return 0;
    case kUiMsgDeckBuilderQuery:
        if (auto* q = reinterpret_cast<UiMsgAnswerRecord*>(wparam); q && q->answer && !FrameIsDestroying(msg->frame))
            *q->answer = w->rec.agent;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t DeckPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Attach<Panel>(msg)->Build();
        return 0;
    }
    Panel* p = Of<Panel>(msg);
    if (msg->code == kFrameMsgDetach) {
        if (p) p->SaveSelection();
        Detach<Panel>(msg);
        return 0;
    }
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kMsgRead:
        if (wparam) *reinterpret_cast<DeckPanelState*>(wparam) = p->rec;
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        if (n->childId == kDeckPanelChildToggle && n->code == 6) {
            DeckL().SetPrefFlag(kDeckPrefListMode, DeckL().PrefFlag(kDeckPrefListMode) ? 0 : 1);
            return 0;
        }
        if (n->childId == kDeckPanelChildPool) {
            if (n->code == kFrameNotifyDestroying) {
                p->SaveSelection();
            } else if (n->code == 6) {
                // Dragged skills take the size of a bar slot.
                auto* size = reinterpret_cast<FrameSize*>(n->wparam);
                ED_ASSERT(size != nullptr, "GmDeckBuilder", 20);
                if (const FrameId bar = Child(p->rec.frame, kDeckPanelChildBar); bar && size)
                    FrameSend(bar, 70, reinterpret_cast<intptr_t>(size), 0);
            } else if (n->code == 7) {
                if (auto* word = reinterpret_cast<uint32_t*>(n->wparam); word && DeckL().InstanceType() == 0) *word = 1;
            }
            return 0;
        }
        break;
    }
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) p->Layout(l->clientWidth, l->clientHeight);
        return 0;
    case 70: p->SetAgent(uint32_t(wparam)); return 0;
    case kUiCharProfessions:
        if (FirstWord(wparam) == p->rec.agent && p->ShowsHero()) p->Refill();
        return 0;
    case kUiSkillCopyOwned:
        if (p->ShowsControlled()) p->AddSkill(FirstWord(wparam));
        return 0;
    case kUiSkillBarChanged:
        if (FirstWord(wparam) == p->rec.agent && p->rec.agent && Kind5()) p->Refill();
        return 0;
    case kUiSkillOwnedReplaced:
        if (p->ShowsControlled()) p->Refill();
        return 0;
    case kUiSkillCopyUnowned:
        if (p->ShowsControlled())
            if (const FrameId pool = Child(p->rec.frame, kDeckPanelChildPool)) FrameSend(pool, 72, FirstWord(wparam), 0);
        return 0;
    case kUiSkillDeckSeed:
        // The server's seed: any seed makes a deck; the count and categories are the full pool's.
        p->rec.sealedSeed = uint32_t(wparam);
        p->rec.sealedCount = kDeckSealedCountDefault;
        std::fill(std::begin(p->rec.sealedFlags), std::end(p->rec.sealedFlags), 1u);
        p->Refill();
        return 0;
    case kUiAcctSkillUnlocked:
        if (p->ShowsHero()) p->AddSkill(FirstWord(wparam));
        return 0;
    case kUiAcctSkillSet:
        if (p->ShowsHero()) p->Refill();
        return 0;
    case kPrNotifyFlag:
        if (const PrNotifyRecord* f = FlagRecord(msg->code, wparam); f && f->index == kDeckPrefListMode) {
            if (const FrameId toggle = Child(p->rec.frame, kDeckPanelChildToggle)) FrameSend(toggle, 71, f->value ? 0 : 1, 0);
            p->Visibility();
        }
        return 0;
    case kUiMsgDeckBuilderPool:
        if (const auto* s = reinterpret_cast<const UiMsgDeckPoolRecord*>(wparam)) {
            p->rec.sealedSeed = s->seed;
            p->rec.sealedCount = Panel::ClampCount(s->count);
            std::copy(std::begin(s->flags), std::end(s->flags), std::begin(p->rec.sealedFlags));
            p->rec.widePool = s->widePool;
            p->Refill();
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t DeckAttributeSectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Attach<AttribSection>(msg)->Build();
        return 0;
    }
    AttribSection* a = Of<AttribSection>(msg);
    if (msg->code == kFrameMsgDetach) {
        Detach<AttribSection>(msg);
        return 0;
    }
    if (!a) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId == kDeckAttribChildHeader && n->code == 6) {
            DeckL().SetPrefFlag(kDeckPrefAttributesOpen, n->wparam ? 1 : 0);
            return 0;
        }
        break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            FrameRect r{0, 0, l->clientWidth, l->clientHeight};
            a->Place(&r, nullptr);
        }
        return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        FrameRect r{0, 0, q->availableWidth, q->availableHeight};
        FrameSize total{0, 0};
        a->Place(&r, &total);
        q->answer->w = total.w;
        q->answer->h = total.h;
        return 1;
    }
    case 70: a->SetAgent(uint32_t(wparam)); return 0;
    case kUiAttribUnspent:
    case kUiAttribTotal:
        if (a->rec.agent && FirstWord(wparam) == a->rec.agent) a->HeaderText();
        return 0;
    case kPrNotifyFlag:
        if (const PrNotifyRecord* f = FlagRecord(msg->code, wparam); f && f->index == kDeckPrefAttributesOpen) {
            Show(Child(a->rec.frame, kDeckAttribChildList), f->value != 0);
            if (const FrameId header = Child(a->rec.frame, kDeckAttribChildHeader)) FrameSend(header, 72, f->value ? 1 : 0, 0);
            FrameInvalidateLayout(a->rec.frame);
            FrameInvalidateSize(a->rec.frame);
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t DeckSlotViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Attach<SlotView>(msg)->Build();
        return 0;
    }
    SlotView* v = Of<SlotView>(msg);
    if (msg->code == kFrameMsgDetach) {
        Detach<SlotView>(msg);
        return 0;
    }
    if (!v) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId >= kDeckSlotChildText && n->childId < uint32_t(kDeckSlotChildText) + kSkillBarSlotCount && n->code == 7 &&
            n->wparam == 1) {
            DeckL().SetPrefFlag(kDeckPrefListMode, 1);
            return 0;
        }
        break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) v->Layout(l->clientWidth, l->clientHeight, nullptr);
        return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        v->Layout(q->availableWidth, q->availableHeight, q->answer);
        return 1;
    }
    case 70:
        if (uint32_t(wparam) != v->rec.agent) {
            v->rec.agent = uint32_t(wparam);
            v->Fill();
        }
        return 0;
    case kUiAttribEntry:
    case kUiSkillBarChanged:
        if (v->rec.agent && FirstWord(wparam) == v->rec.agent) v->Fill();
        return 0;
    case kUiCharTitleTrack: v->Fill(); return 0;
    case kPrNotifyFlag:
        if (const PrNotifyRecord* f = FlagRecord(msg->code, wparam); f && f->index == kDeckPrefConcise) v->Fill();
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t DeckViewToggleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *t->baseProc = &UiCtlBtnProc;
            if (t->style) *t->style |= kCtlBtnStyleToggle | kCtlBtnStyleClickOnDown;
        }
        return 0;
    case kFrameMsgFirstUse:
        if (s_toggleUsers++ == 0) UiSkinListOpen(&s_toggleArt, UiSkinListLoad(19, 7, 26, 64, 16, 64, 64, kDeckViewToggleArt, 4));
        return 0;
    case kFrameMsgLastFrame:
        if (s_toggleUsers > 0 && --s_toggleUsers == 0) UiSkinListClose(&s_toggleArt);
        return 0;
    case kFrameMsgDrawElement:
        if (const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam); e && e->element == 0) {
            if (s_toggleArt == HFrameImageList::None) return 0;
            uint32_t checked = 0;
            FrameSend(msg->frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
            const uint32_t cell = (checked ? 2u : 0u) + (FrameIsMouseOver(msg->frame) ? 1u : 0u);
            FrameRect r = e->rect;
            r.y1 -= 5;
            FrameAddImageListCell(msg->frame, r, s_toggleArt, cell, e->layer, e->out);
            return 0;
        }
        break;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) {
            q->answer->w = 64;
            q->answer->h = 12;
            return 1;
        }
        break;
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 0, 0, 0};
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

DeckBuilderState DeckBuilderRead(FrameId window) {
    DeckBuilderState out{};
    if (window && FrameHasProc(window, &GmDeckBuilderProc)) FrameSend(window, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

DeckPanelState DeckPanelRead(FrameId panel) {
    DeckPanelState out{};
    if (panel && FrameHasProc(panel, &DeckPanelProc)) FrameSend(panel, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}
