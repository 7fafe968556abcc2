// Sound scripts: the code objects, the contexts and the interpreter (see SndScript.h).
#include "Engine/Snd/SndScript.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndMusic.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndTest.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

// Runs small byte-code programs that play sounds and music. A code object holds the bytes, strings
// and folder read from a chunk file; a context holds one run over it: stack, locals, variables,
// and the handles of what it has started. SndScriptStep drops ended sounds, then Run fetches
// instructions and Execute carries them out until a wait, the end or the budget, and the returned
// delay says when to step again. Instructions such as pan or volume fill in the context's play
// description, which the next play uses up. The random generator, the context count and the play
// depth are shared by the contexts.
constexpr char kSource[] = "SndScript";
constexpr uint32_t kEnded = 0xFFFFFFFFu;
constexpr uint32_t kStackSlots = 32;
constexpr uint32_t kLocals = 32;
constexpr uint32_t kBudget = 500; // a step runs at most kBudget - 1 instructions
constexpr uint32_t kPathChars = 260;
// One past the modes 0 to 2, so it can stand for "the category has not been asked yet" in
// pending3dMode.
constexpr uint32_t kPending3dMode = 3;
// The bits a context takes over from the flags of the sound that runs it; the others are dropped
// at creation.
constexpr uint32_t kStartMask = 0x8001A000u; // handleless, filtered, keep, bump
constexpr uint32_t kChannelEffect = 1;
constexpr int32_t kWaitMin = 1, kWaitMax = 300000;
constexpr uint32_t kWaitSoundsMs = 500;
constexpr uint32_t kPollMs = 100;
// Indexed by 3D mode; an index has to be checked against 2 before it gets here.
constexpr uint32_t k3dFlags[3] = {0, 0x1400, 0x1C00};

// Seeding during static initialisation gives scripts the same sequence on every run until
// SndScriptSeed is called.
Lcg MakeGenerator() {
    Lcg g;
    g.Seed(1);
    return g;
}
Lcg g_random = MakeGenerator();

// Scripts may play scripts, their own file included: the running contexts are capped so that
// such content cannot multiply without end.
// A script started by a play of another runs one level deeper; the levels are capped too, since
// closing a context closes its components' contexts in turn.
constexpr uint32_t kContextLimit = 4096;
constexpr uint32_t kDepthLimit = 16;
// A variable rather than the constant, because SndTestSetScriptLimit can change it; kContextLimit
// is what it goes back to.
uint32_t g_contextLimit = kContextLimit;
uint32_t g_contexts = 0;
bool g_limitLogged = false;
uint32_t g_playDepth = 0; // while a script plays a component: its own depth + 1

struct ScriptVariable {
    // The hash table finds this link by the offset handed to Init in the context's constructor.
    HashLink link;
    uint32_t key;
    int32_t value;
};

struct VariableTraits {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
    static bool Matches(const ScriptVariable& v, const uint32_t& key) { return v.key == key; }
};
using VariableTable = Hash<ScriptVariable, VariableTraits>;

} // namespace

// Filled once by SndScriptCodeCreate and only read afterwards, which is why many contexts can
// share it by reference count.
class CScriptCode final : public CRefObject {
public:
    CScriptCode() {
        code.SetStep(256);
        chars.SetStep(256);
        strings.SetStep(64);
    }
    Array<uint8_t> code;
    Array<wchar_t> chars;
    Array<uint32_t> strings; // offsets into chars
    // Left empty when the script's own name is a file id; ResolveString then uses the strings as
    // they stand.
    std::wstring folder;
};

// The constructor and destructor keep g_contexts in step with the living contexts, which is the
// number checked against the limit.
class CScriptContext final : public CRefObject {
public:
    CScriptContext() {
        components.SetStep(64);
        variables.Init(static_cast<uint32_t>(offsetof(ScriptVariable, link)), 8);
        ++g_contexts;
    }
    ~CScriptContext() override;

    // A counted reference, released in the destructor.
    CScriptCode* code = nullptr;
    // The settings collected for the next play. After a play the flags return to startFlags and
    // the envelopes are emptied, while position and range carry over.
    SndPlayDesc desc;
    // Open handles owned by the context; each one taken out of the array must also be closed.
    Array<HSound> components;
    HMusic music = HMusic::None;
    // Set by the environment instruction and cleared by whoever takes it, so one declaration is
    // reported once.
    uint32_t environmentRequest = 0;
    int32_t environmentIndex = -1;
    // The flags the context was created with, put back into desc after every play so that one
    // sound's settings do not leak into the next.
    uint32_t startFlags = 0;
    uint32_t pending3dMode = kPending3dMode;
    uint32_t level = 0; // 0 for a script of its own, n + 1 when started by a play at level n
    // Byte offset of the next instruction, or kEnded once the script is over.
    uint32_t pc = 0;
    uint32_t depth = 0;
    int32_t stack[kStackSlots] = {};
    int32_t locals[kLocals] = {};
    VariableTable variables;
};

