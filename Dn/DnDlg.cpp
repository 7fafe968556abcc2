// DnDlg: the native toolkit's dialog: control list, focus, default and hover marks, keyboard
// and pointer input, painting through the platform's owner-drawn window.
#include "Dn/DnDlg.h"

#include "Ed/EdError.h"
#include "Os/OsInput.h"
#include "Os/OsStr.h"
#include "Dn/DnTest.h"

#include <cstring>
#include <string>

namespace {

// Both hooks are null until a test sets them, and each call is guarded by that check.
void (*s_showHook)(CDnDialog*) = nullptr;
void (*s_paintHook)(CDnDialog*, const uint8_t*, uint32_t, uint32_t) = nullptr;

std::wstring WideTitle(const char* title) {
    wchar_t buffer[256];
    OsStrFromAnsi(buffer, title ? title : "", 256);
    return buffer;
}

constexpr int32_t kFontHeights[3] = {-15, -18, -22};
constexpr uint32_t kHoverMs = 500;
constexpr KeyCode kKeyArrowDown = 28; // the arrow key below Up

} // namespace

void DnDlgTestSetShowHook(void (*hook)(CDnDialog*)) { s_showHook = hook; }

void DnDlgTestSetPaintHook(void (*hook)(CDnDialog*, const uint8_t*, uint32_t, uint32_t)) { s_paintHook = hook; }

void DnDlgCallShowHook(CDnDialog* dialog) {
    if (s_showHook) s_showHook(dialog);
}

CDnDialog::CDnDialog(const char* title, uint32_t width, uint32_t height, bool closeBox, DnDialogKind kind)
    : OsDialog(WideTitle(title).c_str(), width, height, closeBox), m_kind(kind) {
    m_paint.dialog = this;
    // This order must match DnPaintContext::FontOf: three sizes, each with a plain, a bold and an
    // underlined font, at size * 3 + style.
    for (uint32_t size = 0; size < 3; ++size)
        for (uint32_t style = 0; style < 3; ++style)
            m_paint.fonts[size * 3 + style] = OsDialogAddFont(this, kFontHeights[size], style == 1, style == 2);
    m_controls.reserve(64);
}

CDnDialog::~CDnDialog() {
    // The window goes first, so no message reaches a half-destroyed dialog.
    OsDialogKillTimer(this);
    OsDialogClose(this);
    ClearControls();
}

// Asserts report a different source name for each kind of dialog, and DlgLine picks the line
// number to match.
const char* CDnDialog::DlgSource() const { return m_kind == kDnDialogAlert ? "AlertDlg.cpp" : "DnDlg.cpp"; }

int CDnDialog::DlgLine(int downloaderLine, int alertLine) const {
    return m_kind == kDnDialogAlert ? alertLine : downloaderLine;
}

void CDnDialog::RepaintIfDirty() {
    if (!m_dirty) return;
    // Cleared before the redraw, so a change that marks the dialog again during the call is kept
    // for the next one. The setters just set the mark, so several changes can share one repaint.
    m_dirty = false;
    OsDialogRedraw(this);
}

void CDnDialog::Redraw() {
    m_dirty = false;
    OsDialogRedraw(this);
}

void CDnDialog::OnPaint(uint8_t* pixels, uint32_t width) {
    uint32_t w = 0, h = 0;
    OsDialogSize(this, &w, &h);
    // The pixels are lent for the length of this call. They are set together with m_painting,
    // which PixelAt checks, and taken back at the end. Controls paint in list order, so later ones
    // cover earlier ones.
    m_paint.pixels = pixels;
    m_paint.width = width;
    m_paint.height = h;
    m_painting = true;
    for (size_t i = 0; i < m_controls.size(); ++i) m_controls[i]->Paint(m_paint);
    // Runs after the last control and before the buffer is released, so the hook sees the finished
    // picture.
    if (s_paintHook) s_paintHook(this, pixels, width, h);
    m_painting = false;
    m_paint.pixels = nullptr;
    m_paint.width = 0;
    m_paint.height = 0;
}

void CDnDialog::AddControls(std::initializer_list<CDnControl*> controls) {
    // The dialog takes over the controls and deletes them in ClearControls. Null entries are
    // skipped.
    for (CDnControl* c : controls)
        if (c) m_controls.push_back(c);
    // Keeps the focus where it is, or gives it to the first tab stop, and works out the default
    // button again with the new controls included.
    MoveFocus(false, false);
    m_dirty = true;
}

void CDnDialog::ClearControls() {
    while (!m_controls.empty()) {
        CDnControl* c = m_controls.back();
        // Taken off the list before it is deleted, so the list holds no pointer to a dead control
        // while the destructor runs.
        m_controls.pop_back();
        delete c;
    }
}

