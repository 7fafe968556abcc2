// A party search notification on an open parties list: one listed party's request state
// changes (it asks the own party, then the request ends), so its row is re-sorted and
// re-filtered in its group and the list lays itself out again, in lists of 50 and of 500
// listed parties, on a back end that takes every command and does nothing. The listings arrive
// through the party service's own handlers. Reported: the time of one change for each size, the
// ratio (target: at most 11 for ten times the parties), the share of a 16.7 ms frame and the
// time without the layout pass.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Party/PtSearchList.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"
#include "Core/PrTest.h"

#include <algorithm>
#include <cwchar>

namespace {

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return GrDdiOk;
}

PropContext* s_context = nullptr;
void* s_mission = nullptr;

// The unpacked record of a listing message.
struct Listing {
    uint32_t code, id, district, language, members, second, kind, flags;
    wchar_t text[32];
    wchar_t name[20];
    uint32_t primary, secondary, level, sortKey;
};

void Start() {
    HvBenchInstallPlatform();
    s_context = PropContextCreate(PropInteractive);
    PropSetCurrent(s_context);
    TimeSetSimulated(1000, 130000000000000000ull);
    GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
    GrFontInstall();
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    s_mission = MissionCliContextCreate();
    PropSet(PropSlotMission, s_mission);
    MsCliCtx()->district = 3;
    MsCliCtx()->districtLanguage = 1;
    // Preferences in memory only (no file).
    PrServices services{};
    services.nowMs = [] { return 0u; };
    services.timerAdd = [](uint32_t, float) {};
    services.timerRemove = [](uint32_t) {};
    services.localFile = nullptr;
    PrSetServices(&services);
    PrLoad();
    // The rows filter descriptions; the chat filter's user list is looked for here (none).
    ChatTestSetUserDir(L".");
    // Territory 2: the language filter runs for every row.
    GcSetTerritory(2);
}

void Stop() {
    FrShutdown();
    PrUnload();
    PrSetServices(nullptr);
    ChatTestSetUserDir(nullptr);
    PropSet(PropSlotMission, nullptr);
    MissionCliContextDestroy(s_mission);
    s_mission = nullptr;
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
}

// A fresh party service with the own listing (id 1) and `parties` others in the five kinds.
void Fill(uint32_t parties) {
    if (void* old = PropGet(PropSlotParty)) PartyCliDestroy(old);
    PropSet(PropSlotParty, PartyCliCreate());
    for (uint32_t i = 0; i <= parties; ++i) {
        Listing l{};
        l.code = 479;
        l.id = i + 1;
        l.district = 3;
        l.language = (i % 3 == 0) ? 2 : 1; // a third in another language
        l.members = 1 + i % 5;
        l.kind = i % 5;
        std::swprintf(l.text, 32, L"Listing number %u", i);
        std::swprintf(l.name, 20, L"Leader %u", i);
        l.primary = 1 + i % 10;
        l.level = 20;
        l.sortKey = i * 7 % 101;
        PySearchOnEntry(&l, nullptr);
    }
    const uint32_t own[2] = {480, 1};
    PySearchOnOwn(own, nullptr);
}

struct Change {
    uint32_t party;
    bool layout; // lay the list out after each notification
};

// Ten times: the party asks the own party (a row moves to the top of its group and shows), and
// the request ends again.
void TenChanges(void* arg) {
    const auto* c = static_cast<const Change*>(arg);
    for (int i = 0; i < 10; ++i) {
        const uint32_t link[3] = {477, c->party, 1};
        PySearchOnLink(link, nullptr);
        if (c->layout) FrameLayoutPass();
        const uint32_t unlink[3] = {478, c->party, 1};
        PySearchOnUnlink(unlink, nullptr);
        if (c->layout) FrameLayoutPass();
    }
}

double ChangeTime(uint32_t parties, bool layout) {
    Fill(parties);
    const FrameId list = FrameCreate(0, 0, 0, &PtSearchListProc, 0, nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{700, 760});
    FrameLayoutPass();
    // A party of another language in the middle of the list.
    Change c{parties / 2 + 1, layout};
    while (PartyCliGetSearchEntry(c.party)->valueC == 1) ++c.party;
    TenChanges(&c);
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(7, 1); ++k) best = std::min(best, HvBenchSeconds(&TenChanges, &c) / 10);
    FrameDestroy(list);
    FrameLayoutPass();
    PartyCliDestroy(PropGet(PropSlotParty));
    PropSet(PropSlotParty, nullptr);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiPartySearchChange, 1, "changes") {
    Start();
    const double small = ChangeTime(50, true), large = ChangeTime(500, true);
    const double bare = ChangeTime(500, false);
    HvBenchReport("search list change", "50 parties: %.3f ms, 500 parties: %.3f ms, ratio %.2f (target <= 11)",
                  small * 1000, large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("search list change", "a request and its end with 500 parties take %.1f %% of a 16.7 ms frame",
                  large * 1000 / 16.7 * 100);
    HvBenchReport("search list change", "of which the list's own work (without the layout pass) %.3f ms", bare * 1000);
    HvBenchAtMost("search list change", "time ratio for ten times the parties", small > 0 ? large / small : 0.0, 11.0);
    Stop();
    return 20;
}
