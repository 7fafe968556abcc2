// GmViewNotify: see GmViewNotify.h.
#include "Ui/Game/GmViewNotify.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Const/ConstKey.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/At/AtApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/StartMenuBar.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/Social/GmNotices.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiIcon.h"
#include "Ui/UiPlacementContainer.h"
#include "Ui/UiMsg.h"
#include "Ui/Social/GmItemSplit.h"
#include "Ui/Social/GmPerson.h"
#include "Ui/Social/GmPromotion.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Vendor/VnAccountUnlock.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// Notifications, by code.
enum : uint32_t {
    kMsgFeature = 0x10000001,
    kMsgPlayerViewMade = 0x10000007,
    kMsgAgentRemoved = 0x10000008,
    kMsgAgentStatus = 0x10000009,
    kMsgNpcLine = 0x1000000C,
    kMsgFloatText = 0x1000000D,
    kMsgFloatTextGone = 0x1000000E,
    kMsgFloatNumber = 0x1000000F,
    kMsgFloatNumberGone = 0x10000010,
    kMsgFloatKind3 = 0x10000011,
    kMsgFloatKind3Gone = 0x10000012,
    kMsgAnimMonitor = 0x10000015,
    kMsgBubble = 0x10000017,
    kMsgBubbleGone = 0x10000018,
    kMsgNameTag = 0x10000019,
    kMsgNameTagGone = 0x1000001A,
    kMsgNameTagChanged = 0x1000001B,
    kMsgNameTagUpdate = 0x1000001C,
    kMsgFlash = 0x1000001F,
    kMsgSelection = 0x10000020,
    kMsgHeroChat = 0x1000003A,
    kMsgTargetMarker = 0x1000006F,
    kMsgEffectRemoved = 0x10000057,
    kMsgCameraView = 0x1000006E,
    kMsgShake = 0x10000070,
    kMsgShakeSmooth = 0x10000071,
    kMsgChatLine = 0x1000007E,
    kMsgSpeech = 0x1000007F,
    kMsgPlayerSpeech = 0x10000081,
    kMsgNotifyText = 0x1000009F,
    kMsgReserved1A1 = 0x100000A1,
    kMsgUnlock0 = 0x100000BB,
    kMsgUnlock1 = 0x100000BD,
    kMsgUnlock2 = 0x100000BF,
    kMsgUnlock3 = 0x100000C0,
    kMsgPlayerGroup = 0x10000048,
    kMsgTradeStart = 0x1000015F,
    kMsgHoverPin = 0x10000184,
    kMsgExamine = 0x10000190,
    kMsgExamineMode = 0x10000191,
    kMsgLeaveObserving = 0x10000177,
    kMsgFeat5Follow = 0x1000017D,
};

const char kSource[] = "GmViewNotify";

constexpr uint32_t kKitKindNone = 10; // the kit kind of an item that is no kit or not known
// Highest feature index FeatureLine hands to FeatureGet. The test there is index > 131, so 131
// still passes and 132 is logged and dropped.
constexpr uint32_t kFeatureLast = 131;
// Child id 0 is a real child of the view, the animation monitor. GmViewFloatingId also answers 0
// for a refused offset, which is why DestroyFloating and CreateFloating turn back on id 0 instead
// of touching this child.
constexpr uint32_t kChildAnimMonitor = 0;
constexpr uint32_t kChildFlash = 9;
constexpr uint32_t kChildUnlockBlurb = 97;
constexpr uint32_t kChildLeaveObserver = kGmViewChildLeaveObserver;
constexpr uint32_t kChildDropConfirm = kGmViewChildDropConfirm;
constexpr uint32_t kChildSalvage = kGmViewChildSalvage;
constexpr uint32_t kChildSalvageAlt = kGmViewChildSalvageAlt;
constexpr uint32_t kChildGoldDrop = 105;
constexpr uint32_t kChildItemSplit = 106;
constexpr uint32_t kChildTradeWindow = 71; // window 53 + 18
constexpr uint32_t kChannelError = 7;
constexpr uint32_t kChannelHero = 11;
constexpr uint32_t kChannelInfo = 10;
// Lifetime written into a bubble's record, in milliseconds: 3000 is three seconds.
constexpr uint32_t kBubbleMs = 3000;
// Milliseconds after lastTradeTime during which GmViewItemDropPrompt still asks before dropping an
// item: 60000 is one minute. Both TradeStarts and TradeWithAgent restart the interval.
constexpr uint32_t kTradeInterval = 60000;
constexpr float kDeathFadeSeconds = 4.0f, kRevivalFadeSeconds = 1.0f;
constexpr Color32 kDeathTint = 0xFF000000u; // black
constexpr float kDeathSaturation = 0.4f;
constexpr uint32_t kErrorSoundFile = 230194;
constexpr uint32_t kTradeSoundFile = 134899;
// Codes a child reports back in FrameNotifyRecord::code. The view's own prompts answer with 11 or
// 9, while the quantity dialogs, the message box and the trade button answer with 6, so a new case
// in GmViewNotifyChild has to test the code its own kind of child sends.
constexpr uint32_t kNotifyOk = 11;
constexpr uint32_t kNotifyCancel = 9;
constexpr uint32_t kNotifyDone = 6;
// Seconds given to view timer 0 when GmViewShowError puts up its text. A newer error restarts the
// time.
constexpr float kErrorSeconds = 1.5f;
// The prompts' buttons: captions of buttons 6 (answering kNotifyOk) and 4 (kNotifyCancel).
constexpr uint32_t kMsgCaptionOk = 78;
constexpr uint32_t kMsgCaptionCancel = 76;
constexpr uint32_t kTextOk = 25;
constexpr uint32_t kTextCancel = 26;

// Records of the notifications handled here.
// As the character service broadcasts it: {agent, name, text, value}; a non-zero value
// names the first queue.
struct NpcLine {
    uint32_t speaker;
    const wchar_t* name;
    const wchar_t* text;
    uint32_t second;
};
// The agent line's record, as the character service sends it: {kind, text, second text (a
// short text or a heading), agent, inner}.
struct SpeechRecord {
    // Kinds 1 and 11 can become a bubble, and then only with inner 0. NpcLineShow fills this
    // record itself with kind 11 when its queue cannot take the line.
    uint32_t kind;
    const wchar_t* text;
    const wchar_t* second;
    uint32_t agent;
    uint32_t inner;
};
// Names the speaker by player number instead of by agent, so the handler has to ask PlayerAgent
// for the agent before a bubble can be placed. A player without an agent gets no bubble.
struct PlayerSpeech {
    uint32_t kind;
    const wchar_t* text;
    uint32_t player;
};
// kind picks one of the three texts in HeroChatLine, so its range is 0 to 2. The words w0 and w2
// are there for the layout and are not read here.
struct HeroChat {
    uint32_t w0;
    uint32_t agent;
    uint32_t w2;
    uint32_t kind;
};
// A non-zero prompt selects the prompt form and the sound. With 0 the trade window opens directly,
// together with the inventory. The whole record is passed on as the window's argument.
struct TradeStart {
    uint32_t prompt;
    uint32_t player;
};
// The sender supplies the three addresses and the camera writes through them. The handler answers
// when all three are set and leaves them untouched otherwise.
struct CameraViewQuery {
    Vector3* eye;
    Vector3* target;
    float* fov;
};
struct PartyText {
    uint32_t w0;
    const wchar_t* text;
};
// Three agents, each followed by a word that tells whether it changed. The handler refreshes the
// trade button on every record, but adjusts hovering and the camera lock according to the changed
// words.
struct SelectionRecord {
    uint32_t current, currentChanged, hovered, hoveredChanged, selected, selectedChanged;
};

// The sound service takes a file name, so the numeric id is packed into a name in a local buffer
// first. The buffer lives until this call returns.
void BoundUiSound(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, false);
}
// Flag 3, the developer session, is the one flag bound here. Another flag number answers 0, the
// same as a flag that is not set.
uint32_t BoundSessionFlag(uint32_t flag) { return flag == 3 ? MissionCliGetSessionFlag3() : 0; }
AgentId BoundSelectedOrHovered() { return AgentViewGetSelectedOrHovered(); }
AgentId BoundPlayerAgent(uint32_t player) { return CharCliGetPlayerAgent(player); }
const wchar_t* BoundAgentName(AgentId agent) { return CharCliGetAgentName(agent); }
uint32_t BoundCanControlAgent(AgentId agent) { return GmCanControlAgent(agent); }
uint32_t BoundAgentPlayerNumber(AgentId agent) { return AgentViewGetPlayerNumber(agent); }
void BoundTradeCancel() { TradeCliCancel(); }
void BoundSalvageAccept() { ItemCliSalvageAccept(); }
// The second acceptance (after the second salvage prompt, and on 0x100000FD/0x100000FE): the
// item service's "continue" request.
void BoundSalvageContinue() { ItemCliSalvageContinue(); }
void BoundSalvageCancel() { ItemCliSalvageCancel(); }
uint32_t BoundIsPartyLeader() { return PartyCliIsLeader(); }
int32_t BoundPoints(uint32_t kind) { return CharCliGetPoints(kind); }
// Answers 0 and leaves out untouched for agent 0 or an agent that is gone. Callers must test the
// answer before using the position, as DistanceShake does.
uint32_t BoundAgentPosition(AgentId agent, Vector3* out) {
    if (!agent || !AgentViewIsValid(agent)) return 0;
    AgentViewGetPosition(agent, out);
    return 1;
}
void BoundPrSetFlag(uint32_t flag, uint32_t value) { PrSetFlag(flag, value); }

// The entries left empty are on the client's list of entries without a landed function, each
// with its reason (tests/Client/ClientBindingsCompleteTest.cpp).
// An account feature of the feature table: its type, how many features of the type the account
// has, and the type's name (none known: empty).
uint32_t BoundFeatureGet(uint32_t feature, uint32_t* type, uint32_t* count, const wchar_t** text) {
    *type = UiAccountFeatureType(feature);
    // A feature without a type still answers 1, but count and text keep what the caller put there.
    // FeatureLine starts them at 0 and null, so its count == 0 test then ends the line quietly.
    if (*type == kVnFeatureTypeNone) return 1;
    *count = UiAccountFeatureCount(*type);
    // A type without a name gives a null text, not a failure. FeatureLine puts an empty string in
    // its place, because the encoded line still needs its parameter.
    const TextId name = UiAccountFeatureInfo(*type).text;
    *text = name != kTextIdNone ? TextEncode(name) : nullptr;
    return 1;
}
const wchar_t* BoundSearchEntryName(uint32_t id) {
    const PartySearchEntry* e = PartyCliGetSearchEntry(id);
    return e ? e->name : nullptr;
}

const wchar_t* BoundHeroName(uint32_t hero) {
    const CharCliHero* h = CharCliGetHero(hero);
    return h ? h->name : nullptr;
}
int32_t BoundUnspent(AgentId agent) { return CharCliGetUnspentAttribPoints(agent); }
int32_t BoundTotal(AgentId agent) { return CharCliGetTotalAttribPoints(agent); }
uint32_t BoundSkillBarSkill(AgentId agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    if (agent) CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
// An agent whose inventory is not known counts as equipped. That keeps GmViewCharacterHints from
// showing its equipment hint for an agent the item service can say nothing about.
uint32_t BoundHasEquippedItem(AgentId agent, uint32_t slot) {
    if (!agent || !ItemCliInventoryFind(agent)) return 1;
    return ItemCliGetEquippedItem(agent, slot, nullptr) != 0 ? 1 : 0;
}
// One step of a walk over the hero agents: start the cursor at 0 and call until the answer is 0.
// The hero and agent outputs are written on success alone, so they must not be read after the last
// call.
uint32_t BoundNextHero(uint32_t* cursor, uint32_t* hero, AgentId* agent) {
    const CharCliHeroAgent* h = CharCliEnumHeroAgents(cursor);
    if (!h) return 0;
    *hero = h->hero;
    *agent = h->agent;
    return 1;
}

// Answers player number 0 for an index past the last member. The loop over a new party's players
// in MoreNotification relies on this to stop.
uint32_t BoundPartyPlayer(uint32_t party, uint32_t index) {
    const PartyPlayerMember* m = PartyCliGetPlayerMember(party, index);
    return m ? m->PlayerNumber : 0;
}
uint32_t BoundHeroOfAgent(AgentId agent) {
    const CharCliHeroAgent* h = agent ? CharCliGetHeroByAgent(agent) : nullptr;
    return h ? h->hero : 0;
}
AgentId BoundHeroAgent(uint32_t hero) {
    const CharCliHero* h = CharCliGetHero(hero);
    return h ? h->agent : 0;
}
// The flags alone cannot tell an item with no flags from an item without information, since both
// give 0. The optional defined word carries the difference, and Salvage treats the two cases
// differently.
uint32_t BoundItemInfoFlags(uint32_t item, uint32_t* defined) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    if (defined) *defined = look ? 1 : 0;
    return look ? look->flags : 0;
}
uint32_t BoundItemKitKind(uint32_t item) { return item ? ItemCliGetModifier606A(item) : kKitKindNone; }
uint32_t BoundItemType(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look ? look->type : 0;
}
// An item whose information the server sent again has no name until its description follows.
const wchar_t* BoundItemName(uint32_t item) {
    // The conditions run from left to right, so the name is asked for only once the item exists
    // and its description has arrived. Callers get null otherwise and show text 3 or leave the
    // name out.
    return item && ItemCliItemExists(item) && ItemCliIsItemDescribed(item) ? ItemCliGetItemName(item, 0, 0) : nullptr;
}
const wchar_t* BoundQuestText(uint32_t quest) {
    CharCliQuestTexts texts{};
    return quest && CharCliGetQuestTexts(quest, &texts) ? texts.text1 : nullptr;
}
// Game message 73 carries the player number in one byte: a larger one is refused.
void BoundControlPlayer(uint32_t player) {
    if (player > 0xFF) {
        LogPrintfA(LogProblem, "GmView: player %u cannot be handed control\n", unsigned(player));
        return;
    }
    CharCliSendByte73(player);
}
void BoundControlAgent(AgentId agent) { CharCliGameViewCommand72(agent); }
// Three answers come out of two values: own set to 1 with result 0 for the controlled agent's pet,
// a hero id with own 0 for a hero's pet, and 0 with own 0 for an agent that is neither.
// PetCommanderOpen has to look at own first.
uint32_t BoundPetOwner(AgentId pet, uint32_t* own) {
    CharCliPet p{};
    *own = 0;
    if (!pet || !CharCliGetPet(pet, &p)) return 0;
    // The owner is tested against 0 first. Without that, a pet record with owner 0 would match a
    // controlled agent of 0 and be taken for the player's own pet.
    if (p.owner && p.owner == CharCliGetControlledAgent()) {
        *own = 1;
        return 0;
    }
    const CharCliHeroAgent* h = CharCliGetHeroByAgent(p.owner);
    return h ? h->hero : 0;
}
// Skill ids come from the server: an unknown one has no name.
const wchar_t* BoundSkillName(uint32_t skill) {
    const ConstSkillRow* row = ConstSkillFind(skill);
    return row ? TextEncode(row->name) : nullptr;
}
uint32_t BoundPartyPending() { return PartyCliGetPendingCount() != 0 ? 1 : 0; }
// The target comes from our own slots, but may have gone by now: only an item of an inventory
// the item service knows is asked about.
void BoundItemAskUpgrade(uint32_t target) {
    // An item that is gone gives owner 0 without asking the item service for its owner, and the
    // next test then refuses it together with an owner whose inventory is unknown.
    const uint32_t owner = target && ItemCliItemExists(target) ? ItemCliGetItemOwnerAgent(target) : 0;
    if (!owner || !ItemCliInventoryFind(owner)) {
        LogPrintfA(LogProblem, "GmView: upgrade target %u is not an item of a known inventory; not asked\n", unsigned(target));
        return;
    }
    ItemCliReplyItemOffer(owner, target);
}
// The stored use goes back as the choice of the upgrade's slot state and the component. The
// component may have gone meanwhile and the state is one byte on the wire: otherwise nothing is
// sent.
void BoundItemApplyUse(const GmItemUseTarget& use) {
    if (!use.upgrade || !ItemCliItemExists(use.upgrade) || use.state > 0xFF) {
        LogPrintfA(LogProblem, "GmView: upgrade component %u (state %u) cannot be applied; not sent\n",
                   unsigned(use.upgrade), unsigned(use.state));
        return;
    }
    ItemCliReplyItemChoice(use.state, use.upgrade);
}
} // namespace

