// OsJpeg: the JPEG encoder of the system (GDI+), loaded at run time on the first use and
// released at process exit. The GDI+ set-up is shared state behind the module's lock.
#include "Os/OsJpeg.h"

#include "Os/OsLock.h"
#include "Os/OsWin.h"

#include <objidl.h>

namespace {

// The parts of the GDI+ flat interface the writer uses.
struct GdipStartupInput {
    UINT32 version;
    void* debugCallback;
    BOOL suppressBackgroundThread;
    BOOL suppressExternalCodecs;
};

// Field order and types must match the GDI+ flat interface, because the library fills an array of
// these in the buffer that Ready() passes.
struct GdipCodecInfo {
    CLSID clsid;
    GUID formatId;
    const WCHAR* codecName;
    const WCHAR* dllName;
    const WCHAR* formatDescription;
    const WCHAR* filenameExtension;
    const WCHAR* mimeType;
    DWORD flags;
    DWORD version;
    DWORD sigCount;
    DWORD sigSize;
    const BYTE* sigPattern;
    const BYTE* sigMask;
};

// The value is passed by address: the variable behind it must live until the save call returns.
struct GdipEncoderParameter {
    GUID guid;
    ULONG numberOfValues;
    ULONG type;
    void* value;
};

// GDI+ reads count entries from the trailing array; the writer passes a single one, so the array
// needs no extra space.
struct GdipEncoderParameters {
    UINT count;
    GdipEncoderParameter parameter[1];
};

using StartupFn = int(WINAPI*)(ULONG_PTR*, const GdipStartupInput*, void*);
using ShutdownFn = void(WINAPI*)(ULONG_PTR);
using EncodersSizeFn = int(WINAPI*)(UINT*, UINT*);
using EncodersFn = int(WINAPI*)(UINT, UINT, GdipCodecInfo*);
using CreateBitmapFn = int(WINAPI*)(INT, INT, INT, INT, BYTE*, void**);
using SaveToStreamFn = int(WINAPI*)(void*, IStream*, const CLSID*, const GdipEncoderParameters*);
using DisposeFn = int(WINAPI*)(void*);

constexpr INT kPixelFormat32bppRGB = 0x00022009;
constexpr ULONG kEncoderParameterValueTypeLong = 4;
constexpr GUID kEncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

template <class Fn>
Fn Proc(HMODULE module, const char* name) {
    // A missing export gives a null pointer, which Ready() checks before it calls anything.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class OsJpegModule {
public:
    // The token is shut down before the library is freed, since m_shutdown points into that
    // library. After a failed set-up m_library is null and nothing is left to do.
    ~OsJpegModule() {
        if (m_library) {
            if (m_token && m_shutdown) m_shutdown(m_token);
            FreeLibrary(m_library);
        }
    }

    // Sets GDI+ up on first use; false from then on when that failed.
    bool Ready() {
        // The first attempt decides for the whole process: a failure is remembered and the library
        // is not loaded again. The caller must hold s_jpegLock, as these flags and the static
        // buffer below have no other protection.
        if (m_tried) return m_ok;
        m_tried = true;
        m_library = LoadLibraryW(L"gdiplus.dll");
        if (!m_library) return false;
        auto startup = Proc<StartupFn>(m_library, "GdiplusStartup");
        m_shutdown = Proc<ShutdownFn>(m_library, "GdiplusShutdown");
        auto size = Proc<EncodersSizeFn>(m_library, "GdipGetImageEncodersSize");
        auto list = Proc<EncodersFn>(m_library, "GdipGetImageEncoders");
        createBitmap = Proc<CreateBitmapFn>(m_library, "GdipCreateBitmapFromScan0");
        save = Proc<SaveToStreamFn>(m_library, "GdipSaveImageToStream");
        dispose = Proc<DisposeFn>(m_library, "GdipDisposeImage");
        bool ok = startup && m_shutdown && size && list && createBitmap && save && dispose;
        if (ok) {
            // Interface version 1, with external codecs suppressed. The background thread stays
            // enabled, which is why the output argument of the start-up call may be null.
            GdipStartupInput in{1, nullptr, FALSE, TRUE};
            ok = startup(&m_token, &in, nullptr) == 0;
        }
        if (ok) {
            UINT count = 0, bytes = 0;
            // The byte count covers the codec array and the strings its entries point to, so it
            // exceeds count * sizeof(GdipCodecInfo). A list over 8192 bytes makes the set-up fail.
            ok = size(&count, &bytes) == 0 && count && bytes && bytes <= 8192;
            alignas(8) static BYTE buffer[8192];
            if (ok) ok = list(count, bytes, reinterpret_cast<GdipCodecInfo*>(buffer)) == 0;
            bool found = false;
            for (UINT i = 0; ok && i < count && !found; ++i) {
                const GdipCodecInfo& c = reinterpret_cast<GdipCodecInfo*>(buffer)[i];
                if (c.mimeType && lstrcmpiW(c.mimeType, L"image/jpeg") == 0) {
                    // Copied by value, so the class id doesn't depend on the buffer afterwards.
                    clsid = c.clsid;
                    found = true;
                }
            }
            ok = ok && found;
        }
        // Undoes a partial set-up. The token is still 0 when start-up was never reached, and then
        // only the library is released.
        if (!ok) {
            if (m_token && m_shutdown) m_shutdown(m_token);
            m_token = 0;
            FreeLibrary(m_library);
            m_library = nullptr;
            return false;
        }
        m_ok = true;
        return true;
    }

    CLSID clsid{};
    CreateBitmapFn createBitmap = nullptr;
    SaveToStreamFn save = nullptr;
    DisposeFn dispose = nullptr;

private:
    bool m_tried = false;
    bool m_ok = false;
    HMODULE m_library = nullptr;
    ULONG_PTR m_token = 0;
    ShutdownFn m_shutdown = nullptr;
};

// Declared before s_jpeg, so it is built first and destroyed last.
OsLock s_jpegLock;
OsJpegModule s_jpeg;

// A write-only stream that hands every write to the caller's sink.
class OsJpegStream final : public IStream {
public:
    OsJpegStream(OsJpegSink sink, void* user) : m_sink(sink), m_user(user) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }
    // The count is a constant because the stream is a local of OsJpegEncode; a Release by GDI+
    // must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // The sink returns nothing, so it can't stop the encoding: each write is reported as complete.
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG bytes, ULONG* written) override {
        m_sink(m_user, data, bytes);
        if (written) *written = bytes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    OsJpegSink m_sink;
    void* m_user;
};

} // namespace