namespace {

// With stop set, the sounds are destroyed, fading over fadeMs. Without it only the handles are
// closed, and the handle object's destructor decides: loops and scripts end, one-shots play out.
void CloseComponents(CScriptContext* c, uint32_t fadeMs, bool stop) {
    while (c->components.Count()) {
        HSound s = c->components[c->components.Count() - 1];
        // The handle leaves the array before it is closed, since closing may run other destructors
        // and must not find it here again.
        c->components.Truncate(c->components.Count() - 1);
        if (stop) SndStop(s, fadeMs);
        HandleClose(s);
    }
}

void CloseMusic(CScriptContext* c) {
    if (c->music == HMusic::None) return;
    HMusic m = c->music;
    // Cleared before the close for the same reason as in CloseComponents: the context no longer
    // refers to a handle that is going away.
    c->music = HMusic::None;
    HandleClose(m);
}

} // namespace

CScriptContext::~CScriptContext() {
    --g_contexts;
    while (ScriptVariable* v = variables.First()) {
        variables.Remove(v);
        // The node was built by placement new in memory from SndVariableNodeAlloc, so its
        // destructor is run by hand before the memory goes back.
        v->~ScriptVariable();
        SndVariableNodeFree(v);
    }
    if (code) code->Release();
    code = nullptr;
    // Closing a component that is itself a script destroys that script's context, which lands here
    // again one level down; kDepthLimit bounds this recursion.
    CloseComponents(this, 0, false);
    CloseMusic(this);
}

namespace {

// A handle value is the address of its record, so the conversion is a plain cast.
HandleRecord* RecordOf(HSndScriptCode code) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(code));
}
HandleRecord* RecordOf(HSndScriptContext context) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(context));
}

// Looks the object up under its tag and asserts that one was found; callers use the result without
// a further check.
CScriptCode* CodeOf(HSndScriptCode code) {
    auto* c = static_cast<CScriptCode*>(HandleGetObject(RecordOf(code), HandleTagSndScriptCode));
    ED_ASSERT(c != nullptr, kSource, 120);
    return c;
}

CScriptContext* ContextOf(HSndScriptContext context) {
    auto* c = static_cast<CScriptContext*>(HandleGetObject(RecordOf(context), HandleTagSndScriptContext));
    ED_ASSERT(c != nullptr, kSource, 126);
    return c;
}

// ---- The machine -----------------------------------------------------------------------------

// One step's view of a context: the stack operations flag errors, which end the script.
class Machine {
public:
    // Run builds a new Machine for each instruction, so error starts out false and speaks for that
    // instruction alone.
    explicit Machine(CScriptContext* c) : m_c(c) {}

    // Setting it does not interrupt the instruction, which runs on with a substitute value; Run
    // looks at the flag afterwards and ends the script.
    bool error = false;

    void Push(int32_t v) {
        if (m_c->depth >= kStackSlots) {
            error = true;
            return;
        }
        m_c->stack[m_c->depth++] = v;
    }
    // On an empty stack it hands back stack[0] and leaves depth at 0, so the index cannot go below
    // the array.
    int32_t Pop() {
        if (m_c->depth == 0) {
            error = true;
            return m_c->stack[0];
        }
        return m_c->stack[--m_c->depth];
    }
    int32_t& Top() {
        if (m_c->depth == 0) {
            error = true;
            // The caller gets a reference and may write through it, so an empty stack is given one
            // slot to make the index valid.
            m_c->depth = 1;
        }
        return m_c->stack[m_c->depth - 1];
    }
    // A value outside [lo, hi] is replaced by lo, so the instruction still finishes with a value
    // in range.
    int32_t PopIn(int32_t lo, int32_t hi) {
        int32_t v = Pop();
        if (v < lo || v > hi) {
            error = true;
            return lo;
        }
        return v;
    }
    // A fraction in hundredths, checked on the hundredths themselves.
    float PopFraction(int32_t lo100, int32_t hi100) {
        // Comparing the integers avoids rounding at the limits. For pan, 50 gives 0.5 and 101 is
        // refused, with -1.0 used in its place.
        int32_t v = Pop();
        if (v < lo100 || v > hi100) {
            error = true;
            v = lo100;
        }
        return static_cast<float>(static_cast<double>(v) * 0.01);
    }
    // The index comes from a byte of the code and can be up to 255; past 31 it falls back to slot
    // 0 with the error set.
    int32_t& Local(uint32_t k) {
        if (k >= kLocals) {
            error = true;
            return m_c->locals[0];
        }
        return m_c->locals[k];
    }

private:
    CScriptContext* m_c;
};

