// CiCliCamera: the cinematic script's timelines: segment scheduling, the camera, field-of-view
// and look-at key tracks, the commands and their effects, sounds and voices, repeats of a
// group, the camera capture and output, stop and destroy.
#include "Client/Svc/Cine/CiCliScript.h"

#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Plays a loaded cinematic script on its own clock. Starting a segment turns its events into three
// key tracks (camera, field of view, look-at) and a queue of commands; each advance moves the
// clock, steps the tracks, then runs the commands that are due. The tracks write the current
// orbit, field of view and look-at into the script, and the camera output combines them into an
// eye position. Segment 1 captures the game camera, so it must start before keys that refer to the
// start values are resolved. Stop returns the view to those values; destroy releases the sounds,
// voices, hook and script.
constexpr float kTwoPi = 6.2831855f;
constexpr float kFovLow = 0.5235988f;   // 30 degrees
constexpr float kFovHigh = 2.3561945f;  // 135 degrees
constexpr uint32_t kCaptionEvent = 0x9F04894D;
constexpr uint32_t kCinematicVariable = 0x302FD00D;
constexpr uint32_t kSpokenLineText = 754;

float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The record travels as a plain address and is usually a local of the caller, so a receiver must
// read or fill it before the broadcast returns and must not keep the pointer.
void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }

// Zero means a cut: the key takes effect when it is due, without a blend. Otherwise bits 1-2
// choose the yaw direction (1 down, 2 or 3 up, 0 left for StepCamera to decide) and bits 3-4 the
// easing. For example 0x0A has direction 1 and ease 8, so it blends downwards with the cubic
// curve.
uint32_t CamFlags(uint32_t f) {
    if (!f) return 0;
    uint32_t k = kCineKeyInterpolate;
    const uint32_t dir = (f >> 1) & 3;
    if (dir == 1) k |= kCineKeyYawDown;
    else if (dir >= 2) k |= kCineKeyYawUp;
    const uint32_t ease = f & 0x18;
    if (ease == 8) k |= kCineKeyEaseCube;
    else if (ease) k |= kCineKeyEaseRoot;
    return k;
}
// Reads the same easing bits as CamFlags but has no yaw direction to decode; zero is again a cut.
uint32_t KeyFlags(uint32_t f) {
    if (!f) return 0;
    const uint32_t ease = f & 0x18;
    return ease == 0 ? 0x20u : ease == 8 ? 0x21u : 0x28u;
}

// Maps a linear share of the way to a curved one. At t = 0.5 the cube gives 0.125, a slow start,
// and the root gives about 0.79, a fast start; both keep 0 and 1 where they are.
float Ease(float t, uint32_t flags) {
    if (flags & kCineKeyEaseCube) return t * t * t;
    if (flags & kCineKeyEaseRoot) return std::pow(t, 0.333f);
    return t;
}
// StepDue leaves the current key at or before now and the next one after it, so t runs from 0 up
// to but not including 1. Two keys at one time count as arrived instead of dividing by zero.
float Fraction(float now, float from, float to, uint32_t flags) {
    const float t = to == from ? 1.0f : (now - from) / (to - from);
    return Ease(t, flags);
}
float Lerp(float a, float b, float t) { return a + t * (b - a); }

const CineCliCharToken* Character(const CineCliScript* s, uint32_t token) {
    auto it = s->characters.find(token);
    return it == s->characters.end() ? nullptr : &it->second;
}
const CineCliPosToken* Position(const CineCliScript* s, uint32_t token) {
    auto it = s->positions.find(token);
    return it == s->positions.end() ? nullptr : &it->second;
}

// ---- Key resolution ----------------------------------------------------------------------------

void ResolveCam(const CineCliScript* s, CineCliCamKey& k) {
    if (k.flags & kCineKeyResolved) return;
    // Opcode 24 stands for the start camera. It is replaced only when the key is first used, so it
    // picks up the camera that segment 1 captured; the key's own word survives the copy.
    if (k.opcode == 24) {
        k.opcode = 23;
        const uint32_t word = k.orbit.word;
        k.orbit = s->startCamera;
        k.orbit.word = word;
    }
    k.flags |= kCineKeyResolved;
}

void ResolveFov(const CineCliScript* s, CineCliFovKey& k) {
    if (k.flags & kCineKeyResolved) return;
    // Opcode 26 takes the start field of view in place of its own value, also at first use.
    if (k.opcode == 26) k.value = s->startFov;
    k.flags |= kCineKeyResolved;
}

