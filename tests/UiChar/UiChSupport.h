// What the character screens' tests share: a scripted account in place of the connection
// client and the preferences (UiChCalls), the name rules the name creator asks, a capturing
// owner frame that copies what its children notify (the records die with the notification), and
// summary data of role-playing and player-versus-player characters.
#pragma once

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Char/UiChInfo.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/UiGame.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"
#include "tests/support/UiHarness.h"

#include <cstring>
#include <string>
#include <vector>

namespace uich {

// The account as the screens see it.
struct Account {
    std::vector<GcCharacterSummary> list;
    std::wstring current;
    uint16_t extraSlots = 0;
    uint32_t sortOrder = 0;
    bool hasSlotOrder = false;
    std::vector<wchar_t> slotOrder;          // the stored text (terminated)
    std::vector<std::vector<uint8_t>> writes; // every stored order, as bytes
    std::vector<std::wstring> calls;          // "select X", "delete X", "rename A>B", "paid A>B", "cancel N", "create X"
    std::vector<std::pair<std::wstring, std::vector<uint8_t>>> playing; // name and key of each character played
    std::vector<std::vector<uint8_t>> created; // key then summary bytes of each character recorded ("create X")
};

inline Account& Acct() {
    static Account a;
    return a;
}

inline std::vector<uint8_t> Bytes(const wchar_t* text) {
    std::vector<uint8_t> out(512);
    out.resize(UiChSlotOrderRead(text, out.data(), uint32_t(out.size())));
    return out;
}

inline void SetSlotOrder(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b = bytes;
    b.resize(b.size() + 3 + (b.size() & 1), 0);
    Acct().slotOrder.assign(b.size() / 2, 0);
    for (size_t i = 0; i < Acct().slotOrder.size(); ++i)
        Acct().slotOrder[i] = wchar_t(b[2 * i] | (b[2 * i + 1] << 8));
    Acct().hasSlotOrder = true;
}

inline std::vector<uint8_t> Encoded(uint32_t pvp) {
    CCharSummary s;
    s.Update(pvp, 1, 5, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0, 3, 0);
    std::vector<uint8_t> b;
    s.Encode(&b);
    return b;
}

inline GcCharacterSummary& AddCharacter(const std::wstring& name, uint32_t pvp = 0, uint32_t status = 0) {
    GcCharacterSummary s{};
    for (size_t i = 0; i < name.size() && i < 20; ++i) s.name[i] = name[i];
    const std::vector<uint8_t> data = Encoded(pvp);
    s.appearanceLength = uint32_t(data.size());
    std::memcpy(s.appearance, data.data(), data.size());
    for (uint32_t i = 0; i < 16; ++i) s.key[i] = uint8_t(name.size() + i);
    s.value = status;
    Acct().list.push_back(s);
    return Acct().list.back();
}

inline GcCharacterSummary* Find(const std::wstring& name) {
    for (GcCharacterSummary& s : Acct().list)
        if (std::wstring(s.name, wcsnlen(s.name, 20)) == name) return &s;
    return nullptr;
}

inline UiChCalls Recorder() {
    UiChCalls c{};
    c.characterAt = [](uint32_t i, GcCharacterSummary* out) {
        if (i >= Acct().list.size()) return false;
        *out = Acct().list[i];
        return true;
    };
    c.currentName = [](wchar_t* out, uint32_t size) {
        const std::wstring& n = Acct().current;
        size_t i = 0;
        for (; i + 1 < size && i < n.size(); ++i) out[i] = n[i];
        out[i] = 0;
    };
    c.featureCount = [](uint16_t id) { return id == 1 ? Acct().extraSlots : uint16_t(0); };
    c.select = [](const wchar_t* n) { Acct().calls.push_back(L"select " + std::wstring(n)); };
    c.erase = [](const wchar_t* n) { Acct().calls.push_back(L"delete " + std::wstring(n)); };
    c.rename = [](const wchar_t* a, const wchar_t* b) {
        Acct().calls.push_back(L"rename " + std::wstring(a) + L">" + std::wstring(b));
    };
    c.renamePaid = [](const wchar_t* a, const wchar_t* b) {
        Acct().calls.push_back(L"paid " + std::wstring(a) + L">" + std::wstring(b));
    };
    c.cancelRequests = [](uint32_t k) { Acct().calls.push_back(L"cancel " + std::to_wstring(k)); };
    c.playing = [](const uint8_t key[16], const wchar_t* n) { Acct().playing.emplace_back(n, std::vector<uint8_t>(key, key + 16)); };
    c.sortOrder = [] { return Acct().sortOrder; };
    c.setSortOrder = [](uint32_t v) { Acct().sortOrder = v; };
    c.slotOrder = []() -> const wchar_t* { return Acct().hasSlotOrder ? Acct().slotOrder.data() : nullptr; };
    c.setSlotOrder = [](const wchar_t* text) {
        Acct().writes.push_back(Bytes(text));
        size_t n = 0;
        while (text[n]) ++n;
        Acct().slotOrder.assign(text, text + n + 1);
        Acct().hasSlotOrder = true;
    };
    c.create = [](const wchar_t* n, const uint8_t key[16], uint32_t size, const void* summary) {
        Acct().calls.push_back(L"create " + std::wstring(n));
        std::vector<uint8_t> bytes(key, key + 16);
        const auto* p = static_cast<const uint8_t*>(summary);
        bytes.insert(bytes.end(), p, p + size);
        Acct().created.push_back(bytes);
    };
    return c;
}

inline uint32_t FindRecord(const wchar_t* name, GcCharacterSummary* out) {
    if (GcCharacterSummary* s = Find(name)) {
        *out = *s;
        return 1;
    }
    return 0;
}

// Name rules: one name type (2: letters and blanks), 3 to 19 characters.
inline const uint32_t* Types(uint32_t, int32_t, uint32_t* count) {
    static const uint32_t types[1] = {2};
    *count = 1;
    return types;
}
inline void Lengths(uint32_t, uint32_t, uint32_t* minimum, uint32_t* maximum) {
    *minimum = 3;
    *maximum = 19;
}
inline uint32_t Mask(uint32_t, uint32_t) { return 0x3B; }
inline void Validate(uint32_t, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t, uint32_t* broken,
                     uint32_t* left) {
    uint32_t n = 0;
    *broken = 0;
    for (; name[n] && n + 1 < size; ++n) {
        const wchar_t c = name[n];
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L' ';
        copy[n] = ok ? c : L'#';
        if (!ok) *broken |= 0x10;
    }
    copy[n] = 0;
    if (n > 19) *broken |= 0x01;
    if (n < 3) *broken |= 0x02;
    *left = n >= 19 ? 0 : 19 - n;
}

inline uint32_t Unpack(uint32_t field, uint32_t word) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}