int OsJpegEncode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality, OsJpegSink sink,
                 void* user) {
    // The size limit keeps the row length within INT: 32767 * 4 = 131068.
    if (!pixels || !sink || !width || !height || width > 0x7FFF || height > 0x7FFF || quality > 100) return 0;
    // Held until return, so the sink runs under the lock and must not wait for another thread that
    // is encoding.
    OsLockGuard guard(s_jpegLock);
    if (!s_jpeg.Ready()) return 0;
    void* bitmap = nullptr;
    // GDI+ doesn't copy the pixels: the caller's buffer must stay valid until the bitmap is
    // disposed of. A positive stride means top-down rows, for example 2560 bytes at width 640.
    if (s_jpeg.createBitmap(INT(width), INT(height), INT(width * 4), kPixelFormat32bppRGB, const_cast<BYTE*>(pixels),
                            &bitmap) != 0 ||
        !bitmap)
        return 0;
    ULONG q = quality;
    GdipEncoderParameters params{1, {{kEncoderQuality, 1, kEncoderParameterValueTypeLong, &q}}};
    OsJpegStream stream(sink, user);
    int status = s_jpeg.save(bitmap, &stream, &s_jpeg.clsid, &params);
    // Disposed of whether or not the save succeeded, and before the status is examined.
    s_jpeg.dispose(bitmap);
    return status == 0 ? 1 : 0;
}
