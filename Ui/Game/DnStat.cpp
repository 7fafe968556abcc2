// DnStat: see DnStat.h.
#include "Ui/Game/DnStat.h"

#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex.h"
#include "Exe/ExeAddr.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcGame.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTip.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Implements a connection indicator and a clock, two separate controls that each renew a
// one-second timer. The indicator runs on two rhythms: the time tick watches the downloader and
// switches the download icon, while the timer fetches the latency and rebuilds the tooltip, which
// also decides the quality picture to draw. The switch, the tracking flag and the picture list are
// shared by all indicators through s_module, while byte counts and latencies belong to each
// control. The clock keeps no state and reads its preference each time it shows the time.
constexpr uint32_t kTimer = 0;
constexpr float kPeriod = 1.0f;
constexpr float kQuietSeconds = 3.0f;
constexpr uint32_t kFrameRateCounter = 4;

// Tooltip texts.
enum : uint32_t {
    kTextFrameRate = 47357,
    kTextRoundTrip = 47339,
    kTextServer = 47338,
    kTextKb = 47336,
    kTextMb = 47337,
    kTextBreak = 2,
};

// One tracking flag serves all indicators, so a second one does not begin another period while the
// first is running.
struct Module {
    uint32_t enabled = 1;
    uint32_t tracking = 0; // a tracking period of the downloader this module started
    HFrameImageList cells = HFrameImageList::None;
};
Module s_module;

// Does nothing unless an indicator began the period, so it can be called repeatedly and leaves a
// period begun elsewhere alone. The flag is cleared before the downloader is called.
void EndTracking() {
    if (!s_module.tracking) return;
    s_module.tracking = 0;
    DnTrackEnd();
}

uint32_t ReceivedBytes() {
    uint32_t bytes = 0;
    DnGetReceivedBytes(&bytes);
    return bytes;
}