// What the capturing owner received, copied during the notification.
struct Notice {
    uint32_t childId;
    uint32_t code;
    intptr_t word;             // the argument as it came
    std::wstring name;         // 10, 15 and the delete dialog's 6: the name; 7: the row's name
    std::wstring second;       // 13 and the rename dialogs' 6: the new name (name: the old one)
    bool null = false;         // 7 and 15: a null argument (an empty slot, no selection)
    UiChEnterGame enter{};     // 14
    UiStoreOpenRecord store{7, 7, 7}; // 12: the opening record (null: left as it is)
};

inline std::vector<Notice>& Owned() {
    static std::vector<Notice> n;
    return n;
}

inline std::wstring Bounded(const wchar_t* s, size_t n) { return s ? std::wstring(s, wcsnlen(s, n)) : std::wstring(); }

// The owner: copies every child notification; `dialogs` tells how code 6 is read.
inline intptr_t OwnerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        Notice r;
        r.childId = n->childId;
        r.code = n->code;
        r.word = n->wparam;
        const bool screen = n->childId == 1; // the selection screen is created as child 1
        if (screen) {
            switch (n->code) {
            case 7: {
                const auto* add = reinterpret_cast<const UiChSelectorAdd*>(n->wparam);
                r.null = !add->record;
                if (add->record) r.name = Bounded(add->record->name, 20);
                break;
            }
            case 10:
            case 15:
                r.null = n->wparam == 0;
                r.name = Bounded(reinterpret_cast<const wchar_t*>(n->wparam), 64);
                break;
            case 13: {
                const auto* names = reinterpret_cast<const UiChRenamed*>(n->wparam);
                r.name = Bounded(names->oldName, 20);
                r.second = Bounded(names->newName, 20);
                break;
            }
            case 14: std::memcpy(&r.enter, reinterpret_cast<const void*>(n->wparam), sizeof r.enter); break;
            case 12:
                r.null = n->wparam == 0;
                if (n->wparam) r.store = *reinterpret_cast<const UiStoreOpenRecord*>(n->wparam);
                break;
            default: break;
            }
        } else if (n->code == 6 && n->wparam) {
            if (n->childId == 15) {
                r.name = Bounded(reinterpret_cast<const wchar_t*>(n->wparam), 64);
            } else {
                const auto* names = reinterpret_cast<const UiChRenamed*>(n->wparam);
                r.name = Bounded(names->oldName, 20);
                r.second = Bounded(names->newName, 20);
            }
        }
        Owned().push_back(r);
    }
    return FrameDefaultProc(msg, wp, lp);
}