// The services' caption (0x10000029, a mission chat line): shown as a label on the view.
static void BoundShowLabel(FrameId view, const void* record) {
    const auto* line = static_cast<const MsCliChatLine*>(record);
    if (!line || !line->text) return;
    const GmLabelRequest r{line->text, line->second, line->zero, line->value, line->colour};
    GmLabelShow(view, 0, r);
}

// Feeds the open skill lists from three notifications. Inside the switch a return means the record
// was used or is of no interest, while a break means it was incomplete and leads to the log line
// at the end.
void GmViewSkillListNotify(uint32_t code, intptr_t record) {
    if (!record) {
        LogPrintfA(LogProblem, "GmViewNotify: skill list notification 0x%08X without its record; ignored\n", code);
        return;
    }
    switch (code) {
    case kUiAttribUnlisted: {
        // {agent, attribute}
        const auto* note = reinterpret_cast<const uint32_t*>(record);
        if (!note[0]) break;
        GmCtlSkListAttributeChanged(note[0], note[1]);
        return;
    }
    case kUiAttribEntry: {
        // {agent, attribute entry}: the entry's first field is the attribute id.
        const auto* note = reinterpret_cast<const uintptr_t*>(record);
        // This record mixes an id with a pointer, so its words are as wide as a pointer. Read as
        // 32-bit words, as in the case above, the second word would hold half a pointer on a
        // 64-bit build.
        const auto* entry = reinterpret_cast<const CharCliAttribEntry*>(note[1]);
        if (!note[0] || !entry) break;
        GmCtlSkListAttributeChanged(uint32_t(note[0]), entry->attribute);
        return;
    }
    case kUiPartyHeroAdded: {
        // {party, hero member}: the member starts with its agent and its player's number.
        const auto* note = reinterpret_cast<const uintptr_t*>(record);
        const auto* member = reinterpret_cast<const PartyHeroMember*>(note[1]);
        if (!member) break;
        // The record passed on is built from two locals, one pointing at the other. Both end with
        // this case, so the list has to be finished with them when the call returns.
        const SkListPlayerAgent player{member->agentId, member->owner};
        const SkListPlayerAgentRecord rec{uint32_t(note[0]), &player};
        GmCtlSkListPlayerAgentChanged(&rec);
        return;
    }
    default: return; // the labels' line and the rest are not the lists' business
    }
    LogPrintfA(LogProblem, "GmViewNotify: skill list notification 0x%08X with an empty agent or entry; ignored\n", code);
}