bool CharacterPoint(const CineCliScript* s, uint32_t token, float heightShare, SvcVector3* point) {
    const CineCliCharToken* c = Character(s, token);
    if (!c) return false;
    if (!SvcN().AgentViewIsValid(c->agent)) return false;
    SvcVector3 p{};
    SvcN().AgentViewGetPosition(c->agent, &p);
    p.z -= heightShare * SvcN().AgentViewGetHeight(c->agent);
    *point = p;
    return true;
}

// Turns the key's tokens into a world point and marks it resolved. On failure the flags stay as
// they were: a key never resolved is tried again on a later step, and one that is being retaken
// keeps its last good point.
void ResolveLook(const CineCliScript* s, CineCliLookKey& k) {
    switch (k.opcode) {
    case 29:
    case 33:
        // This separate lookup exists for the log line; a known character whose view is not valid
        // yet fails quietly in CharacterPoint.
        if (!Character(s, k.a)) {
            LogPrintfA(LogProblem, "Character token %d unavailable for resolution", int(k.a));
            return;
        }
        if (CharacterPoint(s, k.a, 0.75f, &k.point)) k.flags |= kCineKeyResolved;
        return;
    case 30: {
        const CineCliPosToken* p = Position(s, k.a);
        if (!p) {
            LogPrintfA(LogProblem, "Position token %d unavailable for resolution", int(k.a));
            return;
        }
        k.point = {p->x, p->y, p->z};
        k.flags |= kCineKeyResolved;
        return;
    }
    case 31: {
        const CineCliPosToken* p = Position(s, k.a);
        if (!p) {
            LogPrintfA(LogProblem, "Position token %d unavailable for resolution", int(k.a));
            return;
        }
        const CineCliCharToken* c = Character(s, k.c);
        if (!c) {
            LogPrintfA(LogProblem, "Relative token %d unavailable for resolution", int(k.c));
            return;
        }
        if (!SvcN().AgentViewIsValid(c->agent)) return;
        // Offsets a fixed position by the full height of the character named in c, so the look-at
        // sits at that character's head height above the position.
        k.point = {p->x, p->y, p->z - SvcN().AgentViewGetHeight(c->agent)};
        k.flags |= kCineKeyResolved;
        return;
    }
    case 32:
        k.point = s->startLook;
        k.flags |= kCineKeyResolved;
        return;
    default: return;
    }
}

// ---- Tracks ------------------------------------------------------------------------------------

template <class Key>
bool StepDue(CineCliScript* s, std::deque<Key>& keys, const char* track) {
    // Drops keys that a later due key has replaced, so the front becomes the latest due key and
    // keys[1], if there is one, is still ahead. The last key is kept, which makes a track hold its
    // final value. Only keys[1] is examined, so keys must be queued in time order. Popping
    // invalidates the front, so callers take their references after this returns.
    if (keys.empty() || keys.front().time > s->time) {
        LogPrintfA(LogProblem, "CineCli: the %s track has no due key to step to", track);
        return false;
    }
    while (keys.size() > 1 && keys[1].time <= s->time) keys.pop_front();
    return true;
}

void StepCamera(CineCliScript* s) {
    if (!StepDue(s, s->camKeys, "camera")) return;
    CineCliCamKey& cur = s->camKeys.front();
    ResolveCam(s, cur);
    // The flag on the next key decides how the gap before it is filled: with it the two are
    // blended, without it the current key holds until the next is due.
    if (s->camKeys.size() > 1 && (s->camKeys[1].flags & kCineKeyInterpolate)) {
        CineCliCamKey& next = s->camKeys[1];
        // The yaw pair is prepared once, when the pair first meets, and the flag keeps later
        // frames from reducing the angles again and undoing the added turn.
        if (!(next.flags & kCineKeyPaired)) {
            ResolveCam(s, next);
            cur.orbit.yaw = CineCliReduceAngle(cur.orbit.yaw);
            next.orbit.yaw = CineCliReduceAngle(next.orbit.yaw);
            if (!(next.flags & (kCineKeyYawDown | kCineKeyYawUp))) {
                // With no direction given, the shorter way round wins. From yaw 3.0 to -3.0 the
                // upward distance is -6.0 + 6.283 = 0.283, which is below pi, so the turn goes up.
                float up = next.orbit.yaw - cur.orbit.yaw;
                if (up < 0) up += kTwoPi;
                next.flags |= up <= kMathPi ? kCineKeyYawUp : kCineKeyYawDown;
            }
            // Whole turns are added until the target lies on the chosen side, so a plain linear
            // blend travels the right way. In the example above -3.0 becomes 3.283 and the yaw
            // runs from 3.0 to 3.283.
            if (next.flags & kCineKeyYawUp) {
                while (next.orbit.yaw < cur.orbit.yaw) next.orbit.yaw += kTwoPi;
            } else {
                while (next.orbit.yaw > cur.orbit.yaw) next.orbit.yaw -= kTwoPi;
            }
            next.flags |= kCineKeyPaired;
        }
        const float t = Fraction(s->time, cur.time, next.time, next.flags);
        s->camera.distance = Lerp(cur.orbit.distance, next.orbit.distance, t);
        s->camera.yaw = Lerp(cur.orbit.yaw, next.orbit.yaw, t);
        s->camera.pitch = Lerp(cur.orbit.pitch, next.orbit.pitch, t);
        // The word is not a quantity to blend; it switches to the next key's value as soon as the
        // blend starts.
        s->camera.word = next.orbit.word;
    } else {
        s->camera = cur.orbit;
    }
}

