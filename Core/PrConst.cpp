// PrConst: the compiled-in descriptor tables of the preferences. The index of an entry is its
// position in its table; the blob id is the key under which it is stored in a blob.
#include "Core/PrLocal.h"

// Flags: {profile key (local class only), blob id, storage, default kind, default value}.
const PrFlagDesc kPrFlags[kPrFlagCount] = {
    {nullptr, 72, 0, kPrDefValue, 0}, // 0
    {nullptr, 73, 0, kPrDefValue, 0}, // 1
    {nullptr, 17, 0, kPrDefValue, 0}, // 2
    {nullptr, 16, 0, kPrDefValue, 0}, // 3
    {nullptr, 31, 0, kPrDefValue, 0}, // 4
    {nullptr, 35, 0, kPrDefValue, 0}, // 5
    {nullptr, 18, 0, kPrDefValue, 0}, // 6
    {nullptr, 19, 0, kPrDefValue, 0}, // 7
    {nullptr, 20, 0, kPrDefValue, 0}, // 8
    {nullptr, 21, 0, kPrDefValue, 0}, // 9
    {nullptr, 22, 0, kPrDefValue, 0}, // 10
    {nullptr, 36, 1, kPrDefValue, 1}, // 11
    {nullptr, 58, 1, kPrDefValue, 1}, // 12
    {nullptr, 10, 1, kPrDefValue, 1}, // 13
    {nullptr, 11, 1, kPrDefValue, 1}, // 14
    {nullptr, 12, 1, kPrDefValue, 1}, // 15
    {nullptr, 13, 1, kPrDefValue, 1}, // 16
    {nullptr, 48, 0, kPrDefNone, 0}, // 17
    {nullptr, 76, 0, kPrDefValue, 1}, // 18
    {L"LanguageAudioMatchText", 49, 2, kPrDefValue, 1}, // 19
    {L"AutoHideUi", 40, 2, kPrDefNone, 0}, // 20
    {nullptr, 9, 0, kPrDefValue, 1}, // 21
    {nullptr, 5, 0, kPrDefValue, 0}, // 22
    {nullptr, 3, 0, kPrDefValue, 1}, // 23
    {nullptr, 47, 0, kPrDefValue, 1}, // 24
    {nullptr, 38, 0, kPrDefNone, 0}, // 25
    {nullptr, 37, 0, kPrDefNone, 0}, // 26
    {nullptr, 63, 0, kPrDefNone, 0}, // 27
    {nullptr, 64, 0, kPrDefNone, 0}, // 28
    {nullptr, 65, 0, kPrDefNone, 0}, // 29
    {nullptr, 66, 0, kPrDefNone, 0}, // 30
    {nullptr, 67, 0, kPrDefNone, 0}, // 31
    {nullptr, 68, 0, kPrDefNone, 0}, // 32
    {nullptr, 69, 0, kPrDefNone, 0}, // 33
    {nullptr, 70, 0, kPrDefNone, 0}, // 34
    {nullptr, 71, 0, kPrDefNone, 0}, // 35
    {nullptr, 30, 0, kPrDefValue, 0}, // 36
    {nullptr, 79, 0, kPrDefValue, 0}, // 37
    {nullptr, 53, 0, kPrDefValue, 0}, // 38
    {nullptr, 54, 0, kPrDefValue, 0}, // 39
    {nullptr, 55, 0, kPrDefValue, 0}, // 40
    {nullptr, 56, 0, kPrDefValue, 0}, // 41
    {nullptr, 57, 0, kPrDefValue, 0}, // 42
    {nullptr, 52, 0, kPrDefValue, 0}, // 43
    {L"PostProcess", 1, 2, kPrDefDevice, 0}, // 44
    {L"EmailAddress", 15, 2, kPrDefValue, 1}, // 45
    {L"Windowed", 2, 2, kPrDefNone, 0}, // 46
    {nullptr, 4, 0, kPrDefValue, 1}, // 47
    {nullptr, 6, 1, kPrDefValue, 1}, // 48
    {nullptr, 7, 1, kPrDefValue, 0}, // 49
    {nullptr, 77, 0, kPrDefValue, 1}, // 50
    {nullptr, 43, 0, kPrDefValue, 0}, // 51
    {nullptr, 42, 0, kPrDefValue, 0}, // 52
    {nullptr, 50, 0, kPrDefValue, 0}, // 53
    {L"SoundEax", 34, 2, kPrDefValue, 0}, // 54
    {L"SoundGlobalFocus", 39, 2, kPrDefValue, 0}, // 55
    {L"SoundHardware3d", 33, 2, kPrDefValue, 0}, // 56
    {nullptr, 60, 0, kPrDefValue, 1}, // 57
    {nullptr, 75, 0, kPrDefValue, 1}, // 58
    {nullptr, 14, 0, kPrDefValue, 1}, // 59
    {nullptr, 78, 0, kPrDefValue, 0}, // 60
    {nullptr, 25, 0, kPrDefValue, 1}, // 61
    {nullptr, 26, 0, kPrDefValue, 1}, // 62
    {nullptr, 27, 0, kPrDefValue, 1}, // 63
    {nullptr, 28, 0, kPrDefValue, 1}, // 64
    {L"VerticalSync", 29, 2, kPrDefValue, 1}, // 65
    {nullptr, 8, 0, kPrDefValue, 0}, // 66
    {L"WarnOnUrlLaunchGeneric", 61, 2, kPrDefValue, 1}, // 67
    {L"WarnOnUrlLaunchWiki", 62, 2, kPrDefValue, 1}, // 68
    {nullptr, 41, 0, kPrDefNone, 0}, // 69
    {nullptr, 74, 0, kPrDefValue, 1}, // 70
    {L"MarketplaceDelistWarning", 80, 2, kPrDefValue, 1}, // 71
    {L"MarketplaceOverdraftWarning", 81, 2, kPrDefValue, 1}, // 72
    {L"SealedC0", 82, 2, kPrDefValue, 1}, // 73
    {L"SealedC1", 83, 2, kPrDefValue, 1}, // 74
    {L"SealedC2", 84, 2, kPrDefValue, 1}, // 75
    {L"SealedC3", 85, 2, kPrDefValue, 1}, // 76
    {L"SealedC4", 86, 2, kPrDefValue, 1}, // 77
    {L"SoundOptimizeStereo", 87, 2, kPrDefValue, 0}, // 78
    {nullptr, 88, 0, kPrDefValue, 1}, // 79
    {L"PortalAuth", 89, 2, kPrDefNone, 0}, // 80
    {L"DisablePortal", 90, 2, kPrDefNone, 0}, // 81
    {L"PlayerResolution", 91, 2, kPrDefValue, 0}, // 82
    {L"WindowedFullscreen", 92, 2, kPrDefValue, 0}, // 83
    {L"NoLod", 93, 2, kPrDefValue, 0}, // 84
    {nullptr, 94, 0, kPrDefValue, 0}, // 85
    {nullptr, 95, 0, kPrDefValue, 0}, // 86
    {nullptr, 96, 0, kPrDefValue, 0}, // 87
    {nullptr, 97, 0, kPrDefValue, 0}, // 88
    {nullptr, 98, 0, kPrDefValue, 0}, // 89
    {nullptr, 99, 0, kPrDefValue, 0}, // 90
    {nullptr, 100, 0, kPrDefValue, 0}, // 91
    {nullptr, 101, 0, kPrDefNone, 0}, // 92
};