int32_t RandomBetween(int32_t a, int32_t b) {
    // The two limits may come in either order; 9 and 4 draw from the same range as 4 and 9.
    int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    return static_cast<int32_t>(g_random.NextRange(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)));
}

// Op 39: a value of [lo, hi] other than x whenever the range allows.
int32_t RandomExcept(int32_t a, int32_t b, int32_t x) {
    int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    int64_t r = RandomBetween(lo, hi);
    if (r == x) {
        // Worked in 64 bits because hi - lo can exceed an int32. If the draw hits x, a step of at
        // least 1 is added to x. With lo 1, hi 4 and x 4, a step of 1 gives 5.
        int64_t span = int64_t(hi) - int64_t(lo) - 1;
        if (span < 1) span = 1;
        r = int64_t(x) + int64_t(g_random.NextRange(1u, static_cast<uint32_t>(span)));
        // Wraps a value past hi round to lo: 5 + 1 - 4 - 1 = 1 for the range 1 to 4. With lo, hi
        // and x all 7, the step gives 8, which wraps to 7, the only value there is.
        if (r > hi) r = r + int64_t(lo) - int64_t(hi) - 1;
    }
    return static_cast<int32_t>(r);
}

template <class T>
void AddPoint(SndEnvelope<T>& env, T value, uint32_t time) {
    uint32_t n = env.points.Count();
    // Times must not run backwards; a point earlier than the last one is ignored without ending
    // the script. Equal times are accepted.
    if (n && time < env.points[n - 1].time) return;
    // An envelope has to start at time 0. A first point of -600 at 200 is therefore stored twice,
    // at 0 and at 200, which holds the value until then.
    if (n == 0 && time != 0) env.Add(value, 0);
    env.Add(value, time);
}

// Assigning fresh envelopes drops the points, so the next sound does not inherit them.
void ClearEnvelopes(SndPlayDesc& d) {
    d.volumeEnvelope = SndEnvelope<int32_t>();
    d.pitchEnvelope = SndEnvelope<float>();
    d.panEnvelope = SndEnvelope<float>();
}

// The name a play instruction plays: false when the index is past the table.
bool ResolveString(const CScriptCode* code, int32_t index, std::wstring* name) {
    // The negative test comes first; after the cast a negative index would merely be a large one.
    if (index < 0 || uint32_t(index) >= code->strings.Count()) return false;
    // The text ends at its own 0 inside chars, so the pointer can be used as an ordinary string.
    const wchar_t* text = code->chars.begin() + code->strings[uint32_t(index)];
    if (code->folder.empty()) {
        *name = text;
        return true;
    }
    wchar_t path[kPathChars];
    PathCombine(path, code->folder.c_str(), text, kPathChars);
    *name = path;
    return true;
}

bool PlayMusic(CScriptContext* c, int32_t index, uint32_t a, uint32_t b, uint32_t d) {
    std::wstring name;
    // The name is resolved before anything else changes, so a bad index leaves the current music
    // playing.
    if (!ResolveString(c->code, index, &name)) return false;
    // The arguments are passed on ahead of SndMusicPlay, and PlayComponent passes zeros.
    SndMusicSetPluginArgs(a, b, d);
    c->desc.flags = (c->desc.flags & ~kSndPlayChannelMask) | kSndChannelMusic;
    // A context holds one piece of music at a time, so the old handle is closed before the new one
    // is stored.
    CloseMusic(c);
    c->music = SndMusicPlay(name.c_str(), c->desc);
    return true;
}

// Returns false only for a string index outside the table. A sound that cannot be started still
// counts as played, and the script goes on.
bool PlayComponent(CScriptContext* c, int32_t index) {
    SndPlayDesc& d = c->desc;
    // A preceding category instruction may have put the music channel into the flags; a plain play
    // then starts music without a plugin.
    if ((d.flags & kSndPlayChannelMask) == kSndChannelMusic) {
        d.flags |= kSndMusicNoPlugin;
        return PlayMusic(c, index, 0, 0, 0);
    }
    // Replacing the pending mark means the category is asked at most once in a context's life.
    if (c->pending3dMode == kPending3dMode) {
        uint32_t mode = SndGetCategory(d.categoryId)->Get3dMode();
        if (mode > 2) mode = 0; // undefined modes count as none
        c->pending3dMode = mode;
        d.flags |= k3dFlags[mode];
    }
    std::wstring name;
    if (!ResolveString(c->code, index, &name)) return false;
    uint32_t outer = g_playDepth;
    // A script context created inside SndPlayEx takes this as its level: one played from level 0
    // gets level 1. The outer value is put back afterwards because plays can nest.
    g_playDepth = c->level + 1;
    HSound s = SndPlayEx(name.c_str(), d);
    g_playDepth = outer;
    // A play without a handle gives None, and there is nothing to track or close.
    if (s != HSound::None) c->components.Add(s);
    return true;
}