// Steps the field of view like the camera, without the yaw handling. The value is checked after
// blending, so the stored field of view changes only to a usable one.
void StepFov(CineCliScript* s) {
    if (!StepDue(s, s->fovKeys, "field-of-view")) return;
    CineCliFovKey& cur = s->fovKeys.front();
    ResolveFov(s, cur);
    float value = cur.value;
    if (s->fovKeys.size() > 1 && (s->fovKeys[1].flags & kCineKeyInterpolate)) {
        CineCliFovKey& next = s->fovKeys[1];
        ResolveFov(s, next);
        value = Lerp(cur.value, next.value, Fraction(s->time, cur.time, next.time, next.flags));
    }
    // Anything from 30 to 180 degrees passes here; the narrower upper limit of 135 degrees is
    // applied in the camera output.
    if (value < kFovLow || value > kMathPi) value = kCineCliDefaultFov;
    // A NaN fails both comparisons above and is caught here, leaving the last field of view in
    // place. Zero and the infinities were already replaced by the default.
    if (value == 0 || !std::isfinite(value)) {
        LogPrintfA(LogProblem, "CineCli: a field-of-view key gives no usable value; it is skipped");
        return;
    }
    s->fov = value;
}

void StepLook(CineCliScript* s) {
    if (!StepDue(s, s->lookKeys, "look-at")) return;
    CineCliLookKey& cur = s->lookKeys.front();
    // Both 0x50 bits together mark an opcode 33 key, which takes its character's point again on
    // every step while it is current, so the look-at tracks a moving agent.
    if (!(cur.flags & kCineKeyResolved) || (cur.flags & 0x50) == 0x50) ResolveLook(s, cur);
    // Cleared on each step and set again only below, so the flag tells whether the look-at is
    // between two keys in this frame.
    s->flags &= ~kCineScriptLookMoving;
    if (!(cur.flags & kCineKeyResolved)) return; // tried again next frame; the look-at stays
    SvcVector3 value = cur.point;
    // A following key does not blend towards its successor; it stays on its character until the
    // next key is due.
    if (!(cur.flags & kCineKeyFollow) && s->lookKeys.size() > 1 && (s->lookKeys[1].flags & kCineKeyInterpolate)) {
        CineCliLookKey& next = s->lookKeys[1];
        // A retake key, such as opcode 29, has its point refreshed while the view moves towards
        // it, so the blend arrives where the character is now and not where it stood at the start.
        // If it cannot be resolved yet, the look-at waits at the current key.
        if (!(next.flags & kCineKeyResolved) || (next.flags & kCineKeyRetake)) ResolveLook(s, next);
        if (next.flags & kCineKeyResolved) {
            const float t = Fraction(s->time, cur.time, next.time, next.flags);
            value = {Lerp(cur.point.x, next.point.x, t), Lerp(cur.point.y, next.point.y, t),
                     Lerp(cur.point.z, next.point.z, t)};
        }
        s->flags |= kCineScriptLookMoving;
    }
    s->look = value;
}

// ---- Commands ----------------------------------------------------------------------------------

