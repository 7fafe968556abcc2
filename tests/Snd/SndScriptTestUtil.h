// The set-up of the sound-script and music tests: the layer on a recording device (as the
// sounds' tests have it), scripts assembled from source and loaded as code, contexts that are
// closed before the layer stops, and a categories file with a music-channel category.
// Threads: the test's main thread.
#pragma once

#include "Base/rtl/Riff.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndMusic.h"
#include "Engine/Snd/SndScript.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndSoundTestUtil.h"

#include <string>
#include <vector>

// Categories of the tests: "tune" plays on the music channel, "near" is 3-D mode 2, "ui" is
// the UI channel.
inline constexpr SndCategoryId kSndTestTune = SndCategoryIdFromAnsi("tune");
inline constexpr SndCategoryId kSndTestNear = SndCategoryIdFromAnsi("near");
inline constexpr SndCategoryId kSndTestUi = SndCategoryIdFromAnsi("ui");

class SndScriptFixture : public SndLayerFixture {
protected:
    void SetUp() override {
        SndLayerFixture::SetUp();
        std::wstring cats = dir.Path(L"cats.ini");
        ASSERT_TRUE(HvWriteFile(cats, "[default]\r\nMaxSounds=20\r\n[music]\r\nSoundType=3\r\n"
                                      "[tune]\r\nSoundType=3\r\n[near]\r\n3DMode=2\r\nSoundType=1\r\n"
                                      "[ui]\r\nSoundType=2\r\n"));
        ASSERT_EQ(SndLoadCategories(cats.c_str()), 1u);
    }
    void TearDown() override {
        for (HSndScriptContext c : m_contexts) HandleClose(c);
        m_contexts.clear();
        for (HSndScriptCode c : m_codes) HandleClose(c);
        m_codes.clear();
        SndLayerFixture::TearDown();
    }

    static std::vector<uint8_t> Assemble(const std::string& source) {
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_TRUE(SndScriptAssemble(source, &file, &error)) << error << "\n" << source;
        return file;
    }
    // Code from source, named by path (a path or a packed file name).
    HSndScriptCode Code(const std::string& source, const std::wstring& path) {
        std::vector<uint8_t> file = Assemble(source);
        HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
        EXPECT_NE(riff, HRiff::None);
        HSndScriptCode code = SndScriptCodeCreate(path.c_str(), riff);
        RiffClose(riff);
        m_codes.push_back(code);
        return code;
    }
    HSndScriptContext Context(HSndScriptCode code, uint32_t flags = 0, float range = 0.0f) {
        HSndScriptContext c = SndScriptContextCreate(code, {0, 0, 0}, range, flags);
        m_contexts.push_back(c);
        return c;
    }
    // A context of a script at <temp>\s.snd.
    HSndScriptContext Script(const std::string& source, uint32_t flags = 0) {
        return Context(Code(source, dir.Path(L"s.snd")), flags);
    }
    void Close(HSndScriptContext c) {
        for (size_t i = 0; i < m_contexts.size(); ++i)
            if (m_contexts[i] == c) m_contexts.erase(m_contexts.begin() + ptrdiff_t(i));
        HandleClose(c);
    }
    // As Pump, with the clock moving step ms a frame (reaps and fades need time to pass).
    template <class F>
    bool Run(F done, uint32_t step = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (Manual()) SndTestDecodePass();
            Frame(step);
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    static SndScriptState State(HSndScriptContext c) {
        SndScriptState s{};
        SndScriptGetState(c, &s);
        return s;
    }

private:
    std::vector<HSndScriptContext> m_contexts;
    std::vector<HSndScriptCode> m_codes;
};