// Closes the handles whose sound is gone. It runs at the start of a step, so HasSounds then
// answers for what still plays.
void DropEndedComponents(CScriptContext* c) {
    for (uint32_t i = 0; i < c->components.Count();) {
        if (SndIsPlaying(c->components[i])) {
            ++i;
            continue;
        }
        HSound s = c->components[i];
        c->components.RemoveAtSwap(i); // the last one takes its place and is looked at next
        HandleClose(s);
    }
    // Music is kept apart from the components and needs its own test.
    if (c->music != HMusic::None && !SndMusicIsPlaying(c->music)) CloseMusic(c);
}

bool HasSounds(const CScriptContext* c) {
    return c->components.Count() != 0 || c->music != HMusic::None;
}

uint16_t ReadU16(const uint8_t* p) {
    // Put together from single bytes, since operands may sit at any address: 34 12 reads as
    // 0x1234.
    return uint16_t(p[0] | p[1] << 8);
}
int32_t ReadI32(const uint8_t* p) {
    // The shifts are done unsigned so that a top byte of 0x80 or more does not overflow a signed
    // int; FF FF FF FF reads as -1.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Overwrites an existing variable or adds a node for a new one.
void SetVariable(CScriptContext* c, uint32_t key, int32_t value) {
    ScriptVariable* v = c->variables.Find(key);
    if (!v) {
        // Nodes come in one fixed size, so a ScriptVariable that outgrows it is caught here before
        // it is built in place.
        ED_ASSERT(sizeof(ScriptVariable) <= SndVariableNodeSize(), kSource, 300);
        v = new (SndVariableNodeAlloc()) ScriptVariable();
        v->key = key;
        c->variables.Add(v, VariableTraits::HashOf(key));
    }
    v->value = value;
}

// A variable that was not set reads as 0, and reading does not create it.
int32_t GetVariable(CScriptContext* c, uint32_t key) {
    ScriptVariable* v = c->variables.Find(key);
    return v ? v->value : 0;
}

// Executes the instruction at pc. Returns 0 to go on; otherwise the step ends with that delay
// (the pc has been set).
uint32_t Execute(CScriptContext* c, Machine& m, uint32_t op, const uint8_t* at, uint32_t* next) {
    // Operands come off the stack last pushed first. For add, subtract and the comparisons the top
    // is the right-hand side, and the left-hand slot is overwritten with the result.
    SndPlayDesc& d = c->desc;
    switch (op) {
    case kSndOpLoadLocal:
        m.Push(m.Local(at[1]));
        break;
    case kSndOpStoreLocal: {
        int32_t& slot = m.Local(at[1]);
        slot = m.Top();
        break;
    }
    case kSndOpPush:
        m.Push(ReadI32(at + 1));
        break;
    case kSndOpDrop:
        m.Pop();
        break;
    case kSndOpAdd: {
        int32_t b = m.Pop();
        int32_t& t = m.Top();
        // Added as unsigned, so an overflow wraps round instead of being undefined.
        t = int32_t(uint32_t(t) + uint32_t(b));
        break;
    }
    case kSndOpSub: {
        int32_t b = m.Pop();
        int32_t& t = m.Top();
        // Push 7, push 2, subtract leaves 5.
        t = int32_t(uint32_t(t) - uint32_t(b));
        break;
    }
    case kSndOpLess: {
        int32_t b = m.Pop();
        int32_t& t = m.Top();
        t = t < b ? 1 : 0;
        break;
    }
    case kSndOpJumpZero:
        // The target is an offset from the start of the code, not a distance. It is not checked
        // here; Run's loop condition stops on one past the end.
        if (m.Pop() == 0) *next = ReadU16(at + 1);
        break;
    case kSndOpJumpNonZero:
        if (m.Pop() != 0) *next = ReadU16(at + 1);
        break;
    case kSndOpJump:
        *next = ReadU16(at + 1);
        break;
    case kSndOpEnd:
        *next = kEnded;
        break;
    case kSndOpWait: {
        c->pc = *next; // stored before the pop: an error ends the script after the wait
        // PopIn gives 1 for a bad value, so the return is nonzero even on an error. A wait of 0
        // thus ends this step with a delay of 1 and the script with it.
        int32_t ms = m.PopIn(kWaitMin, kWaitMax);
        if (m.error) c->pc = kEnded;
        return uint32_t(ms);
    }
    case kSndOpRandom: {
        int32_t b = m.Pop();
        int32_t a = m.Pop();
        m.Push(RandomBetween(a, b));
        break;
    }
    case kSndOpPlay: {
        int32_t i = m.Pop();
        if (!PlayComponent(c, i)) m.error = true;
        // The settings apply to one play only, so they are reset even when the play failed.
        d.flags = c->startFlags;
        ClearEnvelopes(d);
        break;
    }
    case kSndOpPan:
        d.pan = m.PopFraction(-100, 100);
        d.flags |= kSndPlayPan;
        break;
    case kSndOpVolume:
        // Takes a level from 0 to 100 and converts it to the scale volumeOffset uses;
        // kSndOpVolumeMb takes that scale directly.
        d.volumeOffset = SndLevelToMb(m.PopFraction(0, 100));
        d.flags |= kSndPlayVolume;
        break;
    case kSndOpPitch:
        // 100 is the unchanged pitch, 20 a fifth of the frequency and 200 double.
        d.frequencyRatio = m.PopFraction(20, 200);
        d.flags |= kSndPlayFrequency;
        break;
    case kSndOp3dMode: {
        int32_t mode = m.Pop();
        if (mode == 1 || mode == 2) {
            // A pan set earlier wins over the 3D mode. If the pan comes afterwards, SndPlayEx
            // removes the 3D flag.
            if (!(d.flags & kSndPlayPan)) d.flags |= k3dFlags[mode];
        }
        break;
    }
    case kSndOpIgnored:
        // Takes its operand off the stack and checks it, with no other effect.
        m.PopIn(0, 4);
        break;
    case kSndOpDuration: {
        int32_t ms = m.Pop();
        d.duration = uint32_t(ms);
        // 0 asks for a loop, which is withheld from a context started with the handleless flag. A
        // positive value makes the sound timed; a negative one is stored but sets no flag, so it
        // has no effect on how long the sound runs.
        if (ms == 0) {
            if (!(c->startFlags & kSndPlayHandleless)) d.flags |= kSndPlayLoop;
        } else if (ms > 0) {
            d.flags |= kSndPlayTimed;
        }
        break;
    }
    case kSndOpVolumePoint: {
        int32_t v = m.PopIn(-10000, 0);
        // The script pushes the time first and the value second. A negative time becomes a very
        // late one through the cast.
        uint32_t t = uint32_t(m.Pop());
        AddPoint(d.volumeEnvelope, v, t);
        d.flags |= kSndPlayVolumeEnvelope | kSndPlayVolume;
        break;
    }
    case kSndOpPanPoint: {
        float p = m.PopFraction(-100, 100);
        uint32_t t = uint32_t(m.Pop());
        AddPoint(d.panEnvelope, p, t);
        d.flags |= kSndPlayPanEnvelope | kSndPlayPan;
        break;
    }
    case kSndOpPitchPoint: {
        float f = m.PopFraction(20, 200);
        uint32_t t = uint32_t(m.Pop());
        AddPoint(d.pitchEnvelope, f, t);
        d.flags |= kSndPlayPitchEnvelope | kSndPlayFrequency;
        break;
    }
    case kSndOpVolumeMb:
        d.volumeOffset = m.PopIn(-10000, 0);
        d.flags |= kSndPlayVolume;
        break;
    case kSndOpCategory: {
        uint32_t id = uint32_t(m.Pop());
        // The category decides the channel, so the old channel bits go first. A sound type that is
        // no channel counts as 0, and the sound then asks its category again when it is built.
        d.flags = (d.flags & ~kSndPlayChannelMask) | kSndPlayCategory;
        d.categoryId = id;
        uint32_t type = SndGetCategory(id)->GetSoundType();
        if (type >= kSndChannelCount) type = 0;
        d.flags |= type;
        break;
    }
    case kSndOpMusicState:
        m.Push(int32_t(SndGetMusicState()));
        break;
    case kSndOpPluginMusic: {
        // The string index is on top, with the three plugin arguments below it.
        int32_t i = m.Pop();
        uint32_t a = uint32_t(m.Pop());
        uint32_t b = uint32_t(m.Pop());
        uint32_t e = uint32_t(m.Pop());
        if (!PlayMusic(c, i, a, b, e)) m.error = true;
        d.flags = c->startFlags;
        ClearEnvelopes(d);
        break;
    }
    case kSndOpWaitSounds:
        if (HasSounds(c)) {
            // Storing this instruction's own offset repeats the test every 500 ms. The step's
            // opening cleanup lets it pass once the last sound has ended.
            c->pc = uint32_t(at - c->code->code.begin()); // runs again at the next step
            return kWaitSoundsMs;
        }
        break;
    case kSndOpEqual: {
        int32_t b = m.Pop();
        int32_t& t = m.Top();
        t = t == b ? 1 : 0;
        break;
    }
    case kSndOpEnvironment:
        c->environmentIndex = m.Pop();
        // Only marked here; the owner collects the request after the step.
        c->environmentRequest = 1;
        break;
    case kSndOpMusicPlaying:
        m.Push(c->music != HMusic::None ? int32_t(SndMusicIsPlaying(c->music)) : 0);
        break;
    case kSndOpMusicStopAll:
        SndMusicStopAll();
        break;
    case kSndOpSetMusicState:
        SndSetMusicState(uint32_t(m.Pop()), 0);
        break;
    case kSndOpBumped:
        // Pushes the flag bit itself, not 1, so scripts should test it against zero.
        m.Push(int32_t(d.flags & kSndPlayBump));
        break;
    case kSndOpMusicTheme:
        m.Push(int32_t(SndGetMusicTheme()));
        break;
    case kSndOpThemeBit: {
        uint32_t n = uint32_t(m.Pop());
        // Masking keeps the shift below 32: 33 tests bit 1. The bit itself is pushed, so a set bit
        // 3 gives 8.
        m.Push(int32_t((1u << (n & 31)) & SndGetMusicTheme()));
        break;
    }
    case kSndOpFiltered:
        d.flags |= kSndPlayFiltered;
        break;
    case kSndOpCallback:
        // Foreign code runs here and may close the sound this script belongs to;
        // SndScriptStepTakingRequest holds the context for that case.
        SndInvokeCallback(uint32_t(m.Pop()));
        break;
    case kSndOpMusicFadeOut:
        SndMusicFadeOut(uint32_t(m.Pop()));
        break;
    case kSndOpRandomExcept: {
        int32_t a = m.Pop();
        int32_t b = m.Pop();
        int32_t x = m.Pop();
        m.Push(RandomExcept(a, b, x));
        break;
    }
    case kSndOpNotEqual: {
        int32_t b = m.Pop();
        int32_t& t = m.Top();
        t = t != b ? 1 : 0;
        break;
    }
    case kSndOpFadeChannel: {
        int32_t channel = m.Pop();
        float level = m.PopFraction(0, 100);
        uint32_t ms = uint32_t(m.Pop());
        if (channel < 0 || channel >= int32_t(kSndChannelCount))
            m.error = true;
        else
            SndFadeChannel(uint32_t(channel), ms, level);
        break;
    }
    case kSndOpFadeOcclusion: {
        float level = m.PopFraction(0, 100);
        uint32_t ms = uint32_t(m.Pop());
        const SndPartTable& parts = SndParts();
        // The operands are popped before this test, so the stack ends up the same whether or not
        // the part is there.
        if (parts.environmentsFadeOcclusion) parts.environmentsFadeOcclusion(ms, level);
        break;
    }
    case kSndOpRange:
        // An operand of 10 gives a range of 120. It stays in force for later plays, unlike the
        // flags.
        d.range = float(m.Pop()) * 12.0f;
        break;
    case kSndOpSetVar: {
        // The key is on top and the value below it, here and for the sound variables.
        uint32_t k = uint32_t(m.Pop());
        int32_t v = m.Pop();
        SetVariable(c, k, v);
        break;
    }
    case kSndOpGetVar:
        m.Push(GetVariable(c, uint32_t(m.Pop())));
        break;
    case kSndOpSetSoundVar: {
        uint32_t k = uint32_t(m.Pop());
        uint32_t v = uint32_t(m.Pop());
        SndSetVariable(k, v);
        break;
    }
    case kSndOpGetSoundVar:
        m.Push(int32_t(SndGetVariable(uint32_t(m.Pop()))));
        break;
    default:
        // Run has already refused opcodes that have no size, so this covers an opcode that has a
        // size but no case.
        m.error = true;
        break;
    }
    return 0;
}

// Executes until the script waits or ends; the delay of the step.
uint32_t Run(CScriptContext* c) {
    // The pointer stays valid across callbacks because the context holds a reference to the code
    // and the step holds one to the context.
    const uint8_t* code = c->code->code.begin();
    uint32_t size = c->code->code.Count();
    uint32_t counter = 1;
    while (c->pc < size) {
        uint32_t op = code[c->pc];
        uint32_t length = SndScriptOpSize(op);
        // Size 0 marks an unknown opcode. The subtraction cannot wrap as pc is below size, and it
        // keeps operands from being read past the end: a push needs 5 bytes, so with 3 left the
        // script ends.
        if (length == 0 || length > size - c->pc) {
            c->pc = kEnded;
            break;
        }
        uint32_t next = c->pc + length;
        Machine m(c);
        uint32_t delay = Execute(c, m, op, code + c->pc, &next);
        // The instruction has already set pc, so next must not be stored over it.
        if (delay) return delay;
        c->pc = m.error ? kEnded : next;
        // Bounds scripts that loop without waiting: a jump to itself is ended after 499 rounds
        // instead of hanging the caller.
        if (++counter >= kBudget) {
            c->pc = kEnded;
            break;
        }
    }
    if (c->pc >= size) c->pc = kEnded; // a jump past the code ends the script
    // An ended script is polled every 100 ms while something it started still plays; 0 tells the
    // owner it can go.
    return HasSounds(c) ? kPollMs : 0;
}

} // namespace