CDnControl* CDnDialog::FindControl(uint32_t mask, uint32_t value) const {
    // The mask names the flags to look at and value the state they must have. A bit in value
    // outside the mask could not match any control.
    ED_ASSERT((value & ~mask) == 0, DlgSource(), DlgLine(373, 377));
    for (CDnControl* c : m_controls)
        if ((c->flags & mask) == value) return c;
    return nullptr;
}

CDnControl* CDnDialog::FindControlById(uint32_t id) const {
    for (CDnControl* c : m_controls)
        if (c->id == id) return c;
    return nullptr;
}

CDnControl* CDnDialog::ControlAt(int32_t x, int32_t y) const {
    // Searches from the end, the reverse of the painting order, so the control on top is found
    // where two overlap.
    for (size_t i = m_controls.size(); i-- > 0;) {
        const DnRect& r = m_controls[i]->rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return m_controls[i];
    }
    return nullptr;
}

void CDnDialog::SetControlData(uint32_t id, const void* bytes, uint32_t size) {
    CDnControl* c = FindControlById(id);
    ED_ASSERT(c != nullptr, DlgSource(), 613);
    if (!c) return;
    c->SetData(bytes, size);
    m_dirty = true;
}

void CDnDialog::SetControlText(uint32_t id, const char* text) {
    CDnControl* c = FindControlById(id);
    ED_ASSERT(c != nullptr, DlgSource(), 622);
    if (!c) return;
    const char* t = text ? text : "";
    // The terminator is stored too, as DataText requires it. Null shows as an empty text.
    c->SetData(t, static_cast<uint32_t>(strlen(t) + 1));
    m_dirty = true;
}

uint8_t* CDnDialog::PixelAt(int32_t x, int32_t y, uint32_t* rowWidth) {
    // Valid just while OnPaint runs. The coordinates are not checked, and the row width is given
    // in pixels, so the next row lies rowWidth * 3 bytes further on.
    ED_ASSERT(m_painting && m_paint.pixels != nullptr, DlgSource(), 313);
    if (rowWidth) *rowWidth = m_paint.width;
    return m_paint.pixels + (static_cast<ptrdiff_t>(y) * m_paint.width + x) * 3;
}

DnRect CDnDialog::CentreRect(const DnRect& area, uint32_t imageWidth, uint32_t imageHeight, uint32_t windowWidth,
                             uint32_t windowHeight) {
    const int32_t w = static_cast<int32_t>(imageWidth), h = static_cast<int32_t>(imageHeight);
    const int32_t ww = static_cast<int32_t>(windowWidth), wh = static_cast<int32_t>(windowHeight);
    DnRect r;
    r.left = area.left + (area.right - area.left) / 2 - w / 2;
    r.top = area.top + (area.bottom - area.top) / 2 - h / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
    // A picture that sticks out to the right is moved back into the window. What then still lies
    // left of 0 is cut off: 250 pixels centred in a window of 200 run from -25 to 225, move to -50
    // to 200, and end as 0 to 200.
    if (r.right > ww) {
        r.left -= r.right - ww;
        r.right = ww;
    }
    if (r.bottom > wh) {
        r.top -= r.bottom - wh;
        r.bottom = wh;
    }
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    return r;
}

// ---- Focus, hover, pressing -----------------------------------------------------------------

void CDnDialog::MoveFocus(bool move, bool backward) {
    // One pass notes the candidates and clears the old marks, and the new marks are set
    // afterwards. With tab stops 1, 2 and 3 and the focus on 2, forward gives 3 and backward gives
    // 1; forward from 3 finds no target and wraps to 1.
    CDnControl* initialDefault = nullptr;
    CDnControl* firstTab = nullptr;
    CDnControl* lastTab = nullptr;
    CDnControl* previousTab = nullptr;
    CDnControl* target = nullptr;
    bool decided = false;  // the focused control has been seen
    bool takeNext = false; // forward move: the next tab stop is the target
    for (CDnControl* c : m_controls) {
        const bool tab = (c->flags & kDnCtlTabStop) != 0;
        if (!initialDefault && (c->flags & kDnCtlInitialDefault)) initialDefault = c;
        // Must come before the test for the focused control, which sets takeNext; otherwise that
        // control would choose itself as its own successor.
        if (takeNext && tab) {
            target = c;
            takeNext = false;
        }
        if ((c->flags & kDnCtlFocused) && !decided) {
            decided = true;
            if (!move)
                target = c;
            else if (backward)
                target = previousTab; // none for the first: wraps below
            else
                takeNext = true;
        }
        // Updated after the focus test, so that previousTab still names the stop before the
        // focused control when moving backward.
        if (tab) {
            if (!firstTab) firstTab = c;
            lastTab = c;
            previousTab = c;
        }
        c->flags &= ~(kDnCtlFocused | kDnCtlDefault);
    }
    if (!target) target = backward ? lastTab : firstTab;
    if (target) {
        target->flags |= kDnCtlFocused;
        // A focused button is also the default. If the focus is on something else, the mark goes
        // back to the control flagged as the initial default.
        if (target->flags & kDnCtlButton)
            target->flags |= kDnCtlDefault;
        else if (initialDefault)
            initialDefault->flags |= kDnCtlDefault;
    } else if (initialDefault) {
        initialDefault->flags |= kDnCtlDefault;
    }
    m_dirty = true;
}