bool IsCommand(uint32_t op) {
    return op == 1 || (op >= 10 && op <= 22) || op == 27 || op == 28 || op == 34 || op == 37 || op == 40 ||
           op == 41 || op == 44 || (op >= 50 && op <= 58) || op == 76 || (op >= 82 && op <= 86) || op == 89 ||
           op == 90;
}
// The subset queued again when a group repeats. Opcode 90 is in it because the repeat carries
// itself forward; sounds, fades of channels and post-processing are not, so they happen once.
bool IsRepeated(uint32_t op) {
    return op == 1 || op == 10 || op == 11 || op == 12 || op == 34 || op == 40 || op == 41 || op == 50 ||
           op == 51 || (op >= 54 && op <= 58) || op == 76 || op == 89 || op == 90;
}

// Plays one file, either placed in the world or flat. Character and position are 64-bit so that -1
// can mean none while every 32-bit token stays usable; a token that is unknown, or a character
// without a valid view, falls back to flat playback.
void PlaySound(CineCliScript* s, uint32_t kind, uint32_t file, uint32_t volume, int64_t character, int64_t position) {
    // The id comes from the server's script: 0 and ids above the largest name no file.
    if (file == 0 || file > kFileIdLargest) {
        LogPrintfA(LogProblem, "CineCli: a sound command names file id %u, which is no file; skipped", file);
        return;
    }
    uint32_t flags = kind | 0x2000;
    // Of the kinds used here (1, 3 and 4) only 4 has both low bits clear, so this flag is set just
    // for a voice that belongs to a character.
    if (character >= 0 && (kind & 3) == 0) flags |= 0x10000;
    SvcVector3 at{};
    bool placed = false;
    if (character >= 0) {
        const CineCliCharToken* c = Character(s, uint32_t(character));
        if (c && SvcN().AgentViewIsValid(c->agent)) placed = SvcN().AgentViewGetPosition(c->agent, &at) || true;
    } else if (position >= 0) {
        const CineCliPosToken* p = Position(s, uint32_t(position));
        if (p) {
            at = {p->x, p->y, p->z};
            placed = true;
        }
    }
    wchar_t name[16] = {};
    FileIdToName(file, name);
    const SvcSound sound = placed ? SvcN().SndPlay3d(name, flags, &at, 0.0f) : SvcN().SndPlay(name, flags);
    if (!sound) return;
    // Below 100 the command gives the sound's own level in hundredths; 100 and above keep it whole.
    if (volume < 100) SvcN().SndSetVolume(sound, float(volume) / 100.0f);
    // The script holds each sound it started until destroy releases it, whether or not it has
    // finished.
    s->sounds.push_back(sound);
    if (kind == 4 && character >= 0) {
        const CineCliCharToken* c = Character(s, uint32_t(character));
        if (c) {
            SvcN().AgentViewAttachVoice(c->agent, sound);
            // Remembered so that destroy can detach the voice before the sound is released.
            s->voiced.push_back(c->agent);
        }
    }
}

// Shows a character's line as a caption with the speaker's name. With cue set, a second line from
// c.c is stored in the caption buffer and shown later, when the sound event reaches
// CineCliScriptCaptionEvent.
void SpokenLine(CineCliScript* s, const CineCliCommand& c, bool cue) {
    const CineCliCharToken* t = Character(s, c.a);
    if (!t) return;
    const wchar_t* name = CineCliScriptPoolString(s, t->name);
    const wchar_t* line = CineCliScriptPoolString(s, c.b);
    // Both texts come from the server's script and go into the encoder as coded parameters, so
    // they are checked before they are combined.
    if (!name || !line || !TextIsValid(name) || !TextIsValid(line)) {
        LogPrintfA(LogProblem, "CineCli: spoken line of token %u is not a valid coded text; skipped", c.a);
        return;
    }
    const wchar_t* text = TextEncodeParams(kSpokenLineText, uint32_t(kTextParamCoded1), name,
                                           uint32_t(kTextParamCoded1 + 1), line, uint32_t(kTextParamEnd));
    struct {
        const wchar_t* text;
        uint32_t ms;
    } note{text, 10000};
    Broadcast(kUiCineCaption, &note);
    if (!cue) return;
    const wchar_t* second = CineCliScriptPoolString(s, c.c);
    // The first line is already on screen at this point; a bad second line leaves the caption
    // buffer as it was.
    if (!second || !TextIsValid(second)) {
        LogPrintfA(LogProblem, "CineCli: cued line of token %u is not a valid coded text; skipped", c.a);
        return;
    }
    CineCliCaptionSet(TextEncodeParams(kSpokenLineText, uint32_t(kTextParamCoded1), name,
                                       uint32_t(kTextParamCoded1 + 1), second, uint32_t(kTextParamEnd)));
}

