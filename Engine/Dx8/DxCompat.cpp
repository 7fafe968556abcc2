// DxCompat: the Direct3D 8 view of the card tables, and the lookup of one adapter.
#include "Engine/Dx8/DxCompat.h"

#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Dx8/DxLocalTest.h"

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxCompat";

// The Direct3D 9 rules this back end keeps, in order: the first 54 and the last 4.
constexpr uint32_t kFirstGap = 54; // 0-based index of the first row left out
constexpr uint32_t kGapRows = 4;
constexpr uint32_t kRuleCount = 58;

} // namespace

uint32_t DxCompatRuleCount() { return kRuleCount; }

uint32_t DxCompatRuleSource(uint32_t index) { return index < kFirstGap ? index : index + kGapRows; }

uint32_t DxCompatOsId(uint32_t versionLowWord) {
    uint32_t id = Dx9CompatOsId(versionLowWord);
    return id == 6 ? 0 : id; // no 6.0 row here
}

Dx9CompatResult DxCompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t osId, uint64_t driverVersion) {
    Dx9CompatResult r{0, 0, 0, 1, 1, L""};
    Dx9CompatCard(vendorId, deviceId, &r.family, &r.subfamily);
    for (uint32_t i = 0; i < kRuleCount; ++i) {
        const Dx9CompatRule& rule = Dx9CompatRuleRow(DxCompatRuleSource(i));
        if (Dx9CompatRuleApplies(rule, r.family, r.subfamily, osId, driverVersion))
            r.quirks |= DxCompatQuirksFromDx9(rule.quirks);
    }
    Dx9CompatPerformance(r.subfamily, &r.perfA, &r.perfB);
    r.familyName = Dx9CompatFamilyName(r.family);
    return r;
}

void DxCompatLookup(DxAdapterInfo* info) {
    info->perfA = info->perfB = 1;
    info->quirks = 0;
    if (info->deviceType != D3DDEVTYPE_HAL) return;
    IDirect3D8* d3d = DxBindGet();
    ED_ASSERT(d3d, kSource, 120);
    D3DADAPTER_IDENTIFIER8 id;
    DxCheckResult(d3d->GetAdapterIdentifier(info->ordinal, D3DENUM_NO_WHQL_LEVEL, &id), kSource, 124);
    info->vendorId = id.VendorId;
    info->deviceId = id.DeviceId;
    Dx9CompatResult c = DxCompatClassify(id.VendorId, id.DeviceId, DxCompatOsId(GetVersion() & 0xFFFF),
                                         static_cast<uint64_t>(id.DriverVersion.QuadPart));
    info->quirks = c.quirks;
    info->perfA = c.perfA;
    info->perfB = c.perfB;
    StrCopyW(info->familyName, c.familyName, 32);
}

} // namespace IDx8