namespace {

// The live binding of the link table. Entries not named in this initializer are null by the rules
// of aggregate initialization, so a direct use of an entry has to test it first, and calls without
// a result can go through NOTIFY_CALL.
const GmViewNotifyLinks kBoundLinks = {
    .ShowMessage = &CommCliShowMessage,
    .SendChat = &CommCliSendChat,
    .UiSoundPlay = &BoundUiSound,
    .TimeGetMs = &TimeGetMs,
    .SessionFlag = &BoundSessionFlag,
    .WindowOpen = &GmViewWindowOpen,
    .TradeCancel = &BoundTradeCancel,
    .AgentName = &BoundAgentName,
    .PlayerAgent = &BoundPlayerAgent,
    .SelectedOrHovered = &BoundSelectedOrHovered,
    .IsPlayerCharacter = &AgentViewIsPlayer,
    .SelectAgent = &AgentViewSetSelected,
    .CanControlPlayer = &GmCanControlPlayer,
    .CanControlAgent = &BoundCanControlAgent,
    .ControlPlayer = &BoundControlPlayer,
    .ControlAgent = &BoundControlAgent,
    .AgentPlayerNumber = &BoundAgentPlayerNumber,
    .AgentAction = &GmViewAgentAction,
    .WalkBeginAuto = &GmWalkBeginAuto,
    .FeatureGet = &BoundFeatureGet,
    .FloatingProc = &AtProcForCode,
    .PartyTagRule = &AtPartyTagRule,
    .ItemInfoFlags = &BoundItemInfoFlags,
    .ItemName = &BoundItemName,
    .ItemKitKind = &BoundItemKitKind,
    .ItemCliSalvageAccept = &BoundSalvageAccept,
    .ItemCliSalvageAcceptAlt = &BoundSalvageContinue,
    .ItemCliSalvageCancel = &BoundSalvageCancel,
    .SkillName = &BoundSkillName,
    .QuestText = &BoundQuestText,
    .IsPartyLeader = &BoundIsPartyLeader,
    .ItemType = &BoundItemType,
    .ItemApplyUse = &BoundItemApplyUse,
    .ItemAskUpgrade = &BoundItemAskUpgrade,
    .Points = &BoundPoints,
    .HeroAgent = &BoundHeroAgent,
    .PetOwner = &BoundPetOwner,
    .AgentPosition = &BoundAgentPosition,
    .PrSetFlag = &BoundPrSetFlag,
    .CamShake = &GmCamShake,
    .SearchEntryName = &BoundSearchEntryName,
    .HeroName = &BoundHeroName,
    .UnspentAttribPoints = &BoundUnspent,
    .TotalAttribPoints = &BoundTotal,
    .SkillBarSkill = &BoundSkillBarSkill,
    .HasEquippedItem = &BoundHasEquippedItem,
    .NextHero = &BoundNextHero,
    .PartyPlayer = &BoundPartyPlayer,
    .HeroOfAgent = &BoundHeroOfAgent,
    .PartyPending = &BoundPartyPending,
    .SkillListNotify = &GmViewSkillListNotify,
    .ShowLabel = &BoundShowLabel,
};
// Stays non-null: GmViewNotifySetLinks replaces a null argument with the bound table.
// GmViewNotifyL can therefore dereference it without a test.
const GmViewNotifyLinks* s_links = &kBoundLinks;

// Calls a link when it is bound and does nothing otherwise. The arguments are evaluated only if
// the entry is set, and the result is lost, so calls that need an answer test the entry
// themselves. The do-while makes the macro one statement, which keeps it usable between if and
// else.
#define NOTIFY_CALL(entry, ...) \
    do { \
        if (GmViewNotifyL().entry) GmViewNotifyL().entry(__VA_ARGS__); \
    } while (0)

// Reads 0 when no clock is linked. The drop prompt's elapsed time is then the negated stored time,
// which is 0 while lastTradeTime is 0 too.
uint32_t Now() { return GmViewNotifyL().TimeGetMs ? GmViewNotifyL().TimeGetMs() : 0; }
uint32_t DeveloperSession() { return GmViewNotifyL().SessionFlag && GmViewNotifyL().SessionFlag(3) ? 1 : 0; }
uint32_t InstanceType() { return GmViewL().MissionCliGetInstanceType ? GmViewL().MissionCliGetInstanceType() : 0; }
uint32_t MapFlags() { return GmViewL().MissionCliGetMapFlags ? GmViewL().MissionCliGetMapFlags() : 0; }
// Folds three cases into 0: agent 0, a missing link and an agent the agent view does not know.
// Callers can use it as the single test before selecting or naming an agent.
uint32_t AgentValid(AgentId a) { return a && GmViewL().AgentViewIsValid && GmViewL().AgentViewIsValid(a) ? 1 : 0; }
// A null coded text is dropped here, so callers may pass the result of an encoding or a lookup
// straight through.
void Show(uint32_t channel, const wchar_t* coded) {
    if (coded) NOTIFY_CALL(ShowMessage, channel, coded);
}
void PlaySound(uint32_t file) { NOTIFY_CALL(UiSoundPlay, file); }
// A null record reads as 0. Where 0 is also a meaningful first word, as in FeatureLine, the caller
// has to test the pointer itself.
uint32_t FirstWordOf(intptr_t wparam) { return wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0; }
uint32_t Observing() { return GmViewL().MissionCliIsObserving ? GmViewL().MissionCliIsObserving() : 0; }
uint32_t LocalPlayer() { return GmViewL().MissionCliGetPlayerNumber ? GmViewL().MissionCliGetPlayerNumber() : 0; }

// ---- Floating frames --------------------------------------------------------------------------

// Every frame with the child id goes.
void DestroyFloating(FrameId view, uint32_t id) {
    // Id 0 stands for a refused offset and is also the id of the animation monitor, so it must not
    // reach the loop. The loop repeats because several floating tags of one agent share a child
    // id, and it ends when the view has no child of that id left.
    if (!id) return;
    while (const FrameId f = FrameGetChild(view, id)) FrameDestroy(f);
}

// Layer -7 unless the frame sets its own (name tags).
FrameId CreateFloating(FrameId view, uint32_t code, uint32_t id, uint32_t style, intptr_t record,
                       bool ownLayer = false) {
    if (!id) return 0;
    // A code for which no frame procedure is linked still gets a frame, with the placeholder
    // procedure. The later removal by child id then works the same way for both.
    FrameProc proc = GmViewNotifyL().FloatingProc ? GmViewNotifyL().FloatingProc(code) : nullptr;
    if (!proc) proc = &GmViewPartPlaceholderProc;
    const FrameId f = FrameCreate(view, style, id, proc, record, nullptr);
    // Name tags pass ownLayer because they choose their layer themselves. Setting -7 after
    // creation would overwrite that choice.
    if (f && !ownLayer) FrameSetLayer(f, -7);
    return f;
}

// Creation record of a bubble. It lives on the stack of Bubble, so it is good for the time of the
// creation call.
struct BubbleRecord {
    uint32_t agent;
    const wchar_t* text;
    uint32_t ms;
    uint32_t kind;
};

// Keeps at most one bubble for an agent: the old one is destroyed before the new one is made under
// the same child id. An agent id outside the range gives id 0 and ends here. kind is 1 for lines
// that came by player number and 0 for the others.
void Bubble(FrameId view, uint32_t agent, const wchar_t* text, uint32_t kind) {
    const uint32_t id = GmViewFloatingId(kGmViewRange2, agent);
    if (!id) return;
    DestroyFloating(view, id);
    const BubbleRecord rec{agent, text, kBubbleMs, kind};
    CreateFloating(view, kMsgBubble, id, 0, reinterpret_cast<intptr_t>(&rec));
}

// Speech and player speech share the map rule: no bubbles in instance type 1 on maps with
// flag 0x40000.
bool BubblesAllowed() { return !(InstanceType() == 1 && (MapFlags() & 0x40000)); }

// ---- Pop-ups ---------------------------------------------------------------------------------------

void AnimMonitor(FrameId view, intptr_t value) {
    // An existing monitor is left as it is, and the new value is not sent to it. The value goes
    // out once, right after the frame was made.
    if (FrameGetChild(view, kChildAnimMonitor)) return;
    const FrameId f = GmViewCreatePart(view, 0, kChildAnimMonitor, 0, L"AnimMonitor");
    if (!f) return;
    // The view's form places its children that exist when it is applied: applied again.
    FrameSetForm(view, L"GmView");
    FrameSend(f, kMsgAnimMonitor, value, 0);
}

// The record's first word is the flash's colour.
void Flash(FrameId view, intptr_t record) {
    // The old flash goes first, so a null record clears the flash and a new record restarts it
    // from the beginning instead of stacking a second one.
    DestroyFloating(view, kChildFlash);
    if (!record) return;
    const FrameId f = GmViewCreatePart(view, 0x80, kChildFlash, record, nullptr);
    if (!f) return;
    FrameSetLayer(f, 1);
    // Fades the alpha from one half to zero within a quarter of a second.
    FrameFadeAlpha(f, 5, 0.5f, 0.0f, 0.25f);
}

// The queue's placement hides it: its hide byte carries the placement reason.
bool HiddenByPlacement(uint32_t childId) {
    return (GmViewStateGet().hideMask[childId] & (1u << kGmHidePlacement)) != 0;
}

// Puts a line into one of two dialogue queues, the first when the record's last word is set and
// the second when it is 0. If that queue is absent or hidden by its placement, the line goes out
// as a speech of kind 11 with inner 0. The view hears that broadcast too and turns it into a
// bubble where the map allows bubbles, so the line is not lost with the queue.
void NpcLineShow(FrameId view, const NpcLine* line) {
    if (!line) return;
    const uint32_t queue = line->second ? kGmViewChildNpcDialogue1 : kGmViewChildNpcDialogue2;
    const FrameId q = FrameGetChild(view, queue);
    if (q && !HiddenByPlacement(queue)) {
        // A queue entry consists of the child's style, its id, its procedure and its record.
        // Message 75 hands it to the queue. The entry itself is a local and lasts for the send.
        const UiFrameQueueChildRecord entry{queue == kGmViewChildNpcDialogue2 ? 0x1000u : 0u, line->speaker,
                                            GmViewGetPartProc(queue), reinterpret_cast<intptr_t>(line)};
        FrameSend(q, 75, reinterpret_cast<intptr_t>(&entry), 0);
        return;
    }
    const SpeechRecord speech{11, line->text, line->name, line->speaker, 0};
    FrameBroadcast(kMsgSpeech, reinterpret_cast<intptr_t>(&speech), 0);
}

// Shows an unlock of kind 0 to 3 in a queue that is created on first use and kept for the
// following ones. The kind and the notification's value travel together in one small record,
// because an entry has room for a single argument.
void UnlockBlurb(FrameId view, uint32_t k, intptr_t value) {
    FrameId q = FrameGetChild(view, kChildUnlockBlurb);
    if (!q) {
        // The creation argument is an address, so the value needs a variable that is still alive
        // while FrameCreate runs.
        uint32_t priority = 1;
        q = FrameCreate(view, 0x1000, kChildUnlockBlurb, &UiFrameQueueProc, reinterpret_cast<intptr_t>(&priority),
                        L"UnlockBlurb");
        if (!q) return;
        FrameSetForm(q, L"GmView-Popup");
    }
    struct {
        uint32_t kind;
        intptr_t value;
    } arg{k, value};
    const UiFrameQueueChildRecord entry{0, 0, GmViewGetPartProc(kChildUnlockBlurb), reinterpret_cast<intptr_t>(&arg)};
    FrameSend(q, 75, reinterpret_cast<intptr_t>(&entry), 0);
}

void NotifyText(FrameId view, intptr_t text) {
    // {coded text}: a notice without a text (a mission announcement the server sent empty)
    // shows nothing, and its line would refuse it.
    const auto* record = reinterpret_cast<const wchar_t* const*>(text);
    // Three empties are told apart in order, each protecting the next read: no record, a record
    // without a string, and a string without characters. The queue later receives the record, not
    // the string.
    if (!record || !*record || !(*record)[0]) {
        LogPrintfA(LogProblem, "GmView: a notice line without a text is not shown\n");
        return;
    }
    if (const FrameId q = FrameGetChild(view, kGmViewChildNotifyText)) {
        const UiFrameQueueChildRecord entry{0, 0, GmViewGetPartProc(kGmViewChildNotifyText), text};
        FrameSend(q, 75, reinterpret_cast<intptr_t>(&entry), 0);
    }
}

// ---- Chat lines ---------------------------------------------------------------------------------

// {feature index, total, used}.
void FeatureLine(intptr_t wparam) {
    // FirstWordOf would answer 0 for a null record, and 0 is a valid feature index. The pointer is
    // tested here so that an empty notification is not reported as feature 0.
    if (!wparam) return;
    const uint32_t index = FirstWordOf(wparam);
    if (index > kFeatureLast) {
        LogPrintfA(LogProblem, "GmView: feature index %u out of range, ignored\n", unsigned(index));
        return;
    }
    uint32_t type = 0, count = 0;
    const wchar_t* text = nullptr;
    if (!GmViewNotifyL().FeatureGet || !GmViewNotifyL().FeatureGet(index, &type, &count, &text)) return;
    // Besides type 5, a count of 0 ends here. That covers a feature that has no type, for which
    // the lookup succeeds without writing a count.
    if (type == 5 || count == 0) return;
    Show(kChannelInfo, TextEncodeParams(1728, kTextParamNum1, count, kTextParamCoded1, text ? text : L"",
                                        kTextParamEnd));
}

// Yields a coded text for the agent in all cases: its name, or text 3 when the agent is gone, the
// link is empty or no name is known. Callers can put the result into an encoding without a null
// test.
const wchar_t* AgentNameOr3(AgentId agent) {
    const wchar_t* name = AgentValid(agent) && GmViewNotifyL().AgentName ? GmViewNotifyL().AgentName(agent) : nullptr;
    return name ? name : TextEncode(3);
}

// Builds a line from two coded parts, the speaker's name and the text chosen by kind. The second
// part uses parameter kTextParamCoded1 + 1, so template 1643 can place both. GmViewCharacterHints
// uses the same template for its hints.
void HeroChatLine(const HeroChat* rec) {
    if (!rec) return;
    // Keeps the index inside the table of three texts below. The kind comes from a record, so it
    // is checked before use.
    if (rec->kind > 2) {
        LogPrintfA(LogProblem, "GmView: hero chat kind %u out of range, ignored\n", unsigned(rec->kind));
        return;
    }
    static const uint32_t kTexts[3] = {56359, 56360, 56361};
    Show(kChannelHero, TextEncodeParams(1643, kTextParamCoded1, AgentNameOr3(rec->agent), kTextParamCoded1 + 1,
                                        TextEncode(kTexts[rec->kind]), kTextParamEnd));
}

// ---- Selection, trade -----------------------------------------------------------------------------

// A player's character: the agent some player number names.
bool IsPlayerCharacter(AgentId agent) {
    return GmViewNotifyL().IsPlayerCharacter && GmViewNotifyL().IsPlayerCharacter(agent);
}

// Follows a change of the selection in a fixed order: the trade button, then hovering, then the
// camera lock, then examine mode. The button is visible when no trade is running and the current
// agent is tradable, and it is updated even if the current agent did not change.
void SelectionChanged(FrameId view, const SelectionRecord* rec) {
    if (!rec) return;
    GmViewState& s = GmViewStateGet();
    if (FrameGetChild(view, kGmViewChildBtnTrade)) {
        uint32_t trading = 0;
        // Message 71 asks the trade window whether a trade is running and gets the answer through
        // the address in the last argument. Without a trade window the variable keeps its 0,
        // meaning no trade.
        if (const FrameId w = FrameGetChild(view, kChildTradeWindow)) FrameSend(w, 71, 0, reinterpret_cast<intptr_t>(&trading));
        GmViewSetHidden(kGmViewChildBtnTrade, kGmViewChildBtnTrade, kGmHideRule,
                        !trading && GmViewIsTradable(rec->current) ? 0 : 1);
    }
    if (rec->currentChanged) {
        // The current agent becomes the hovered one as well, and the flag that lets hovering
        // follow is cleared beforehand.
        s.flags &= ~kGmViewHoverFollows;
        if (GmViewL().AgentViewSetHovered) GmViewL().AgentViewSetHovered(rec->current);
    }
    // A camera locked on the former target is released once the selected agent changes.
    if (rec->selectedChanged) GmCamSetLockTarget(0);
    if ((s.flags & kGmViewExamine) && rec->current) GmViewExamine(rec->current);
}

bool TradeWindowOpen(FrameId view) { return FrameGetChild(view, kChildTradeWindow) != 0; }

// Opens the trade window in one of two layouts. A prompt plays a sound and uses the prompt form. A
// direct start opens the inventory beside the window and hides the trade button. The record is the
// window's argument in both cases.
void TradeStarts(FrameId view, const TradeStart* rec) {
    if (!rec) return;
    // Tested before anything is stored, so an ignored start leaves lastTradeTime and the open
    // window as they were.
    if (TradeWindowOpen(view)) {
        LogPrintfA(LogProblem, "GmView: a trade started while a trade window is open, ignored\n");
        return;
    }
    GmViewState& s = GmViewStateGet();
    s.lastTradeTime = Now();
    const wchar_t* form = L"GmView-Trade";
    if (rec->prompt) {
        PlaySound(kTradeSoundFile);
        form = L"GmView-Trade-Prompt";
    } else {
        NOTIFY_CALL(WindowOpen, view, kGmWinInventory, 1, 0);
        GmViewSetHidden(kGmViewChildBtnTrade, kGmViewChildBtnTrade, kGmHideRule, 1);
    }
    if (GmViewNotifyL().WindowOpen) {
        if (const FrameId w = GmViewNotifyL().WindowOpen(view, kGmWinTrade, 1, reinterpret_cast<intptr_t>(rec)))
            FrameSetForm(w, form);
    }
}

constexpr uint32_t kTradeWindowPartner = 72;

// Asks for a trade with an agent while a window may already be open. If the window's partner is
// that same player, the request is handed to the window. With another partner, the window is
// closed and the running trade cancelled first, and then the new trade is started.
void TradeWithAgent(FrameId view, AgentId agent) {
    GmViewStateGet().lastTradeTime = Now();
    if (const FrameId w = FrameGetChild(view, kChildTradeWindow)) {
        // The trade window answers its partner's player number (its message 70 would press
        // its view button instead).
        uint32_t partner = 0;
        FrameSend(w, kTradeWindowPartner, 0, reinterpret_cast<intptr_t>(&partner));
        const GmViewNotifyLinks& L = GmViewNotifyL();
        const uint32_t player = L.AgentPlayerNumber && AgentValid(agent) ? L.AgentPlayerNumber(agent) : 0;
        // Player number 0 means unknown on both sides. Without the first test, a window that has
        // no partner yet would match an agent that is no player.
        if (partner != 0 && partner == player) {
            FrameSend(w, kUiMsgTradeWithAgent, intptr_t(agent), 0);
            return;
        }
        NOTIFY_CALL(WindowOpen, view, kGmWinTrade, 0, 0);
        NOTIFY_CALL(TradeCancel);
    }
    NOTIFY_CALL(CharCliStartTrade, agent);
}

// ---- Floating frame notifications --------------------------------------------------------------


void PartyTag(FrameId view, uint32_t player) {
    // Agents that are not players have number 0, and there is no party tag to update for them.
    if (player) NOTIFY_CALL(PartyTagRule, view, player);
}

// The agent view's name-tag record (eleven words) to the tag as its own record.
void NameTag(FrameId view, uint32_t code, intptr_t wparam) {
    const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
    if (!words) return;
    const uint32_t id = GmViewFloatingId(kGmViewRange3, uint32_t(words[0]));
    if (!id) return;
    AtNameInfo info{};
    AtNameInfoFromAgentView(words, &info);
    // Checked before the old tag is destroyed, so a record without a name leaves an existing tag
    // on screen.
    if (!info.name || !info.name[0]) {
        LogPrintfA(LogProblem, "GmView: a name tag of agent %u without a name ignored\n", unsigned(info.agent));
        return;
    }
    // The first notification replaces the tag with a new frame. The change notification takes the
    // other branch and updates the frame in place, doing nothing if the agent has no tag.
    if (code == kMsgNameTag) {
        DestroyFloating(view, id);
        CreateFloating(view, code, id, 0x100, reinterpret_cast<intptr_t>(&info), true);
    } else if (const FrameId tag = FrameGetChild(view, id)) {
        FrameSend(tag, kMsgNameTagUpdate, reinterpret_cast<intptr_t>(&info), 0);
    }
}

// {agent, status, changed}: the name tag hears of a change of the status mark (bit 31).
void AgentStatus(FrameId view, intptr_t wparam) {
    const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
    // The signed comparison tests bit 31 of the third word. For 0x80000000 the value is negative
    // and the status is passed on, while for 0x00000001 it is positive and the function returns.
    if (!words || int32_t(uint32_t(words[2])) >= 0) return;
    const uint32_t agent = uint32_t(words[0]);
    // The same bounds as in GmViewFloatingId, tested here without its log line. A status for an
    // agent outside the range is skipped silently.
    if (agent == 0 || agent >= kGmViewRangeSize) return;
    if (const FrameId tag = FrameGetChild(view, kGmViewRange3 + agent)) FrameSend(tag, kMsgAgentStatus, wparam, 0);
}


// ---- Windows of the table ---------------------------------------------------------------------

FrameId Open(FrameId view, uint32_t index, intptr_t argument) {
    // Answers the window's frame, or 0 when no window function is linked, so callers test the
    // result before they send to it.
    return GmViewNotifyL().WindowOpen ? GmViewNotifyL().WindowOpen(view, index, 1, argument) : 0;
}
void Close(FrameId view, uint32_t index) { NOTIFY_CALL(WindowOpen, view, index, 0, 0); }
// A window of the table is open exactly when its child exists. The child id is the window's index
// plus the first window id: index 53 with a base of 18 gives 71, the trade window.
bool IsOpen(FrameId view, uint32_t index) { return FrameGetChild(view, kGmViewChildWindowFirst + index) != 0; }
void Toggle(FrameId view, uint32_t index, intptr_t argument) {
    if (IsOpen(view, index))
        Close(view, index);
    else
        Open(view, index, argument);
}

// The notifications that only open, close or toggle a window: 1 when the code is one of them.
uint32_t WindowNotification(FrameId view, uint32_t code, intptr_t wparam) {
    // kOpenHand: unless open, open the row and hand it the notification with its record (an
    // open window hears the broadcast itself).
    enum How : uint32_t { kOpen, kReopen, kOpenBare, kToggle, kClose, kCloseWhenSet, kOpenHand };
    struct Row {
        uint32_t code;
        uint32_t index;
        How how;
    };
    // Maps a notification to a window index and to how it is handled. A code that is not listed
    // makes the function answer 0, and the next handler in the chain gets its turn.
    static const Row kRows[] = {
        {0x10000028, 7, kReopen},   {0x10000040, 18, kReopen},  {0x10000041, 9, kOpen},
        {0x10000043, 15, kOpenBare}, {0x10000192, 15, kOpenBare}, {0x10000044, 24, kOpenBare},
        {0x10000052, 43, kReopen},  {0x1000006D, 56, kOpen},    {0x10000107, 22, kClose},
        {0x100000FB, 40, kClose},   {0x10000127, 29, kCloseWhenSet}, {0x10000169, 9, kToggle},
        {0x100001A7, 29, kToggle},  {0x1000018F, 11, kOpen},    {kUiMsgHelpGuideOpen, kGmWinHelpGuide, kOpenBare},
        {kUiMsgDeckBuilderToggle, kGmWinDeckBuilder, kToggle}, {0x10000042, kGmWinFeatBoard, kOpenHand},
    };
    for (const Row& r : kRows) {
        if (r.code != code) continue;
        switch (r.how) {
        case kOpen: Open(view, r.index, wparam); break;
        case kReopen:
            // Closing first forces a new window, so it is created with the new record as its
            // argument. An open window would otherwise keep what it was made with.
            Close(view, r.index);
            Open(view, r.index, wparam);
            break;
        case kOpenBare: Open(view, r.index, 0); break;
        case kToggle: Toggle(view, r.index, wparam); break;
        case kClose:
            if (IsOpen(view, r.index)) Close(view, r.index);
            break;
        case kCloseWhenSet:
            // The notification counts as handled in either case, but the window goes only when the
            // record's first word is not 0.
            if (FirstWordOf(wparam)) Close(view, r.index);
            break;
        case kOpenHand:
            if (!IsOpen(view, r.index)) {
                if (const FrameId window = Open(view, r.index, 0)) FrameSend(window, code, wparam, 0);
            }
            break;
        }
        return 1;
    }
    return 0;
}

// The template windows: rows by TempltWindowType (GmViewTemplateWindow); code windows 46/47, load 48/49, manage 50,
// save 51/52 (equipment, skills).
void TemplateNotification(FrameId view, uint32_t code, intptr_t wparam) {
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    switch (code) {
    case kUiMsgTempltClose: {
        // The type arrives as the argument itself, not through a record, so wparam must not be
        // dereferenced for this code.
        const uint32_t type = uint32_t(wparam);
        if (type > 6 || !IsOpen(view, GmViewTemplateWindow(type))) {
            LogPrintfA(LogProblem, "GmView: template window %u to close is not open\n", unsigned(type));
            return;
        }
        Close(view, GmViewTemplateWindow(type));
        return;
    }
    case kUiMsgTempltQuery:
        if (const auto* q = reinterpret_cast<const UiMsgTempltQueryRecord*>(wparam))
            if (q->open) *q->open = q->type <= 6 && IsOpen(view, GmViewTemplateWindow(q->type)) ? 1 : 0;
        return;
    case kUiMsgTempltLoad:
        // Loading is refused in instance type 1, while managing and saving are not. A window that
        // is already open keeps its content, because the new record is used for opening alone.
        if (words && words[0] <= 1 && InstanceType() != 1) {
            // Kind 0 takes the higher index of the pair: 0 opens window 49 and 1 opens window 48.
            // Saving (52 and 51) and the code windows (47 and 46) follow the same order.
            const uint32_t index = words[0] == 0 ? 49 : 48;
            if (!IsOpen(view, index)) Open(view, index, wparam);
        }
        return;
    case kUiMsgTempltManage:
        if (!IsOpen(view, 50)) Open(view, 50, wparam);
        return;
    case kUiMsgTempltSave:
        if (words && words[0] <= 1) {
            const uint32_t index = words[0] == 0 ? 52 : 51;
            if (!IsOpen(view, index)) Open(view, index, wparam);
        }
        return;
    case kUiMsgTempltCode: {
        const auto* rec = reinterpret_cast<const UiMsgTempltCodeRecord*>(wparam);
        if (!rec || rec->kind > 1) {
            LogPrintfA(LogProblem, "GmView: template code of kind %u ignored\n", rec ? unsigned(rec->kind) : 0u);
            return;
        }
        const uint32_t index = rec->kind == 0 ? 47 : 46;
        // Unlike the load and save windows, the code window is made anew each time, so it shows
        // the code of this record and not of an earlier one.
        Close(view, index);
        Open(view, index, wparam);
        return;
    }
    default: return;
    }
}

// ---- Pop-ups of the parts table ------------------------------------------------------------------

// Creates the child when absent (named, on its layer) and sends it a message with the record.
FrameId EnsurePart(FrameId view, uint32_t childId, uint32_t style, const wchar_t* name, int32_t layer) {
    // An existing child is returned as it is. Style, name and layer take effect at creation only,
    // and a layer of 0 leaves the frame's own layer alone.
    FrameId f = FrameGetChild(view, childId);
    if (f) return f;
    f = GmViewCreatePart(view, style, childId, 0, name);
    if (f && layer) FrameSetLayer(f, layer);
    return f;
}

// A prompt of the view: a text dialog of the parts table with the coded text, its buttons 6 and
// 4 captioned 25 and 26 (notifications 11 and 9) and the dialog decoration.
FrameId TextPrompt(FrameId view, uint32_t childId, uint32_t style, const wchar_t* coded, const wchar_t* name) {
    // The coded text is the creation argument of the part. If the part cannot be made the answer
    // is 0, which callers use to skip storing their item on the prompt.
    const FrameId f = GmViewCreatePart(view, style, childId, reinterpret_cast<intptr_t>(coded), name);
    if (!f) return 0;
    FrameSend(f, kMsgCaptionOk, reinterpret_cast<intptr_t>(TextEncode(kTextOk)), 0);
    FrameSend(f, kMsgCaptionCancel, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), 0);
    FramePushProc(f, &UiCtlDlgProc, 0);
    return f;
}

