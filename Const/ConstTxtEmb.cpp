// Const, text family: the embedded texts that the downloader, the installer, the crash
// reporter, the graphics start-up and the network diagnostic show before string files exist.
// Columns other than English are filled where a translation exists; an empty column shows
// the English text.
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Os/OsKey.h"

namespace {

// Serves short texts from a table in the program itself, so that they can be shown before any
// string file exists. ConstTxtEmbGet takes the column that CurrentColumn worked out on its first
// call and passes it to ConstTxtEmbGetColumn, which falls back to English where that column is
// empty. ConstTxtEmbColumn makes the choice from the code page and the language, and its results
// always lie within the table's 11 columns.
constexpr char kSource[] = "ConstTxtEmb";

// Fills the row number and the English column only. The ten remaining pointers become null through
// aggregate initialization, and null is what makes ConstTxtEmbGetColumn use English.
#define EN(n, text) {n, {text}}

// Rows must stand in the order of their numbers, because a text is found by position and its
// number is only compared afterwards. Each row needs an English text, since nothing stands behind
// that fallback. Placeholders are part of the agreement with the code that formats a text: row 17
// takes three unsigned numbers, row 18 two, and a translation must keep their types and order. Row
// 35 shows a row with translations: its Korean entry is an explicit null, needed to keep French in
// column 2, and the columns after Spanish are null because they are left out.
const ConstTxtEmbRow kRows[kConstTxtEmbCount] = {
    EN(0, "Halvorheim is currently installed at this location:"),
    EN(1, "What would you like to do?"),
    EN(2, "Internet Cafe Setup"),
    EN(3, "> Run Halvorheim from its current location"),
    EN(4, "> Reinstall Halvorheim to its current location"),
    EN(5, "> Uninstall Halvorheim"),
    EN(6, "> Patch Halvorheim"),
    EN(7, "Repairing data archive..."),
    EN(8, "Unable To Connect\n\nHalvorheim is unable to connect to the Torvelin network. Please verify that "
          "your Internet connection is working, or try again in a few minutes."),
    EN(9, "Unable To Install\n\nThe installer could not write Halvorheim to the specified directory. Please "
          "check that you have administrative access, that you have permission to install programs in the "
          "specified directory, and that there is sufficient space available on the drive."),
    EN(10, "Unable To Open Archive File\n\nHalvorheim is unable to access its archive file %S. Please verify "
           "that this file is accessible and writeable, and that no other program is currently using it."),
    EN(11, "Already Running\n\nHalvorheim is unable to start because another copy is already running on this "
           "computer, or because the application has insufficient rights to successfully detect whether "
           "another copy is already running on this computer."),
    EN(12, "Change..."),
    EN(13, "OK"),
    EN(14, "Connecting to Torvelin"),
    EN(15, "Connecting to Torvelin..."),
    EN(16, "Downloading..."),
    EN(17, "Downloading %u.%uMB (%uKB/sec)"),
    EN(18, "Downloading %uKB (%uKB/sec)"),
    EN(19, "Decompressing"),
    EN(20, "Loading"),
    EN(21, "Download failed!"),
    EN(22, "%u file remaining"),
    EN(23, "%u files remaining"),
    EN(24, "Installing data archive..."),
    EN(25, "Please insert disc %u."),
    EN(26, "Disable virus scanner if you experience installation issues."),
    EN(27, "Halvorheim"),
    EN(28, "&Location"),
    EN(29, "&Folders"),
    EN(30, "Select installation folder"),
    EN(31, "Invalid folder name"),
    EN(32, "Error: unable to create folder."),
    EN(33, "OK"),
    EN(34, "Cancel"),
    {35, {"C:\\Program Files", nullptr, "C:\\Programmes", "C:\\Programme", "C:\\Programmi",
          "C:\\Archivos de programa"}},
    EN(36, "Halvorheim Web Site"),
    EN(37, "Halvorheim Support Web Site"),
    EN(38, "www.halvorheim.example"),
    EN(39, "support.halvorheim.example"),
    EN(40, "The location you've chosen to install Halvorheim is on a disk that doesn't have enough free "
           "space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free "
           "additional disk space to proceed with installation."),
    EN(41, "Uninstall Successful"),
    EN(42, "&Send report to Torvelin"),
    EN(43, "Don't send"),
    EN(44, "A serious error has occurred that prevents the program from continuing to run; however, your help "
           "can help prevent this error from occurring in the future by reporting the error to Torvelin. "
           "Please press the send button to report this error."),
    EN(45, "Your assistance in tracking this error is greatly appreciated, and your email address will not be "
           "used for any purpose other than in relation to this error report."),
    EN(46, "&Please enter any notes you think might be helpful to solving this problem."),
    EN(47, "&Include email reply address"),
    EN(48, "Your error log has been sent to Torvelin. Your help is appreciated!"),
    EN(49, "An error prevented your email from being sent to Torvelin!"),
    EN(50, "Cancel send:%u"),
    EN(51, "Sho&w details >>"),
    EN(52, "Halvorheim"),
    EN(53, "Yes"),
    EN(54, "No"),
    EN(55, "OK"),
    EN(56, "Do you want to continue?"),
    // The apostrophe is the code page's right single quotation mark.
    EN(57, "Halvorheim has detected that your System\x92s Video Card is an unsupported hardware device. Please "
           "be certain that your Video Card meets the minimum system requirements to play Halvorheim as "
           "intended."),
    EN(58, "Halvorheim has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking "
           "on the URL below will open a web page with more information."),
    EN(59, "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated "
           "video driver.\n\nClick the URL below to open a web page with more information."),
    EN(60, "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and "
           "an updated video driver.\n\nClick the URL below to open a web page with more information."),
    EN(61, "Gathering adapter settings"),
    EN(62, "Detecting network connections"),
    EN(63, "Discovering external address"),
    EN(64, "Checking server connectivity"),
    EN(65, "Tracing network routes"),
    EN(66, "Running DirectX diagnostic"),
    EN(67, "Testing"),
    EN(68, "Complete"),
    EN(69, "&Cancel"),
    EN(70, "Canceling"),
    EN(71, "&View results"),
};

#undef EN

// Column chosen once: the code page and the user's language do not change while we run.
uint32_t CurrentColumn() {
    // The local static is initialized on the first call, and the language guarantees that this
    // happens once even when several threads arrive together. Later calls just return the stored
    // column.
    static const uint32_t s_column = ConstTxtEmbColumn(OsGetCodePageClass(), OsGetUserLanguage());
    return s_column;
}

} // namespace