// The size includes the opcode byte: 1 + 4 for a push, 1 + 2 for a jump, 1 for those without
// operands. It has to match what Execute reads behind at.
uint32_t SndScriptOpSize(uint32_t op) {
    if (op >= kSndOpCount) return 0;
    if (op <= kSndOpStoreLocal) return 2;
    if (op == kSndOpPush) return 5;
    if (op >= kSndOpJumpZero && op <= kSndOpJump) return 3;
    return 1;
}

// ---- Code ----------------------------------------------------------------------------------------

HSndScriptCode SndScriptCodeCreate(const wchar_t* path, HRiff riff) {
    ED_ASSERT(path != nullptr, kSource, 500);
    auto* code = new (kSource, 501) CScriptCode;
    // A name that stands for a file id has no directory, so the folder stays empty.
    if (!FileIdFromName(path)) {
        wchar_t folder[kPathChars];
        PathGetDir(folder, path, kPathChars);
        code->folder = folder;
    }
    uint32_t size = 0;
    if (const void* data = RiffGetChunk(riff, kSndScriptChunkStrings, &size)) {
        // Counted in 16-bit units; an odd last byte is ignored.
        uint32_t n = size / 2;
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < n; ++i) code->chars.Add(wchar_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        RiffReleaseChunk(riff, kSndScriptChunkStrings);
    }
    // An extra 0 guarantees that the scan below stops, even if the chunk is missing or its last
    // string is not ended.
    code->chars.Add(0);
    // Records where each string starts. "ab", 0, "c", 0 plus the added 0 gives offsets 0, 3 and 5,
    // the last being an empty string.
    for (uint32_t i = 0; i < code->chars.Count();) {
        code->strings.Add(i);
        while (code->chars[i] != 0) ++i;
        ++i;
    }
    if (const void* data = RiffGetChunk(riff, kSndScriptChunkCode, &size)) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < size; ++i) code->code.Add(bytes[i]);
        RiffReleaseChunk(riff, kSndScriptChunkCode);
    }
    // Execution that runs off the chunk's code meets an end here, and the array is not empty even
    // without a code chunk.
    code->code.Add(kSndOpEnd);
    return static_cast<HSndScriptCode>(
        reinterpret_cast<uintptr_t>(HandleCreate(code, "HSndScriptCode", HandleTagSndScriptCode)));
}

