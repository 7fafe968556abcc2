// DnWindows: the start-up steps' views of the native windows (DnSplash.h): the splash of the
// update, the repair window and the disc window, and the error window.
#include "Dn/DnLocal.h"
#include "Dn/DnSplash.h"

#include "Os/OsWindow.h"

namespace {

// Adapts the native dialogs to the window interfaces that the start-up steps work with, so those
// steps never touch a dialog class. Each view owns its dialog and mostly forwards calls to it; the
// repair view also pumps messages. The three create functions at the end return new objects that
// the caller has to delete.
class SplashView : public DnUpdateWindow {
public:
    SplashView(int installMode, wchar_t* installDir, uint32_t capacity)
        : m_installMode(installMode != 0), m_splash(DnSplashCreate(installMode, installDir, capacity)) {}
    ~SplashView() override { delete m_splash; }
    int Update(uint32_t status, const FcProgress* progress) override { return m_splash->Update(status, progress); }
    int IsReady() override { return m_splash->IsReady(); }
    void ShowInstallFailed() override {
        // The cast relies on DnSplashCreate making a CDnInstallSplash whenever installMode is
        // nonzero. In the other mode the call does nothing.
        if (m_installMode) static_cast<CDnInstallSplash*>(m_splash)->ShowInstallFailed();
    }
    void ShowExeRefused() override { m_splash->ShowExeRefused(); }
    void Redraw() override { m_splash->Redraw(); }

private:
    bool m_installMode;
    CDnSplash* m_splash;
};

class RepairView : public DnRepairWindow {
public:
    void Show(uint32_t units) override {
        m_dialog.SetProgress(units); // repaints
        // Pumps after each step, so the window handles its messages while the caller keeps
        // working.
        OsDialogPump(false);
    }

private:
    CDnRepairDialog m_dialog;
};

class DiscView : public DnDiscWindow {
public:
    int AskForDisc(uint32_t n) override { return m_dialog.AskForDisc(n); }
    void SetRange(uint64_t before, uint64_t discBytes, uint64_t allBytes) override {
        m_dialog.SetRange(before, discBytes, allBytes);
    }
    int OnCopyProgress(uint64_t done, uint64_t total) override { return m_dialog.OnCopyProgress(done, total); }

private:
    CDnDiscDialog m_dialog;
};

} // namespace

DnUpdateWindow* DnCreateSplashView(int installMode, wchar_t* installDir, uint32_t capacity) {
    return new SplashView(installMode, installDir, capacity);
}

DnRepairWindow* DnCreateRepairView() {
    return new RepairView;
}

DnDiscWindow* DnCreateDiscView() {
    return new DiscView;
}
