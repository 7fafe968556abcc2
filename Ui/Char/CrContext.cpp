// CrContext: see CrContext.h.
#include "Ui/Char/CrContext.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"
#include "Ui/UiNeighbours.h"

#include <cstring>

namespace {

// Keeps the state of the character being made and sends the server requests that follow from its
// choices. Setters change the state and broadcast it; where a request is needed they send it at
// once or leave a deferral that Update picks up in a later frame. The updating flag lets one
// request round run at a time: a send sets it and an item notice clears it. Changes that can
// affect readiness run inside Watch. Init has to come first, because a zeroed deferredProfession
// reads as profession 0 waiting, not as none.
const char kSource[] = "CrContext";

// Indexed by doll slot, giving the equipment slot: doll slot 0 is equipment slot 4, doll slot 5 is
// 0, and doll slots 7 and 8 have none. Equipment slots 7 and 8 appear nowhere, so the reverse
// lookup finds no doll slot for them.
constexpr uint32_t kEquipOfDoll[kCrDollSlots] = {4, 2, 3, 6, 5, 0, 1, kCrEquipNone, kCrEquipNone};
constexpr uint32_t kThemes[kCrProfessions] = {0,          0xBD8403A2, 0xBFC032E8, 0x84342CB6,
                                              0x4362D1C8, 0xC7B94686, 0x57339EEC, 0xA068CDB1,
                                              0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
constexpr uint32_t kMusicStateCreation = 4;
// These limits are inclusive and are tested before a request is made; a larger value is logged and
// not sent.
constexpr uint32_t kMaxDye = 13;
constexpr uint32_t kMaxEquipSlot = 8;
constexpr uint32_t kMaxPvpItem = 339;
constexpr uint32_t kMaxUpgrade = 389;
// Flag preferences set when creation starts.
constexpr uint32_t kPrefFlagOn = 13, kPrefFlagOff1 = 15, kPrefFlagOff2 = 16;

// Signed difference of two millisecond times (the clock wraps).
bool Elapsed(uint32_t since, uint32_t ms) { return int32_t(TimeGetMs() - since) >= int32_t(ms); }

// Packing all ones yields the field's own bits as a mask. The other fields keep their bits, and a
// value too wide for its field is cut instead of spilling into a neighbour.
uint32_t ReplaceField(uint32_t word, uint32_t field, uint32_t value) {
    const UiNeighbours& nb = UiNb();
    const uint32_t mask = nb.CharCliPackAppearanceField(field, 0xFFFFFFFFu);
    return (word & ~mask) | (nb.CharCliPackAppearanceField(field, value) & mask);
}

} // namespace

uint32_t CrDollEquipSlot(uint32_t dollSlot) { return dollSlot < kCrDollSlots ? kEquipOfDoll[dollSlot] : kCrEquipNone; }

uint32_t CrEquipDollSlot(uint32_t equipSlot) {
    // Without this test kCrEquipNone would match the table's entry for doll slot 7.
    if (equipSlot >= kCrEquipNone) return kCrDollSlots;
    for (uint32_t i = 0; i < kCrDollSlots; ++i)
        if (kEquipOfDoll[i] == equipSlot) return i;
    return kCrDollSlots;
}

uint32_t CrCreationColour(uint32_t choice) { return ConstItemColorDyeSlot(choice); }

uint32_t CrProfessionTheme(uint32_t profession) { return profession < kCrProfessions ? kThemes[profession] : 0; }

// ---- Set-up -------------------------------------------------------------------------------------

void CCreateContext::Init(FrameId scene) {
    std::memset(&m, 0, sizeof m);
    m.scene = scene;
    m.page = kCrPageNone;
    m.profession = 1;
    // Left at zero, this would hold IsReady at 0 and make Update send profession 0.
    m.deferredProfession = kCrNoProfession;
    // No request yet: the first one may go at once.
    const uint32_t now = TimeGetMs();
    // The stamp lies exactly 50 ms back and Elapsed counts equality. If the subtraction wraps near
    // zero, the same unsigned arithmetic in Elapsed cancels it.
    m.professionTime = now - kCrProfessionDelayMs;
    m.itemTime = now - kCrItemDelayMs;
    PrSetFlag(kPrefFlagOn, 1);
    PrSetFlag(kPrefFlagOff1, 0);
    PrSetFlag(kPrefFlagOff2, 0);
    m.sex = RandomGet() & 1;
    TextSetGender(m.sex);
    // All 66 looks are drawn up front, so going to another sex or profession and back finds the
    // same look again. CrRandomLook takes the profession before the sex, the reverse of LookIndex.
    for (uint32_t v = 0; v < kCrVariants; ++v)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t p = 0; p < kCrProfessions; ++p) m.looks[LookIndex(v, s, p)] = CrRandomLook(v, p, s);
    // Written straight into the records without a request; SendProfession sends the dyes along
    // with the profession.
    for (CrItemRecord& r : m.items) r.dye = CrCreationColour(RandomGet() % kCrCreationColours);
}