void HandleClose(HSndScriptCode code) {
    if (code == HSndScriptCode::None) return;
    // Called for its assertion on the handle's kind; the result is not needed.
    CodeOf(code);
    HandleClose(RecordOf(code));
}

// ---- Contexts --------------------------------------------------------------------------------------

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const Vector3& position, float range, uint32_t flags) {
    CScriptCode* obj = CodeOf(code);
    // Level 16 is still allowed and 17 refused, because g_playDepth is the level the new context
    // would get.
    if (g_contexts >= g_contextLimit || g_playDepth > kDepthLimit) {
        if (!g_limitLogged)
            LogPrintfA(LogProblem, "Sound scripts: more than %u running or %u deep, no more are started",
                       g_contextLimit, kDepthLimit);
        // Keeps the log to one line however many starts are refused, until SndTestSetScriptLimit
        // arms it again.
        g_limitLogged = true;
        return HSndScriptContext::None;
    }
    auto* c = new (kSource, 560) CScriptContext;
    c->level = g_playDepth;
    c->code = obj;
    // The context keeps the code alive on its own, so the code handle may be closed while scripts
    // still run.
    obj->AddRef();
    // Sounds go to the effect channel unless the script picks a category.
    c->desc.flags = (flags & kStartMask) | kChannelEffect;
    c->desc.userVolume = 0;
    c->desc.range = range;
    c->desc.position = position;
    // Saved after the flags are final, as this is the state every play returns to.
    c->startFlags = c->desc.flags;
    return static_cast<HSndScriptContext>(
        reinterpret_cast<uintptr_t>(HandleCreate(c, "HSndScriptContext", HandleTagSndScriptContext)));
}