// Enumerated values: the profile keeps the choice index; the value is the choice.
const PrValueDesc kPrValues[kPrValueCount] = {
    {L"CharSortOrder", 3, {0, 1, 2}, 0, kPrStorageLocal, kPrDefValue, 0},
    {L"MultiSample", 5, {0, 1, 2, 3, 4}, 1, kPrStorageLocal, kPrDefValue, 0},
    {L"Reflections", 4, {0, 1, 2, 3}, 2, kPrStorageLocal, kPrDefDevice, 0},
    {L"ShaderQuality", 4, {0, 1, 2, 3}, 3, kPrStorageLocal, kPrDefValue, 3},
    {L"ShadowQuality", 5, {0, 1, 2, 3, 4}, 4, kPrStorageLocal, kPrDefDevice, 0},
    {L"TerrainQuality", 5, {0, 1, 2, 3, 4}, 5, kPrStorageLocal, kPrDefDevice, 0},
    {L"UiScale", 4, {-1, 0, 1, 2}, 6, kPrStorageLocal, kPrDefValue, 0},
    {L"FpsLimit", 4, {0, 1, 2, 3}, 7, kPrStorageLocal, kPrDefValue, 0},
};

namespace {
// The largest uint32_t, used in the maximum column of kPrNumbers: no 32-bit value exceeds it, so
// such a row sets no upper limit. Paired with a minimum of 0 the row admits every value; paired
// with a higher minimum only the low end counts. ScreenSizeX has 640 to kAny, so 639 is out of
// range while 640 and 5000 are in it. The limits are unsigned: read as a signed int this constant
// would be -1, below every minimum in the table. WindowPosX and WindowPosY stop at 0x7FFFFFFF
// instead, the largest signed 32-bit value.
constexpr uint32_t kAny = 0xFFFFFFFFu;
// One-letter forms of the clamp kinds, for the fifth column of kPrNumbers; the unnamed namespace
// keeps such short names out of other source files. The kind and the limits of a row belong
// together: each row with a minimum above 0 or a maximum below kAny uses R, and the N, L and A
// rows all span 0 to kAny, so their limits exclude nothing. L appears only in row 10 and A only in
// row 11. In each R row the default also lies within the limits, as CameraFov's 75 does between 50
// and 100; keep that true when changing either.
constexpr uint8_t R = kPrClampRange, L = kPrClampLanguage, A = kPrClampAudio, N = kPrClampNone;
} // namespace