// Decides between refusing a salvage, accepting it at once, opening window 40 and asking with a
// prompt. The item comes from the record's second word. The kit comes from the view state, where
// notification 0x100000FF stored it earlier.
void Salvage(FrameId view, const uint32_t* words) {
    if (!words) return;
    GmViewState& s = GmViewStateGet();
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const uint32_t item = words[1];
    uint32_t defined = 0;
    const uint32_t flags = L.ItemInfoFlags ? L.ItemInfoFlags(item, &defined) : 0;
    // Set when the item has no information or carries a flag of 0x1100. An item without
    // information has flags 0, so it also fails the next test and is refused: the error text is
    // shown and the pending salvage is cancelled.
    const bool first = !defined || (flags & 0x1100);
    if (first && !(flags & 0x4110000)) {
        Show(kChannelError, TextEncode(2516));
        NOTIFY_CALL(ItemCliSalvageCancel);
        return;
    }
    const wchar_t* name = L.ItemName ? L.ItemName(item) : nullptr;
    // Argument of window 40: the item, the three remaining words of the notification and the
    // stored kit pair. It is a local array, so it must be read while the window is being opened.
    const uint32_t record[6] = {item, words[2], words[3], words[4], s.salvageKit[0], s.salvageKit[1]};
    // Shows a prompt under the given child id after removing an older one with that id, so the
    // question on screen belongs to this item. The child id also decides which acceptance
    // GmViewNotifyChild sends for the OK button.
    auto prompt = [&](uint32_t childId, uint32_t text) {
        DestroyFloating(view, childId);
        const wchar_t* coded = TextEncodeParams(text, kTextParamCoded1, name ? name : TextEncode(3), kTextParamEnd);
        TextPrompt(view, childId, 0x254030, coded, nullptr);
    };
    // The pending salvage is {item, kit}: a kit of kind 3 salvages at once or asks.
    const uint32_t kitKind = L.ItemKitKind ? L.ItemKitKind(s.salvageKit[1]) : kKitKindNone;
    // This kind of kit does not use window 40. Without a flag of 0x420000 the salvage is accepted
    // immediately, otherwise the prompt with text 31618 asks first and its OK sends the same
    // acceptance.
    if (kitKind == 3) {
        if (!(flags & 0x420000))
            NOTIFY_CALL(ItemCliSalvageAccept);
        else
            prompt(kChildSalvage, 31618);
        return;
    }
    // For the other kits, a plain item skips this block and is accepted at the end. Flag 0x800000
    // selects the prompt whose OK sends the second acceptance, and the remaining cases open window
    // 40.
    if (first || (flags & (0x4110000 | 0x800000 | 0x420000))) {
        if (!(flags & 0x800000))
            Open(view, 40, reinterpret_cast<intptr_t>(record));
        else
            prompt(kChildSalvageAlt, 44178);
        return;
    }
    NOTIFY_CALL(ItemCliSalvageAccept);
}

// The promotion window of a kind (0-2) with the notification's value ({value}).
void Promotion(FrameId view, uint32_t kind, intptr_t wparam) {
    // The old frame is remembered after it is destroyed, but merely as a yes or no: its value
    // decides further down whether the new window fades in.
    const FrameId old = FrameGetChild(view, kGmViewChildPromotion);
    if (old) FrameDestroy(old);
    const GmPromotionRecord record{kind, wparam ? FirstWordOf(wparam) : 0};
    const FrameId f = GmViewCreatePart(view, kind == 0 ? 0x330 : 0x320, kGmViewChildPromotion,
                                       reinterpret_cast<intptr_t>(&record), nullptr);
    if (!f) return;
    FrameSetMouseFlags(f, 17, 0);
    FramePushProc(f, &UiCtlHintProc, kind == 0 ? kUiHintVariantB : kUiHintVariantB | kUiHintClose);
    // A window that replaces another appears at full alpha at once. The half-second fade is for a
    // promotion that was not preceded by one still on screen.
    if (!old) FrameFadeAlpha(f, 4, 0.0f, 1.0f, 0.5f);
    const FrameRect r = FrameGetFrameRect(view);
    // Kind 0 is centred and the other kinds sit near a corner, with the same size of 350 by 128.
    // In a view of 1024 by 768, kind 0 is placed at (337, 320) and kinds 1 and 2 at (25, 570).
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    if (kind == 0)
        FrameSetRect(f, FramePoint{(w - 350.0f) / 2.0f, (h - 128.0f) / 2.0f}, FrameSize{350.0f, 128.0f});
    else
        FrameSetRect(f, FramePoint{25.0f, h - 198.0f}, FrameSize{350.0f, 128.0f});
}

// The own character's death and revival: the camera's death switch; unless observing, the world
// fades to a grey at 0.4 saturation over 4 seconds and back over 1, with the two sounds.
void Death(FrameId view, bool dead) {
    (void)view;
    const GmViewLinks& L = GmViewL();
    GmCamSetSwitch(1, dead ? 1 : 0);
    // Walking is reset on revival alone. This stands before the observer test, so it happens for
    // observers as well.
    if (!dead && L.WalkReset) L.WalkReset();
    // Observers get the camera switch above but neither the fade nor the sound.
    if (Observing()) return;
    if (dead) {
        if (L.PostProcFadeIn) L.PostProcFadeIn(kDeathFadeSeconds);
        if (L.PostProcSetTint) L.PostProcSetTint(kDeathTint, 0.0f, kDeathSaturation);
    } else if (L.PostProcFadeOut) {
        L.PostProcFadeOut(kRevivalFadeSeconds);
    }
    if (!L.SndPlay) return;
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(dead ? 265625 : 265626, name);
    L.SndPlay(name, 0x41);
}

// Declared ahead because a book, handled in PopupNotification, closes the NPC windows, whose
// function follows further down.
void CloseNpcWindows(FrameId view);

// Handles the pop-up notifications and answers 1 for a code it knows, even if the record was empty
// or nothing had to be shown. A 0 passes the code on to the NPC handler.
uint32_t PopupNotification(FrameId view, uint32_t code, intptr_t wparam) {
    GmViewState& s = GmViewStateGet();
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    switch (code) {
    case 0x10000096:
        // The value is sent only when the part is made now. A part that is already there does not
        // hear of the new value.
        if (!FrameGetChild(view, 2))
            if (const FrameId f = EnsurePart(view, 2, 0x80, nullptr, -4)) FrameSend(f, 70, intptr_t(FirstWordOf(wparam)), 0);
        return 1;
    case 0x1000016A:
        if (!FrameGetChild(view, 3))
            if (const FrameId f = EnsurePart(view, 3, 0x1020, nullptr, 0)) {
                // The browser is the roll in a dialog: caption, close button and sizing corner.
                FramePushProc(f, &UiCtlDlgProc, kUiDlgCaption | kUiDlgResizeB | kUiDlgResizeA | kUiDlgCloseButton);
                const int16_t size[2] = {300, 300};
                FrameSetDefaultSize(f, size);
                FrameSetRect(f, FramePoint{362.0f, 234.0f}, FrameSize{300.0f, 300.0f});
                FrameSend(f, 70, 5, 0);
            }
        return 1;
    case 0x100000F1: {
        // A book replaces the NPC dialog it may have come from. A book made now is placed by
        // the view's form: the form links only the children that exist when it is applied, so
        // it is applied to the view again.
        CloseNpcWindows(view);
        FrameId f = FrameGetChild(view, 10);
        if (!f && (f = GmViewCreatePart(view, kFrameStylePopup, 10, 0, L"Book")) != 0) FrameSetForm(view, L"GmView");
        if (f) FrameSend(f, 70, wparam, 0);
        return 1;
    }
    case 0x1000012C:
        DestroyFloating(view, 90);
        if (const FrameId f = GmViewCreatePart(view, 0, 90, 0, L"DlgRedirect")) {
            FrameSetLayer(f, 2);
            FrameSetForm(f, L"GmView-Popup");
        }
        return 1;
    case 0x1000014F:
    case 0x10000150:
    case 0x10000151:
    case 0x10000152:
    case 0x10000153:
        if (const FrameId f = EnsurePart(view, 8, 0x80, nullptr, 6)) FrameSend(f, code, wparam, 0);
        return 1;
    case 0x10000157:
        // An open summary receives the new record by message 70. A summary made now gets it as its
        // creation argument instead, so it does not need the message.
        if (const FrameId f = FrameGetChild(view, kGmViewChildScoreSummary)) {
            FrameSend(f, 70, wparam, 0);
        } else if (const FrameId c = GmViewCreatePart(view, 0x100, kGmViewChildScoreSummary, wparam, nullptr)) {
            FrameSetLayer(c, 3);
        }
        return 1;
    case 0x10000143:
    case 0x10000144:
    // The three codes are consecutive, so the difference to the first is the kind: 0x10000143
    // gives 0, 0x10000144 gives 1 and 0x10000145 gives 2.
    case 0x10000145: Promotion(view, code - 0x10000143, wparam); return 1;
    case 0x1000008A: Death(view, true); return 1;
    case 0x1000008B: Death(view, false); return 1;
    case 0x100000FA: Salvage(view, words); return 1;
    case 0x100000FD:
    case 0x100000FE: NOTIFY_CALL(ItemCliSalvageAcceptAlt); return 1;
    case 0x100000FF:
        if (words) {
            // The pair is kept for the salvage notification that follows. Salvage reads the second
            // word as the kit and passes both on to window 40.
            s.salvageKit[0] = words[0];
            s.salvageKit[1] = words[1];
        }
        return 1;
    // The argument is the address of the stored use inside the view state, so unlike the local
    // records it stays readable after the window has been opened.
    case 0x10000106: Open(view, 22, reinterpret_cast<intptr_t>(&s.lastItemUse)); return 1;
    case 0x100001A0: // {unused, state, target, upgrade}
        if (words) {
            // The words are reordered from the notification's layout into the stored use. The use
            // is kept because the answer comes later: 0x10000105 adds it and applies the use.
            s.lastItemUse = GmItemUseTarget{words[2], words[1], 0, words[3]};
            NOTIFY_CALL(ItemAskUpgrade, words[2]);
        }
        return 1;
    case 0x10000116:
        if (words) {
            const auto* rec = reinterpret_cast<const PartyText*>(wparam);
            if (rec->text) Show(kChannelError, rec->text);
        }
        return 1;
    case 0x10000186:
        if (const FrameId f = Open(view, 9, 0)) FrameSend(f, 70, wparam, 0);
        return 1;
    case 0x100000DF:
        if (!HiddenByPlacement(kGmViewChildHint))
            if (const FrameId q = FrameGetChild(view, kGmViewChildHint)) FrameSend(q, 74, intptr_t(FirstWordOf(wparam)), 0);
        return 1;
    // These codes are claimed without doing anything. Answering 1 keeps them from being offered to
    // the handlers after this one.
    case 0x100000FC:
    case 0x1000012A:
    case 0x10000090:
    case 0x10000091:
    case 0x10000109: return 1;
    default: return 0;
    }
}

// A flag preference changed ({index, value}).
void PreferenceChanged(const PrNotifyRecord* rec) {
    if (!rec) return;
    GmViewState& s = GmViewStateGet();
    const GmViewLinks& V = GmViewL();
    // Sets or clears one bit of the view flags and leaves the others alone.
    auto flag = [&](uint32_t bit, bool on) { s.flags = on ? (s.flags | bit) : (s.flags & ~bit); };
    auto pref = [&](uint32_t n) { return V.PrGetFlag ? V.PrGetFlag(n) : 0u; };
    switch (rec->index) {
    // Preferences 21 and 23 are stored inverted: the preference allows something and the view flag
    // forbids it. Value 0 therefore sets the flag, and another value clears it.
    case 21: flag(kGmViewNoClickAttack, rec->value == 0); break;
    case 22: GmCamSetInvertY(rec->value); break;
    case 23: flag(kGmViewNoGroundMove, rec->value == 0); break;
    // The agent view takes both options in one call, so a change of either one reads both
    // preferences again.
    case 57:
    case 58:
        if (V.AgentViewSetSelectionOptions) V.AgentViewSetSelectionOptions(pref(57), pref(58));
        break;
    case 59: GmViewApplyLabelMasks(); break;
    case 66:
        if (V.WalkSetDoubleTap) V.WalkSetDoubleTap(rec->value);
        break;
    case 89:
    case 90:
        // Number 89 belongs to the B labels and 90 to the A labels. The flag is stored before the
        // masks are applied.
        flag(rec->index == 89 ? kGmViewLabelsB : kGmViewLabelsA, rec->value != 0);
        GmViewApplyLabelMasks();
        break;
    default: break;
    }
}

// Closes rows 25 and 55. Handlers that open an NPC window call this first, so a dialog from an
// earlier agent does not remain beside the new one.
void CloseNpcWindows(FrameId view) {
    Close(view, 25);
    Close(view, 55);
}