// Fades one sound channel to a level in hundredths over ms. The four kinds map to channels 0, 1, 3
// and 4, so a script cannot reach channel 2. The range check must come first because kind indexes
// the table.
void SetVolume(CineCliScript* s, uint32_t kind, uint32_t level, uint32_t ms) {
    if (kind > 3 || level > 100) {
        LogPrintfA(LogProblem, "CineCli: channel fade with kind %u and level %u is out of range; skipped", kind, level);
        return;
    }
    static const uint32_t kChannel[4] = {0, 1, 3, 4};
    SvcN().SndFadeChannel(kChannel[kind], ms, float(level) / 100.0f);
    // Tells CineCliScriptRestoreVolumes that there is something to put back.
    s->flags |= kCineScriptVolumeChanged;
}

// Runs one command that is due. The meaning of a, b and c depends on the opcode; times are mostly
// in thousandths and levels in hundredths, and both become floats here. A command whose character
// token is unknown does nothing.
void Execute(CineCliScript* s, const CineCliCommand& c) {
    const auto agentOf = [s](uint32_t token) -> const CineCliCharToken* { return Character(s, token); };
    switch (c.opcode) {
    case 1: break;
    case 10: {
        const float r[1] = {float(c.a) / 1000.0f};
        Broadcast(kUiCineFadeIn, r);
        break;
    }
    case 11:
    case 12: {
        struct {
            float seconds;
            uint32_t colour;
            uint32_t mode;
        } r{float(c.a) / 1000.0f, 0xFF000000u, 7};
        // Opcode 11 keeps the opaque black set above; opcode 12 replaces both colour and mode with
        // a preset.
        if (c.opcode == 12) CineCliColourPreset(c.b, &r.colour, &r.mode);
        Broadcast(kUiCineFadeColour, &r);
        break;
    }
    case 13: SetVolume(s, c.a, c.b, c.c); break;
    case 14: PlaySound(s, 1, c.a, c.b, -1, -1); break;
    case 16: PlaySound(s, 3, c.a, c.b, -1, -1); break;
    case 18: PlaySound(s, 4, c.a, c.b, -1, -1); break;
    // The variants tied to a character or position carry the token in a, which moves the file to b
    // and the volume to c.
    case 15: PlaySound(s, 1, c.b, c.c, c.a, -1); break;
    case 17: PlaySound(s, 1, c.b, c.c, -1, c.a); break;
    case 19: PlaySound(s, 4, c.b, c.c, c.a, -1); break;
    case 20: SvcN().MapEnvFade(c.a, c.b, float(c.c) / 1000.0f); break;
    case 21: {
        const float r[2] = {float(c.a) * 0.32f, float(c.b) / 1000.0f};
        Broadcast(kUiCineEffect70, r);
        break;
    }
    case 22: {
        const float r[3] = {float(c.a), float(c.b) / 100.0f, float(c.c) / 1000.0f};
        Broadcast(kUiCineEffect71, r);
        break;
    }
    case 27: {
        const CineCliCharToken* t = agentOf(c.a);
        if (!t) break;
        if (!SvcN().AgentViewIsValid(t->agent)) {
            LogPrintfA(LogProblem, "Character token %d invalid agent", int(c.a));
            break;
        }
        // Raises the eye for tall characters, with 80 as the height that needs no change: a height
        // of 100 gives a lift of 20. It stays in force until opcode 28 clears it or another 27
        // replaces it.
        s->lift = SvcN().AgentViewGetHeight(t->agent) - 80.0f;
        break;
    }
    case 28: s->lift = 0; break;
    case 34: {
        const wchar_t* text = CineCliScriptPoolString(s, c.a);
        if (!text) break;
        struct {
            const wchar_t* text;
            uint32_t ms;
        } r{text, c.b * 1000};
        Broadcast(kUiCineCaption, &r);
        break;
    }
    case 37:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewFadeAlpha(t->agent, c.c, float(c.b) / 100.0f);
        break;
    case 40: SpokenLine(s, c, false); break;
    case 41: SpokenLine(s, c, true); break;
    case 44:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewSetWeaponDisplay(t->agent, c.b);
        break;
    case 50:
    case 51:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewPlayAnimation(t->agent, c.b, c.opcode == 51, 0.0f);
        break;
    case 52:
    case 53:
        // A zero offset is only logged; the animation is still played.
        if (c.c == 0)
            LogPrintfA(LogProblem, c.opcode == 52 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                                  : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        if (const CineCliCharToken* t = agentOf(c.a))
            SvcN().AgentViewPlayAnimation(t->agent, c.b, c.opcode == 53, float(c.c));
        break;
    case 54:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewStopAnimation(t->agent);
        break;
    case 55:
    case 58:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewModelSequenceOn(t->agent, c.b, c.opcode == 58);
        break;
    case 56:
        if (const CineCliCharToken* t = agentOf(c.a)) SvcN().AgentViewModelSequenceOff(t->agent, c.b);
        break;
    case 57:
        if (const CineCliCharToken* t = agentOf(c.a))
            SvcN().AgentViewModelSequenceWeight(t->agent, c.b, float(c.c) / 100.0f);
        break;
    case 76: {
        const wchar_t* a = CineCliScriptPoolString(s, c.a);
        const wchar_t* b = CineCliScriptPoolString(s, c.b);
        if (!a || !b) break;
        struct {
            const wchar_t* a;
            const wchar_t* b;
            uint32_t c;
        } r{a, b, c.c};
        Broadcast(kUiCineTitle, &r);
        break;
    }
    case 82: SvcN().PostProcFadeIn(float(c.a) / 1000.0f); break;
    case 83: SvcN().PostProcSetLevel(float(c.a) / 100.0f); break;
    case 84: SvcN().PostProcSetMotionBlur(float(c.a) / 100.0f, float(c.b) / 100.0f); break;
    case 85: SvcN().PostProcFadeOut(float(c.a) / 1000.0f); break;
    case 86: {
        uint32_t argb, mode;
        CineCliColourPreset(c.c, &argb, &mode);
        // Only the preset's colour is used: its alpha is replaced by full, its mode is ignored,
        // and the strengths come from a and b.
        SvcN().PostProcSetTint(0xFF000000u | (argb & 0x00FFFFFFu), float(c.a) / 100.0f, float(c.b) / 100.0f);
        break;
    }
    case 89: SvcN().TerrainSetUpdateMode(c.a); break;
    case 90:
        // The next round is timed from the command's own time and not the script clock, so late
        // frames do not add up to drift. With a = 3 the group is queued with a count of 2, then 1,
        // then 0, which gives three further rounds.
        if (c.a) CineCliScriptRepeatSegment(s, c.time, c.group, c.a - 1);
        break;
    default: break;
    }
}

} // namespace

