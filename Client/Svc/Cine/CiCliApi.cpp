// CiCliApi: the cinematic service's record, begin and end of cinematic mode,
// the camera update, and the message unit (out 105, in 256-263).
#include "Client/Svc/Cine/CiCliApi.h"

#include "Client/Svc/Cine/CiCliScript.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"

#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// A message that needs a script when none exists: logged and dropped.
CineCliContext* WithScript(const char* what) {
    CineCliContext* ctx = CineCliCtx();
    if (ctx && ctx->script) return ctx;
    SvcLogDropped(what, 0, "no cinematic script");
    return nullptr;
}

// A new script (259, 262) ends the running one first.
void EndRunning(CineCliContext* ctx) {
    if (!ctx->script) return;
    LogPrintfA(LogDetail, "Cinematic already running (map #%d)", int(MissionCliGetMapId()));
    // The script is stopped while it still exists; CineCliEnd then destroys it, clears the pointer
    // and tells the UI, so the caller can install a new script.
    CineCliScriptStop(ctx->script);
    CineCliEnd(1);
}

void FreeReceive(CineCliContext* ctx) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(ctx->receive);
    ctx->receiveOverflow = false;
}

int OnSkip(const void*, void*) {
    CineCliContext* ctx = CineCliCtx();
    // Stops the script but leaves it in the context; ending cinematic mode is left to the camera
    // update.
    if (ctx && ctx->script) CineCliScriptStop(ctx->script);
    return 1;
}

int OnSignal(const void* record, void*) {
    CineCliContext* ctx = CineCliCtx();
    // Signals are dropped until cinematic mode has begun for this script.
    if (!ctx || !ctx->script || !(ctx->script->flags & kCineScriptBegun)) return 1;
    const auto* r = static_cast<const uint32_t*>(record);
    // Word 0 is the message code, so the two values start at word 1.
    const uint32_t out[2] = {r[1], r[2]};
    FrameBroadcast(kUiCineSignal, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}

int OnSegment(const void* record, void*) {
    CineCliContext* ctx = WithScript("CinematicSegment");
    if (ctx) CineCliScriptStartSegment(ctx->script, static_cast<const uint32_t*>(record)[1]);
    return 1;
}

int OnStart(const void* record, void*) {
    CineCliContext* ctx = CineCliCtx();
    if (!ctx) return 1;
    EndRunning(ctx);
    // This script has no data behind it. It must exist before CineCliBegin, which returns early
    // without one.
    ctx->script = CineCliScriptCreate(0, nullptr);
    // Chunks of a script still being received are dropped, so they can't be joined to a later one.
    FreeReceive(ctx);
    CineCliBegin(0);
    if (static_cast<const uint32_t*>(record)[1]) FrameBroadcast(kUiCineStarted, 0, 0);
    return 1;
}

struct In260 {
    uint32_t code;
    uint32_t token;
    uint32_t agent;
    wchar_t name[80];
};
// Three words (12) and 80 two-byte characters (160) make 172.
static_assert(sizeof(In260) == 172, "message 260 record");
int OnToken(const void* record, void*) {
    CineCliContext* ctx = WithScript("CinematicToken");
    if (!ctx) return 1;
    In260 r;
    std::memcpy(&r, record, sizeof r);
    // The name may fill the field, so its end is forced before it is used as a string.
    r.name[79] = 0;
    CineCliScriptDefineToken(ctx->script, r.token, r.agent, r.name);
    return 1;
}

int OnBegin(const void*, void*) {
    // A script assembled from 262 messages waits in the context until this message begins it.
    if (WithScript("CinematicBegin")) CineCliBegin(1);
    return 1;
}

struct In262 {
    uint32_t code;
    uint32_t count;
    uint8_t data[1024];
};
static_assert(sizeof(In262) == 1032, "message 262 record");
// A script arrives in chunks, and a count of 0 marks its end: counts of 1024, 1024, 300 and 0
// build one script of 2348 bytes if the size limit allows it. The first chunk already ends a
// running cinematic; later ones find none.
int OnData(const void* record, void*) {
    CineCliContext* ctx = CineCliCtx();
    if (!ctx) return 1;
    const auto* r = static_cast<const In262*>(record);
    EndRunning(ctx);
    // A count above 1024 is cut to what the record holds, so the copy stays inside it.
    const uint32_t count = r->count <= sizeof r->data ? r->count : uint32_t(sizeof r->data);
    if (count) {
        if (ctx->receiveOverflow) return 1;
        if (ctx->receive.size() + count > kCineCliMaxReceive) {
            SvcLogDropped("CinematicData", uint32_t(ctx->receive.size()), "the script passes the size limit");
            std::vector<uint8_t>().swap(ctx->receive);
            // The flag outlives the dropped bytes, so the remaining chunks are skipped and not
            // taken for the start of a new script. The closing message clears it.
            ctx->receiveOverflow = true;
            return 1;
        }
        ctx->receive.insert(ctx->receive.end(), r->data, r->data + count);
        return 1;
    }
    if (ctx->receiveOverflow) {
        LogPrintfA(LogProblem, "Invalid cinematic script received");
        FreeReceive(ctx);
        return 1;
    }
    // The receive buffer is released straight after this call.
    ctx->script = CineCliScriptCreate(uint32_t(ctx->receive.size()), ctx->receive.data());
    FreeReceive(ctx);
    return 1;
}

int OnFinish(const void*, void*) {
    // Just a mark: the cinematic ends in CineCliUpdateCamera once the commands have run out.
    if (CineCliContext* ctx = WithScript("CinematicFinish")) ctx->script->flags |= kCineScriptFinish;
    return 1;
}

constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
const uint32_t kOut105[] = {105};
const MsgOutDef kOutRows[] = {{kOut105, 1}};
const uint32_t kIn256[] = {256};
const uint32_t kIn257[] = {257, U8, U8};
const uint32_t kIn258[] = {258, U8};
const uint32_t kIn259[] = {259, U8};
// Fields narrower on the wire still take a full word in the record, as In260 shows with its 32-bit
// agent.
const uint32_t kIn260[] = {260, U32, U16, MsgString(80)};
const uint32_t kIn261[] = {261};
// The limit of 1024 must agree with the data array of In262.
const uint32_t kIn262[] = {262, MsgListCount(1024, 0), kMsgListBlock};
const uint32_t kIn263[] = {263};
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {IN(256, OnSkip),  IN(257, OnSignal), IN(258, OnSegment), IN(259, OnStart),
                            IN(260, OnToken), IN(261, OnBegin),  IN(262, OnData),    IN(263, OnFinish)};

// Registers the unit and the reset link while static objects are being built, without a call from
// elsewhere.
struct Register {
    Register() {
        SvcRegisterUnit({PropSlotCinematic, &CineCliContextCreate, &CineCliContextDestroy, kOutRows, 1, kInRows,
                         WORDS(kInRows)});
        SvcLinksGet().cinematicReset = &CineCliReset;
    }
};
const Register s_register;

} // namespace

