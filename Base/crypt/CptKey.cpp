// Cpt: RC4 key objects behind "HCryptKey" handles.
#include "Base/crypt/Cpt.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"

namespace {

const char kSource[] = "Cpt";

class CptKey : public CRefObject {
public:
    // The key bytes are only read while the schedule is built, so the caller's buffer need not
    // outlive the constructor.
    CptKey(uint32_t length, const void* key) { CptRc4Init(&m_rc4, length, key); }
    // Enciphers or deciphers length bytes into the array (flags are unused).
    virtual void Process(uint32_t flags, Array<uint8_t>* out, uint32_t length, const void* input) {
        (void)flags;
        // The array is sized before the input is read, so input should not point into out's own
        // storage.
        out->Grow(length, length);
        if (length) CptRc4Process(&m_rc4, out->Data(), input, length);
    }
    // Kept for the object's operation table; nothing calls it.
    virtual uint32_t Ready() const { return 1; }

private:
    // Advances with every Process call, so the two ends of a stream must process the same number
    // of bytes in the same order to stay in step.
    CptRc4 m_rc4;
};

} // namespace

HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t keyLength, const void* key) {
    ED_ASSERT(algorithm == kCptRc4, kSource, __LINE__);
    ED_ASSERT(keyLength != 0 && key != nullptr, kSource, __LINE__);
    CptKey* k = new (kSource, __LINE__) CptKey(keyLength, key);
    return static_cast<HCryptKey>(reinterpret_cast<uintptr_t>(HandleCreate(k, "HCryptKey", HandleTagCrypt)));
}

void CptKeyClose(HCryptKey key) { HandleClose(reinterpret_cast<HandleRecord*>(key)); }

void CptProcess(HCryptKey key, Array<uint8_t>* out, uint32_t length, const void* input) {
    // The cast has no run-time check of its own; it relies on the HandleTagCrypt tag being used
    // only for CptKey objects.
    auto* k = static_cast<CptKey*>(HandleGetObject(reinterpret_cast<HandleRecord*>(key), HandleTagCrypt));
    ED_ASSERT(k != nullptr, kSource, __LINE__);
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    ED_ASSERT(length == 0 || input != nullptr, kSource, __LINE__);
    k->Process(0, out, length, input);
}

void CptDeriveKey(uint32_t algorithm, uint32_t length, const void* material, Array<uint8_t>* out) {
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    uint8_t key[20];
    // The key is derived into a local buffer before the array is resized, so material may lie in
    // the array's old contents.
    CptDeriveKeyBytes(algorithm, length, material, key);
    out->Grow(20, 20);
    for (uint32_t k = 0; k < 20; ++k) (*out)[k] = key[k];
}