class DnStatCtl : public CCtlInstance {
public:
    static void FirstUse() {
        UiSkinListOpen(&s_module.cells, UiSkinListLoad(0, 7, 18, 16, 16, 64, 16, kDnStatQualityList, 3));
    }
    static void LastUse() { UiSkinListClose(&s_module.cells); }

    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, 16, 0x28);
        // The starting count, so bytes received before this control existed do not count as a
        // change.
        m_bytes = ReceivedBytes();
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        CreateIcon();
        FrameSetTimer(m_frame, kTimer, kPeriod);
        // Builds the first tooltip at once instead of after a second. Both latencies are still 0
        // here, so it has no round-trip part and no picture is chosen.
        RebuildTooltip();
    }

    void OnMessage(uint32_t code, intptr_t argument) {
        switch (code) {
        case kFrameMsgDrawContent: Draw(reinterpret_cast<const FrameDrawRecord*>(argument)); break;
        case kFrameMsgTimeTick: Tick(argument ? *reinterpret_cast<const float*>(argument) : 0.0f); break;
        case kFrameMsgTimer:
            // Set again on every firing under the same id; without this the latency would be read
            // only once.
            FrameSetTimer(m_frame, kTimer, kPeriod);
            GcGetLatency(&m_latest, &m_mean);
            RebuildTooltip();
            break;
        default: break;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        const FrameId icon = FrameGetChild(m_frame, 0);
        if (!r || !icon) return;
        // Centres the icon: 8 is half of its 16 units. Between x1 0 and x2 20 it starts at 2.
        const float x = (r->x1 + r->x2) * 0.5f - 8.0f, y = (r->y1 + r->y2) * 0.5f - 8.0f;
        FrameSetRect(icon, FramePoint{x, y}, FrameSize{16, 16});
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{16, 16};
    }

    uint32_t m_latest = 0, m_mean = 0;
    uint32_t m_bytes = 0;
    bool m_iconShown = false;
    uint32_t m_level = kDnStatLevelNone;
    // Infinity means that this control has seen no activity yet. Adding elapsed time leaves it
    // infinite, so an indicator created while another one's period is running does not show the
    // icon merely because of the quiet-time test.
    float m_quiet = std::numeric_limits<float>::infinity();

private:
    // The local texture and material handles are closed here once the next object has been created
    // from them. If the material fails, the child is still created, but without an image.
    void CreateIcon() {
        HGrTexture texture = GrTextureCreateFromFile(UiFileName(kDnStatDownloadIcon), 48);
        const uint32_t op = 7, flags = 0x180;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        const CtlImgImage image{material, {1, 1}, {0, 0}, {16, 16}};
        const FrameId icon = FrameCreate(m_frame, 0x100, 0, &CtlImgProc,
                                         reinterpret_cast<intptr_t>(material != HGrMaterial::None ? &image : nullptr),
                                         L"DnIcon");
        if (material != HGrMaterial::None) GrMaterialClose(material);
        // Starts hidden to match m_iconShown; Tick only acts on a difference between that flag and
        // what it wants.
        if (icon) FrameShow(icon, 0);
    }

    void Draw(const FrameDrawRecord* rec) {
        // The level doubles as the cell index, so the "none" value must not get as far as the
        // drawing call.
        if (!rec || !(rec->layerMask & 1) || m_level >= kDnStatLevelNone) return;
        if (s_module.cells != HFrameImageList::None)
            FrameAddImageListCell(m_frame, rec->frame, s_module.cells, m_level, 0, nullptr);
    }

    // Works out whether the icon is wanted and acts only when that changes. While the indicators
    // are switched off, want stays false, so the first tick after that hides a visible icon.
    void Tick(float elapsed) {
        m_quiet += elapsed;
        bool want = false, changed = false;
        uint32_t bytes = m_bytes;
        if (s_module.enabled) {
            const bool busy = DnHasOutstanding() != 0;
            if (!s_module.tracking && busy) {
                s_module.tracking = 1;
                // Starting a period counts as activity, so the icon stays for the quiet time even
                // if the batch ends before a byte is counted.
                m_quiet = 0.0f;
                DnTrackBegin(0, 0);
            }
            if (s_module.tracking) {
                bytes = ReceivedBytes();
                changed = bytes != m_bytes;
                // Any one reason is enough: new bytes in this tick, a change no more than 3
                // seconds ago, or a batch still out. A slow batch therefore keeps the icon even
                // when no bytes arrive for longer than that.
                want = changed || m_quiet <= kQuietSeconds || busy;
            }
        }
        if (want != m_iconShown) {
            m_iconShown = want;
            if (const FrameId icon = FrameGetChild(m_frame, 0)) FrameShow(icon, want ? 1 : 0);
            if (!want) EndTracking();
        }
        // Restarts the quiet time and refreshes the amount in the tooltip without waiting for the
        // timer.
        if (changed) {
            m_bytes = bytes;
            m_quiet = 0.0f;
            RebuildTooltip();
        }
    }

    // Puts the tooltip together from parts that are left out when there is nothing to tell. It
    // also updates m_level, so a change of latency reaches the picture only through this call.
    void RebuildTooltip() {
        Array<wchar_t> text;
        TextBufferEncodeParams(text, kTextFrameRate, kTextParamNum1, GrPerfGet(kFrameRateCounter, GrPerfHistory),
                               kTextParamEnd);
        const uint32_t latest = m_latest > kGcLatencyMaxMs ? kGcLatencyMaxMs : m_latest;
        const uint32_t mean = m_mean > kGcLatencyMaxMs ? kGcLatencyMaxMs : m_mean;
        const uint32_t level = DnStatLevelFor(latest, mean);
        if (level != kDnStatLevelNone) {
            Break(text);
            TextBufferAppendParams(text, kTextRoundTrip, kTextParamNum1, latest, kTextParamNum1 + 1, mean,
                                   kTextParamEnd);
        }
        // This runs at least once a second, so a redraw is requested only when the picture really
        // differs.
        if (level != m_level) {
            m_level = level;
            FrameInvalidate(m_frame);
        }
        ExeSockAddr address{};
        static_assert(sizeof address == 24, "the server address is 24 bytes");
        // Zeroed first, so an address that was not filled in has family 0 and its part is left
        // out. The copy below relies on both sides being 24 bytes, which the assertion above
        // enforces.
        uint8_t raw[24] = {};
        MissionCliGetGameServerAddress(raw);
        std::memcpy(&address, raw, sizeof address);
        if (address.family != 0 && address.ip != 0) {
            wchar_t shown[32] = {};
            ExeAddrToString(&address, shown, 32, 0);
            Break(text);
            TextBufferAppendParams(text, kTextServer, kTextParamStr1, shown, kTextParamEnd);
        }
        if (m_bytes != 0) {
            Break(text);
            // Below 1024000 bytes the amount is in units of 1024, so the largest number shown is
            // 999. From there the unit is 1024000 with one decimal, cut off and not rounded:
            // 2560000 bytes give 2 and 25 % 10 = 5, that is 2.5.
            if (m_bytes < 1024000u)
                TextBufferAppendParams(text, kTextKb, kTextParamNum1, m_bytes / 1024, kTextParamEnd);
            else
                TextBufferAppendParams(text, kTextMb, kTextParamNum1, m_bytes / 1024000u, kTextParamNum1 + 1,
                                       (m_bytes / 102400u) % 10, kTextParamEnd);
        }
        // The size is in bytes and includes the terminating zero.
        FrameSetTooltip(m_frame, 0, &UiTipTextProc, text.Data(), uint32_t((StrLenW(text.Data()) + 1) * sizeof(wchar_t)));
        FrameSetTooltipPlacement(m_frame, 3, 12, FramePoint{0, 0});
    }

    // Called just before a part is appended, never after one, so a tooltip whose later parts are
    // left out does not end in empty breaks.
    static void Break(Array<wchar_t>& text) {
        TextBufferAppend(text, kTextBreak);
        TextBufferAppend(text, kTextBreak);
    }
};