// ---- Looks --------------------------------------------------------------------------------------

uint32_t CCreateContext::LookIndex(uint32_t variant, uint32_t sex, uint32_t profession) const {
    ED_ASSERT(variant < kCrVariants && sex < 2 && profession < kCrProfessions, kSource, 100);
    // Variant 2, sex 1, profession 10 gives 44 + 11 + 10 = 65, the last of the 66 words.
    return variant * 22 + sex * 11 + profession;
}

uint32_t& CCreateContext::Look() { return m.looks[LookIndex(m.variant, m.sex, m.profession)]; }
uint32_t CCreateContext::GetLook() const { return m.looks[LookIndex(m.variant, m.sex, m.profession)]; }
uint32_t CCreateContext::GetLookFor(uint32_t sex) const { return m.looks[LookIndex(m.variant, sex, m.profession)]; }

uint32_t CCreateContext::GetLookField(uint32_t field) const {
    ED_ASSERT(field < kCrLookFields, kSource, 101);
    return UiNb().CharCliUnpackAppearanceField(field, GetLook());
}

void CCreateContext::SetLookField(uint32_t field, uint32_t value) {
    // Profession, variant and sex choose which word is edited, so changing them here would make a
    // word disagree with its own index.
    ED_ASSERT(field < kCrLookFields && field != kCrFieldProfession && field != kCrFieldVariant &&
                  field != kCrFieldSex,
              kSource, 102);
    const uint32_t stored = CrLookValue(field, value, m.variant, m.sex, m.profession);
    uint32_t& word = Look();
    const uint32_t changed = ReplaceField(word, field, stored);
    // An unchanged word is not broadcast, so a page that writes back the value it was just told of
    // starts no message loop.
    if (changed == word) return;
    word = changed;
    FrameBroadcast(kCrMsgLookField, intptr_t(field), 0);
}

// ---- Choices ------------------------------------------------------------------------------------

template <class F>
void CCreateContext::Watch(F f) {
    // Readiness is compared across the whole of f, so passing states stay silent. When Update
    // sends a deferred profession, the result is 0 before because of the deferral and 0 after
    // because of the update, and nothing is broadcast.
    const uint32_t before = IsReady();
    f();
    if (IsReady() != before) FrameBroadcast(kCrMsgReady, 0, 0);
}

void CCreateContext::SetChapter(uint32_t chapter) {
    ED_ASSERT(chapter <= 3, kSource, 110);
    Watch([&] {
        m.chapter = chapter;
        // Chapter 0 withdraws a waiting profession and leaves the variant and the looks as they
        // were.
        if (chapter == 0) {
            m.deferredProfession = kCrNoProfession;
            return;
        }
        // The variant has to be set before Look is called, since Look picks the word by it.
        m.variant = chapter - 1;
        uint32_t& word = Look();
        word = ReplaceField(word, kCrFieldVariant, m.variant);
        const uint32_t own = ConstCharGetProfessionChapter(m.profession <= 10 ? m.profession : 1);
        // A profession whose own chapter is 0 fits every chapter. One that belongs to chapter 2
        // falls back to profession 1 when chapter 3 is chosen.
        const uint32_t profession = (own == 0 || own == chapter) ? m.profession : 1;
        // Unlike SetProfessionRequest, this does not wait for the 50 ms to pass; a running update
        // or suspension is what holds the request back.
        if (m.suspended || m.updating) {
            m.deferredProfession = profession;
            m.professionTime = TimeGetMs();
        } else {
            SendProfession(profession);
        }
    });
    FrameBroadcast(kCrMsgChapter, intptr_t(chapter), 0);
}

