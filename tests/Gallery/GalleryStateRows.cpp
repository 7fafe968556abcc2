// The state single rows of the gallery wait for, sent through the services' registered handlers
// when the row opens: the announcement's text, which the character service announces and the
// view opens the announcement window on.
#include "tests/Gallery/Gallery.h"

#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kRowsWinAnnouncement = 7;
// The announcement's text: the gallery's string 74800, three paragraphs.
constexpr uint32_t kRowsAnnouncementText = 74800;

} // namespace

const wchar_t* RowForms() {
    // The announcement's size (the section joins the view's form given before).
    return L"[GmView-Dialog]\r\nAnnouncement=312,264,400,240\r\n";
}

bool MakesRowRecord(uint32_t index) { return index == kRowsWinAnnouncement; }

FrameId OpenRowByRecord(FrameId view, uint32_t index) {
    switch (index) {
    case kRowsWinAnnouncement:
        // The server's announced text (message 52): the view opens the window with it.
        EXPECT_EQ(SvcMsg(52).Str(TextEncode(kRowsAnnouncementText)).Deliver(), 1);
        break;
    default:
        ADD_FAILURE() << "window " << index << " has no opening record in the gallery";
        return 0;
    }
    return GmViewWindowGet(view, index);
}

} // namespace gallerystate