// Column numbers equal language ids here, so a supported language is returned unchanged as its
// column. Both inputs must agree: a Korean code page with language 1 gives column 1, but with
// language 2 it gives 0, because the texts are stored in a system code page and French could not
// be relied on to display there.
uint32_t ConstTxtEmbColumn(uint32_t codePageClass, uint32_t language) {
    switch (codePageClass) {
    case kCodePageWestern:
        // One Western code page covers four translated languages, French to Spanish (2 to 5).
        // Language 0 also ends in column 0, and so does one that needs another code page, such as
        // 9.
        return (language >= 2 && language <= 5) ? language : 0;
    case kCodePageKorean: return language == 1 ? 1 : 0;
    case kCodePageTraditionalChinese: return language == 6 ? 6 : 0;
    case kCodePageSimplifiedChinese: return language == 7 ? 7 : 0;
    case kCodePageJapanese: return language == 8 ? 8 : 0;
    case kCodePageCentralEuropean: return language == 9 ? 9 : 0;
    case kCodePageCyrillic: return language == 10 ? 10 : 0;
    // An unknown code-page class gets English, so callers need not check the class first.
    default: return 0;
    }
}

const char* ConstTxtEmbGetColumn(uint32_t n, uint32_t column) {
    ED_ASSERT(n < kConstTxtEmbCount, kSource, 20);
    ED_ASSERT(column < kConstTxtEmbColumns, kSource, 21);
    const ConstTxtEmbRow& row = kRows[n];
    // Catches a row that was inserted, removed or moved without renumbering, which would otherwise
    // show the wrong message. It also catches a row missing at the end of the table: such a row is
    // zero-filled, so its number 0 does not match n.
    ED_ASSERT(row.number == n, kSource, 22);
    // The fallback works for each text separately, so one column may mix translated and English
    // texts. Text 35 in column 2 gives "C:\Programmes"; in column 1 the entry is null and
    // "C:\Program Files" is returned. The pointer refers to a string literal: it stays valid for
    // the whole run and must not be freed.
    return row.text[column] ? row.text[column] : row.text[0];
}

const char* ConstTxtEmbGet(uint32_t n) {
    // Checks n before the column is worked out; ConstTxtEmbGetColumn repeats the check because it
    // can also be called directly.
    ED_ASSERT(n < kConstTxtEmbCount, kSource, 20);
    return ConstTxtEmbGetColumn(n, CurrentColumn());
}
