// TemplatesCode: the template code window.
#include "Ui/Skill/TemplatesCode.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctTemplate.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cwchar>

// Only the name is filtered; the code goes in as it is. The name "a[b];c" with code "XY" gives
// "[abc;XY]". A null name or code leaves its half empty, so two nulls give "[;]".
std::wstring TempltChatLink(const wchar_t* name, const wchar_t* code) {
    std::wstring link;
    const size_t nameLen = name ? std::wcslen(name) : 0, codeLen = code ? std::wcslen(code) : 0;
    // The 3 covers the two brackets and the semicolon. Filtering can only make the name shorter,
    // so the reserve is an upper bound.
    link.reserve(nameLen + codeLen + 3);
    link += L'[';
    for (size_t i = 0; i < nameLen; ++i)
        if (name[i] != L'[' && name[i] != L']' && name[i] != L';') link += name[i];
    link += L';';
    if (code) link.append(code, codeLen);
    link += L']';
    return link;
}

namespace {

constexpr uint32_t kButtonStyle = 0x20100, kSummaryStyle = 4352, kNameTag = 5;
constexpr TextId kTextClose = 24, kTextApply = 50491, kTextSave = 50492, kTextShare = 59954, kTextCodeLabel = 59956,
                 kTextNameLabel = 50801, kTextSkillName = 44160, kTextEquipName = 59955, kTextLiteral = 8;
constexpr float kBoxWidth = 300, kGap = 4, kSummaryHeight = 180;

// Reads at most max units. The buffer starts zero-filled and the wstring keeps its own terminator
// behind it, so the wcslen that trims the result stays in bounds. With no edit frame the result is
// empty.
std::wstring BoxText(FrameId edit, uint32_t max) {
    std::wstring text(max + 1, L'\0');
    if (edit) CtlEditGetText(edit, max + 1, text.data());
    text.resize(std::wcslen(text.c_str()));
    return text;
}

class CTempltCode : public CUiFrame {
public:
    // The argument points at the creation value, which is itself the record's address, hence the
    // double step. Three ways in follow: an agent with equipment waits for a record, an agent with
    // skills is captured at once, and agent 0 takes the record's code and name.
    void OnCreate(intptr_t argument) override {
        const auto* rec = argument ? reinterpret_cast<const UiMsgTempltCodeRecord*>(*reinterpret_cast<const intptr_t*>(argument)) : nullptr;
        // A record whose kind is out of range falls back to skills with agent 0. Its code and name
        // are still taken below, and the code is then read as a skill code.
        if (rec && rec->kind <= kTempltKindEquip) {
            m_kind = rec->kind;
            m_agent = rec->agent;
        } else {
            LogPrintfA(LogProblem, "Templates: code window without a kind; shows skills\n");
            m_kind = kTempltKindSkill;
        }
        if (m_agent) {
            const wchar_t* name = TempltL().AgentName ? TempltL().AgentName(m_agent) : nullptr;
            m_name = name ? name : L"";
        }
        const FrameId f = m_frame;
        auto button = [&](uint32_t child, TextId text) {
            return FrameCreate(f, kButtonStyle, child, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        };
        button(kTempltCodeChildClose, kTextClose);
        button(kTempltCodeChildApply, kTextApply);
        button(kTempltCodeChildSave, kTextSave);
        button(kTempltCodeChildShare, kTextShare);
        // The value sent here is the same bound BoxText uses when Parse reads the box back; the
        // name box is paired with kTempltPathMax in the same way. Change both places together.
        if (const FrameId code = FrameCreate(f, 0x100, kTempltCodeChildCode, &UiEditHostProc, 0, nullptr))
            FrameSend(code, 74, kAcctTemplateCodeMax, 0);
        if (const FrameId name = FrameCreate(f, 0x100, kTempltCodeChildName, &UiEditHostProc, 0, nullptr))
            FrameSend(name, 74, kTempltPathMax, 0);
        if (const FrameId summary = FrameCreate(f, kSummaryStyle, kTempltCodeChildSummary, &TempltSummaryProc, 0, nullptr))
            FrameSend(summary, kTempltSummaryMsgAgent, m_agent, 0);
        if (const FrameId t = FrameCreate(f, 0, kTempltCodeChildCodeLabel, &CtlTextProc, 0, nullptr)) CtlTextSetText(t, TextEncode(kTextCodeLabel));
        if (const FrameId t = FrameCreate(f, 0, kTempltCodeChildNameLabel, &CtlTextProc, 0, nullptr)) CtlTextSetText(t, TextEncode(kTextNameLabel));

        // While this is set, change notices from the two boxes do not reach Parse. The boxes are
        // filled one after the other, and a parse in between would judge a half-filled window.
        m_building = true;
        if (m_agent && m_kind == kTempltKindEquip) {
            // The item service keeps the record by inventory: a hero's differs from its agent id.
            if (const uint32_t inventory = Inventory()) ItemCliRequestEquipmentRecord(inventory);
            // Takes a record the service already holds. Otherwise m_ready stays 0 and OnNotice
            // finishes the job when the record arrives.
            TakeRecord();
        } else if (m_agent) {
            TempltCaptureSkill(m_agent, &m_skill);
            m_ready = 1;
            ShowCode();
        } else if (rec) {
            std::wstring code;
            if (rec->code.data) {
                // The copy stops at the count, the capacity or the first zero, whichever comes
                // first, so the record's code needs no terminator.
                const uint32_t n = std::min(rec->code.count, rec->code.capacity);
                for (uint32_t i = 0; i < n && rec->code.data[i]; ++i) code += rec->code.data[i];
            }
            if (rec->name) {
                FrameSend(Child(kTempltCodeChildSummary), kTempltSummaryMsgName, reinterpret_cast<intptr_t>(rec->name), 0);
                CtlEditSetText(Child(kTempltCodeChildName), rec->name);
            }
            CtlEditSetText(Child(kTempltCodeChildCode), code.c_str());
        }
        m_building = false;
        // Skipped while an equipment record is still awaited: Parse sets m_ready, and OnNotice
        // takes a record only while m_ready is 0.
        if (!m_agent || m_ready) Parse();
        RefreshSummary();
        FrameSubscribe(f, kUiItemEquipmentRecord);
        FrameSubscribe(f, kUiPartyWaiting);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kTempltCodeChildClose:
            // After this the method writes only to the sender's notice record and touches no
            // member, so the order holds even if the window goes at once.
            if (n->code == 6) FrameDestroy(m_frame);
            break;
        case kTempltCodeChildApply:
            // The target is the controlled character, not m_agent, whose template is merely shown.
            // m_valid says only that the code was read; whether it suits the character is checked
            // again inside the apply functions.
            if (n->code == 6 && m_valid) {
                const uint32_t own = TempltL().ControlledAgent();
                if (m_kind == kTempltKindEquip) TempltApplyEquip(own, m_equip);
                else TempltApplySkill(own, m_skill);
            }
            break;
        case kTempltCodeChildSave:
            if (n->code == 6 && m_valid) {
                // The record lives on this stack frame, so a receiver has to copy whatever it
                // keeps beyond the broadcast.
                TempltSaveRecord rec{};
                rec.kind = m_kind;
                rec.agent = 0;
                if (m_kind == kTempltKindEquip) rec.equip = m_equip;
                else rec.skill = m_skill;
                FrameBroadcast(kUiMsgTempltSave, reinterpret_cast<intptr_t>(&rec), 0);
            }
            break;
        case kTempltCodeChildShare:
            if (n->code == 6) Share();
            break;
        case kTempltCodeChildCode:
        case kTempltCodeChildName:
            // An edit of the name also goes through Parse, because Share is enabled only when the
            // code is valid and the name is not empty.
            if (n->code == kCtlEditNotifyChanged && !m_building) Parse();
            break;
        default: return;
        }
        n->result = 1;
    }