// Choose an agent ({flags, agent}): select it, hand control over, note it for the camera and
// act on it.
void ChooseAgent(FrameId view, uint32_t flags, AgentId agent) {
    (void)view;
    const GmViewNotifyLinks& L = GmViewNotifyL();
    if (AgentValid(agent)) NOTIFY_CALL(SelectAgent, agent);
    // Control is not handed over while the signal flag is set. Otherwise the agent is first tried
    // as a player, by player number, and as a plain agent only if that did not apply.
    if (!(GmViewStateGet().flags & kGmViewSignal)) {
        const uint32_t player = L.AgentPlayerNumber && AgentValid(agent) ? L.AgentPlayerNumber(agent) : 0;
        if (player && L.CanControlPlayer && L.CanControlPlayer(player))
            NOTIFY_CALL(ControlPlayer, player);
        else if (L.CanControlAgent && L.CanControlAgent(agent))
            NOTIFY_CALL(ControlAgent, agent);
    }
    // Bit 1 notes the choice for the camera and bit 2 suppresses the action. With flags 2 the
    // agent is noted and acted on with click flags 2, with flags 6 it is noted and nothing more.
    // Masking with 3 keeps bit 2 out of GmViewAgentAction, which asserts on it.
    if (flags & 2) GmCamNoteSelect();
    if (!(flags & 4) && AgentValid(agent)) NOTIFY_CALL(AgentAction, agent, 0, flags & 3);
}

// The NPC windows' notifications; 1 when the code is one of them.
uint32_t NpcNotification(FrameId view, uint32_t code, intptr_t wparam) {
    GmViewState& s = GmViewStateGet();
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    switch (code) {
    case 0x1000004F: {
        const AgentId current = GmViewNotifyL().SelectedOrHovered ? GmViewNotifyL().SelectedOrHovered() : 0;
        // The NPC windows stay open while the selected or hovered agent is the one they belong to.
        // Automatic walking begins in either case.
        if (current != s.placeAgent) CloseNpcWindows(view);
        NOTIFY_CALL(WalkBeginAuto);
        return 1;
    }
    case 0x100000A2:
        if (!words) return 1;
        CloseNpcWindows(view);
        Open(view, 44, wparam);
        // Remembers whose window is open. The walk notification above compares this agent with the
        // selection to decide whether the windows must close.
        s.placeAgent = words[0];
        return 1;
    case 0x100000A3: {
        const auto* r = reinterpret_cast<const SvcDialogRecord*>(wparam);
        if (!r) return 1;
        // A dialog without text closes row 25 and leaves row 55 and the remembered agent as they
        // are. The text is tested before the other windows are touched.
        if (!r->text || !r->text[0]) {
            LogReport(2, "GmViewNotify", __LINE__, "dialog of agent %u without text: its window is closed", r->agent);
            Close(view, 25);
            return 1;
        }
        CloseNpcWindows(view);
        Open(view, 25, wparam);
        s.placeAgent = r->agent;
        return 1;
    }
    case 0x100000B0:
        if (words) ChooseAgent(view, words[0], words[1]);
        return 1;
    case 0x100000B1:
        if (words) {
            // Turns the player number into an agent and then follows the same path as a choice by
            // agent. A player without an agent gives 0, which is neither selected nor acted on.
            const AgentId agent = GmViewNotifyL().PlayerAgent ? GmViewNotifyL().PlayerAgent(words[1]) : 0;
            ChooseAgent(view, words[0], agent);
        }
        return 1;
    default: return 0;
    }
}

// ---- Skill activity, hints, party, items, commanders, pets, shakes -----------------------------

const GmViewItemHooks* s_itemHooks = nullptr;

constexpr uint32_t kChildPartyBox = 6;
constexpr uint32_t kChildItemSplitMove = kGmViewChildItemSplitMove;
constexpr uint32_t kItemSplitMovePrompt = 32942, kItemSplitMoveLabel = 32945;
constexpr uint32_t kWinSkillTome = 45;
constexpr uint32_t kWinPartyBattle = 27;
constexpr uint32_t kWinNpcInteract = 55;
constexpr uint32_t kMaxHeroSlot = 6;
// Amplitude lost for each unit of distance. A shake of amplitude 1 is gone at 312.5 units, since 1
// / 0.0032 = 312.5.
constexpr float kShakeFalloff = 0.0032f;

// {agent, skill} of the skill activity lines, 0x10000023 canceled to 0x10000027 warming up.
void SkillActivityLine(uint32_t code, const uint32_t* words) {
    // Indexed by the code's distance from 0x10000023, so the order must follow the codes:
    // 0x10000025 has distance 2 and reads " used ". The range test below keeps the index within
    // the five entries.
    static const wchar_t* const kVerbs[] = {L" canceled ", L" executed ", L" used ", L" was interrupted while using ",
                                            L" is warming up "};
    if (!words || code < 0x10000023 || code > 0x10000027) return;
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const wchar_t* skill = L.SkillName ? L.SkillName(words[1]) : nullptr;
    CodedString text = TextConcat(AgentNameOr3(words[0]),
                                  TextEncodeParams(8, kTextParamStr1, kVerbs[code - 0x10000023], kTextParamEnd));
    text = TextConcat(text, skill ? skill : TextEncode(3));
    // The line goes out as a chat line on channel 5. The view hears its own broadcast but turns
    // only channel 7 into an error text, so nothing is shown twice.
    const CommCliChatLine line{5, text};
    FrameBroadcast(kMsgChatLine, reinterpret_cast<intptr_t>(&line), 0);
}

// The hero's commander slot from the commander table; false when the hero has none (logged).
bool CommanderSlot(uint32_t hero, uint32_t* slot) {
    if (GmViewCommanderSlot(hero, slot)) return true;
    LogPrintfA(LogProblem, "GmView: hero %u has no commander slot, ignored\n", unsigned(hero));
    return false;
}

void HeroCommander(FrameId view, uint32_t code, uint32_t hero) {
    uint32_t slot = 0;
    if (!CommanderSlot(hero, &slot)) return;
    const uint32_t index = kGmWinAgentCommander0 + slot;
    // Toggling an open window closes it. Toggling a closed one falls through to the opening below,
    // which is shared with the open notification and also tells an already open window its agent
    // again.
    if (code == kUiMsgHeroCommanderClose || (code == kUiMsgHeroCommanderToggle && IsOpen(view, index))) {
        Close(view, index);
        return;
    }
    // The word may be the hero or its agent (the command keys send the agent): the slot's hero
    // names the agent.
    if (const FrameId w = Open(view, index, 0)) FrameSend(w, 70, intptr_t(GmViewCommanderAgent(slot)), 0);
}

// The pet commander windows (rows 30-37) that show a pet.
bool PetWindowShows(FrameId w, AgentId pet) {
    // Message 70 with an address in the last argument asks the window which pet it shows. A window
    // that does not answer leaves 0, which matches no real pet.
    uint32_t shown = 0;
    FrameSend(w, 70, 0, reinterpret_cast<intptr_t>(&shown));
    return shown == pet;
}
void PetCommandersClose(FrameId view, AgentId pet) {
    // Covers the player's window and the seven hero windows. The search does not stop at the first
    // match, so each window showing this pet is closed.
    for (uint32_t index = kGmWinPetCommanderPlayer; index <= kGmWinPetCommanderPlayer + 7; ++index)
        if (const FrameId w = FrameGetChild(view, kGmViewChildWindowFirst + index))
            if (PetWindowShows(w, pet)) Close(view, index);
}
void PetCommanderOpen(FrameId view, AgentId pet) {
    // Chooses the window by owner: the player's own pet takes the first row, a hero's pet the row
    // after it plus the hero's slot. With the first row at 30, slot 0 gives row 31 and slot 6
    // gives row 37.
    uint32_t own = 0;
    const uint32_t hero = GmViewNotifyL().PetOwner ? GmViewNotifyL().PetOwner(pet, &own) : 0;
    uint32_t slot = 0;
    if (own)
        Open(view, kGmWinPetCommanderPlayer, intptr_t(pet));
    else if (hero && CommanderSlot(hero, &slot))
        Open(view, kGmWinPetCommanderPlayer + 1 + slot, intptr_t(pet));
    else
        LogPrintfA(LogProblem, "GmView: agent %u is nobody's pet, ignored\n", unsigned(pet));
}

// A shake weakened by the distance from the player's agent to a point.
void DistanceShake(float amplitude, float seconds, const Vector3& at, bool ground) {
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const AgentId own = GmViewL().CharCliGetPlayerAgent ? GmViewL().CharCliGetPlayerAgent() : 0;
    Vector3 p{};
    // Without a known position of the player's agent there is no distance to weaken by, and the
    // shake is dropped.
    if (!L.AgentPosition || !L.AgentPosition(own, &p)) return;
    // A ground shake ignores the height difference, because its sender gives only two coordinates.
    const float dx = p.x - at.x, dy = p.y - at.y, dz = ground ? 0.0f : p.z - at.z;
    // The strength falls off linearly. Amplitude 2 at 500 units leaves 2 - 1.6 = 0.4, and from 625
    // units on nothing is left and the camera is not called.
    const float a = amplitude - kShakeFalloff * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (a > 0.0f) NOTIFY_CALL(CamShake, a, seconds);
}

// Moves an item into a bag, whole or in part. A whole move goes straight to the Move hook. A split
// first opens the quantity dialog, whose answer arrives through GmViewNotifyChild in
// ItemSplitMoved.
void ItemRemove(FrameId view, const UiMsgItemRemoveRecord* rec) {
    const GmViewItemHooks* h = s_itemHooks;
    if (!rec) return;
    // kUiMsgAnySlot skips the size test. A definite slot needs the BagSize hook to be checked, so
    // it is refused when that hook is absent.
    if (rec->slot != kUiMsgAnySlot && (!h || !h->BagSize || rec->slot >= h->BagSize(rec->bag))) {
        LogPrintfA(LogProblem, "GmView: slot %u outside bag %u, ignored\n", unsigned(rec->slot), unsigned(rec->bag));
        return;
    }
    const uint32_t quantity = h && h->Quantity ? h->Quantity(rec->item) : 0;
    // A quantity other than 0 can come only from an existing hook table, so h is known to be set
    // when its Move entry is read. Swapping the two tests would read through a null pointer when
    // no hooks are set.
    if (!quantity || !h->Move) {
        LogPrintfA(LogDetail, "GmView: item %u not moved\n", unsigned(rec->item));
        return;
    }
    // An item with a quantity of 1 cannot be divided, so it moves whole even if a split was asked
    // for.
    if (rec->split && quantity >= 2) {
        // The split dialog asks how many; it keeps where they go and hands it back with 70.
        DestroyFloating(view, kChildItemSplitMove);
        const GmItemSplitCreate create{rec->item, kItemSplitMovePrompt, kItemSplitMoveLabel};
        if (const FrameId f = GmViewCreatePart(view, 0, kChildItemSplitMove, reinterpret_cast<intptr_t>(&create),
                                               L"ItemSplit")) {
            const uint32_t where[2] = {rec->bag, rec->slot};
            FrameSend(f, kGmItemSplitMsgSetCaller, reinterpret_cast<intptr_t>(where), 0);
        }
        return;
    }
    h->Move(rec->item, quantity, rec->bag, rec->slot);
}

// The split dialog's answer {item, count}: the count goes where the dialog was asked to put it,
// while the item still exists and the count is not more than it holds.
void ItemSplitMoved(FrameId dialog, const GmItemSplitResult* result) {
    const GmViewItemHooks* h = s_itemHooks;
    if (!result || !result->item || !result->count || !h || !h->Move || !h->Quantity) return;
    // The quantity is asked for again, because the stack may have shrunk or gone while the dialog
    // was open. With 5 items left an answer of 5 still moves, and an answer of 6 is logged and
    // dropped.
    const uint32_t quantity = h->Quantity(result->item);
    if (quantity == 0 || result->count > quantity) {
        LogPrintfA(LogProblem, "GmView: split of item %u (%u of %u) not moved\n", unsigned(result->item),
                   unsigned(result->count), unsigned(quantity));
        return;
    }
    // The dialog writes the bag and slot it was given into this pair. If it does not answer, the
    // pair stays at bag 0 with no particular slot.
    uint32_t where[2] = {0, kUiMsgAnySlot};
    FrameSend(dialog, kGmItemSplitMsgGetCaller, 0, reinterpret_cast<intptr_t>(where));
    h->Move(result->item, result->count, where[0], where[1]);
}

void PartyBox(FrameId view, const uint32_t* words) {
    struct Rec {
        uint32_t kind, code;
        const wchar_t* text;
    };
    const auto* r = reinterpret_cast<const Rec*>(words);
    const GmViewNotifyLinks& L = GmViewNotifyL();
    // The box appears for code 8 and for the party leader. Without a linked leader test nobody
    // counts as leader.
    if (!r || r->code != 8 || !L.IsPartyLeader || !L.IsPartyLeader()) return;
    DestroyFloating(view, kChildPartyBox);
    UiMessageBoxCreate(view, kChildPartyBox, r->text, r->kind == 80 ? 1 : 0, 0);
}

// A hint ({id, ...}) joins the "Hint" queue unless its placement hides it or it shows already.
void HintShow(FrameId view, const uint32_t* record) {
    // Accepts a view of 0, because GmViewShowHint passes on the current view as it is.
    const FrameId q = view ? FrameGetChild(view, kGmViewChildHint) : 0;
    if (!record || !q || HiddenByPlacement(kGmViewChildHint)) return;
    FrameId shown = 0;
    // Message 77 looks for an entry by id. The hint's first word is used both here and as the id
    // of the new entry below, which is how a hint that is already in the queue is recognised.
    FrameSend(q, 77, intptr_t(record[0]), reinterpret_cast<intptr_t>(&shown));
    if (shown) return;
    const UiFrameQueueChildRecord entry{0, record[0], GmViewGetPartProc(kGmViewChildHint),
                                        reinterpret_cast<intptr_t>(record)};
    FrameSend(q, 75, reinterpret_cast<intptr_t>(&entry), 0);
}

void InventoryOnItem(FrameId view, uint32_t item) {
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const GmViewLinks& V = GmViewL();
    // Flag preference 48 arms this once: while it is set, an arriving item may open the inventory,
    // and the end of the function clears it.
    if (!item || !V.PrGetFlag || !V.PrGetFlag(48)) return;
    if (GmViewCurrentWorldIndex() == 1) {
        const uint32_t type = L.ItemType ? L.ItemType(item) : 0;
        // Items of types 6 and 20 return before the preference is cleared, so the next item can
        // still open the inventory.
        if (type == 6 || type == 20) return;
        if (const FrameId w = Open(view, kGmWinInventory, 0)) FrameSend(w, 72, 0, 0);
    }
    // Reached in other worlds as well, where the inventory is not opened. The preference is used
    // up there too.
    NOTIFY_CALL(PrSetFlag, 48, 0);
}