inline std::vector<Notice> OwnedOf(uint32_t code) {
    std::vector<Notice> out;
    for (const Notice& n : Owned())
        if (n.code == code) out.push_back(n);
    return out;
}

// The fixture: the scripted account, the name rules and the summary codec installed.
class Fixture : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        Acct() = Account{};
        Owned().clear();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MissionCliReadSummary = &MissionCliReadSummary;
        t.MissionCliWriteSummary = &MissionCliWriteSummary;
        t.CharCliUnpackAppearanceField = &Unpack;
        t.GmNameTypes = &Types;
        t.GmNameLengths = &Lengths;
        t.GmNameRuleMask = &Mask;
        t.GmNameValidate = &Validate;
        UiNeighboursSet(&t);
        const UiChCalls calls = Recorder();
        UiChCallsSet(&calls);
        UiChSetRecordSource(&FindRecord);
        UiTestHooks hooks{};
        hooks.loginTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
        owner = Create(&OwnerProc, 0, 9, 0, L"Owner");
        FrameSetRect(owner, FramePoint{0, 0}, FrameSize{1024, 768});
    }
    void TearDown() override {
        UiTestSetHooks(nullptr);
        UiChSetRecordSource(nullptr);
        UiChCallsSet(nullptr);
        UiNeighboursSet(nullptr);
        UiHarness::TearDown();
        Owned().clear();
        Acct() = Account{};
    }
    // Types into an edit box (the edit itself or a name creator's edit).
    void TypeInto(FrameId edit, const std::wstring& text) {
        CtlEditSetText(edit, L"");
        FrameSetFocus(edit);
        TypeText(text);
    }
    static void Press(FrameId button) { FrameSend(button, 70, 0, 0); }
    // The rows handed to the scene since the last notification 9 ("" = an empty slot).
    static std::vector<std::wstring> Rows() {
        std::vector<std::wstring> rows;
        for (const Notice& n : Owned()) {
            if (n.code == 9) rows.clear();
            if (n.code == 7) rows.push_back(n.null ? L"" : n.name);
        }
        return rows;
    }
    // Posts a connection client event with a record.
    template <class T>
    void Post(uint32_t code, const T& record) {
        std::vector<uint8_t> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        PostEvent(code, 0, bytes);
    }

    FrameId owner = 0;
};

} // namespace uich