void CCreateContext::SetSex(uint32_t sex) {
    ED_ASSERT(sex < 2, kSource, 111);
    if (sex == m.sex) return;
    // The sex takes part in no request here and does not affect readiness. It selects another look
    // word and the gender used for text.
    m.sex = sex;
    TextSetGender(sex == 1 ? 1 : 0);
    FrameBroadcast(kCrMsgSex, 0, 0);
}

void CCreateContext::SetProfession(uint32_t profession) {
    ED_ASSERT(profession < kCrProfessions, kSource, 112);
    // This answer leaves the update open; an item notice is what ends it.
    Watch([&] { m.profession = profession; });
    FrameBroadcast(kCrMsgProfession, 0, 0);
    // The profession is part of the look index, so another look word is now current.
    FrameBroadcast(kCrMsgLookField, intptr_t(kCrFieldProfession), 0);
    Music();
}

void CCreateContext::SetProfessionRequest(uint32_t profession) {
    ED_ASSERT(profession >= 1 && profession < kCrProfessions, kSource, 113);
    Watch([&] {
        // A choice held back replaces the waiting one and restarts the delay. With choices at 0,
        // 30 and 60 ms the first is sent, the second is overwritten, and the third goes out at 110
        // ms or once the first one's update has ended, whichever is later.
        if (m.suspended || m.updating || !Elapsed(m.professionTime, kCrProfessionDelayMs)) {
            m.deferredProfession = profession;
            m.professionTime = TimeGetMs();
        } else {
            SendProfession(profession);
        }
    });
}

void CCreateContext::SetPage(uint32_t page) {
    ED_ASSERT(page < kCrPages, kSource, 114);
    if (page == m.page) return;
    m.page = page;
    FrameBroadcast(kCrMsgPage, 0, 0);
    Music();
}

void CCreateContext::SetNameAccepted(uint32_t accepted) {
    Watch([&] { m.nameAccepted = accepted ? 1 : 0; });
}

void CCreateContext::SetFlags(uint32_t bits) {
    const uint32_t flags = m.flags | bits;
    if (flags == m.flags) return;
    m.flags = flags;
    FrameBroadcast(kCrMsgFlags, 0, 0);
}

void CCreateContext::ClearFlags(uint32_t bits) {
    const uint32_t flags = m.flags & ~bits;
    if (flags == m.flags) return;
    m.flags = flags;
    FrameBroadcast(kCrMsgFlags, 0, 0);
}

void CCreateContext::SetPvp(uint32_t pvp) {
    if (pvp) SetFlags(kCrFlagPvp);
    else ClearFlags(kCrFlagPvp);
    PrSetFlag(kCrPrefFlagPvp, pvp ? 1 : 0);
    // The flag changes before the page, so listeners to the page message already see the new mode.
    // If page 0 is current, no page message follows.
    SetPage(0);
}

void CCreateContext::Music() {
    // Called on page and profession changes, so the theme follows the profession while page 1 is
    // open; other pages leave the music alone.
    if (m.page == 1) UiNb().SndSetMusicTheme(kMusicStateCreation, CrProfessionTheme(m.profession));
}

// ---- Doll slots ---------------------------------------------------------------------------------

uint32_t CCreateContext::GetSlotItem(uint32_t dollSlot) const {
    ED_ASSERT(dollSlot < kCrDollSlots, kSource, 120);
    const uint32_t equip = kEquipOfDoll[dollSlot];
    if (equip == kCrEquipNone) return 0;
    const UiNeighbours& nb = UiNb();
    // Without an inventory agent the slot reads as empty. This asks the inventory itself, while
    // ShownItem returns what the last notice stored.
    const uint32_t agent = nb.ItemCliGetInventoryAgent();
    return agent ? nb.ItemCliGetEquippedItem(agent, equip) : 0;
}

uint32_t CCreateContext::GetSlotColour(uint32_t dollSlot) const { return SlotRecord(dollSlot).dye; }

const CrItemRecord& CCreateContext::SlotRecord(uint32_t dollSlot) const {
    ED_ASSERT(dollSlot < kCrDollSlots, kSource, 121);
    return m.items[dollSlot];
}

uint32_t CCreateContext::ShownItem(uint32_t dollSlot) const {
    ED_ASSERT(dollSlot < kCrDollSlots, kSource, 122);
    return m.slotItems[dollSlot];
}

uint32_t CCreateContext::IsSlotBusy(uint32_t dollSlot) const {
    ED_ASSERT(dollSlot < kCrDollSlots, kSource, 123);
    // With outstanding 0x1 and deferred 0x4, slots 0 and 2 are busy.
    return ((m.outstanding | m.deferred) >> dollSlot) & 1;
}

