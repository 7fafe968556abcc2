// The outside music plug-in: where its folder may come from, loading the stand-in library and
// its failures, the checked answers of its streams, and music from the plug-in in place of the
// archive. The tests write "MusicPath" of the local machine's "Software\SongWeave" in the test
// prefix and remove it afterwards.
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndScriptTestUtil.h"

#include "Base/rtl/Log.h"
#include "Engine/Snd/Artistry.h"
#include "tests/support/HvFiles.h"

#include <windows.h>

#include <mutex>

// Own namespace: this file shares a compile unit with its neighbours.
namespace snd_snd_plugin_test {

namespace {

std::mutex g_logMutex;
std::vector<std::wstring> g_log;
void KeepLog(int, const wchar_t* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(text);
}
// Looks for part anywhere in a line. The lock keeps KeepLog from growing the vector while it is
// walked.
bool Logged(const std::wstring& part) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const std::wstring& line : g_log)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

// Keeps the trailing backslash: "C:\t\a.exe" gives "C:\t\", so a relative part can be appended
// directly.
std::wstring ExeDir() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return s.substr(0, s.rfind(L'\\') + 1);
}

const wchar_t kKey[] = L"Software\\SongWeave";

void SetFolder(HKEY hive, const std::wstring& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "sw" is (2 + 1) * 2 = 6 bytes.
    RegSetValueExW(key, L"MusicPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The results are ignored because a key that does not exist is the usual case. While the hives are
// mapped, this touches only the private keys.
void RemoveFolders() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

// The machine's and the user's keys of this process alone: the test prefix's registry is shared
// by every test program running at the same time, and one of them starting sound while these
// tests had set the folder would load the stand-in from the test's folder and hold it there.
// Both predefined keys are mapped onto private keys of this process for the fixture's life.
class PrivateHives {
public:
    // Both private keys are created before either predefined key is mapped. Once HKEY_CURRENT_USER
    // is redirected, the same path would lead into the private key instead of the real one.
    void Open() {
        const std::wstring base = L"Software\\HvTestHives\\" + std::to_wstring(GetCurrentProcessId());
        // Stored before the first check that can return early, so Close also removes what a
        // half-finished Open created.
        m_base = base;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + L"\\Machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &m_machine, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + L"\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &m_user, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine), ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, m_user), ERROR_SUCCESS);
    }
    // The mappings go first: m_base was created below the real HKEY_CURRENT_USER, and only after
    // the mapping is lifted does the path lead there again. Clearing the members makes a second
    // Close harmless to the registry tree.
    void Close() {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_machine) RegCloseKey(m_machine);
        if (m_user) RegCloseKey(m_user);
        m_machine = m_user = nullptr;
        if (!m_base.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, m_base.c_str());
        m_base.clear();
    }

private:
    std::wstring m_base;
    HKEY m_machine = nullptr;
    HKEY m_user = nullptr;
};

