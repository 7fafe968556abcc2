// DnPictures: the native windows' compiled-in pictures (DXT1 blocks, packed).
#include "Dn/DnDlg.h"

#include "Os/OsKey.h"

namespace {
#include "Dn/DnPictures.inc"

// Ties the included block tables to their pixel sizes and their packed and unpacked byte counts,
// and hands them out by reference. The descriptors are constants, so a reference stays valid for
// the whole run.
constexpr DnImage kLogo = {kLogoWidth, kLogoHeight, sizeof kLogoPacked, kLogoPacked, kLogoUnpacked};
constexpr DnImage kLogoTall = {kLogoTallWidth, kLogoTallHeight, sizeof kLogoTallPacked, kLogoTallPacked,
                               kLogoTallUnpacked};
constexpr DnImage kBanner = {kBannerWidth, kBannerHeight, sizeof kBannerPacked, kBannerPacked, kBannerUnpacked};
constexpr DnImage kFolder = {kFolderWidth, kFolderHeight, sizeof kFolderPacked, kFolderPacked, kFolderUnpacked};
constexpr DnImage kCorner = {kCornerWidth, kCornerHeight, sizeof kCornerPacked, kCornerPacked, kCornerUnpacked};

constexpr uint32_t kLanguageTraditionalChinese = 6;
} // namespace

// Both the code page class and the user language have to match. The two logos differ in size, so
// callers must read width and height from the result.
const DnImage& DnImageLogo() {
    // Traditional Chinese systems show the tall variant.
    if (OsGetCodePageClass() == kCodePageTraditionalChinese && OsGetUserLanguage() == kLanguageTraditionalChinese)
        return kLogoTall;
    return kLogo;
}

const DnImage& DnImageBanner() { return kBanner; }
const DnImage& DnImageFolder() { return kFolder; }
const DnImage& DnImageCorner() { return kCorner; }