// The vendor window (row 54; row 55 for kind 6) for the dialog agent: kinds 8 and 9 want the
// big layout. An open window takes the record, unless it is small and the big one is wanted.
void VendorWindow(FrameId view, const CharCliDialogNote* n) {
    // Opens or updates the vendor window. A new dialog first discards the old window and closes
    // the NPC windows. An existing window of suitable size then just takes the record, and in the
    // remaining cases the window is opened if needed, laid out and given the record.
    if (!n) return;
    GmViewState& s = GmViewStateGet();
    const uint32_t index = n->kind == 6 ? kWinNpcInteract : kGmWinVendor;
    const intptr_t record = reinterpret_cast<intptr_t>(n);
    if (n->newDialog) {
        if (const FrameId old = FrameGetChild(view, kGmViewChildWindowFirst + index)) FrameDestroy(old);
        s.placeAgent = n->agent;
        CloseNpcWindows(view);
    }
    const bool big = n->kind == 8 || n->kind == 9;
    FrameId w = FrameGetChild(view, kGmViewChildWindowFirst + index);
    const bool fresh = !w;
    // The user value remembers the layout, 1 for big and 0 for small. Kind 8 on a small window
    // goes on to be laid out big, while a small kind on a big window takes the record and stays
    // big. Kind 6 does not use this short way.
    if (n->kind != 6 && w && !(big && FrameGetUserValue(w) == 0)) {
        FrameSend(w, 70, record, 0);
        return;
    }
    if (!w) w = Open(view, index, 0);
    if (!w) return;
    FrameSetUserValue(w, big ? 1 : 0);
    if (big) {
        // The big layout keeps its own place: its moves are not stored as the merchant window's.
        FrameSetForm(w, L"GmView-Vendor-Big");
        FrameProcSetFlags(w, &UiCtlDlgProc, kUiDlgNoMoveNotice, 0);
    } else {
        FrameSetForm(w, L"GmView-Vendor");
        GmViewRestorePlacement(w, kUiDlgResizeA | kUiDlgResizeB, 92);
    }
    // The title names the agent and is set when the window was opened in this call. An existing
    // window keeps its title.
    if (fresh) FrameSetTitle(w, AgentNameOr3(n->agent));
    FrameSend(w, 70, record, 0);
}

// A guild invitation arrived ({invitation}): kind 0 names a guild, kinds 1 and 2 a character
// and the guild.
void GuildInvitationLine(intptr_t wparam) {
    // The argument is the address of a pointer to the invitation, so there are two levels, and
    // both may be null.
    const auto* inv = wparam ? *reinterpret_cast<const GuildInvitation* const*>(wparam) : nullptr;
    if (!inv) return;
    if (inv->kind > 2) {
        LogPrintfA(LogProblem, "GmView: guild invitation of kind %u ignored\n", unsigned(inv->kind));
        return;
    }
    // Each buffer has 33 units, is zeroed and receives at most 32. wcsncpy writes no terminator
    // when the source fills the count, so the last zero is what ends a full-length name.
    wchar_t guild[33] = {}, character[33] = {};
    std::wcsncpy(guild, inv->guildName, 32);
    std::wcsncpy(character, inv->characterName, 32);
    if (inv->kind == 0) {
        Show(kChannelInfo, TextEncodeParams(32919, kTextParamStr1, guild, kTextParamEnd));
        return;
    }
    Show(kChannelInfo, TextEncodeParams(inv->kind == 1 ? 1844 : 32920, kTextParamStr1, character, kTextParamStr1 + 1,
                                        guild, kTextParamEnd));
}

// Another party asked the own party ({search entry id}).
void SearchLinkLine(uint32_t entry) {
    // The name is looked up from the entry's id. An entry that has gone, or one with an empty
    // name, is logged and shows no line.
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const wchar_t* name = L.SearchEntryName ? L.SearchEntryName(entry) : nullptr;
    if (!name || !name[0]) {
        LogPrintfA(LogProblem, "GmView: party search entry %u unknown, ignored\n", unsigned(entry));
        return;
    }
    Show(kChannelInfo, TextEncodeParams(57793, kTextParamStr1, name, kTextParamEnd));
}

// The name of the first key bound to a command, else the command's own name.
CodedString CommandKeyName(uint32_t command) {
    // The cursor starts at 0, so the search gives the first key bound to the command.
    uint32_t cursor = 0, key = 0;
    return ConstKeyGetName(FrameKeyFindBound(command, &cursor, &key) ? key : command);
}

// Last handler of the chain. A code unknown here makes GmViewNotifyHandle answer 0. Some codes
// carry a record in wparam and others the value itself, so each case has to read it in its own
// way.
uint32_t MoreNotification(FrameId view, uint32_t code, intptr_t wparam, intptr_t lparam) {
    GmViewState& s = GmViewStateGet();
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    const auto leader = [&] { return L.IsPartyLeader && L.IsPartyLeader(); };
    switch (code) {
    case 0x10000023:
    case 0x10000024:
    case 0x10000025:
    case 0x10000026:
    case 0x10000027: SkillActivityLine(code, words); return 1;
    case 0x10000148: {
        const wchar_t* text = L.QuestText ? L.QuestText(FirstWordOf(wparam)) : nullptr;
        if (text && text[0]) {
            // The notice's record, as the services send theirs: a word holding the coded text
            // (the queue's line reads the text through it).
            const wchar_t* record[1] = {TextEncodeParams(1735, kTextParamCoded1, text, kTextParamEnd)};
            // The view subscribes to this code as well, so its own NotifyText puts the line into
            // the queue. The record is a local array and lasts for the broadcast.
            FrameBroadcast(kMsgNotifyText, reinterpret_cast<intptr_t>(record), 0);
        }
        return 1;
    }
    case 0x100000DE: HintShow(view, words); return 1;
    case 0x100000B2: VendorWindow(view, reinterpret_cast<const CharCliDialogNote*>(wparam)); return 1;
    case 0x10000111:
    case 0x10000128: {
        // The party changed: its window made anew (observing: shown as flag preference 36 says,
        // with the map window); a new own party's other players become recent persons and
        // the commander table follows its heroes.
        const bool observing = Observing() != 0;
        // Each of the two codes belongs to one state: 0x10000111 to playing and 0x10000128 to
        // observing. The one that does not fit the current state is claimed and ignored, so the
        // window is not rebuilt twice.
        if (observing != (code == 0x10000128)) return 1;
        if (!observing) {
            const uint32_t party = FirstWordOf(wparam);
            const uint32_t own = GmViewL().MissionCliGetPlayerNumber ? GmViewL().MissionCliGetPlayerNumber() : 0;
            // Walks the members until the link answers 0. An empty link ends the loop before its
            // first step.
            for (uint32_t i = 0; L.PartyPlayer; ++i) {
                const uint32_t player = L.PartyPlayer(party, i);
                if (!player) break;
                if (player != own) NOTIFY_CALL(RecentPerson, player, 3);
            }
            GmHeroCommanderSync();
        }
        if (const FrameId old = FrameGetChild(view, kGmViewChildPartyWindow)) FrameDestroy(old);
        GmViewPartyWindowOpen(view);
        if (observing) {
            const uint32_t shown = GmViewL().PrGetFlag ? GmViewL().PrGetFlag(36) : 0;
            GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, shown ? 0 : 1);
            Open(view, kGmWinMapWindow, 0);
        }
        return 1;
    }
    case 0x1000012D: {
        const uint32_t flag = FirstWordOf(wparam);
        if (InstanceType() == 0 && (MapFlags() & 0x80000))
            GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, flag ? 1 : 0);
        // With a request pending and no message box on screen, the battle window opens right away.
        // While the box is there, its OK opens the window instead, through GmViewNotifyChild.
        if (!flag && L.PartyPending && L.PartyPending() && !FrameGetChild(view, kChildPartyBox))
            Open(view, kWinPartyBattle, 1);
        return 1;
    }
    case kUiPartyHeroAdded:
        // {party, hero member}: the skill lists hear of it; a hero of the local player takes a
        // commander slot.
        NOTIFY_CALL(SkillListNotify, code, wparam);
        if (const auto* r = reinterpret_cast<const uintptr_t*>(wparam)) {
            const auto* m = reinterpret_cast<const PartyHeroMember*>(r[1]);
            // The owner is tested against 0 because LocalPlayer answers 0 when its link is empty.
            // Two zeros would otherwise count as a match.
            if (m && m->owner && m->owner == LocalPlayer()) GmHeroCommanderAdd(m->heroId);
        }
        return 1;
    case kUiPartyHeroRemoved:
        // {party, agent, owner, hero}: the local player's hero leaves its commander window.
        if (words && words[2] && words[2] == LocalPlayer()) {
            // The window is closed before the hero leaves the commander table. Handling the close
            // looks the hero's slot up in that table, so after the removal the slot would not be
            // found and the window would stay open.
            FrameBroadcast(kUiMsgHeroCommanderClose, intptr_t(words[3]), 0);
            GmHeroCommanderRemove(words[3]);
        }
        return 1;
    case kUiMsgHelpTopicSeen: {
        const uint32_t flag = L.HelpTopicFlag ? L.HelpTopicFlag(FirstWordOf(wparam)) : 0;
        // A topic without a flag answers 0 and changes nothing. Flag 93 is excepted: seeing its
        // topic does not set it.
        if (flag && flag != 93) NOTIFY_CALL(PrSetFlag, flag, 1);
        return 1;
    }
    case 0x100000F3: InventoryOnItem(view, FirstWordOf(wparam)); return 1;
    case 0x10000100: {
        Close(view, kWinSkillTome);
        const wchar_t* name = words && L.ItemName ? L.ItemName(words[0]) : nullptr;
        // The old window has been closed by now, so an item without a name leaves no window of
        // this row open.
        if (name)
            if (const FrameId w = Open(view, kWinSkillTome, wparam)) FrameSetTitle(w, name);
        return 1;
    }
    case 0x10000105:
        if (words) {
            // Completes the use stored by 0x100001A0 and applies it. The stored use stays in the
            // view state afterwards.
            s.lastItemUse.answer = words[1];
            if (L.ItemApplyUse) L.ItemApplyUse(s.lastItemUse);
        }
        return 1;
    case 0x10000066: // the character service sends the point kind itself, not a record
        if (!(MapFlags() & 0x40000) && GmViewL().MapGetId && GmViewL().MapGetId() != 212 && wparam == 9 &&
            L.Points && L.Points(9) == 2)
            Open(view, kGmWinDeckBuilder, 0);
        return 1;
    case 0x10000089:
        GmViewRegisterKeys(view);
        StartMenuDetachedRecreateAll(view, kGmViewChildStartMenuFirst);
        // Outside a developer session examine mode is switched off, so the flag cannot outlast the
        // session that allowed it.
        if (!DeveloperSession()) s.flags &= ~kGmViewExamine;
        return 1;
    case 0x10000137: PartyBox(view, words); return 1;
    case 0x10000115:
        if (FirstWordOf(wparam) == 0 && leader()) Open(view, kWinPartyBattle, wparam);
        return 1;
    case kUiMsgBattleChosen + 1: // 0x100001A2
        // {1, 0} opens the battle guide; {0, 0} follows a battle chosen elsewhere while the
        // selection was pending: the guide has nothing left to offer and goes (without the
        // withdrawal its close box would send).
        if (FirstWordOf(wparam) == 0) {
            if (IsOpen(view, kWinPartyBattle)) Close(view, kWinPartyBattle);
        } else if (leader()) {
            Open(view, kWinPartyBattle, wparam);
        }
        return 1;
    case 0x10000120: {
        const uint32_t player = FirstWordOf(wparam);
        const uint32_t own = GmViewL().MissionCliGetPlayerNumber ? GmViewL().MissionCliGetPlayerNumber() : 0;
        if (player && player != own) NOTIFY_CALL(RecentPerson, player, 3);
        return 1;
    }
    case 0x10000055: {
        // {agent, the buff's record}, pointer-sized words: the camera keeps the buff by its id
        // (its removal names that id), with its skill as the effect.
        const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* b = w ? reinterpret_cast<const CharCliBuffTarget*>(w[1]) : nullptr;
        const AgentId controlled = GmViewL().CharCliGetControlledAgent ? GmViewL().CharCliGetControlledAgent() : 0;
        // The camera follows effects of the controlled agent alone. An agent of 0 is excluded
        // first, since it would match when there is no controlled agent.
        if (b && w[0] && AgentId(w[0]) == controlled) GmCamAddEffect(GmCamEffect{b->skill, b->value, b->buffId});
        return 1;
    }
    case 0x10000072: {
        struct Rec {
            float amplitude, seconds;
            uint32_t agent;
        };
        const auto* r = reinterpret_cast<const Rec*>(wparam);
        Vector3 at{};
        // The shake's centre is the named agent's position, with height counted. The next code
        // brings the point itself and measures on the ground.
        if (r && L.AgentPosition && L.AgentPosition(r->agent, &at)) DistanceShake(r->amplitude, r->seconds, at, false);
        return 1;
    }
    case 0x10000073:
        if (const auto* f = reinterpret_cast<const float*>(wparam)) DistanceShake(f[0], f[1], Vector3{f[2], f[3], 0.0f}, true);
        return 1;
    case kUiMsgHeroCommanderClose:
    case kUiMsgHeroCommanderOpen:
    case kUiMsgHeroCommanderToggle: HeroCommander(view, code, uint32_t(wparam)); return 1;
    case 0x100001A9: PetCommandersClose(view, AgentId(FirstWordOf(wparam))); return 1;
    case kUiMsgPetCommanderOpen: PetCommanderOpen(view, AgentId(wparam)); return 1;
    case kUiMsgPetCommanderToggle: {
        uint32_t open = 0;
        // The question is broadcast with the address of a local word, and a window showing this
        // pet can answer by writing to it. If nobody writes, the word stays 0 and the commander is
        // opened.
        const UiMsgPetQueryRecord q{uint32_t(wparam), &open};
        FrameBroadcast(kUiMsgPetCommanderQuery, reinterpret_cast<intptr_t>(&q), 0);
        if (open)
            PetCommandersClose(view, AgentId(wparam));
        else
            PetCommanderOpen(view, AgentId(wparam));
        return 1;
    }
    case kUiMsgItemUse: {
        const auto* r = reinterpret_cast<const UiMsgItemUseRecord*>(wparam);
        if (!r || !r->item || !r->agent) {
            LogPrintfA(LogProblem, "GmView: item use without an item or a target, ignored\n");
        } else if (s_itemHooks && s_itemHooks->UseOn) {
            s_itemHooks->UseOn(r->item, r->agent);
        } else {
            LogPrintfA(LogDetail, "GmView: item use has no helper yet\n");
        }
        return 1;
    }
    case kUiMsgItemRemove: ItemRemove(view, reinterpret_cast<const UiMsgItemRemoveRecord*>(wparam)); return 1;
    case kUiHeroActivated:
        if (const auto* h = reinterpret_cast<const uint32_t*>(wparam)) GmViewCharacterHints(h[0], AgentId(h[1]));
        return 1;
    case kUiGuildInvitationAdded: GuildInvitationLine(wparam); return 1;
    // The controlled player number comes as the argument itself.
    case kUiCharControlGiven:
        if (GmViewL().WalkSetPlayer) GmViewL().WalkSetPlayer(uint32_t(wparam));
        return 1;
    case kUiMissionChatLine: NOTIFY_CALL(ShowLabel, view, reinterpret_cast<const void*>(wparam)); return 1;
    case kUiAttribUnlisted:
    case kUiAttribEntry: NOTIFY_CALL(SkillListNotify, code, wparam); return 1;
    case kUiCharFeat5: {
        const uint32_t record[2] = {1, 0};
        FrameBroadcast(kMsgFeat5Follow, reinterpret_cast<intptr_t>(record), 0);
        return 1;
    }
    case kFriendsMsgWhisper:
        // {name}: the chat window starts a whisper to it.
        if (const auto* name = reinterpret_cast<const wchar_t* const*>(wparam))
            if (const FrameId chat = FrameGetChild(view, kGmViewChildChat)) FrameSend(chat, kGmChatMsgWhisper, intptr_t(*name), 0);
        return 1;
    // An item gone, replaced, changed or with its files loaded: its cached icon is dropped (and
    // made again on its next use). A changed look or files that arrived make the icon ready
    // anew: the windows showing the item are told to draw it again.
    case kUiItemRemoved:
        // A removal carries the item in its second word, unlike the replaced, changed and loaded
        // records, which carry it in the first.
        if (words) UiIconDropItem(words[1]);
        return 1;
    case kUiItemReplacedOld:
        if (words) UiIconDropItem(words[0]);
        return 1;
    case kUiItemChanged:
    case kUiItemFilesLoaded:
        if (words) UiIconRenewItem(words[0]);
        return 1;
    // The one case of this function that uses lparam: the sender passes the record to be filled
    // there.
    case kDlgCustomizeMsgQuery: GmViewAnswerHudQuery(view, reinterpret_cast<CustomizeWindowsQuery*>(lparam)); return 1;
    case kUiSearchIncomingLink: SearchLinkLine(FirstWordOf(wparam)); return 1;
    // The district number comes as the argument itself.
    case kUiDistrictChanged: GmViewSendDistrict(view, int32_t(wparam)); return 1;
    default: return 0;
    }
}
} // namespace

