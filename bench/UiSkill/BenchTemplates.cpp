// The template browser over a folder of 100 and one of 1,000 skill templates saved by the
// template store in a scratch user folder, drawn by the frame toolkit on a back end that takes
// every command and does nothing: opening the folder (the rows made and sorted once), a frame
// that lays the rows out again and draws them, and the sort of the folder's rows (their keys from
// reversed order, then the row list's pass over its rows).
// Reported: the times for each size and their ratios (targets for ten times the templates: at
// most 11 for layout and drawing, at most 16 for the sort).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Os/OsPath.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/TemplatesList.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

namespace {

constexpr float kStep = 0.016f;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

PropContext* s_context = nullptr;
void* s_mission = nullptr;
void* s_account = nullptr;
FrameId s_list = 0;
std::wstring s_dir;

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
    s_account = AcctCliContextCreate();
    PropSet(PropSlotAccount, s_account);
    wchar_t tmp[kPathMax];
    PathGetTempDir(tmp, kPathMax);
    s_dir = std::wstring(tmp) + L"hvbenchtemplates_" + std::to_wstring(GetCurrentProcessId());
    PathCreateDirectory(s_dir.c_str(), 0);
    AcctCliTemplateSetUserDirForTest(s_dir.c_str());
}

void Stop() {
    // The saved files go with the store's own deletes.
    AcctCliTemplateUnloadKind(0);
    AcctCliTemplateLoadKind(0);
    std::vector<uint32_t> entries;
    for (uint32_t cursor = 0; AcctCliTemplateNext(0, L"", &cursor);) entries.push_back(cursor);
    uint32_t result = 0;
    for (uint32_t e : entries) AcctCliTemplateDelete(e, &result);
    for (const wchar_t* folder : {L"\\Templates\\Skills\\Hundred", L"\\Templates\\Skills\\Thousand", L"\\Templates\\Skills",
                                  L"\\Templates", L""})
        RemoveDirectoryW((s_dir + folder).c_str());
    AcctCliTemplateSetUserDirForTest(nullptr);
    FrShutdown();
    PropSet(PropSlotAccount, nullptr);
    AcctCliContextDestroy(s_account);
    PropSet(PropSlotMission, nullptr);
    MissionCliContextDestroy(s_mission);
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
}

void Draw() {
    const float tick[2] = {kStep, kStep};
    FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    FrTimersTick(kStep);
    FrameLayoutPass();
    float step = kStep;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(kStep);
    FrameCacheDraw(kStep);
    GrDeviceEndFrame(HGrDevice::None);
}

// A frame that lays every row out again and draws.
void Frames(void*) {
    const FrameId rows = TempltListRows(s_list);
    for (int i = 0; i < 20; ++i) {
        FrameInvalidateLayout(rows);
        Draw();
    }
}

// The folder's rows as the list sorts them when it opens the folder: their keys sorted from
// reversed order, then the row list's own pass over the rows (already in that order).
std::vector<TempltRowKey> s_keys;
intptr_t s_compare = 0;
void Sort(void*) {
    TempltListSortRows(&s_keys);
    FrameSend(TempltListRows(s_list), 84, s_compare, 0);
}
void PrepareSort() {
    wchar_t path[kTempltPathMax] = {};
    FrameSend(s_list, kTempltListMsgGetPath, reinterpret_cast<intptr_t>(path), 0);
    TempltListCollectRows(0, path, 0, &s_keys);
    TempltListSortRows(&s_keys);
    std::reverse(s_keys.begin(), s_keys.end());
    FrameSend(TempltListRows(s_list), 84, 0, 0);
}

void Save(const wchar_t* folder, uint32_t count) {
    AcctSkillTemplate t{};
    t.primary = 3;
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Names of one length in both folders (four digits), so that a comparison costs the same.
        wchar_t leaf[16];
        std::swprintf(leaf, 16, L"\\t%04u", unsigned(i * 7919 % count));
        const std::wstring name = std::wstring(folder) + leaf;
        AcctCliTemplateSaveSkill(0, name.c_str(), t, &result);
    }
}

struct Times {
    double open, frame, sort;
};

void OpenFolder(void* folder) {
    // Opening goes through the list's own message: select the folder's row, then open it.
    const TempltListSelection pick{*static_cast<uint32_t*>(folder), 0};
    FrameSend(s_list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);
    FrameSend(s_list, kTempltListMsgOpen, 0, 0);
}
void GoUp() {
    const TempltListSelection up{0, 0};
    FrameSend(s_list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&up), 0);
    FrameSend(s_list, kTempltListMsgOpen, 0, 0);
}

Times Measure(const wchar_t* name) {
    uint32_t folder = 0;
    for (uint32_t cursor = 0; AcctCliTemplateNextFolder(0, L"", &cursor);)
        if (std::wstring(AcctCliTemplateGetFolderName(cursor)) == name) folder = cursor;
    Times t{1e9, 1e9, 1e9};
    for (int r = 0; r < HvBenchPick(3, 1); ++r) {
        t.open = std::min(t.open, HvBenchSeconds(&OpenFolder, &folder));
        if (r + 1 < HvBenchPick(3, 1)) GoUp();
    }
    for (int i = 0; i < 3; ++i) Draw();
    for (int r = 0; r < HvBenchPick(10, 1); ++r) t.frame = std::min(t.frame, HvBenchSeconds(&Frames, nullptr) / 20);
    for (int r = 0; r < HvBenchPick(15, 1); ++r) {
        PrepareSort();
        t.sort = std::min(t.sort, HvBenchSeconds(&Sort, nullptr));
    }
    GoUp();
    Draw();
    return t;
}

} // namespace

HV_BENCH_UNIT(UiSkillTemplateBrowserHundredAndThousand, 1, "template browser") {
    Start();
    const uint32_t large = HvBenchPick(1000u, 200u);
    Save(L"Hundred", 100);
    Save(L"Thousand", large);
    s_list = FrameCreate(0, 0, 77, &TempltListProc, 0, nullptr);
    FrameSetRect(s_list, FramePoint{24, 24}, FrameSize{400, 700});
    FrameSend(s_list, kTempltListMsgSetKind, 0, 0);
    // The list's row order, put back after each reversal.
    s_compare = reinterpret_cast<intptr_t>(TempltListCompareCallback());
    const Times small = Measure(L"Hundred"), big = Measure(L"Thousand");
    FrameDestroy(s_list);
    s_list = 0;
    Draw();
    const double frameRatio = small.frame > 0 ? big.frame / small.frame : 0.0;
    const double sortRatio = small.sort > 0 ? big.sort / small.sort : 0.0;
    HvBenchReport("template browser", "100 templates: open %.3f ms, layout and draw %.3f ms, sort %.3f ms", small.open * 1000,
                  small.frame * 1000, small.sort * 1000);
    HvBenchReport("template browser", "%u templates: open %.3f ms, layout and draw %.3f ms, sort %.3f ms", large, big.open * 1000,
                  big.frame * 1000, big.sort * 1000);
    HvBenchReport("template browser", "ratios: layout and drawing %.2f (target <= 11), sort %.2f (target <= 16)", frameRatio, sortRatio);
    HvBenchAtMost("template browser", "layout and drawing ratio for ten times the templates", frameRatio, 11.0);
    HvBenchAtMost("template browser", "sort ratio for ten times the templates", sortRatio, 16.0);
    Stop();
    return 1100;
}
