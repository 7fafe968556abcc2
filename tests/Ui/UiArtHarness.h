// UiArtHarness: the UI harness with the client's UI art in its archive, built from the
// checked-in description (data/UiArt.txt) as the uiart tool builds it, and the read-back of the
// models the skins add: which texture a model shows (its first texel is the texture's colour at
// texel (0, 0): the border of a nine-part texture, cell 0 of an image list).
#pragma once

#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Engine/Gr/GrTex.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtStore.h"
#include "tools/uiart/UiArtBuild.h"
#include "Core/PrTest.h"

#include <map>

inline const char* UiArtDescription() {
    return
#include "UiArtData.inc"
        ;
}

class UiArtHarness : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        // The preferences as the client has them before any window (defaults; nothing saved).
        PrServices s{};
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        s.keyInstall = [](uint32_t, const uint32_t*) {};
        s.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
            *caps = 0;
            *memory = 0;
            return 1;
        };
        s.deviceProperty = [](uint32_t) { return 0u; };
        s.userLanguage = [] { return 0u; };
        m_prefsFile = m_prefsDir.Path(L"prefs.ini");
        s.localFile = m_prefsFile.c_str();
        PrSetServices(&s);
        PrLoad();
        if (WithArt()) LoadArt();
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiHarness::TearDown();
        PrUnload();
        PrSetServices(nullptr);
    }
    // Tests of missing content override this.
    virtual bool WithArt() const { return true; }

    void LoadArt() { UiArtStore(UiArtDescription(), &Art(), &m_textures); }
    static uint32_t FirstTexel(HGrTexture t) { return UiArtFirstTexel(t); }
    std::vector<HGrTexture> m_textures;

    using ArtColours = UiArtColours;
    static std::map<uint32_t, ArtColours>& Art() {
        static std::map<uint32_t, ArtColours> art;
        return art;
    }
    // The colour of texel (0, 0) and of the centre of a texture of the description.
    static Color32 Border(uint32_t id) { return Art().at(id).border; }
    static Color32 Centre(uint32_t id) { return Art().at(id).centre; }

    struct LayerModel {
        uint32_t layer;
        UiModel model;
    };
    // Every model of the frame's content layers.
    static std::vector<LayerModel> AllModels(FrameId frame) {
        std::vector<LayerModel> out;
        for (uint32_t layer = 0; layer < 10; ++layer)
            for (const UiModel& m : Models(frame, layer)) out.push_back(LayerModel{layer, m});
        return out;
    }
    // The models showing the texture (by its texel (0, 0)).
    static std::vector<LayerModel> ModelsOf(FrameId frame, uint32_t textureId) {
        std::vector<LayerModel> out;
        for (const LayerModel& m : AllModels(frame))
            if (m.model.texel == Border(textureId)) out.push_back(m);
        return out;
    }
    HvTempDir m_prefsDir;
    std::wstring m_prefsFile;

    // Lays out and draws a frame.
    void Draw() {
        FrameLayoutPass();
        Step(0.016f);
    }
};

inline bool NearRect(struct FrameRect a, struct FrameRect b, float tolerance = 1.01f) {
    return std::fabs(a.x1 - b.x1) <= tolerance && std::fabs(a.y1 - b.y1) <= tolerance &&
           std::fabs(a.x2 - b.x2) <= tolerance && std::fabs(a.y2 - b.y2) <= tolerance;
}

inline std::string RectText(struct FrameRect r) {
    char buf[96];
    snprintf(buf, sizeof buf, "{%g, %g, %g, %g}", r.x1, r.y1, r.x2, r.y2);
    return buf;
}