void* CineCliContextCreate() {
    CineCliRegisterAgentType();
    return new CineCliContext{};
}

// Frees the script directly, without the restoring and broadcasting that CineCliEnd does.
void CineCliContextDestroy(void* context) {
    auto* ctx = static_cast<CineCliContext*>(context);
    if (!ctx) return;
    CineCliScriptDestroy(ctx->script);
    delete ctx;
}

CineCliContext* CineCliCtx() { return SvcGet<CineCliContext>(PropSlotCinematic); }

CineCliScript* CineCliGetScript() {
    CineCliContext* ctx = CineCliCtx();
    return ctx ? ctx->script : nullptr;
}

int CineCliIsRunning() { return CineCliGetScript() ? 1 : 0; }

int CineCliRequestSkip() {
    // Nothing is sent without a script. The script is not stopped here: that happens when message
    // 256 arrives.
    if (!CineCliGetScript()) return 0;
    const uint32_t record[1] = {105};
    return SvcSend(sizeof record, record);
}

void CineCliBegin(uint32_t n) {
    CineCliScript* s = CineCliGetScript();
    if (!s) return;
    // A script can begin twice, for instance by message 259 and then 261. The one-time setup hangs
    // on this flag, while the mode calls and the broadcast with n are repeated.
    const bool first = !(s->flags & kCineScriptBegun);
    s->flags |= kCineScriptBegun;
    if (first) {
        // The player's own settings are kept once: a second begin must not take the
        // cinematic's settings for them.
        for (uint32_t ch = 0; ch < 5; ++ch) {
            s->savedVolumes[ch] = SvcN().SndGetChannelVolume(ch);
            SvcN().SndFadeChannel(ch, 0, 1.0f);
        }
        // Set after all five channels are stored, so the saved volumes are complete when it is
        // true.
        s->volumesSaved = true;
        CineCliCaptureCamera(s);
        s->startFov = s->fov = kCineCliDefaultFov;
        s->camera = s->startCamera;
        s->look = s->startLook;
    }
    SvcN().MapSetCinematicMode(1);
    SvcN().AgentViewSetModeFlags(1);
    SvcN().AgentViewSuspendSelection();
    if (first) SvcN().AgentShadowSetQuality(1);
    FrameBroadcast(kUiCineBegin, intptr_t(n), 0);
    SvcN().DnPauseBackground();
}

void CineCliEnd(uint32_t notify) {
    CineCliContext* ctx = CineCliCtx();
    if (!ctx || !ctx->script) return;
    // The saved volumes are in the script, so they are restored before it is destroyed.
    CineCliScriptRestoreVolumes(ctx->script);
    SvcN().MapSetCinematicMode(0);
    SvcN().AgentViewEndCinematic();
    CineCliScript* s = ctx->script;
    // Cleared before the broadcast, so a receiver asking CineCliIsRunning gets 0, and a nested
    // CineCliEnd returns at once.
    ctx->script = nullptr;
    CineCliScriptDestroy(s);
    if (notify) FrameBroadcast(kUiCineEnded, 0, 0);
    SvcN().DnResumeBackground();
}

int CineCliUpdateCamera(SvcVector3* eye, SvcVector3* look, float elapsed, float* fov, uint32_t* flags) {
    *flags = 0;
    CineCliScript* s = CineCliGetScript();
    // With no cinematic, flags is 0 and eye, look and fov are left as the caller had them.
    if (!s) {
        LogPrintfA(LogProblem, "CineCli: camera update without a cinematic");
        return 0;
    }
    CineCliScriptAdvance(s, elapsed);
    CineCliScriptCameraOutput(s, eye, look, fov);
    if (s->flags & kCineScriptLookMoving) *flags |= kCineCameraLookMoving;
    // Both are needed: without the finish mark an empty command list keeps the camera going, and
    // with it the remaining commands still run.
    if ((s->flags & kCineScriptFinish) && s->commands.empty()) {
        *flags |= kCineCameraEnded;
        // Destroys the script, so s must not be used from here on. The outputs are already
        // written, and this last update still returns 1.
        CineCliEnd(1);
    }
    return 1;
}

void CineCliReset() {
    CineCliContext* ctx = CineCliCtx();
    if (!ctx) return;
    // Ends without the ended broadcast; the rest of the mode is undone as usual.
    CineCliEnd(0);
    FreeReceive(ctx);
    ctx->agentId = 0;
}