void CDnDialog::SetHover(int32_t x, int32_t y) {
    CDnControl* old = FindControl(kDnCtlHovered, kDnCtlHovered);
    CDnControl* under = ControlAt(x, y);
    CDnControl* hovered = under && (under->flags & kDnCtlHoverable) ? under : nullptr;
    // Moving within the same control changes nothing, so the hover timer is not restarted by each
    // movement.
    if (old == hovered) return;
    if (old) old->flags &= ~kDnCtlHovered;
    if (hovered) {
        hovered->flags |= kDnCtlHovered;
        m_hoverTimer = kHoverMs;
        OsDialogSetTimer(this, kHoverMs);
    } else {
        m_hoverTimer = 0;
        OsDialogKillTimer(this);
    }
    m_dirty = true;
}

void CDnDialog::Press(CDnControl* control) {
    if (!control) return;
    control->flags |= kDnCtlPressed;
    m_dirty = true;
}

void CDnDialog::Activate(CDnControl* control) {
    // The command goes out on release, and just for a control that was pressed before; an id of 0
    // sends none. Releasing elsewhere finds an unpressed control or none, and the loop below then
    // cancels the press.
    if (control && (control->flags & kDnCtlPressed) && control->id != 0) OnCommand(control->id);
    // The command may have rebuilt the page: only the current list is touched.
    for (CDnControl* c : m_controls) c->flags &= ~kDnCtlPressed;
    m_dirty = true;
}

void CDnDialog::OnInput(const OsInputRecord& record) {
    auto stopHoverTimer = [this] {
        m_hoverTimer = 0;
        OsDialogKillTimer(this);
    };
    switch (record.kind) {
    case kOsInputDevice:
        if (record.code == 1 && m_kind == kDnDialogDownloader) OnDeviceChange();
        break;
    case kOsInputKeyDown:
        switch (record.code) {
        case kKeyEnter: {
            stopHoverTimer();
            // A focused button takes Enter before the default one. The key just presses it; the
            // command follows when the key is released.
            CDnControl* c = FindControl(kDnCtlFocused | kDnCtlButton, kDnCtlFocused | kDnCtlButton);
            if (!c) c = FindControl(kDnCtlDefault | kDnCtlButton, kDnCtlDefault | kDnCtlButton);
            Press(c);
            break;
        }
        case kKeySpace:
            stopHoverTimer();
            Press(FindControl(kDnCtlFocused | kDnCtlButton, kDnCtlFocused | kDnCtlButton));
            break;
        case kKeyTab:
        case kKeyArrowDown:
        case kKeyLeft:
        case kKeyRight:
        case kKeyUp: {
            stopHoverTimer();
            // The focus stays put while a control is pressed.
            if (FindControl(kDnCtlPressed, kDnCtlPressed)) break;
            const bool backward = record.code == kKeyTab ? OsInputIsShiftDown(kKeyShift) != 0
                                                         : (record.code == kKeyLeft || record.code == kKeyUp);
            MoveFocus(true, backward);
            break;
        }
        default:
            break;
        }
        break;
    case kOsInputKeyUp:
        if (record.code == kKeyEnter || record.code == kKeySpace)
            Activate(FindControl(kDnCtlPressed | kDnCtlButton, kDnCtlPressed | kDnCtlButton));
        break;
    case kOsInputButtonDown:
        stopHoverTimer();
        Press(ControlAt(record.x, record.y));
        break;
    case kOsInputMouseMove:
        SetHover(record.x, record.y);
        break;
    case kOsInputButtonUp:
        Activate(ControlAt(record.x, record.y));
        break;
    case kOsInputTimer: {
        CDnControl* hovered = FindControl(kDnCtlHovered, kDnCtlHovered);
        // The hover time has passed, so the focus moves to the control under the pointer. The
        // default mark stays where it is, but Enter looks for a focused button first and so acts
        // on this one.
        if (hovered && !(hovered->flags & kDnCtlFocused)) {
            if (CDnControl* focused = FindControl(kDnCtlFocused, kDnCtlFocused)) focused->flags &= ~kDnCtlFocused;
            hovered->flags |= kDnCtlFocused;
            m_dirty = true;
        }
        break;
    }
    default:
        break;
    }
}