class SndPlugin : public SndScriptFixture {
protected:
    void SetUp() override {
        // Comes before the base set-up, so that a sound start in there already reads the private
        // keys and finds no folder set.
        hives.Open();
        RemoveFolders();
        SndScriptFixture::SetUp();
        LogAddSink(&KeepLog);
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    // RemoveFolders has to run before the hives close, or it would delete the real keys of the
    // machine and the user.
    void TearDown() override {
        for (HMusic m : m_music) HandleClose(m);
        m_music.clear();
        SndScriptFixture::TearDown(); // unloads the library before its folder goes
        LogRemoveSink(&KeepLog);
        RemoveFolders();
        hives.Close();
    }
    PrivateHives hives;
    // A folder holding a copy of a form of the stand-in ("full" or "nologging") and its knobs.
    std::wstring Folder(const wchar_t* name, const wchar_t* form, const std::string& knobs = "") {
        std::wstring folder = dir.Path(name);
        CreateDirectoryW(folder.c_str(), nullptr);
        // The library is looked up relative to the test program, not to the current directory.
        std::wstring built = ExeDir() + L"..\\songweave\\" + form + L"\\sw_Halvorheim.dll";
        EXPECT_TRUE(CopyFileW(built.c_str(), (folder + L"\\sw_Halvorheim.dll").c_str(), FALSE))
            << "the stand-in is built with the tests (tests/standins)";
        if (!knobs.empty()) {
            EXPECT_TRUE(HvWriteFile(folder + L"\\sw_Halvorheim.knobs", knobs));
        }
        return folder;
    }
    // The text grows while the library works: "destroy" appears only once the layer has shut down,
    // so when a test reads it matters.
    std::string Calls(const std::wstring& folder) { return HvReadFile(folder + L"\\sw_Halvorheim.calls"); }
    // The layer again, so that the decode thread's start loads the plug-in.
    void Restart() {
        SndShutdown();
        SndInit(1);
        ASSERT_EQ(SndIsSoundOff(), 0u);
        // Puts every channel at full level after the start, so the volumes a test reads do not
        // depend on what the start gave the channels.
        for (uint32_t ch = 0; ch < kSndChannelCount; ++ch) SndSetChannelVolume(ch, 1.0f);
    }
    // Unlike a request with kSndMusicNoPlugin, this one lets the plug-in be asked first; the file
    // at path is the fallback.
    HMusic Play(const std::wstring& path, uint32_t extra = 0) {
        SndPlayDesc desc;
        desc.flags = kSndChannelMusic | extra;
        HMusic m = SndMusicPlay(path.c_str(), desc);
        m_music.push_back(m);
        return m;
    }
    // Moves the device's play cursor to the middle of the ring and then past its start, so that
    // the stream writes up to its end: a stream without data then stops looping.
    void PlayAround(SndDevSound voice) {
        uint32_t size = device.Get(voice).size;
        // The second position is smaller than the first, which the stream sees as the cursor
        // having wrapped. With 352,800 bytes the cursor stands at 176,400 and then at 35,280.
        for (uint32_t at : {size / 2, size / 10}) {
            device.SetPlayPosition(voice, at);
            // Several rounds at each position, so that the decode side can refill and the frame
            // can act on the result.
            for (int i = 0; i < 3; ++i) {
                SndTestDecodePass();
                Frame(20);
            }
        }
    }
    std::vector<HMusic> m_music;
};

// "C:" and "C:Music" depend on the drive's current directory and "\Music" on the current drive, so
// none of them is absolute. The "\\?\" form is refused even though it names a local drive here.
TEST(SndPluginChecks, FoldersMustBeAbsoluteAndLocal) {
    struct Case {
        const wchar_t* folder;
        bool ok;
    } cases[] = {
        {L"C:\\Music", true},       {L"d:/music", true},          {L"C:", false},      {L"C:Music", false},
        {L"Music", false},          {L"..\\Music", false},        {L"\\Music", false}, {L"\\\\server\\share", false},
        {L"//server/share", false}, {L"\\\\?\\C:\\Music", false}, {L"", false},        {L"1:\\Music", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SndPluginFolderIsLocalAbsolute(c.folder), c.ok) << c.folder;
}

TEST(SndPluginChecks, FormatsMustBeSixteenBitPcmInStep) {
    auto make = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align, uint32_t bytes) {
        // The parameters come in a different order from the fields: bits, align, bytes go in as
        // bytes, align, bits.
        return SndWaveFormat{tag, channels, rate, bytes, align, bits, 0};
    };
    // Each refused case breaks one rule and keeps the rest in step, so no other check can hide a
    // missing one. For stereo at 22,050 the block align is 2 * 16 / 8 = 4 and the byte rate 22,050
    // * 4 = 88,200; the case with align 3 still carries a matching 66,150.
    struct Case {
        const char* what;
        SndWaveFormat f;
        bool ok;
    } cases[] = {
        {"stereo 22050", make(1, 2, 22050, 16, 4, 88200), true},
        {"mono 44100", make(1, 1, 44100, 16, 2, 88200), true},
        {"rate 0", make(1, 2, 0, 16, 4, 0), false},
        {"rate 1,000,000", make(1, 2, 1000000, 16, 4, 4000000), false},
        {"three channels", make(1, 3, 22050, 16, 6, 132300), false},
        {"no channel", make(1, 0, 22050, 16, 0, 0), false},
        {"8 bits", make(1, 2, 22050, 8, 2, 44100), false},
        {"a block align that does not fit", make(1, 2, 22050, 16, 3, 66150), false},
        {"a byte rate out of step", make(1, 2, 22050, 16, 4, 0), false},
        {"not PCM", make(3, 2, 22050, 16, 4, 88200), false},
    };
    for (const Case& c : cases) EXPECT_EQ(SndPluginFormatIsSane(c.f), c.ok) << c.what;
}

// Status 0 means that no folder is set, 1 that one is set but gave no usable library, and 2 that
// the library is loaded. A running stream raises it to 3, which other tests here cover.
TEST_F(SndPlugin, TheStatusTellsWhatTheLoadFound) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        uint32_t status;
    } cases[] = {
        {"no value", [] {}, 0},
        {"the user's key only", [&] { SetFolder(HKEY_CURRENT_USER, Folder(L"user", L"full")); }, 2},
        {"the machine's key before the user's",
         [&] {
             // The user's folder holds a working library and the machine's folder none. Status 1
             // shows that the machine's value decides alone, with no second try at the user's.
             SetFolder(HKEY_CURRENT_USER, Folder(L"user2", L"full"));
             CreateDirectoryW(dir.Path(L"empty").c_str(), nullptr);
             SetFolder(HKEY_LOCAL_MACHINE, dir.Path(L"empty"));
         },
         1},
        {"a relative folder", [&] { SetFolder(HKEY_LOCAL_MACHINE, L"sw"); }, 1},
        {"a network share", [&] { SetFolder(HKEY_LOCAL_MACHINE, L"\\\\server\\share"); }, 1},
        {"a folder on a drive without its root", [&] { SetFolder(HKEY_LOCAL_MACHINE, L"C:sw"); }, 1},
        {"a folder without the library",
         [&] {
             // The folder is left from an earlier case; the call then fails and its result is
             // ignored.
             CreateDirectoryW(dir.Path(L"empty").c_str(), nullptr);
             SetFolder(HKEY_LOCAL_MACHINE, dir.Path(L"empty"));
         },
         1},
        {"the stand-in", [&] { SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full")); }, 2},
        {"a failing initialisation",
         [&] { SetFolder(HKEY_LOCAL_MACHINE, Folder(L"noinit", L"full", "initialize=0\n")); }, 1},
        {"no \"ArtistrySetLogging\"", [&] { SetFolder(HKEY_LOCAL_MACHINE, Folder(L"nolog", L"nologging")); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFolders();
        c.prepare();
        // The folder is read when the layer starts, so the value has to be written before this.
        Restart();
        EXPECT_EQ(SndGetPluginStatus(), c.status);
        SndShutdown();
        // Shutdown unloads a working library and the status drops to 0, while a failed load stays
        // visible as 1.
        EXPECT_EQ(SndGetPluginStatus(), c.status == 2 ? 0u : c.status);
    }
    // The calls each library saw: the failed one is destroyed as well, the one without the
    // export is never initialised.
    EXPECT_EQ(Calls(dir.Path(L"full")), "initialize\ndestroy\n");
    EXPECT_EQ(Calls(dir.Path(L"noinit")), "initialize failed\ndestroy\n");
    EXPECT_EQ(Calls(dir.Path(L"nolog")), "");
    EXPECT_EQ(Calls(dir.Path(L"user")), "initialize\ndestroy\n");
    EXPECT_EQ(Calls(dir.Path(L"user2")), "");
}

TEST_F(SndPlugin, WithoutThePluginMusicComesFromTheArchive) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder without the library" : "no value");
        if (folder) {
            CreateDirectoryW(dir.Path(L"empty").c_str(), nullptr);
            SetFolder(HKEY_LOCAL_MACHINE, dir.Path(L"empty"));
        }
        Restart();
        size_t before = Plays();
        Play(WriteMp3(L"a.mp3", SndToneMono(40)));
        ASSERT_TRUE(Run([&] { return Plays() > before; }));
        EXPECT_EQ(device.Get(Played()).format.samplesPerSec, 44100u);
        EXPECT_EQ(SndGetPluginStatus(), folder ? 1u : 0u);
        SndMusicDestroyAll();
    }
}

TEST_F(SndPlugin, MusicStreamsFromThePluginWithTheArgumentBlock) {
    std::wstring folder = Folder(L"full", L"full", "volume=-300\n");
    SetFolder(HKEY_LOCAL_MACHINE, folder);
    Restart();
    ASSERT_EQ(SndGetPluginStatus(), 2u);
    // Set before Play, because the block is handed over when the stream starts; the start line in
    // the calls file below shows these values.
    SndSetMusicState(7, 0);
    SndSetMapId(12);
    SndMusicSetPluginArgs(10, 20, 30);
    // The file does not exist, so whatever is heard must have come from the plug-in.
    Play(dir.Path(L"missing.mp3"));
    ASSERT_TRUE(Run([&] { return Plays() > 0; }));
    EXPECT_EQ(SndGetPluginStatus(), 3u);
    SndRecordingDevice::Sound s = device.Get(Played());
    EXPECT_EQ(s.format.samplesPerSec, 22050u);
    EXPECT_EQ(s.format.channels, 2u);
    // 22,050 samples a second * 4 bytes a sample pair * 4 seconds = 352,800 bytes.
    EXPECT_EQ(s.size, 22050u * 4 * 4); // four seconds
    EXPECT_EQ(s.playVolume, -300);
    EXPECT_EQ(s.playFlags & 0x4000000F, 0x40000003u);
    ASSERT_TRUE(s.data != nullptr);
    bool sound = false;
    // One byte other than zero near the start is enough, as the device hands out new buffers
    // filled with zeros.
    for (size_t i = 0; i < 4000 && i < s.data->size(); ++i) sound = sound || (*s.data)[i] != 0;
    EXPECT_TRUE(sound);
    // Refills keep coming while the device plays on.
    device.SetPlayPosition(Played(), s.size / 2);
    size_t locks = device.Count("Lock(");
    for (int i = 0; i < 10; ++i) {
        SndTestDecodePass();
        Frame(20);
    }
    EXPECT_GT(device.Count("Lock("), locks);
    EXPECT_EQ(device.Count("StopLooping("), 0u);

    SndMusicStopAll();
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
    EXPECT_EQ(SndGetPluginStatus(), 2u);
    SndShutdown();
    EXPECT_EQ(SndGetPluginStatus(), 0u);
    std::string calls = Calls(folder);
    // The start line lists the block in order: 1, the state 7, the map 12 and the three arguments.
    // Volume and format are asked once, and stop comes before destroy.
    EXPECT_EQ(calls, "initialize\nstart 1 7 12 10 20 30\nvolume\nformat\nstop\ndestroy\n");
}

TEST_F(SndPlugin, ARequestWithoutThePluginFlagNeverAsksIt) {
    std::wstring folder = Folder(L"full", L"full");
    SetFolder(HKEY_LOCAL_MACHINE, folder);
    Restart();
    Play(WriteMp3(L"a.mp3", SndToneMono(40)), kSndMusicNoPlugin);
    ASSERT_TRUE(Run([&] { return Plays() > 0; }));
    EXPECT_EQ(device.Get(Played()).format.samplesPerSec, 44100u);
    EXPECT_EQ(SndGetPluginStatus(), 2u);
    // Loaded but never started. The layer is still up here, so there is no destroy line yet.
    EXPECT_EQ(Calls(folder), "initialize\n");
}

TEST_F(SndPlugin, ARefusedStartFallsBackToTheArchive) {
    SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full", "start=0\n"));
    Restart();
    // The file is real this time, so that the fallback has something to play.
    Play(WriteMp3(L"a.mp3", SndToneMono(40)));
    ASSERT_TRUE(Run([&] { return Plays() > 0; }));
    EXPECT_EQ(device.Get(Played()).format.samplesPerSec, 44100u);
    EXPECT_EQ(SndGetPluginStatus(), 2u);
}

TEST_F(SndPlugin, ABadFormatEndsTheStream) {
    for (const char* format : {"rate0", "channels3", "bits8", "align", "nopcm"}) {
        SCOPED_TRACE(format);
        // The library must be unloaded before Folder copies over it again, because Windows does
        // not let a loaded DLL be overwritten.
        SndShutdown();
        SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full", std::string("format=") + format + "\n"));
        Restart();
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            // Emptied for each format, or the refusal logged in an earlier round would satisfy the
            // check below.
            g_log.clear();
        }
        size_t before = Plays();
        Play(dir.Path(L"missing.mp3"));
        ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
        // The refusal comes before any sound is started, so the device sees no new play.
        EXPECT_EQ(Plays(), before);
        EXPECT_EQ(SndGetPluginStatus(), 2u);
        EXPECT_TRUE(Logged(L"Music plug-in format refused"));
    }
}

