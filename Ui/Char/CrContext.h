// CrContext: the shared state of character creation (CCreateContext), through which the
// creation frame and its pages read and change the character being made: one look word per
// (variant, sex, profession), the chapter, profession, sex and page, the option flags, the
// name's acceptance, and the nine doll slots with the item shown in each and its dye record.
// The context also owns the server requests that follow the choices: the profession (message
// 102) and each doll slot's dye option or player-versus-player item (messages 138 and 140),
// with their deferral (a burst of profession choices goes out 50 ms after the last one, a burst
// of colour changes 500 ms after the last item request, one slot per frame) and the server's
// answers (the player's professions, the item notices). Every change is broadcast to the
// creation frames as one of the private messages below.
//
// The services are reached through the UI's neighbour table (Ui/UiNeighbours.h). A request the
// service did not send leaves no outstanding bit, no deferred slot and no time stamp behind.
// Values from the servers out of range (a profession above 10, an item the context cannot map to
// a doll slot) are logged and dropped. Out-of-range pages, fields and slots from the pages are
// programming errors (asserted).
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Private messages of creation (wparam as noted), broadcast to every subscribed frame.
enum : uint32_t {
    kCrMsgLookField = kUiPrivateMsgBase + 0, // the look field number
    kCrMsgSex = kUiPrivateMsgBase + 1,
    kCrMsgChapter = kUiPrivateMsgBase + 2,   // the chapter
    kCrMsgReady = kUiPrivateMsgBase + 3,     // readiness changed
    kCrMsgSlotItem = kUiPrivateMsgBase + 4,  // the doll slot
    kCrMsgFlags = kUiPrivateMsgBase + 5,
    kCrMsgProfession = kUiPrivateMsgBase + 6,
    kCrMsgLookOther = kUiPrivateMsgBase + 7, // never sent by the context; pages treat it as kCrMsgSex
    kCrMsgPage = kUiPrivateMsgBase + 8,
};

enum : uint32_t {
    kCrPages = 6,
    kCrPageNone = 6,
    kCrVariants = 3,
    kCrProfessions = 11, // 0 to 10
    kCrNoProfession = 11,
    kCrLookWords = kCrVariants * 2 * kCrProfessions,
    kCrDollSlots = 9,
    kCrEquipNone = 9,
    kCrCreationColours = 8,
    // Option flags.
    kCrFlagShowHead = 0x1,
    kCrFlagPvp = 0x2,
    // Item record flags.
    kCrItemChanged = 0x1,
    kCrItemRequestItem = 0x2,
    // Look fields fixed by the flow.
    kCrFieldProfession = 3,
    kCrFieldVariant = 4,
    kCrFieldSex = 6,
    kCrLookFields = 8,
    // Deferrals (ms).
    kCrProfessionDelayMs = 50,
    kCrItemDelayMs = 500,
    // Preferences the context writes.
    kCrPrefFlagPvp = 14,
};

// The item record of a doll slot.
struct CrItemRecord {
    uint32_t dye;         // one of the creation colours
    uint32_t definition;  // player-versus-player item number (0 none)
    uint32_t upgrades[3]; // upgrade numbers (0 none)
    uint32_t flags;       // kCrItemChanged, kCrItemRequestItem
};
static_assert(sizeof(CrItemRecord) == 24, "an item record is six words");

// The context's words, in their order.
struct CrContextData {
    uint32_t looks[kCrLookWords]; // index variant x 22 + sex x 11 + profession
    uint32_t nameAccepted;
    uint32_t suspended;  // set once the character was created
    uint32_t updating;   // a server update is in progress
    uint32_t flags;      // kCrFlag...
    uint32_t variant;    // 0-2
    FrameId scene;       // the pre-game scene
    uint32_t sex;        // 0 or 1
    uint32_t page;       // 0-5, kCrPageNone
    uint32_t slotItems[kCrDollSlots];
    CrItemRecord items[kCrDollSlots];
    uint32_t everChanged; // bit per doll slot
    uint32_t outstanding; // bit per doll slot
    uint32_t deferred;    // bit per doll slot
    uint32_t itemTime;    // ms of the last item request
    uint32_t chapter;     // 0 none, 1-3
    uint32_t profession;  // 1-10
    uint32_t professionTime;
    uint32_t deferredProfession; // kCrNoProfession: none
};
static_assert(sizeof(CrContextData) == 145 * 4, "the creation context is 145 words");