void CCreateContext::SetSlotColour(uint32_t dollSlot, uint32_t dye) {
    ED_ASSERT(dollSlot < kCrDollSlots, kSource, 124);
    CrItemRecord& r = m.items[dollSlot];
    if (r.dye == dye) return;
    r.dye = dye;
    // The mark stays until RequestSlot has sent the slot, so a failed request keeps it.
    r.flags |= kCrItemChanged;
    SlotChanged(dollSlot);
}

void CCreateContext::SlotChanged(uint32_t dollSlot) {
    const uint32_t bit = 1u << dollSlot;
    const CrItemRecord& r = m.items[dollSlot];
    Watch([&] {
        // In player-versus-player mode a slot with neither a chosen nor a shown item has nothing
        // to dye, so its deferral is dropped instead.
        if (r.definition || m.slotItems[dollSlot] || !(m.flags & kCrFlagPvp)) {
            if (m.suspended || m.updating || !Elapsed(m.itemTime, kCrItemDelayMs)) {
                m.deferred |= bit;
                // All slots share this stamp: a change held back at 200 ms keeps every deferred
                // slot waiting until 700 ms. Repeated changes to one slot share one bit, and the
                // request reads the newest dye when it is sent.
                m.itemTime = TimeGetMs();
            } else {
                RequestSlot(dollSlot);
            }
            m.everChanged |= bit;
        } else {
            m.deferred &= ~bit;
        }
    });
}

// ---- Requests -----------------------------------------------------------------------------------

uint32_t CCreateContext::IsReady() const {
    return m.nameAccepted && !m.updating && !m.deferred && m.deferredProfession == kCrNoProfession ? 1 : 0;
}

void CCreateContext::BeginUpdate() {
    // Callers of SendProfession and RequestSlot test updating first, because starting a second
    // round fails here.
    ED_ASSERT(!m.updating, kSource, 130);
    m.updating = 1;
}

void CCreateContext::EndUpdate() { m.updating = 0; }

void CCreateContext::SendProfession(uint32_t profession) {
    const UiNeighbours& nb = UiNb();
    const uint32_t chapter = (m.flags & kCrFlagPvp) ? 0 : m.chapter;
    // Cleared before the send, so a request that fails is not repeated every frame.
    m.deferredProfession = kCrNoProfession;
    if (!nb.CharCliSendCreationPair(chapter, profession)) {
        LogPrintfA(LogProblem, "CrContext: the profession %u request was not sent\n", profession);
        return;
    }
    m.professionTime = TimeGetMs();
    BeginUpdate();
    // A dye that is refused is logged and the rest still go out. These sends set no outstanding
    // bits, so they do not make a slot busy.
    for (uint32_t i = 0; i < kCrDollSlots; ++i) {
        const uint32_t equip = kEquipOfDoll[i];
        if (equip == kCrEquipNone) continue;
        const uint32_t dye = m.items[i].dye;
        if (equip > kMaxEquipSlot || dye > kMaxDye || !nb.ItemCliSetPvpSlotOption(equip, dye))
            LogPrintfA(LogProblem, "CrContext: the dye %u of equipment slot %u was not sent\n", dye, equip);
    }
}

void CCreateContext::RequestSlot(uint32_t dollSlot) {
    const UiNeighbours& nb = UiNb();
    const uint32_t bit = 1u << dollSlot;
    CrItemRecord& r = m.items[dollSlot];
    const uint32_t equip = kEquipOfDoll[dollSlot];
    // Cleared ahead of the failure paths; otherwise Update would pick the same lowest slot again
    // and never reach the higher ones.
    m.deferred &= ~bit;
    uint32_t sent = 0;
    if (equip == kCrEquipNone) {
        LogPrintfA(LogProblem, "CrContext: doll slot %u has no equipment slot to request\n", dollSlot);
    } else if (!(r.flags & kCrItemRequestItem)) {
        sent = r.dye <= kMaxDye ? nb.ItemCliSetPvpSlotOption(equip, r.dye) : 0;
    } else {
        // The upgrades in the order the server reads them: the second, the third, the first.
        uint16_t upgrades[3] = {};
        uint32_t count = 0;
        bool valid = r.definition <= kMaxPvpItem && r.dye <= kMaxDye;
        // Zero entries are skipped and the rest close up: upgrades {5, 0, 7} are sent as {7, 5}
        // with a count of 2.
        for (uint32_t k : {1u, 2u, 0u}) {
            if (!r.upgrades[k]) continue;
            // One number out of range stops the whole request, so a value cut by the 16-bit cast
            // is not sent.
            valid = valid && r.upgrades[k] <= kMaxUpgrade;
            upgrades[count++] = uint16_t(r.upgrades[k]);
        }
        const uint32_t agent = nb.ItemCliGetInventoryAgent();
        if (valid && agent) sent = nb.ItemCliRequestPvpItem(agent, r.definition, count, upgrades, r.dye, equip, 0);
    }
    if (!sent) {
        LogPrintfA(LogProblem, "CrContext: the item request of doll slot %u was not sent\n", dollSlot);
        return;
    }
    m.outstanding |= bit;
    m.itemTime = TimeGetMs();
    BeginUpdate();
    r.flags &= ~kCrItemChanged;
}