// Keeps the pointer and copies nothing, so the hook table must outlive its use. A null argument
// takes the hooks away, and item moves and uses are then logged instead.
void GmViewSetItemHooks(const GmViewItemHooks* hooks) { s_itemHooks = hooks; }

// True for a valid agent other than the player's own that is of the character type, has an
// allegiance other than 3 and belongs to a player. A missing type or allegiance link makes the
// answer false, which keeps the trade button hidden.
bool GmViewIsTradable(AgentId a) {
    const GmViewLinks& V = GmViewL();
    const AgentId own = V.CharCliGetPlayerAgent ? V.CharCliGetPlayerAgent() : 0;
    return AgentValid(a) && a != own && V.AgentViewGetType && V.AgentViewGetType(a) == kAgentViewCharacter &&
           V.AgentViewGetAllegiance && V.AgentViewGetAllegiance(a) != 3 && IsPlayerCharacter(a);
}

// Accepts a hero id or an agent id in the same word. It is tried as a hero first and then as the
// hero of that agent, so a number that fits both is taken as the hero. A slot outside the table is
// skipped, and slot is written on success only.
bool GmViewCommanderSlot(uint32_t heroOrAgent, uint32_t* slot) {
    if (!heroOrAgent) return false;
    const uint32_t asAgent = GmViewNotifyL().HeroOfAgent ? GmViewNotifyL().HeroOfAgent(heroOrAgent) : 0;
    for (uint32_t key : {heroOrAgent, asAgent}) {
        const GmCommanderRecord* r = key ? GmHeroCommanderFind(key) : nullptr;
        if (!r || r->slot >= kGmHeroCommanderSlots) continue;
        *slot = r->slot;
        return true;
    }
    return false;
}

// Searches the pets from the start and answers the first one of this owner. Owner 0 does not enter
// the loop, so pets without an owner are not found by it.
AgentId GmViewPetOf(AgentId owner) {
    CharCliPet p{};
    for (uint32_t cursor = 0; owner && CharCliPetEnum(&cursor, &p);)
        if (p.owner == owner) return p.agent;
    return 0;
}

AgentId GmViewCommanderAgent(uint32_t slot) {
    const GmCommanderRecord* r = GmHeroCommanderBySlot(slot);
    return r && GmViewNotifyL().HeroAgent ? GmViewNotifyL().HeroAgent(r->heroKey) : 0;
}

// Without a map link the id is set to the table's size, which is one past its last row. That and
// other ids out of range give world 0.
uint32_t GmViewCurrentWorldIndex() {
    const uint32_t map = GmViewL().MapGetId ? GmViewL().MapGetId() : kConstMissionCount;
    const ConstMissionRow* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row->group : 0;
}

void GmViewToggleCurrentWorldMap(FrameId view) { GmViewToggleWorldMap(view, GmViewCurrentWorldIndex()); }

void GmViewShowHint(uint32_t text) {
    // The hint's whole create record: keyed by the text id, showing that text.
    const GmHintRecord record{text, TextEncode(text), 0, 0, 0};
    // The hint's first field is the text id, so asking for the same text twice does not queue it a
    // second time while it is still there.
    HintShow(GmViewGet(), reinterpret_cast<const uint32_t*>(&record));
}

void GmViewNotifySetLinks(const GmViewNotifyLinks* links) { s_links = links ? links : &kBoundLinks; }
const GmViewNotifyLinks& GmViewNotifyL() { return *s_links; }

// Turns an agent id into a child id of one floating range. Offset 0 and offsets from
// kGmViewRangeSize on are refused with 0, because a larger one would run past its range and could
// name a child of another.
uint32_t GmViewFloatingId(uint32_t base, uint32_t offset) {
    if (offset == 0 || offset >= kGmViewRangeSize) {
        LogPrintfA(LogProblem, "GmView: floating frame for %u ignored\n", unsigned(offset));
        return 0;
    }
    return GmViewChildId(base, offset);
}

// Codes the view subscribes to when it is set up. A new case for a broadcast code in the handlers
// below also needs its code in this list.
static const uint32_t kSubscriptions[] = {
    kMsgFeature,      kMsgPlayerViewMade, kMsgAgentRemoved, kMsgNpcLine,      kMsgFloatText,     kMsgFloatTextGone,
    kMsgFloatNumber,  kMsgFloatNumberGone, kMsgFloatKind3,  kMsgFloatKind3Gone, kMsgBubble,      kMsgBubbleGone,
    kMsgNameTag,      kMsgNameTagGone,    kMsgNameTagChanged, kMsgAgentStatus, kMsgFlash,        kMsgSelection,    kMsgHeroChat,      kMsgTargetMarker,
    kMsgEffectRemoved, kMsgCameraView,
    kMsgShake,        kMsgShakeSmooth,    kMsgChatLine,     kMsgSpeech,       kMsgPlayerSpeech,  kMsgNotifyText,
    kMsgReserved1A1,  kMsgUnlock0,        kMsgUnlock1,      kMsgUnlock2,      kMsgUnlock3,       kMsgPlayerGroup,
    kMsgTradeStart,   kMsgHoverPin,       kMsgExamine,      kMsgExamineMode,  kUiMsgHelpGuideOpen, kUiMsgSignalModifierQuery,
    kUiMsgTradeWithAgent, kUiMsgDeckBuilderToggle, kUiMsgReserved19E, kPrNotifyFlag, kUiMsgTempltClose, kUiMsgTempltQuery,
    kUiMsgTempltLoad, kUiMsgTempltManage, kUiMsgTempltSave, kUiMsgTempltCode,
    0x10000028, 0x10000040, 0x10000041, 0x10000042, 0x10000043, 0x10000192, 0x10000044, 0x10000052, 0x1000006D, 0x10000107,
    0x100000FB, 0x10000127, 0x10000169, 0x100001A7, 0x1000018F, 0x10000096, 0x1000016A, 0x100000F1, 0x1000012C,
    0x1000014F, 0x10000150, 0x10000151, 0x10000152, 0x10000153, 0x10000157, 0x10000143, 0x10000144, 0x10000145,
    0x1000008A, 0x1000008B, 0x100000FA, 0x100000FD, 0x100000FE, 0x100000FF, 0x10000106, 0x100001A0, 0x10000116,
    0x10000186, 0x100000DF, 0x100000FC, 0x1000012A, 0x10000090, 0x10000091, 0x10000109, 0x1000004F, 0x100000A2,
    0x100000A3, 0x100000B0, 0x100000B1, 0x10000148, 0x100000DE, kUiMsgHelpTopicSeen, 0x100000F3, 0x10000100, 0x10000105,
    0x10000066, 0x10000089, 0x10000137, 0x10000115, 0x100001A2, 0x10000120, 0x10000055, 0x10000072, 0x10000073,
    0x100001A9, kUiMsgHeroCommanderClose, kUiMsgHeroCommanderOpen, kUiMsgHeroCommanderToggle, kUiMsgPetCommanderOpen,
    kUiMsgPetCommanderToggle, kUiMsgItemUse, kUiMsgItemRemove, 0x100000B2, 0x10000111, 0x10000128, 0x1000012D,
    // Presence changes of friends and guild members, for the online and offline notices.
    0x10000088, 0x100000D7,
    kUiGuildInvitationAdded, kUiSearchIncomingLink, kUiDistrictChanged, kUiHeroActivated, kUiPartyHeroAdded,
    kUiPartyHeroRemoved, kUiCharControlGiven, kUiMissionChatLine, kUiAttribUnlisted, kUiAttribEntry, kUiCharFeat5,
    kFriendsMsgWhisper, kUiItemRemoved, kUiItemReplacedOld, kUiItemChanged, kUiItemFilesLoaded, kDlgCustomizeMsgQuery,
};

void GmViewNotifySubscribe(FrameId view) {
    for (uint32_t code : kSubscriptions) FrameSubscribe(view, code);
}

// Entry point for the view's notifications. The codes in the switch are settled here, and the
// others are offered to four handlers in turn. The answer is 1 when the code was recognised, even
// if its record was empty.
uint32_t GmViewNotifyHandle(FrameId view, uint32_t code, intptr_t wparam, intptr_t lparam) {
    GmViewState& s = GmViewStateGet();
    (void)lparam;
    switch (code) {
    case kMsgFeature: FeatureLine(wparam); return 1;
    case 0x10000088:
    case 0x100000D7: GmPersonNotify(code, wparam); return 1;
    // The agent id and the player number come as the argument itself: a player character's
    // view made, a player's party changed.
    case kMsgPlayerViewMade: {
        const AgentId agent = AgentId(wparam);
        if (agent && GmViewNotifyL().AgentPlayerNumber) PartyTag(view, GmViewNotifyL().AgentPlayerNumber(agent));
        return 1;
    }
    case kMsgPlayerGroup: PartyTag(view, uint32_t(wparam)); return 1;
    case kMsgAgentStatus: AgentStatus(view, wparam); return 1;
    case kMsgAgentRemoved: GmCamOnAgentRemoved(AgentId(wparam)); return 1; // the agent id itself
    case kMsgNpcLine: NpcLineShow(view, reinterpret_cast<const NpcLine*>(wparam)); return 1;
    case kMsgFloatText:
    case kMsgFloatNumber:
    case kMsgFloatKind3:
        // A new floating tag joins those already over the agent (they share the child id and
        // each ends by itself); the removals below take them all.
        CreateFloating(view, code, GmViewFloatingId(kGmViewRange1, FirstWordOf(wparam)), 0, wparam);
        return 1;
    case kMsgFloatTextGone:
    case kMsgFloatNumberGone:
    case kMsgFloatKind3Gone: DestroyFloating(view, GmViewFloatingId(kGmViewRange1, FirstWordOf(wparam))); return 1;
    case kMsgBubble: {
        // {agent, text} from the character service.
        struct AgentText {
            uint32_t agent;
            const wchar_t* text;
        };
        const auto* b = reinterpret_cast<const AgentText*>(wparam);
        if (b) Bubble(view, b->agent, b->text, 0);
        return 1;
    }
    case kMsgBubbleGone: DestroyFloating(view, GmViewFloatingId(kGmViewRange2, FirstWordOf(wparam))); return 1;
    case kMsgNameTag:
    case kMsgNameTagChanged: NameTag(view, code, wparam); return 1;
    // The agent id comes as the argument itself.
    case kMsgNameTagGone: DestroyFloating(view, GmViewFloatingId(kGmViewRange3, uint32_t(wparam))); return 1;
    case kMsgAnimMonitor: AnimMonitor(view, wparam); return 1;
    case kMsgFlash: Flash(view, wparam); return 1;
    case kMsgSelection: SelectionChanged(view, reinterpret_cast<const SelectionRecord*>(wparam)); return 1;
    case kMsgHeroChat: HeroChatLine(reinterpret_cast<const HeroChat*>(wparam)); return 1;
    case kMsgTargetMarker: GmCamSetTargetMarker(FirstWordOf(wparam)); return 1;
    case kMsgEffectRemoved: {
        // The buff's key comes as the argument itself.
        const uint32_t effect = GmCamRemoveEffect(uint32_t(wparam));
        // The removed effect is returned by the camera, or kGmCamNoEffect when nothing was kept
        // under this key. Camera switch 10 is turned off if the effect was one of the two-shot
        // kind.
        if (effect != kGmCamNoEffect && GmCamIsTwoShotEffect(effect)) GmCamSetSwitch(10, 0);
        return 1;
    }
    case kMsgCameraView:
        if (const auto* out = reinterpret_cast<const CameraViewQuery*>(wparam))
            if (out->eye && out->target && out->fov) GmCamGetView(out->eye, out->target, out->fov);
        return 1;
    case kMsgShake:
        if (const auto* f = reinterpret_cast<const float*>(wparam)) GmCamShake(f[0], f[1]);
        return 1;
    case kMsgShakeSmooth:
        if (const auto* f = reinterpret_cast<const float*>(wparam)) GmCamShakeSmooth(f[0], f[1], f[2]);
        return 1;
    case kMsgChatLine:
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(wparam))
            if (line->channel == kChannelError) GmViewShowError(view, line->text);
        return 1;
    case kMsgSpeech:
        if (const auto* r = reinterpret_cast<const SpeechRecord*>(wparam))
            if (r->inner == 0 && (r->kind == 1 || r->kind == 11) && BubblesAllowed()) Bubble(view, r->agent, r->text, 0);
        return 1;
    case kMsgPlayerSpeech:
        if (const auto* r = reinterpret_cast<const PlayerSpeech*>(wparam)) {
            const bool kindOk = r->kind == 1 || r->kind == 3 || r->kind == 11;
            const AgentId agent = GmViewNotifyL().PlayerAgent ? GmViewNotifyL().PlayerAgent(r->player) : 0;
            // Kind 3 is accepted here in addition to the kinds 1 and 11 of agent speech. The
            // bubble gets kind 1, which tells it from the bubbles of agents.
            if (kindOk && agent && BubblesAllowed()) Bubble(view, agent, r->text, 1);
        }
        return 1;
    case kMsgNotifyText: NotifyText(view, wparam); return 1;
    case kMsgReserved1A1: return 1; // followed by other parts; nothing of the view's own
    case kMsgUnlock0: UnlockBlurb(view, 0, wparam); return 1;
    case kMsgUnlock1: UnlockBlurb(view, 1, wparam); return 1;
    case kMsgUnlock2: {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (words && words[1] != 0) UnlockBlurb(view, 2, wparam);
        return 1;
    }
    case kMsgUnlock3: UnlockBlurb(view, 3, wparam); return 1;
    case kMsgTradeStart: TradeStarts(view, reinterpret_cast<const TradeStart*>(wparam)); return 1;
    case kMsgHoverPin: {
        const AgentId agent = AgentId(wparam);
        if (agent) {
            // A non-zero agent pins hovering to it, and 0 releases the pin without changing who is
            // hovered.
            s.flags |= kGmViewHoverPinned;
            if (GmViewL().AgentViewSetHovered) GmViewL().AgentViewSetHovered(agent);
        } else {
            s.flags &= ~kGmViewHoverPinned;
        }
        return 1;
    }
    case kMsgExamine:
        if (DeveloperSession() && GmViewNotifyL().SelectedOrHovered) GmViewExamine(GmViewNotifyL().SelectedOrHovered());
        return 1;
    case kMsgExamineMode:
        if (DeveloperSession()) {
            s.flags ^= kGmViewExamine;
            Show(kChannelInfo, TextEncodeParams(8, kTextParamStr1,
                                                (s.flags & kGmViewExamine) ? L"Examine mode enabled."
                                                                           : L"Examine mode disabled.",
                                                kTextParamEnd));
        }
        return 1;
    case kUiMsgSignalModifierQuery:
        if (const auto* q = reinterpret_cast<const UiMsgAnswerRecord*>(wparam))
            if (q->answer) *q->answer = (s.flags & kGmViewSignal) ? 1 : 0;
        return 1;
    case kUiMsgTradeWithAgent: TradeWithAgent(view, AgentId(wparam)); return 1;
    case kUiMsgReserved19E: return 1;
    case kPrNotifyFlag: PreferenceChanged(reinterpret_cast<const PrNotifyRecord*>(wparam)); return 1;
    case kUiMsgTempltClose:
    case kUiMsgTempltQuery:
    case kUiMsgTempltLoad:
    case kUiMsgTempltManage:
    case kUiMsgTempltSave:
    case kUiMsgTempltCode: TemplateNotification(view, code, wparam); return 1;
    default:
        // The operators stop at the first handler that answers 1, so a code listed in two of them
        // reaches the earlier one alone. This order is part of the behaviour.
        return WindowNotification(view, code, wparam) || PopupNotification(view, code, wparam) ||
                       NpcNotification(view, code, wparam) || MoreNotification(view, code, wparam, lparam)
                   ? 1
                   : 0;
    }
}