// The equipment slot of a doll slot (kCrEquipNone for none); the doll slot of an equipment
// slot (kCrDollSlots for none).
uint32_t CrDollEquipSlot(uint32_t dollSlot);
uint32_t CrEquipDollSlot(uint32_t equipSlot);
// The dye value of creation colour 0-7.
uint32_t CrCreationColour(uint32_t choice);
// The music theme of a profession 0-10 (0 for others).
uint32_t CrProfessionTheme(uint32_t profession);

// The look-choice mapping and the random look (Ui/Char/CrLook.cpp): the value a choice index
// stores in a look field, and a random look word for (variant, profession, sex).
uint32_t CrLookValue(uint32_t field, uint32_t index, uint32_t variant, uint32_t sex, uint32_t profession);
uint32_t CrRandomLook(uint32_t variant, uint32_t profession, uint32_t sex);

class CCreateContext {
public:
    // The initial state (page none, profession 1, no chapter, a random sex and random looks,
    // random dye colours), with the pre-game scene's frame.
    void Init(FrameId scene);

    // ---- Looks ----
    uint32_t GetLook() const;
    uint32_t GetLookFor(uint32_t sex) const;
    uint32_t GetLookField(uint32_t field) const;
    void SetLookField(uint32_t field, uint32_t value);

    // ---- Choices ----
    void SetChapter(uint32_t chapter);
    void SetSex(uint32_t sex);
    void SetProfession(uint32_t profession);        // the server's confirmation
    void SetProfessionRequest(uint32_t profession); // a page's choice
    void SetPage(uint32_t page);
    void SetNameAccepted(uint32_t accepted);
    void SetFlags(uint32_t bits);
    void ClearFlags(uint32_t bits);
    uint32_t TestFlags(uint32_t bits) const { return m.flags & bits; }
    void SetPvp(uint32_t pvp);

    // ---- Doll slots ----
    uint32_t GetSlotItem(uint32_t dollSlot) const;
    uint32_t GetSlotColour(uint32_t dollSlot) const;
    uint32_t IsSlotBusy(uint32_t dollSlot) const;
    void SetSlotColour(uint32_t dollSlot, uint32_t dye);
    const CrItemRecord& SlotRecord(uint32_t dollSlot) const;
    // The item id last reported for the slot by the item notices (0 none).
    uint32_t ShownItem(uint32_t dollSlot) const;

    // ---- State ----
    uint32_t IsReady() const;
    uint32_t Page() const { return m.page; }
    uint32_t Chapter() const { return m.chapter; }
    uint32_t Profession() const { return m.profession; }
    uint32_t Sex() const { return m.sex; }
    uint32_t Variant() const { return m.variant; }
    uint32_t Flags() const { return m.flags; }
    FrameId Scene() const { return m.scene; }
    uint32_t IsUpdating() const { return m.updating; }
    uint32_t IsSuspended() const { return m.suspended; }
    uint32_t DeferredProfession() const { return m.deferredProfession; }
    uint32_t OutstandingSlots() const { return m.outstanding; }
    uint32_t DeferredSlots() const { return m.deferred; }
    const CrContextData& Data() const { return m; }

    // ---- The creation frame's side ----
    // Once the character was created no request goes out any more.
    void Suspend();
    // Every frame: a deferred profession 50 ms after the last profession request, else the
    // lowest deferred doll slot 500 ms after the last item request.
    void Update();
    // The server's answers: the professions of an agent {agent, primary, ...}; the item
    // notices (an item put on, taken off).
    void OnProfessions(const uint32_t* record);
    void OnItemAdded(uint32_t item);
    void OnItemRemoved(uint32_t item);

private:
    uint32_t& Look();
    uint32_t LookIndex(uint32_t variant, uint32_t sex, uint32_t profession) const;
    void SendProfession(uint32_t profession);
    void RequestSlot(uint32_t dollSlot);
    void SlotChanged(uint32_t dollSlot);
    void BeginUpdate();
    void EndUpdate();
    void Music();
    // Calls f, then broadcasts kCrMsgReady when the readiness changed.
    template <class F>
    void Watch(F f);

    CrContextData m{};
};