// Numbers: {profile key, report flag, blob id, storage, clamp, value map, default kind,
// minimum, maximum, default}. Numbers 3 to 6 share two keys; keys of the server classes are
// never read or written.
const PrNumberDesc kPrNumbers[kPrNumberCount] = {
    {L"AutoTournPartySort", 0, 27, kPrStorageAccount, N, 1, kPrDefMap, 0, kAny, 0},
    {L"ChatState", 0, 16, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"ChatTab", 0, 14, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"DistrictLastVisitedLanguage", 0, 29, kPrStorageAccount, N, 0, kPrDefValue, 0, kAny, 18},
    {L"DistrictLastVisitedLanguage", 0, 30, kPrStorageAccount, N, 0, kPrDefValue, 0, kAny, 7},
    {L"DistrictLastVisitedNonInternationalLanguage", 0, 31, kPrStorageAccount, N, 0, kPrDefValue, 0, kAny, 18},
    {L"DistrictLastVisitedNonInternationalLanguage", 0, 32, kPrStorageAccount, N, 0, kPrDefValue, 0, kAny, 7},
    {L"FloaterScale", 1, 21, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 50},
    {L"FullscreenGamma", 0, 15, kPrStorageLocal, R, 0, kPrDefValue, 0, 229376, 0},
    {L"InventoryBag", 1, 12, kPrStorageLocal, R, 0, kPrDefValue, 0, 5, 1},
    {L"Language", 1, 0, kPrStorageLocal, L, 0, kPrDefUser, 0, kAny, 0},
    {L"LanguageAudio", 1, 20, kPrStorageLocal, A, 0, kPrDefUser, 0, kAny, 0},
    {L"LastDevice", 1, 13, kPrStorageLocal, R, 0, kPrDefNone, 0, 65535, 0},
    {L"Refresh", 0, 1, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"ScreenSizeX", 0, 2, kPrStorageLocal, R, 0, kPrDefValue, 640, kAny, 1024},
    {L"ScreenSizeY", 0, 3, kPrStorageLocal, R, 0, kPrDefValue, 480, kAny, 768},
    {L"SkillListFilterRarity", 0, 24, kPrStorageAccount, N, 1, kPrDefMap, 0, kAny, 0},
    {L"SkillListSortMethod", 0, 25, kPrStorageAccount, N, 1, kPrDefMap, 0, kAny, 0},
    {L"SkillListViewMode", 0, 26, kPrStorageAccount, N, 1, kPrDefMap, 0, kAny, 0},
    {L"SoundQuality", 1, 17, kPrStorageLocal, R, 0, kPrDefValue, 0, 4, 2},
    {L"StorageBagPage", 0, 23, kPrStorageLocal, R, 0, kPrDefNone, 0, 14, 0},
    {L"Territory", 0, 22, kPrStorageLocal, R, 0, kPrDefNone, 0, 6, 0},
    {L"TextureLod", 0, 4, kPrStorageLocal, R, 0, kPrDefDevice, 0, 2, 0},
    {L"TexFilterMode", 0, 28, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"VolBackground", 1, 9, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 75},
    {L"VolDialog", 1, 18, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 75},
    {L"VolEffect", 1, 10, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 75},
    {L"VolMusic", 1, 11, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 75},
    {L"VolUi", 1, 19, kPrStorageLocal, R, 0, kPrDefValue, 0, 100, 75},
    {L"Vote", 0, 33, kPrStorageAccount, N, 0, kPrDefNone, 0, kAny, 0},
    {L"WindowPosX", 0, 5, kPrStorageLocal, R, 0, kPrDefValue, 0, 0x7FFFFFFF, 0},
    {L"WindowPosY", 0, 6, kPrStorageLocal, R, 0, kPrDefValue, 0, 0x7FFFFFFF, 0},
    {L"WindowSizeX", 0, 7, kPrStorageLocal, R, 0, kPrDefValue, 20, kAny, 1024},
    {L"WindowSizeY", 0, 8, kPrStorageLocal, R, 0, kPrDefValue, 20, kAny, 768},
    {L"SealedSeed", 0, 34, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"SealedCount", 0, 35, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"CameraFov", 0, 36, kPrStorageLocal, R, 0, kPrDefValue, 50, 100, 75},
    {L"CameraRotationSpeed", 0, 37, kPrStorageLocal, R, 0, kPrDefValue, 25, 175, 100},
    {L"ScreenBorderless", 0, 38, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 0},
    {L"VolMaster", 1, 39, kPrStorageLocal, N, 0, kPrDefValue, 0, kAny, 100},
    {L"ClockMode", 1, 40, kPrStorageAccount, R, 0, kPrDefValue, 0, 2, 0},
};