// Each row holds red, green, blue, alpha and mode, and the alpha moves to the top byte of the
// result. An index above 9 uses the first row.
void CineCliColourPreset(uint32_t index, uint32_t* argb, uint32_t* mode) {
    static const uint8_t kPresets[10][5] = {
        {0, 0, 0, 255, 7},    {0, 24, 3, 140, 7},     {0, 0, 0, 85, 7},     {40, 140, 255, 35, 4},
        {0, 5, 30, 70, 7},    {255, 85, 0, 20, 4},    {240, 0, 80, 90, 4},  {94, 38, 18, 255, 7},
        {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
    };
    const uint8_t* p = index <= 9 ? kPresets[index] : kPresets[0];
    *argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    *mode = p[4];
}

// Asks the game view for its camera and stores it as an orbit around the look-at point. Nothing is
// stored unless the answer gives a complete camera.
void CineCliCaptureCamera(CineCliScript* s) {
    // Infinity marks a value that no receiver has filled in, which a real camera cannot produce,
    // so silence is recognised by the checks below.
    const float inf = std::numeric_limits<float>::infinity();
    SvcVector3 eye{inf, inf, inf}, look{inf, inf, inf};
    float fov = inf;
    const void* record[3] = {&eye, &look, &fov};
    Broadcast(kUiCineCaptureCamera, record);
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z) || !std::isfinite(look.x) ||
        !std::isfinite(look.y) || !std::isfinite(look.z)) {
        LogPrintfA(LogProblem, "CineCli: the game view gave no camera; the start camera stays as it was");
        return;
    }
    const float vx = eye.x - look.x, vy = eye.y - look.y, vz = eye.z - look.z;
    const float d = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Straight above or below the target the yaw has no direction, and at zero distance there is
    // no orbit at all.
    if (d == 0 || (vx == 0 && vy == 0)) {
        LogPrintfA(LogProblem, "CineCli: the game camera looks straight up or down; the start camera stays as it was");
        return;
    }
    // The inverse of the camera output with no lift. An eye at (30, 0, -40) seen from a look-at at
    // the origin gives distance 50, yaw 0 and pitch asin(0.8) = 0.927, which turns back into the
    // same eye.
    s->startCamera.distance = d;
    s->startCamera.yaw = CineCliReduceAngle(std::atan2(vy / d, vx / d));
    s->startCamera.pitch = CineCliReduceAngle(std::asin(-vz / d));
    s->startCamera.word = 0;
    s->startLook = look;
    if (std::isfinite(fov) && fov > 0) s->startFov = fov;
}

