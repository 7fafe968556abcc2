// UiArtHarness: the UI harness with the client's UI art in its archive, built from the
// checked-in description (data/UiArt.txt) as the uiart tool builds it, and the read-back of the
// models the skins add: which texture a model shows (its first texel is the texture's colour at
// texel (0, 0): the border of a nine-part texture, cell 0 of an image list).
#pragma once

#include "tests/support/UiHarness.h"

#include "Client/Core/PrApi.h"
#include "Engine/Gr/GrTex.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtFiles.h"
#include "tools/uiart/UiArtBuild.h"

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

    void LoadArt() {
        const std::vector<UiArtFile> files = UiArtWriteFiles(UiArtDescription());
        ASSERT_FALSE(HasFailure());
        for (const UiArtFile& f : files) {
            if (f.texture) {
                const std::vector<uint32_t> t = UiArtPaint(f);
                Art()[f.id] = ArtColours{t[0], t[(f.height / 2) * f.width + f.width / 2], f.width, f.height};
            }
        }
        // The archive's files are read on the file system's workers: every texture is loaded
        // (with the flags the toolkit's caches use) before the test, so that the first drawing
        // already shows it. The handles keep them in the renderer's cache.
        for (const auto& [id, colours] : Art()) {
            wchar_t name[4] = {};
            FileIdToName(id, name);
            m_textures.push_back(GrTextureCreateFromFile(name, 48));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        size_t ready = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            GrTextureUpdate();
            ready = 0;
            size_t k = 0;
            for (const auto& [id, colours] : Art()) ready += FirstTexel(m_textures[k++]) == colours.border ? 1 : 0;
            if (ready == Art().size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ready, Art().size()) << "textures still loading";
    }
    static uint32_t FirstTexel(HGrTexture t) {
        const uint32_t id = GrTextureGetId(t);
        uint32_t texels[16] = {};
        void* levels[1] = {texels};
        const int32_t position[2] = {0, 0};
        const uint32_t size[2] = {4, 4}, pitches[1] = {16}, rect[4] = {0, 0, 1, 1};
        DdiTextureBltRect(id, levels, static_cast<uint32_t>(ImgFormat::Argb8888), position, size, pitches, rect, 1);
        return texels[0];
    }
    std::vector<HGrTexture> m_textures;

    struct ArtColours {
        Color32 border, centre;
        uint32_t width, height;
    };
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

inline bool NearRect(FrameRect a, FrameRect b, float tolerance = 1.01f) {
    return std::fabs(a.x1 - b.x1) <= tolerance && std::fabs(a.y1 - b.y1) <= tolerance &&
           std::fabs(a.x2 - b.x2) <= tolerance && std::fabs(a.y2 - b.y2) <= tolerance;
}

inline std::string RectText(FrameRect r) {
    char buf[96];
    snprintf(buf, sizeof buf, "{%g, %g, %g, %g}", r.x1, r.y1, r.x2, r.y2);
    return buf;
}