    // The party's waiting state is one of the conditions for applying skills, so a change of it
    // re-runs Parse to set the Apply button. An equipment record counts only while one is awaited,
    // and only when its first word is this character's inventory.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kUiPartyWaiting) {
            Parse();
        } else if (code == kUiItemEquipmentRecord && !m_ready && m_agent && m_kind == kTempltKindEquip && words && words[0] == Inventory()) {
            TakeRecord();
            RefreshSummary();
        }
    }

    // Receives the text ShowCode asked for under kNameTag. The box is filled with notices held
    // back, then Parse runs once, which lets Share become enabled now that there is a name.
    void OnText(const FrTextReadyRecord* rec) {
        if (!rec || rec->slot != kNameTag || !rec->text) return;
        m_building = true;
        CtlEditSetText(Child(kTempltCodeChildName), rec->text);
        m_building = false;
        Parse();
    }

    // Stacks upwards from the button row: code, name, then the summary in what is left. At width
    // 420 a box takes 300 at x 120 and its label 420 - 300 - 4 = 116. At width 250 the box takes
    // all of it and the label shrinks to 0.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        static const uint32_t kButtons[] = {kTempltCodeChildClose, kTempltCodeChildShare, kTempltCodeChildSave,
                                            kTempltCodeChildApply};
        float y = TempltPlaceButtonRow(m_frame, kButtons, 4, w) + kGap;
        for (auto [label, box] : {std::pair{kTempltCodeChildCodeLabel, kTempltCodeChildCode}, std::pair{kTempltCodeChildNameLabel, kTempltCodeChildName}}) {
            const FrameId l = Child(label), b = Child(box);
            const FrameSize bs = b ? FrameCalcSize(b, FrameSize{kBoxWidth, 0}) : FrameSize{0, 0};
            const float bw = std::min(kBoxWidth, w);
            if (b) FrameSetRect(b, FramePoint{w - bw, y}, FrameSize{bw, bs.h});
            if (l) FrameSetRect(l, FramePoint{0, y}, FrameSize{std::max(0.0f, w - bw - kGap), bs.h});
            y += bs.h + kGap;
        }
        if (const FrameId s = Child(kTempltCodeChildSummary)) FrameSetRect(s, FramePoint{0, y}, FrameSize{w, std::max(0.0f, h - y)});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kBoxWidth + 120, kSummaryHeight + 120};
    }

