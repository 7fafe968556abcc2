// The DirectSound wraps of the device tests (see DsWrap.h).
#include "tests/SndDevice/DsWrap.h"

#include <cstring>

namespace {

// These identifiers are compared in the QueryInterface methods below, and kIidBuffer8 is also what
// the wrap asks real buffers for before it wraps them.
constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID kIidBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
constexpr GUID kIidPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// The property sets of each EAX level (context or listener first).
struct LevelSets {
    // The level is compared with the script's eaxLevel, so a row takes part only when the scripted
    // card is at that level or above.
    uint32_t level;
    GUID sets[6];
    // Number of entries of sets in use. The shorter rows leave the rest zeroed, and the search
    // must stop before them or an all-zero GUID would match.
    uint32_t count;
};
const LevelSets kLevels[] = {
    {5,
     {{0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}},
      {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
      {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
      {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
      {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
      {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}},
     6},
    {4,
     {{0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}},
      {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
      {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
      {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
      {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
      {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}},
     6},
    {3,
     {{0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}},
      {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}}},
     2},
    {2,
     {{0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}},
      {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}}},
     2},
};

// Built on first use and shared by every wrapper. The script is read at the time of each call, so
// a test can change it while wrapped objects are alive.
DsWrapState& State() {
    static DsWrapState s;
    return s;
}

// A name seen for the first time starts at zero in the map, so the first call makes it 1. The
// names are the keys that tests pass to Count and must match exactly.
void Note(const char* name) {
    ++State().calls[name];
}

// A card supporting level N supports every lower level's sets too.
bool SetSupported(const GUID& set) {
    for (const LevelSets& l : kLevels) {
        // With eaxLevel 4 the level 5 row is skipped and rows 4, 3 and 2 are searched. With 0
        // every row is skipped and nothing is supported.
        if (l.level > State().script.eaxLevel) continue;
        for (uint32_t i = 0; i < l.count; ++i)
            if (IsEqualGUID(l.sets[i], set)) return true;
    }
    return false;
}

// Stands alone from the buffer that handed it out: it has its own reference count and keeps no
// pointer back, so its records don't tell which buffer they were sent through.
class FakePropertySet final : public IKsPropertySet {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, kIidUnknown) || IsEqualGUID(riid, kIidPropertySet)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID, ULONG, LPVOID, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
    // The call is recorded before the scripted result is returned, so a test finds the record even
    // when the script makes the call fail. The instance data is ignored.
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, ULONG id, LPVOID, ULONG, LPVOID data, ULONG size) override {
        Note("PropertySet::Set");
        DsWrapRecord r;
        r.set = set;
        r.id = id;
        // The bytes are copied because the caller's memory may be gone by the time a test reads
        // the record.
        r.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        State().records.push_back(r);
        return State().script.propertySetResult;
    }
    HRESULT STDMETHODCALLTYPE QuerySupport(REFGUID set, ULONG, ULONG* support) override {
        Note("PropertySet::QuerySupport");
        if (!SetSupported(set)) return E_NOINTERFACE;
        *support = 3;
        return S_OK;
    }

private:
    // Starts at one for the caller that receives the new object, which is why QueryInterface of
    // the buffer creates it without an AddRef.
    ULONG m_refs = 1;
};

// Live buffers that pose as hardware. It goes up in the WrapBuffer constructor and down on the
// last Release, and CreateSoundBuffer compares it with the scripted limit.
uint32_t g_fakeHardwareLive = 0;

// Forwards to a real software buffer and owns one reference to it. Whether it poses as hardware
// and whether it is 3-D are fixed at construction; failures come from the script at call time.
class WrapBuffer final : public IDirectSoundBuffer8 {
public:
    WrapBuffer(IDirectSoundBuffer8* real, bool fakeHardware, bool is3d)
        : m_real(real), m_fakeHardware(fakeHardware), m_3d(is3d) {
        if (m_fakeHardware) ++g_fakeHardwareLive;
    }
    IDirectSoundBuffer8* Real() const { return m_real; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, kIidBuffer8) || IsEqualGUID(riid, kIidBuffer) || IsEqualGUID(riid, kIidUnknown)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        // Only a 3-D buffer posing as hardware offers the property set, and only with a nonzero
        // eaxLevel. Otherwise the request falls through to the real buffer, which gives its own
        // answer.
        if (IsEqualGUID(riid, kIidPropertySet) && m_fakeHardware && m_3d && State().script.eaxLevel) {
            *out = static_cast<IKsPropertySet*>(new FakePropertySet);
            return S_OK;
        }
        // An interface obtained here belongs to the real buffer, so calls made through it are
        // neither counted nor scripted.
        return m_real->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_refs;
        if (n == 0) {
            // Frees the slot, so with a limit of 8 a new hardware buffer can be made again once
            // one of the eight is gone.
            if (m_fakeHardware) --g_fakeHardwareLive;
            m_real->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
        HRESULT hr = m_real->GetCaps(caps);
        // The real buffer was made in software, so the location flag is swapped to match what the
        // caller asked for. The other caps stay as reported.
        if (SUCCEEDED(hr) && m_fakeHardware) caps->dwFlags = (caps->dwFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        return m_real->GetCurrentPosition(play, write);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX f, DWORD size, LPDWORD written) override {
        return m_real->GetFormat(f, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG v) override { return m_real->GetVolume(v); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG p) override { return m_real->GetPan(p); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD f) override { return m_real->GetFrequency(f); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD s) override {
        Note("Buffer::GetStatus");
        return m_real->GetStatus(s);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND ds, LPCDSBUFFERDESC d) override { return m_real->Initialize(ds, d); }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD l1, LPVOID* p2, LPDWORD l2,
                                   DWORD flags) override {
        Note("Buffer::Lock");
        // Each failure uses up one of the scripted losses: with lostLocks at 2, two locks fail and
        // the third reaches the real buffer. Failed locks are counted too, and they leave the real
        // buffer unlocked.
        if (State().script.lostLocks) {
            --State().script.lostLocks;
            return DSERR_BUFFERLOST;
        }
        return m_real->Lock(offset, bytes, p1, l1, p2, l2, flags);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD r1, DWORD r2, DWORD flags) override {
        // Looping and one-shot plays are counted under separate names, so a total needs both.
        Note(flags & DSBPLAY_LOOPING ? "Buffer::Play(looping)" : "Buffer::Play");
        // Only failure codes are injected; with any success code in the script the real buffer
        // plays and its own result is returned.
        if (FAILED(State().script.playResult)) return State().script.playResult;
        return m_real->Play(r1, r2, flags);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD p) override { return m_real->SetCurrentPosition(p); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX f) override { return m_real->SetFormat(f); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG v) override {
        Note("Buffer::SetVolume");
        // Stored before forwarding, so it holds the volume asked for even if the real call fails.
        m_lastVolume = v;
        return m_real->SetVolume(v);
    }
    HRESULT STDMETHODCALLTYPE SetPan(LONG p) override { return m_real->SetPan(p); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD f) override { return m_real->SetFrequency(f); }
    HRESULT STDMETHODCALLTYPE Stop() override { return m_real->Stop(); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD l1, LPVOID p2, DWORD l2) override {
        return m_real->Unlock(p1, l1, p2, l2);
    }
    HRESULT STDMETHODCALLTYPE Restore() override {
        // Counted in its own field, not in the map of calls, so Count doesn't find it.
        ++State().restores;
        return m_real->Restore();
    }
    HRESULT STDMETHODCALLTYPE SetFX(DWORD n, LPDSEFFECTDESC d, LPDWORD r) override { return m_real->SetFX(n, d, r); }
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD f, DWORD n, LPDWORD r) override {
        return m_real->AcquireResources(f, n, r);
    }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID o, DWORD i, REFGUID iid, LPVOID* out) override {
        return m_real->GetObjectInPath(o, i, iid, out);
    }
    // Zero is also full volume in DirectSound, so this value alone doesn't show whether a volume
    // was ever set.
    LONG m_lastVolume = 0;

private:
    IDirectSoundBuffer8* m_real;
    bool m_fakeHardware;
    bool m_3d;
    ULONG m_refs = 1;
};