// Strings: {profile key, compared with case, blob id, storage}; every default is empty.
const PrStringDesc kPrStrings[kPrStringCount] = {
    {L"Email", 0, 0, kPrStorageLocal},
    {L"SlotOrder", 1, 1, kPrStorageAccount},
    {L"SecurityCharacterName", 1, 2, kPrStorageLocal},
};

// Window placements: {blob id, storage, shown by default}. No entry has id 2 or 41.
const PrPlacementDesc kPrPlacements[kPrPlacementCount] = {
    {49, 0, 1}, {50, 0, 1}, {55, 0, 1}, {44, 0, 1}, {3, 0, 1}, {58, 0, 1},
    {103, 0, 1}, {0, 0, 1}, {77, 0, 1}, {78, 0, 1}, {7, 0, 1}, {82, 0, 1},
    {5, 0, 1}, {48, 0, 1}, {56, 0, 1}, {76, 0, 1}, {54, 0, 1}, {53, 0, 1},
    {57, 0, 1}, {59, 0, 1}, {10, 0, 1}, {6, 0, 1}, {60, 0, 1}, {4, 0, 1},
    {45, 0, 1}, {61, 0, 1}, {29, 0, 1}, {62, 0, 1}, {11, 0, 1}, {13, 0, 1},
    {12, 0, 1}, {8, 0, 1}, {63, 0, 1}, {9, 0, 1}, {1, 0, 1}, {14, 0, 1},
    {15, 0, 1}, {28, 0, 1}, {18, 0, 1}, {19, 0, 1}, {20, 0, 1}, {90, 0, 1},
    {21, 0, 1}, {22, 0, 1}, {23, 0, 1}, {47, 0, 1}, {24, 0, 1}, {25, 0, 1},
    {80, 0, 1}, {26, 0, 1}, {27, 0, 1}, {68, 0, 0}, {69, 0, 0}, {70, 0, 0},
    {31, 0, 0}, {17, 0, 0}, {39, 0, 0}, {81, 0, 0}, {32, 0, 0}, {33, 0, 0},
    {93, 0, 0}, {89, 0, 0}, {34, 0, 0}, {42, 0, 0}, {35, 0, 0}, {46, 0, 0},
    {36, 0, 0}, {91, 0, 0}, {51, 0, 0}, {65, 0, 0}, {66, 2, 0}, {85, 0, 0},
    {30, 0, 0}, {16, 0, 0}, {84, 0, 0}, {86, 0, 0}, {87, 0, 0}, {88, 0, 0},
    {79, 0, 0}, {37, 0, 0}, {64, 0, 0}, {38, 0, 0}, {92, 0, 0}, {52, 0, 0},
    {83, 0, 0}, {71, 0, 0}, {72, 0, 0}, {73, 0, 0}, {74, 0, 0}, {75, 0, 0},
    {40, 0, 0}, {67, 0, 0}, {43, 0, 0}, {94, 1, 0}, {95, 0, 0}, {96, 0, 0},
    {97, 0, 0}, {98, 0, 0}, {99, 0, 0}, {100, 0, 0}, {101, 0, 0}, {102, 0, 0},
};