private:
    uint32_t m_kind = kTempltKindNone;
    uint32_t m_agent = 0;
    // Set once a template has been captured, received or parsed. While it is 0 the summary is sent
    // no template.
    uint32_t m_ready = 0;
    // The result of the last Parse; Apply, Save and Share do nothing while it is 0.
    uint32_t m_valid = 0;
    bool m_building = false;
    std::wstring m_name;
    // Only the one of these two that m_kind selects is in use. Parse overwrites it from the code
    // box, so the box is the source of what gets applied, saved or shared.
    AcctSkillTemplate m_skill{};
    AcctEquipmentTemplate m_equip{};

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // The character's inventory (0: none).
    uint32_t Inventory() const { return m_agent && TempltL().InventoryOf ? TempltL().InventoryOf(m_agent) : 0; }

    void TakeRecord() {
        if (!TempltTakeEquipRecord(Inventory(), &m_equip)) return;
        m_ready = 1;
        ShowCode();
    }

    // The record's code into the code box; the own character's default link name is asked for.
    void ShowCode() {
        Array<wchar_t> code;
        if (m_kind == kTempltKindEquip) AcctTemplateEquipmentToCode(m_equip, &code);
        else AcctTemplateSkillToCode(m_skill, &code);
        // The old flag is put back rather than cleared, because OnCreate calls this with the flag
        // already set and goes on relying on it.
        const bool building = m_building;
        m_building = true;
        CtlEditSetText(Child(kTempltCodeChildCode), code.Count() ? code.Data() : L"");
        m_building = building;
        // The text is asked for under kNameTag and comes back through OnText. The character's name
        // goes in as a literal string nested in the coded text for the kind.
        if (m_agent && m_agent == TempltL().ControlledAgent())
            FrameSetText(m_frame,
                         TextEncodeParams(m_kind == kTempltKindEquip ? kTextEquipName : kTextSkillName, uint32_t(kTextParamCoded1),
                                          TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), m_name.c_str(), uint32_t(kTextParamEnd)),
                                          uint32_t(kTextParamEnd)),
                         kNameTag);
        Parse();
    }

    // The one place where box contents become a template. It reads the code by kind, judges it
    // against the controlled character, sets the three buttons and refreshes the summary. Validity
    // and applicability stay apart: a readable template for another profession can be saved and
    // shared but not applied.
    void Parse() {
        const std::wstring code = BoxText(Child(kTempltCodeChildCode), kAcctTemplateCodeMax);
        uint32_t result = kAcctTemplateDone;
        const uint32_t own = TempltL().ControlledAgent();
        uint32_t valid = 0, applicable = 0;
        if (m_kind == kTempltKindEquip) {
            valid = AcctTemplateEquipmentFromCode(code.c_str(), &m_equip, &result);
            applicable = valid && own && TempltCheckEquip(own, m_equip, nullptr, nullptr);
        } else {
            valid = AcctTemplateSkillFromCode(code.c_str(), &m_skill, &result);
            // Skills cannot be applied while the party is waiting; equipment has no such
            // condition.
            applicable = valid && own && !PartyCliIsWaiting() && TempltCheckSkill(own, m_skill, nullptr);
        }
        if (!valid) {
            // Clears both templates, so the summary shows an empty one and nothing of an earlier
            // code lingers.
            m_skill = AcctSkillTemplate{};
            m_equip = AcctEquipmentTemplate{};
        }
        m_valid = valid;
        const bool named = !BoxText(Child(kTempltCodeChildName), kTempltPathMax).empty();
        FrameEnable(Child(kTempltCodeChildApply), applicable ? 1 : 0);
        FrameEnable(Child(kTempltCodeChildSave), valid ? 1 : 0);
        FrameEnable(Child(kTempltCodeChildShare), valid && named ? 1 : 0);
        m_ready = 1;
        RefreshSummary();
    }

    // With a character the title goes out before the template. Without one no title is sent, which
    // leaves the name OnCreate may have passed on.
    void RefreshSummary() {
        const FrameId summary = Child(kTempltCodeChildSummary);
        if (!summary) return;
        if (m_agent) {
            const std::wstring title = TempltCharacterTitle(m_kind, m_name.c_str());
            FrameSend(summary, kTempltSummaryMsgTitle, reinterpret_cast<intptr_t>(title.c_str()), 0);
        }
        if (!m_ready) FrameSend(summary, kTempltSummaryMsgTemplate, 0, 0);
        else if (m_kind == kTempltKindEquip) FrameSend(summary, kTempltSummaryMsgEquip, reinterpret_cast<intptr_t>(&m_equip), 0);
        else FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&m_skill), 0);
        FrameInvalidate(m_frame);
    }

    void Share() {
        if (!m_valid) return;
        Array<wchar_t> code;
        if (m_kind == kTempltKindEquip) {
            AcctTemplateEquipmentToCode(m_equip, &code);
        } else {
            // A variant on the bar is shared as its ordinary skill.
            AcctSkillTemplate copy = m_skill;
            // Normalizing a copy leaves m_skill as it is, so Apply and Save still hand on the
            // skills that were read.
            AcctTemplateNormalizeSkill(&copy);
            AcctTemplateSkillToCode(copy, &code);
        }
        const std::wstring name = BoxText(Child(kTempltCodeChildName), kTempltPathMax);
        const std::wstring link = TempltChatLink(name.c_str(), code.Count() ? code.Data() : L"");
        FrameBroadcast(kUiMsgChatInsertText, reinterpret_cast<intptr_t>(link.c_str()), 0);
    }
};

// Gives null while the frame has no instance, so a notice or text that comes at such a time is
// dropped.
CTempltCode* Of(const FrameMsg* msg) {
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<CTempltCode*>(*msg->instance) : nullptr;
}

} // namespace

// The two notices and the text answer have no virtual handler in the window class, so they are
// routed by hand; the rest goes through the common instance procedure.
intptr_t TempltCodeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiItemEquipmentRecord:
    case kUiPartyWaiting:
        if (CTempltCode* c = Of(msg)) c->OnNotice(msg->code, wparam);
        return 0;
    case kFrameMsgTextReady:
        if (CTempltCode* c = Of(msg)) c->OnText(reinterpret_cast<const FrTextReadyRecord*>(wparam));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CTempltCode>(msg, wparam, lparam);
}