// Kept outside DsWrapState so that a reset can't lose track of objects that are still alive.
uint32_t g_liveDirectSound = 0;

// Takes over the caller's reference to the real object and gives it back on its own last Release.
class WrapDirectSound final : public IDirectSound8 {
public:
    explicit WrapDirectSound(IDirectSound8* real) : m_real(real) { ++g_liveDirectSound; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return m_real->QueryInterface(riid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_refs;
        if (n == 0) {
            --g_liveDirectSound;
            m_real->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown* outer) override {
        const DsWrapScript& s = State().script;
        // The primary buffer is returned unwrapped, so later calls on it are not counted. The
        // attempt is noted before a refusal, so refused ones count as well.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            Note(desc->dwFlags & DSBCAPS_CTRL3D ? "CreateSoundBuffer(primary 3d)" : "CreateSoundBuffer(primary)");
            if ((desc->dwFlags & DSBCAPS_CTRL3D) && s.refuse3dPrimary) return DSERR_INVALIDPARAM;
            return m_real->CreateSoundBuffer(desc, out, outer);
        }
        Note("CreateSoundBuffer");
        // A copy, because the caller's description is const and the location flags may have to
        // change.
        DSBUFFERDESC d = *desc;
        bool fake = false;
        if (d.dwFlags & DSBCAPS_LOCHARDWARE) {
            // With the default limit of 8, the ninth live hardware request fails here, as on a
            // card whose voices are all taken. Nothing has been created yet.
            if (!s.fakeHardware || g_fakeHardwareLive >= s.fakeHardwareVoices) return DSERR_INVALIDCALL;
            d.dwFlags = (d.dwFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
            fake = true;
        }
        IDirectSoundBuffer* first = nullptr;
        HRESULT hr = m_real->CreateSoundBuffer(&d, &first, outer);
        if (FAILED(hr)) return hr;
        IDirectSoundBuffer8* b8 = nullptr;
        hr = first->QueryInterface(kIidBuffer8, reinterpret_cast<void**>(&b8));
        // The queried interface holds its own reference, so this one is dropped whether or not the
        // query succeeded. The wrapper then takes over the reference in b8.
        first->Release();
        if (FAILED(hr)) return hr;
        *out = reinterpret_cast<IDirectSoundBuffer*>(
            static_cast<IDirectSoundBuffer8*>(new WrapBuffer(b8, fake, (d.dwFlags & DSBCAPS_CTRL3D) != 0)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override { return m_real->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER out) override {
        Note("DuplicateSoundBuffer");
        // The original must be a buffer made by this wrap, since the cast is unchecked. The real
        // object needs its own buffer, not the wrapper, to duplicate.
        auto* w = static_cast<WrapBuffer*>(reinterpret_cast<IDirectSoundBuffer8*>(original));
        IDirectSoundBuffer* dup = nullptr;
        HRESULT hr = m_real->DuplicateSoundBuffer(reinterpret_cast<IDirectSoundBuffer*>(w->Real()), &dup);
        if (FAILED(hr)) return hr;
        IDirectSoundBuffer8* b8 = nullptr;
        hr = dup->QueryInterface(kIidBuffer8, reinterpret_cast<void**>(&b8));
        dup->Release();
        if (FAILED(hr)) return hr;
        *out = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(new WrapBuffer(b8, false, false)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD level) override {
        // Every level other than priority is counted as normal.
        Note(level == DSSCL_PRIORITY ? "SetCooperativeLevel(priority)" : "SetCooperativeLevel(normal)");
        if (level == DSSCL_PRIORITY && State().script.refusePriority) return DSERR_INVALIDPARAM;
        return m_real->SetCooperativeLevel(hwnd, level);
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return m_real->Compact(); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD c) override {
        // The volatile access keeps the compiler from dropping the write, so the access violation
        // really happens inside the call.
        if (State().script.faultInSpeakerConfig) *static_cast<volatile int*>(nullptr) = 0;
        return m_real->GetSpeakerConfig(c);
    }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD c) override {
        Note("SetSpeakerConfig");
        return m_real->SetSpeakerConfig(c);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID g) override { return m_real->Initialize(g); }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD c) override { return m_real->VerifyCertification(c); }

private:
    IDirectSound8* m_real;
    ULONG m_refs = 1;
};

} // namespace

DsWrapState& DsWrap() {
    return State();
}

// Clears the script, the counts, the records and the restores. The two live counters are
// untouched, as they follow objects and not tests.
void DsWrapReset() {
    State() = DsWrapState();
}

uint32_t DsWrapLive() {
    return g_liveDirectSound;
}

// The creation is counted here since it is done before the hook gets the object. The result goes
// through IDirectSound8* because the receiver of the void pointer must cast back to that same
// type.
void* DsWrapDirectSound(void* directSound) {
    Note("DirectSoundCreate8");
    return static_cast<IDirectSound8*>(new WrapDirectSound(static_cast<IDirectSound8*>(directSound)));
}

// The pointer must be a wrapped secondary buffer passed as IDirectSoundBuffer8*; a primary buffer
// is not wrapped and would be misread.
LONG DsWrapLastVolume(void* buffer) {
    return static_cast<WrapBuffer*>(static_cast<IDirectSoundBuffer8*>(buffer))->m_lastVolume;
}