void HandleClose(HSndScriptContext context) {
    if (context == HSndScriptContext::None) return;
    ContextOf(context);
    HandleClose(RecordOf(context));
}

uint32_t SndScriptStep(HSndScriptContext context) {
    // With no place to put the request, it stays in the context for
    // SndScriptTakeEnvironmentRequest.
    return SndScriptStepTakingRequest(context, nullptr);
}

uint32_t SndScriptStepTakingRequest(HSndScriptContext context, bool* environmentRequest) {
    CScriptContext* c = ContextOf(context);
    // A callback (op 37) may close the script's own sound: the context lives to the step's end.
    struct Hold {
        CScriptContext* c;
        explicit Hold(CScriptContext* context) : c(context) { c->AddRef(); }
        ~Hold() { c->Release(); }
    } hold(c);
    // Must come before Run, or waiting for sounds would count those that have already ended.
    DropEndedComponents(c);
    uint32_t delay = Run(c);
    // Read while the hold still keeps the context alive, which a callback in Run may otherwise
    // have ended.
    if (environmentRequest) {
        *environmentRequest = c->environmentRequest != 0;
        c->environmentRequest = 0;
    }
    return delay;
}

void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
    CScriptContext* c = ContextOf(context);
    // Setting the end mark makes a later step do nothing and, with the sounds closed, return 0.
    c->pc = kEnded;
    CloseComponents(c, fadeMs, true);
    // The fade time applies to the components; the music handle is just closed.
    CloseMusic(c);
}