TEST_F(SndPlugin, AReadThatClaimsTooMuchEndsTheStream) {
    SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full", "overread=1\n"));
    Restart();
    Play(dir.Path(L"missing.mp3"));
    ASSERT_TRUE(Run([&] { return Plays() > 0; }));
    SndDevSound voice = Played();
    // By the first play the bad read has already happened, since the ring is filled before it is
    // heard.
    EXPECT_TRUE(Logged(L"Music plug-in gave"));
    PlayAround(voice);
    EXPECT_EQ(device.Count("StopLooping("), 1u);
    // The device does not end a sound by itself; this stands for the ring running out after
    // looping was switched off.
    device.SetPlaying(voice, 0);
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
    EXPECT_EQ(SndGetPluginStatus(), 2u);
}

TEST_F(SndPlugin, AStreamThatDeliversNothingEndsQuietly) {
    SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full", "silent=1000000\n"));
    Restart();
    Play(dir.Path(L"missing.mp3"));
    ASSERT_TRUE(Run([&] { return Plays() > 0; }));
    SndDevSound voice = Played();
    SndRecordingDevice::Sound s = device.Get(voice);
    bool silent = true;
    // Walks the whole ring, not just its start: a stream with no data must leave silence
    // everywhere.
    for (uint8_t b : *s.data) silent = silent && b == 0;
    EXPECT_TRUE(silent);
    PlayAround(voice);
    EXPECT_EQ(device.Count("StopLooping("), 1u);
    device.SetPlaying(voice, 0);
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
}