// Takes the reports of the view's children, chosen by child id and then by code. A known child
// answers 1 even for a code that has no effect, and an unknown child answers 0.
uint32_t GmViewNotifyChild(FrameId view, const FrameNotifyRecord* rec) {
    if (!rec) return 0;
    const GmViewNotifyLinks& L = GmViewNotifyL();
    switch (rec->childId) {
    case kChildLeaveObserver:
        if (rec->code == kNotifyOk) {
            const uint32_t record[2] = {0, 0};
            FrameBroadcast(kMsgLeaveObserving, reinterpret_cast<intptr_t>(record), 0);
        }
        return 1;
    case kChildDropConfirm:
        // The prompt holds the item as its user value.
        if (rec->code == kNotifyOk && L.CharCliDropItem && rec->sender)
            L.CharCliDropItem(uint32_t(FrameGetUserValue(rec->sender)));
        return 1;
    case kChildGoldDrop:
        // The dialog reports the amount in wparam. An amount of 0 drops nothing.
        if (rec->code == kNotifyDone && rec->wparam != 0) NOTIFY_CALL(DropGold, uint32_t(rec->wparam));
        return 1;
    case kGmViewChildNotifyText:
        // The queue's confirmations never end the client; the client ends only through its
        // confirmed shutdown.
        if (rec->code == kNotifyOk) LogPrintfA(LogDetail, "GmView: a notify-text confirmation does not quit\n");
        return 1;
    case kChildSalvage:
    case kChildSalvageAlt:
        if (rec->code == kNotifyOk) {
            // The two prompts look alike but stand for different steps: the first sends the
            // acceptance, the other the continue request. Cancelling either one cancels the
            // salvage.
            if (rec->childId == kChildSalvage) NOTIFY_CALL(ItemCliSalvageAccept);
            else NOTIFY_CALL(ItemCliSalvageAcceptAlt);
        } else if (rec->code == kNotifyCancel) {
            NOTIFY_CALL(ItemCliSalvageCancel);
        }
        return 1;
    case kChildItemSplit:
        // The quantity dialog was made for its item (its creation argument, kept as user value).
        if (rec->code == kNotifyDone && L.DropItem && rec->sender) {
            const uint32_t item = uint32_t(FrameGetUserValue(rec->sender));
            // The item was stored on the dialog by GmViewItemDropPrompt and the chosen count comes
            // in lparam. A dialog without an item, or a count of 0 or less, does nothing.
            if (item && rec->lparam > 0) L.DropItem(item, uint32_t(rec->lparam));
        }
        return 1;
    case kChildItemSplitMove:
        if (rec->code == kNotifyDone && rec->sender)
            ItemSplitMoved(rec->sender, reinterpret_cast<const GmItemSplitResult*>(rec->wparam));
        return 1;
    case kGmViewChildWorldMap:
        // The world index is used when a map is created. Here the map exists, since it sent this
        // report, so the 0 has no effect.
        if (rec->code == kNotifyDone) GmViewToggleWorldMap(view, 0);
        return 1;
    case kChildPartyBox:
        // The party message box's OK while a party request waits: the battle choice, and the
        // mission status told so.
        if (rec->code == kNotifyDone && L.PartyPending && L.PartyPending()) {
            Open(view, kWinPartyBattle, 1);
            if (const FrameId status = FrameGetChild(view, kGmViewChildMissionStatus))
                if (const FrameId content = UiPlacementContainerGetChild(status, 0)) FrameSend(content, 70, 1, 0);
        }
        return 1;
    case kGmViewChildLevelProgress:
        if (rec->code == kNotifyDone) Open(view, kGmWinDeckBuilder, 0);
        return 1;
    case kGmViewChildStartMenuBar:
        // Kind 10: an entry of the bar's menu chosen (kind 9, an entry dropped on the view,
        // belongs to the start menu's detached entries).
        if (rec->code == 10) GmViewOpenMenuEntry(view, uint32_t(rec->wparam));
        return 1;
    case kGmViewChildBtnTrade:
        if (rec->code == kNotifyDone && L.SelectedOrHovered)
            FrameBroadcast(kUiMsgTradeWithAgent, intptr_t(L.SelectedOrHovered()), 0);
        return 1;
    default: return 0;
    }
}

// Shows up to four hints for a hero: unspent attribute points, an empty skill bar, nothing
// equipped in slot 0, and a line for hero 16 on maps with flag 0x40000. The second and third are
// limited to instance type 1.
void GmViewCharacterHints(uint32_t hero, AgentId agent) {
    constexpr uint32_t kCommandSkills = 143, kCommandInventory = 139;
    constexpr uint32_t kSkillBarSlots = 8;
    const GmViewNotifyLinks& L = GmViewNotifyL();
    const wchar_t* heroName = L.HeroName ? L.HeroName(hero) : nullptr;
    wchar_t literal[kCharCliHeroNameUnits + 1] = {};
    // The buffer has one unit more than is copied and starts zeroed, so a name of full length
    // still ends in a zero.
    if (heroName) std::wcsncpy(literal, heroName, kCharCliHeroNameUnits);
    const bool named = literal[0] != 0;
    auto hint = [&](const wchar_t* inner) {
        // A known hero name goes in as a literal string, otherwise the agent's coded name takes
        // its place. The inner text is coded parameter kTextParamCoded1 + 1 in both forms.
        Show(kChannelHero, named ? TextEncodeParams(1643, kTextParamStr1, literal, kTextParamCoded1 + 1, inner, kTextParamEnd)
                                 : TextEncodeParams(1643, kTextParamCoded1, AgentNameOr3(agent), kTextParamCoded1 + 1,
                                                    inner, kTextParamEnd));
    };
    const int32_t unspent = L.UnspentAttribPoints ? L.UnspentAttribPoints(agent) : 0;
    const int32_t total = L.TotalAttribPoints ? L.TotalAttribPoints(agent) : 0;
    // Needs at least 10 unspent points and more than half of the total, with the half rounded
    // down. With a total of 31 the half is 15, so 16 unspent points give the hint and 15 do not.
    if (unspent > 9 && total / 2 < unspent)
        hint(TextEncodeParams(56362, kTextParamNum1, uint32_t(unspent), kTextParamCoded1, CommandKeyName(kCommandSkills),
                              kTextParamEnd));
    if (InstanceType() == 1) {
        bool filled = false;
        // Counts from slot 7 down to 0 and stops at the first slot that holds a skill. The
        // decrement sits in the test because the unsigned counter could not go below 0.
        for (uint32_t slot = kSkillBarSlots; slot-- > 0 && !filled;)
            filled = L.SkillBarSkill && L.SkillBarSkill(agent, slot) != 0;
        // The link is tested again, because without it the loop finds nothing and a full bar would
        // be reported as empty.
        if (!filled && L.SkillBarSkill)
            hint(TextEncodeParams(56560, kTextParamCoded1, CommandKeyName(kCommandSkills), kTextParamEnd));
        if (L.HasEquippedItem && !L.HasEquippedItem(agent, 0))
            hint(TextEncodeParams(56561, kTextParamCoded1, CommandKeyName(kCommandInventory), kTextParamEnd));
    }
    if (hero == 16 && (MapFlags() & 0x40000))
        Show(kChannelInfo, TextEncodeParams(82876, kTextParamCoded1, TextEncode(82779), kTextParamEnd));
}

void GmViewCharacterHintsAll() {
    const GmViewNotifyLinks& L = GmViewNotifyL();
    if (!L.NextHero) return;
    uint32_t cursor = 0, hero = 0;
    AgentId agent = 0;
    while (L.NextHero(&cursor, &hero, &agent)) GmViewCharacterHints(hero, agent);
}

void GmViewExamine(AgentId agent) {
    if (!DeveloperSession() || !agent) return;
    // Ten digits and the command: agent ids of any size go whole.
    wchar_t command[32];
    // The command has 10 characters before the number and an agent id has at most 10 digits, which
    // with the terminator makes 21 of the 32 units. swprintf takes the size in units, hence the
    // division.
    std::swprintf(command, sizeof command / sizeof command[0], L"/.examine %u", unsigned(agent));
    NOTIFY_CALL(SendChat, command, 0);
}

// Shows one error text at a time: an older one is removed, the new one is made and styled, and the
// view's timer 0 is started for its lifetime.
void GmViewShowError(FrameId view, const wchar_t* text) {
    if (!view) return;
    if (const FrameId old = FrameGetChild(view, kGmViewChildErrorText)) {
        // The timer belongs to the view and not to the text. Left running, the old text's timer
        // would run out during the new text's time.
        FrameKillTimer(view, 0);
        FrameDestroy(old);
    }
    const FrameId t =
        FrameCreate(view, 0x24020, kGmViewChildErrorText, &CtlTextProc, reinterpret_cast<intptr_t>(text), L"TxtError");
    if (!t) return;
    FrameSetLayer(t, 1);
    FrameSetTextStyle(t, 8);
    const Color32 red = 0xFFFC423Bu; // red 252, green 66, blue 59, alpha 255
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&red), 0);
    FrameSend(t, 75, 8, 0);
    FrameSetTimer(view, 0, kErrorSeconds);
    PlaySound(kErrorSoundFile);
    FrameSetForm(view, L"GmView-Popup"); // places the text among the view's pop-ups
}

// Drops an item, asking first where needed. A stack opens the quantity dialog. A single item is
// dropped at once unless a trade is running (text 1111) or the last one began less than a minute
// ago (text 1112), and then a prompt asks.
void GmViewItemDropPrompt(FrameId view, uint32_t item, uint32_t quantity) {
    if (!view || !item) return;
    if (quantity > 1) {
        DestroyFloating(view, kChildItemSplit);
        if (const FrameId f = GmViewCreatePart(view, 0, kChildItemSplit, intptr_t(item), L"ItemDrop"))
            FrameSetUserValue(f, intptr_t(item));
        return;
    }
    uint32_t busy = 0;
    if (const FrameId trade = FrameGetChild(view, kChildTradeWindow))
        FrameSend(trade, 71, 0, reinterpret_cast<intptr_t>(&busy));
    uint32_t text = 1111;
    if (!busy) {
        // The unsigned difference stays right when the millisecond clock wraps round: with a start
        // of 0xFFFFFFF0 and a present time of 5000, the result is 5016.
        if (Now() - GmViewStateGet().lastTradeTime >= kTradeInterval) {
            NOTIFY_CALL(CharCliDropItem, item);
            return;
        }
        text = 1112;
    }
    DestroyFloating(view, kChildDropConfirm);
    const wchar_t* name = GmViewNotifyL().ItemName ? GmViewNotifyL().ItemName(item) : nullptr;
    const wchar_t* coded = TextEncodeParams(text, kTextParamCoded1, name ? name : TextEncode(3), kTextParamEnd);
    // The item is kept on the prompt as its user value. GmViewNotifyChild reads it from there when
    // OK is pressed.
    if (const FrameId f = TextPrompt(view, kChildDropConfirm, 0x94000, coded, L"DropConfirm"))
        FrameSetUserValue(f, intptr_t(item));
}

// Asking again while the question is on screen does nothing, so there is one prompt at most.
void GmViewLeaveObserverConfirm(FrameId view) {
    if (!view || FrameGetChild(view, kChildLeaveObserver)) return;
    TextPrompt(view, kChildLeaveObserver, 0x254000, TextEncode(830), nullptr);
}

// Opens or closes the world map according to the user value on its frame: 0 is set on opening and
// 1 on closing. In state 2 the other children are hidden, and closing has to bring them back.
void GmViewToggleWorldMap(FrameId view, uint32_t worldIndex) {
    if (!view) return;
    FrameId map = FrameGetChild(view, kGmViewChildWorldMap);
    // A missing map counts as closed. A map that is still fading out also has the value 1, so it
    // is reused and faded in again, and the world index is ignored in that case.
    const intptr_t user = map ? FrameGetUserValue(map) : 1;
    if (!map || user == 1) {
        if (!map) {
            map = GmViewCreatePart(view, 0xA0, kGmViewChildWorldMap, intptr_t(worldIndex), nullptr);
            if (!map) return;
            FrameSetAlpha(map, 0.0f);
        }
        FrameSetUserValue(map, 0);
        FrameFadeAlpha(map, 4, 0.0f, 1.0f, 0.3f);
        FrameSetTimer(view, 1, 0.3f);
        FrameSend(map, 70, 1, 0);
        return;
    }
    if (user == 0) {
        // Closed before timer 1 ran out: the timer is stopped, and nothing has to be shown again.
        // State 2 instead clears the shown flag and removes the world map's hide reason from
        // children 11 to 131.
        FrameKillTimer(view, 1);
    } else if (user == 2) {
        GmViewStateGet().flags &= ~kGmViewWorldMapShown;
        GmViewSetHidden(11, 131, kGmHideWorldMap, 0);
    } else {
        LogPrintfA(LogProblem, "GmView: world map state %d\n", int(user));
        return;
    }
    FrameSend(map, 70, 0, 0);
    FrameSetUserValue(map, 1);
    FrameFadeAlpha(map, 4, 1.0f, 0.0f, 0.3f);
}