void SndScriptRestart(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    // Only the handles are closed, so one-shots already started play to their end alongside the
    // new run.
    CloseComponents(c, 0, false);
    CloseMusic(c);
    c->pc = 0;
    c->depth = 0;
    // Variables are not part of this reset, so the new run still sees values set before it.
    std::memset(c->stack, 0, sizeof c->stack);
    std::memset(c->locals, 0, sizeof c->locals);
}

void SndScriptSetPosition(HSndScriptContext context, const Vector3& position) {
    CScriptContext* c = ContextOf(context);
    // Stored for sounds still to be played; the loop below moves those that already run.
    c->desc.position = position;
    for (uint32_t i = 0; i < c->components.Count(); ++i) SndSetPosition(c->components[i], position);
}

void SndScriptSetVolume(HSndScriptContext context, float level) {
    CScriptContext* c = ContextOf(context);
    // Reaches the components and music held at this moment and leaves the play description
    // untouched.
    for (uint32_t i = 0; i < c->components.Count(); ++i) SndSetVolume(c->components[i], level);
    if (c->music != HMusic::None) SndMusicSetVolume(c->music, level);
}

float SndScriptGetLevel(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    for (uint32_t i = 0; i < c->components.Count(); ++i) {
        float level = SndGetLevel(c->components[i]);
        // The first component with a nonzero level answers, not the loudest, and music is not
        // asked.
        if (level != 0.0f) return level;
    }
    return 0.0f;
}

void SndScriptSetVariable(HSndScriptContext context, uint32_t key, int32_t value) {
    SetVariable(ContextOf(context), key, value);
}

int32_t SndScriptGetVariable(HSndScriptContext context, uint32_t key) {
    return GetVariable(ContextOf(context), key);
}

bool SndScriptTakeEnvironmentRequest(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    bool request = c->environmentRequest != 0;
    // Cleared as it is read, so a second call gives false until the script declares again.
    c->environmentRequest = 0;
    return request;
}

int32_t SndScriptGetEnvironment(HSndScriptContext context) {
    return ContextOf(context)->environmentIndex;
}

void SndScriptSeed(uint32_t seed) {
    g_random.Seed(seed);
}

void SndTestSetScriptLimit(uint32_t limit) {
    // A limit of 0 restores the default.
    g_contextLimit = limit ? limit : kContextLimit;
    g_limitLogged = false;
}

uint32_t SndTestScriptContexts() {
    return g_contexts;
}

// ---- Inspection ------------------------------------------------------------------------------------

void SndScriptGetState(HSndScriptContext context, SndScriptState* out) {
    // Copies the context's state without changing it. The envelope counts are in the order volume,
    // pitch, pan.
    CScriptContext* c = ContextOf(context);
    out->pc = c->pc;
    out->depth = c->depth;
    std::memcpy(out->stack, c->stack, sizeof out->stack);
    std::memcpy(out->locals, c->locals, sizeof out->locals);
    out->flags = c->desc.flags;
    out->startFlags = c->startFlags;
    out->volumeOffset = c->desc.volumeOffset;
    out->pan = c->desc.pan;
    out->frequencyRatio = c->desc.frequencyRatio;
    out->range = c->desc.range;
    out->duration = c->desc.duration;
    out->categoryId = c->desc.categoryId;
    out->components = c->components.Count();
    out->hasMusic = c->music != HMusic::None;
    out->envelopePoints[0] = c->desc.volumeEnvelope.points.Count();
    out->envelopePoints[1] = c->desc.pitchEnvelope.points.Count();
    out->envelopePoints[2] = c->desc.panEnvelope.points.Count();
}

uint32_t SndScriptCodeSize(HSndScriptCode code) {
    // Includes the end instruction that SndScriptCodeCreate appended.
    return CodeOf(code)->code.Count();
}

uint32_t SndScriptStringCount(HSndScriptCode code) {
    return CodeOf(code)->strings.Count();
}

const wchar_t* SndScriptString(HSndScriptCode code, uint32_t index) {
    CScriptCode* c = CodeOf(code);
    // The pointer leads into the code object's own characters and is good only while that object
    // lives.
    return index < c->strings.Count() ? c->chars.begin() + c->strings[index] : nullptr;
}

const wchar_t* SndScriptFolder(HSndScriptCode code) {
    return CodeOf(code)->folder.c_str();
}