// Queues the events of one segment, with their times counted from now. An unknown segment number
// is ignored.
void CineCliScriptStartSegment(CineCliScript* s, uint32_t segment) {
    if (segment >= s->segments.size()) return;
    const float T = s->time;
    if (segment == 1) {
        CineCliCaptureCamera(s);
        // Replaces the field of view the capture may just have stored, so the cinematic starts
        // from the default and also returns to it.
        s->startFov = s->fov = kCineCliDefaultFov;
        s->camera = s->startCamera;
        s->look = s->startLook;
        s->flags |= kCineScriptStartCaptured;
    }
    // Seeds each track with its current value, so that a blend has a start. With the segment
    // starting at 10 and a blended camera key at 4, the camera moves from where it is at 10 to the
    // key at 14.
    if (segment >= 1) {
        s->camKeys.push_back({T, 23, 0, s->camera});
        s->fovKeys.push_back({T, 25, 0, s->fov});
        // Marked resolved because the point is already known; its zero token must not be looked
        // up.
        s->lookKeys.push_back({T, 30, kCineKeyResolved, 0, 0, 0, s->look});
    }
    const CineCliSegment seg = s->segments[segment];
    for (uint32_t i = seg.first; i < seg.first + seg.count && i < s->events.size(); ++i) {
        const CineCliEvent& e = s->events[i];
        const float t = T + e.time;
        const uint32_t op = e.opcode;
        if (op == 23 || op == 24) {
            s->camKeys.push_back({t, op, CamFlags(e.d), {Bits(e.a), Bits(e.b), Bits(e.c), 0}});
        } else if (op == 25 || op == 26) {
            s->fovKeys.push_back({t, op, KeyFlags(e.b), Bits(e.a)});
        } else if (op >= 29 && op <= 33) {
            // Opcode 33 has fixed flags and ignores b; for the other look-at opcodes b holds the
            // blend flags.
            uint32_t flags = op == 33 ? 0x50u : KeyFlags(e.b);
            if (op == 29) flags |= kCineKeyRetake;
            s->lookKeys.push_back({t, op, flags, e.a, e.b, e.c, s->look});
        } else if (IsCommand(op)) {
            if (s->commands.size() >= kCineCliMaxCommands) {
                LogPrintfA(LogProblem, "CineCli: segment %u: command limit reached; the rest is dropped", segment);
                // Leaves the whole loop, so later key events of the segment are dropped along with
                // its commands.
                break;
            }
            s->commands.push_back({t, op, e.group, e.a, e.b, e.c});
        }
    }
}

// Queues the repeatable events of a group again, offset from the given time. The repeat event's
// own time is therefore the length of a round: events at 0 and 2 with a repeat at 4 run again at 4
// and 6, and the next repeat falls at 8.
void CineCliScriptRepeatSegment(CineCliScript* s, float time, uint32_t group, uint32_t count) {
    for (const CineCliEvent& e : s->events) {
        if (e.group != group || !IsRepeated(e.opcode)) continue;
        // The work counter bounds all repeats of the script together. Without it a repeat with
        // time 0 would refill the queue within a single frame for as many rounds as its count
        // asks.
        if (s->commands.size() >= kCineCliMaxCommands || s->repeatWork >= kCineCliMaxRepeatWork) {
            if (!s->repeatCapped)
                LogPrintfA(LogProblem, "CineCli: repeat of group %u passes the command limit; dropped (logged once)",
                           group);
            s->repeatCapped = true;
            return;
        }
        ++s->repeatWork;
        CineCliCommand c{time + e.time, e.opcode, e.group, e.opcode == 90 ? count : e.a, e.b, e.c};
        // Inserting behind commands of equal time keeps them in script order, and the queue must
        // stay sorted because CineCliScriptAdvance looks only at its front.
        auto at = std::upper_bound(s->commands.begin(), s->commands.end(), c.time,
                                   [](float t, const CineCliCommand& x) { return t < x.time; });
        s->commands.insert(at, c);
    }
}