TEST_F(SndPlugin, OnlyTheCurrentStreamIsServed) {
    SetFolder(HKEY_LOCAL_MACHINE, Folder(L"full", L"full"));
    Restart();
    // Calls the plug-in functions directly, without the music queue, so the block is built by
    // hand.
    const uint32_t block[6] = {1, 0, 0, 0, 0, 0};
    uint8_t buffer[100];
    uint32_t first = SndPluginStart(block);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(SndGetPluginStatus(), 3u);
    EXPECT_EQ(SndPluginRead(first, buffer, sizeof buffer), 100u);
    SndPluginStop(first);
    EXPECT_EQ(SndGetPluginStatus(), 2u);
    EXPECT_EQ(SndPluginRead(first, buffer, sizeof buffer), 0u);
    uint32_t second = SndPluginStart(block);
    // Stream numbers count upwards and are not reused at once, which is how a number from an
    // earlier stream can be told from the current one.
    EXPECT_EQ(second, first + 1);
    SndWaveFormat f{};
    EXPECT_FALSE(SndPluginGetFormat(first, &f));
    EXPECT_TRUE(SndPluginGetFormat(second, &f));
    EXPECT_EQ(SndPluginGetVolume(first), 0);
    EXPECT_EQ(SndPluginGetVolume(second), -300);
    EXPECT_EQ(SndPluginRead(first, buffer, sizeof buffer), 0u);
    EXPECT_EQ(SndPluginRead(0, buffer, sizeof buffer), 0u);
    SndPluginStop(first); // not current: ignored
    SndPluginStop(0);
    EXPECT_EQ(SndGetPluginStatus(), 3u);
    SndPluginStop(second);
    EXPECT_EQ(SndGetPluginStatus(), 2u);
}

} // namespace

} // namespace snd_snd_plugin_test
