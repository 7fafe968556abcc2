// OsClipboard: Unicode clipboard text through a shared movable memory block.
#include "Os/OsClipboard.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsWin.h"

namespace {

// Copies text out of and into the system clipboard, holding it open only within a call. Reading
// appends to the caller's empty array and ends it with a terminator even when nothing could be
// read; writing fills a new global block and hands it over.
const char kSource[] = "OsClipboard";

} // namespace

uint32_t OsClipboardGetText(uint32_t capacity, Array<wchar_t>* text) {
    ED_ASSERT(capacity != 0 && text != nullptr, kSource, __LINE__);
    ED_ASSERT(text->Count() == 0, kSource, __LINE__);
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* source = static_cast<const wchar_t*>(GlobalLock(data))) {
                // The block's size bounds the read: its text need not be terminated.
                SIZE_T units = GlobalSize(data) / sizeof(wchar_t);
                // One place is kept for the terminator: capacity 6 reads "Hello" from "Hello
                // world" and returns 6, while capacity 1 returns just the terminator.
                uint32_t limit = capacity - 1;
                uint32_t n = 0;
                while (n < limit && n < units && source[n] != 0) ++n;
                for (uint32_t i = 0; i < n; ++i) text->Add(source[i]);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    text->Add(L'\0');
    return text->Count();
}

bool OsClipboardSetText(const wchar_t* text) {
    ED_ASSERT(text != nullptr, kSource, __LINE__);
    if (!OpenClipboard(nullptr)) return false;
    if (EmptyClipboard()) {
        uint32_t bytes = StrBytesW(text);
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes)) {
            if (void* p = GlobalLock(block)) {
                MemCopy(p, text, bytes);
                GlobalUnlock(block);
                // On success the system owns the block and it must not be freed here; on failure
                // it is still ours.
                if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
            } else {
                GlobalFree(block);
            }
        }
    }
    return CloseClipboard() != 0;
}