// Moves the clock, then the tracks, then the commands. Each track is stepped only when its first
// key is due, as StepDue would log otherwise.
void CineCliScriptAdvance(CineCliScript* s, float seconds) {
    s->time += seconds;
    if (!s->camKeys.empty() && s->camKeys.front().time <= s->time) StepCamera(s);
    if (!s->fovKeys.empty() && s->fovKeys.front().time <= s->time) StepFov(s);
    if (!s->lookKeys.empty() && s->lookKeys.front().time <= s->time) StepLook(s);
    while (!s->commands.empty() && s->commands.front().time <= s->time) {
        // Copied before it is popped, since Execute may insert repeats into the same queue. A
        // repeat that is already due then runs in this same loop.
        const CineCliCommand c = s->commands.front();
        s->commands.pop_front();
        Execute(s, c);
    }
}

// Turns the orbit into an eye position around the look-at point. A zero distance is logged with
// the script's state and still gives a result, with the eye at the look-at apart from the lift.
void CineCliScriptCameraOutput(CineCliScript* s, SvcVector3* eye, SvcVector3* look, float* fov) {
    *look = s->look;
    const float d = s->camera.distance, y = s->camera.yaw, p = s->camera.pitch;
    if (d == 0) {
        LogPrintfA(LogProblem,
                   "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
                   int(MissionCliGetMapId()), double(s->time), double(s->look.x), double(s->look.y), double(s->look.z),
                   double(y), double(p), int(s->camera.word), double(s->startLook.x), double(s->startLook.y),
                   double(s->startLook.z), s->flags);
    }
    const float e = d * std::cos(p);
    *eye = {s->look.x + e * std::cos(y), s->look.y + e * std::sin(y), s->look.z - d * std::sin(p) - s->lift};
    // A field of view outside 30 to 135 degrees, which StepFov can store up to 180, is given out
    // as the default; the stored value is not changed.
    const float f = s->fov;
    *fov = f >= kFovLow && f <= kFovHigh ? f : kCineCliDefaultFov;
}

// Ends playback but keeps the script alive. Pending commands are discarded without running, and
// the next camera output starts again from the captured values. Sounds and hooks stay until
// destroy.
void CineCliScriptStop(CineCliScript* s) {
    s->flags |= kCineScriptFinish;
    s->camKeys.clear();
    s->fovKeys.clear();
    s->lookKeys.clear();
    s->commands.clear();
    s->camera = s->startCamera;
    s->fov = s->startFov;
    s->look = s->startLook;
}

void CineCliScriptRestoreVolumes(CineCliScript* s) {
    // Saved volumes are written back only if the script changed a channel and they were really
    // saved; otherwise zeros or stale values could overwrite the player's levels.
    if (!(s->flags & kCineScriptVolumeChanged) || !s->volumesSaved) return;
    for (uint32_t ch = 0; ch < 5; ++ch) {
        SvcN().SndSetChannelVolume(ch, s->savedVolumes[ch]);
        SvcN().SndFadeChannel(ch, 0, 1.0f);
    }
}

// Undoes what the script left behind and frees it; null is accepted. Voices are detached before
// their sounds are released, and the token list is read before the script is deleted.
void CineCliScriptDestroy(CineCliScript* s) {
    if (!s) return;
    for (uint32_t agent : s->voiced) SvcN().AgentViewDetachVoice(agent);
    for (SvcSound sound : s->sounds) SvcN().SndRelease(sound, 500);
    if (s->hooked) {
        SvcN().SndSetVariable(kCinematicVariable, 0.0f);
        SvcN().SndRemoveEventHook(&CineCliScriptCaptionEvent, kCaptionEvent);
    }
    // Brings every character back to full alpha, in case opcode 37 had faded it.
    for (uint32_t token : s->tokenIds)
        if (const CineCliCharToken* t = Character(s, token)) SvcN().AgentViewFadeAlpha(t->agent, 0, 1.0f);
    CineCliCaptionClear();
    SvcN().PostProcFadeOut(0.0f);
    for (uint32_t ch = 0; ch < 5; ++ch) SvcN().SndFadeChannel(ch, 250, 1.0f);
    delete s;
}

// Shows the stored cued line when the sound event fires. The buffer is not emptied, so a further
// event shows the same line again until it is replaced or cleared.
void CineCliScriptCaptionEvent(uint32_t) {
    const std::vector<wchar_t>& c = CineCliCaptionBuffer();
    if (c.empty() || !c[0]) return;
    struct {
        const wchar_t* text;
        uint32_t ms;
    } r{c.data(), 10000};
    Broadcast(kUiCineCaption, &r);
}