void CCreateContext::Suspend() {
    // Init is what clears this flag. Update no longer sends anything that is still deferred.
    Watch([&] { m.suspended = 1; });
}

void CCreateContext::Update() {
    if (m.suspended || m.updating) return;
    Watch([&] {
        if (m.deferredProfession != kCrNoProfession) {
            if (Elapsed(m.professionTime, kCrProfessionDelayMs)) SendProfession(m.deferredProfession);
            // A waiting profession holds back the doll slots even before its delay is over.
            return;
        }
        if (m.deferred && Elapsed(m.itemTime, kCrItemDelayMs)) {
            // The loop ends because deferred is not zero here. With 0x24, slot 2 goes first; slot
            // 5 needs a later frame, after the update has ended and another 500 ms have passed.
            uint32_t slot = 0;
            while (!((m.deferred >> slot) & 1)) ++slot;
            RequestSlot(slot);
        }
    });
}

// ---- The server's answers -----------------------------------------------------------------------

void CCreateContext::OnProfessions(const uint32_t* record) {
    if (!record) return;
    if (record[0] != UiNb().CharCliGetControlledAgent()) return;
    const uint32_t profession = record[1];
    // Checked here because SetProfession asserts on the same range, and a server value must not
    // reach that assertion.
    if (profession >= kCrProfessions) {
        LogPrintfA(LogProblem, "CrContext: profession %u of the player is out of range; dropped\n", profession);
        return;
    }
    SetProfession(profession);
}

void CCreateContext::OnItemAdded(uint32_t item) {
    const UiNeighbours& nb = UiNb();
    uint32_t slot = CrEquipDollSlot(nb.ItemCliGetEquippedSlot(item));
    // The item's own slot code is the fallback when the item is in no equipment slot that maps to
    // the doll.
    if (slot >= kCrDollSlots) slot = CrEquipDollSlot(nb.ItemCliGetItemSlotCode(item));
    Watch([&] {
        // The notice ends the update whether or not its item has a doll slot.
        EndUpdate();
        if (slot >= kCrDollSlots) {
            LogPrintfA(LogProblem, "CrContext: item %u has no doll slot; ignored\n", item);
            // This leaves the lambda alone; Watch still compares readiness, and the slot is tested
            // again before the broadcast.
            return;
        }
        m.slotItems[slot] = item;
        m.outstanding &= ~(1u << slot);
    });
    if (slot < kCrDollSlots) FrameBroadcast(kCrMsgSlotItem, intptr_t(slot), 0);
}

void CCreateContext::OnItemRemoved(uint32_t item) {
    // Empty slots hold 0, so without the test for item 0 a notice for it would match the first
    // empty slot.
    uint32_t slot = 0;
    while (slot < kCrDollSlots && (item == 0 || m.slotItems[slot] != item)) ++slot;
    Watch([&] {
        EndUpdate();
        // If the replacement's notice came first, the slot already holds the new id; the old item
        // is then not found and the new one stays.
        if (slot >= kCrDollSlots) {
            LogPrintfA(LogProblem, "CrContext: removed item %u is in no doll slot; ignored\n", item);
            return;
        }
        m.slotItems[slot] = 0;
        m.outstanding &= ~(1u << slot);
    });
    if (slot < kCrDollSlots) FrameBroadcast(kCrMsgSlotItem, intptr_t(slot), 0);
}