class StClockCtl : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        const FrameId text = FrameCreate(m_frame, 0xA4000, 0, &CtlTextProc, 0, L"TxtClock");
        if (text) {
            FrameSetTextStyle(text, 11);
            CtlSend75(text, 24);
        }
        FrameSubscribe(m_frame, kPrNotifyNumber);
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        FrameSetTimer(m_frame, kTimer, kPeriod);
    }

    void OnMessage(uint32_t code, intptr_t) {
        if (code == kFrameMsgTimer) Show();
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kPrNotifyNumber) {
            const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
            if (rec && rec->index == kStClockPref) {
                // Replaces the running timer with one without delay, so the change goes through
                // Show like any other update, and Show then returns to the one-second rhythm.
                FrameKillTimer(m_frame, kTimer);
                FrameSetTimer(m_frame, kTimer, 0.0f);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId text = FrameGetChild(m_frame, 0); text && r)
            FrameSetRect(text, FramePoint{r->x1, r->y1}, FrameSize{r->x2 - r->x1, r->y2 - r->y1});
    }
    // Takes all the space offered; the text child then fills it in OnLayout.
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    void Show() {
        // Renewed before anything can return early, so the clock keeps running in hidden mode and
        // a later change of mode finds it working.
        FrameSetTimer(m_frame, kTimer, kPeriod);
        uint32_t flags = OsTimeGetClockStyle();
        const uint32_t mode = PrGetNumber(kStClockPref);
        uint64_t time = 0;
        if (mode == kStClockLocal) {
            time = TimeGetFileTime();
        } else if (mode == kStClockServer) {
            time = MissionCliGetServerTime();
            flags |= 8;
        }
        const FrameId text = FrameGetChild(m_frame, 0);
        if (!text) return;
        // Any mode other than the two known ones hides the text. The text is still set in that
        // case, with time 0, but it is not visible.
        const bool shown = mode == kStClockLocal || mode == kStClockServer;
        FrameShow(text, shown ? 1 : 0);
        CtlTextSetText(text, ConstTimeFormatClock(flags, time));
    }
};

} // namespace

// Only the newest value picks the cell; the mean matters just for telling "no sample yet". Latest
// 0 with mean 300 is good, latest 250 is fair and latest 750 is poor, as each limit belongs to the
// worse cell.
uint32_t DnStatLevelFor(uint32_t latest, uint32_t mean) {
    if (latest == 0 && mean == 0) return kDnStatLevelNone;
    if (latest < 250) return kDnStatLevelGood;
    if (latest < 750) return kDnStatLevelFair;
    return kDnStatLevelPoor;
}

// Tracking is ended here and not left to the next tick, so the caller can use the downloader
// straight away. Once switched on again, a new period begins with the first tick that finds a
// batch out.
void DnStatSetEnabled(uint32_t enabled) {
    s_module.enabled = enabled ? 1 : 0;
    if (!enabled) EndTracking();
}

intptr_t DnStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<DnStatCtl>(msg, wparam, lparam);
}

intptr_t StClockProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<StClockCtl>(msg, wparam, lparam);
}
