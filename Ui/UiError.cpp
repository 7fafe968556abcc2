// UiError: see UiError.h.
#include "Ui/UiError.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiScreens.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Turns an error event into a coded message and opens the dialog that shows it. UiErrorText
// chooses a text by event code and record type, with the shared type table as fallback, and may
// add a diagnostic and server addresses. DialogForCode then picks one of three dialogs by the
// resulting code. Each dialog hosts a child as child 0, translates the child's notifications into
// 6 or 7 for its own parent, and destroys itself.
const char kSource[] = "UiError";

constexpr TextId kTextDefault = 1272;
constexpr TextId kTextCodeBox = 1240;
constexpr TextId kTextOneAddress = 1241, kTextTwoAddresses = 38864, kTextAddress = 8;
constexpr TextId kTextOk = 23, kTextCancel = 24;

// A nonzero slot10 is a second text id that is inserted into the first; types 128 and 167 have
// one.
struct CodeRow {
    uint32_t type;
    TextId text;
    TextId slot10;
};
const CodeRow kCodeRows[] = {
    {5, 1258, 0}, {6, 1255, 0}, {7, 1257, 0}, {9, 1283, 0}, {11, 1265, 0}, {12, 1256, 0}, {17, 1279, 0},
    {26, 1264, 0}, {34, 1302, 0}, {35, 1282, 0}, {41, 1266, 0}, {43, 1267, 0}, {44, 1268, 0}, {45, 1271, 0},
    {47, 1281, 0}, {49, 1263, 0}, {58, 1253, 0}, {93, 1284, 0}, {94, 1299, 0}, {95, 1300, 0}, {102, 1244, 0},
    {103, 1243, 0}, {104, 1246, 0}, {105, 1247, 0}, {107, 1254, 0}, {116, 1288, 0}, {119, 1250, 0},
    {120, 1248, 0}, {121, 1249, 0}, {122, 1251, 0}, {125, 1297, 0}, {126, 1298, 0}, {128, 81872, 81862},
    {133, 1245, 0}, {140, 1306, 0}, {141, 1305, 0}, {164, 1259, 0}, {165, 1260, 0}, {167, 31413, 31412},
    {180, 61773, 0}, {181, 41983, 0}, {186, 47358, 0}, {207, 59815, 0}, {223, 81475, 0}, {247, 99707, 0},
};
// These types share text 1262 and are checked before kCodeRows, so a type added to both lists
// would take 1262.
const uint32_t kGenericTypes[] = {3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241};

// The detailed table as runs: codes first..last map to text first.. in step.
struct DetailRun {
    uint32_t first, last;
    TextId text;
};
const DetailRun kDetailRuns[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Indexed by link id. Ids start at 1, so place 0 is a filler that UiMessageBoxLink doesn't hand
// out as a link.
const uint32_t kMessageBoxLinks[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};

// A text from a record, cut to its slot and always terminated.
std::wstring Bounded(const wchar_t* text, uint32_t chars) {
    // The bound is tested before the character is read, so a slot without a terminator isn't
    // overrun. With chars 4, "abcd" becomes "abc"; with chars 0 the result is empty.
    size_t n = 0;
    while (n + 1 < chars && text[n]) ++n;
    return std::wstring(text, n);
}

// Type 128 gives text 81872 with text 81862 inserted as its first coded parameter; a type without
// a second text is encoded alone.
CodedString Table(uint32_t type) {
    TextId slot10 = kTextIdNone;
    const TextId id = UiErrorCodeText(type, &slot10);
    if (slot10 != kTextIdNone) return TextEncodeParams(id, kTextParamCoded1, TextEncode(slot10), 0u);
    return TextEncode(id);
}

CodedString WithDetail(TextId id, const UiErrorRecord& r) {
    const std::wstring detail = Bounded(r.detailText, kUiErrorDetailChars);
    return TextEncodeParams(id, kTextParamStr1, detail.c_str(), 0u);
}

// An IP of 0 counts as no address.
bool HasAddress(const ExeSockAddr& a) { return ExeAddrGetIp(&a) != 0; }

CodedString AddressText(const ExeSockAddr& a) {
    wchar_t text[64] = {};
    ExeAddrToString(&a, text, 64, 1);
    return TextEncodeParams(kTextAddress, kTextParamStr1, text, 0u);
}

// Region text: the region's name and text 17, with the record's address when it has one.
CodedString RegionText(int32_t region, const UiErrorRecord& r, bool* addressUsed) {
    const CodedString name = TextEncode(UiDistrictRegionTextId(region));
    const CodedString more = TextEncode(17);
    // The flag tells UiErrorText that the address is already in the sentence. Without it,
    // AddAddresses would wrap the message and show the same address a second time.
    if (HasAddress(r.address)) {
        *addressUsed = true;
        return TextEncodeParams(1296, kTextParamCoded1, name, 11u, AddressText(r.address), kTextParamCoded3, more, 0u);
    }
    return TextEncodeParams(1295, kTextParamCoded1, name, 11u, more, 0u);
}

CodedString SuspensionText(const UiErrorRecord& r) {
    // A duration of 0 takes one fixed text whatever the reason.
    if (r.minutes == 0) return TextEncode(1271);
    // Rounds up to whole hours: 60 minutes give 1, 61 give 2. The sum is made in 64 bits because
    // adding 59 to a value near the 32-bit limit would wrap to almost nothing.
    uint32_t hours = uint32_t((uint64_t(r.minutes) + 59) / 60);
    if (hours < 1) hours = 1;
    // From 8760 hours, which is 365 days, the texts name no duration. Because of the rounding this
    // begins at 525541 minutes: (525541 + 59) / 60 = 8760. Reasons without a case of their own
    // keep 1310.
    if (hours > 8759) {
        TextId id = 1310;
        switch (r.reason) {
        case 4: id = 1315; break;
        case 5: id = 1309; break;
        case 6: id = 1308; break;
        case 7: id = 1307; break;
        case 16: id = 1311; break;
        case 17: id = 1312; break;
        case 18: id = 1313; break;
        case 19: id = 1314; break;
        case 20: id = 81870; break;
        case 26: id = 81875; break;
        case 27: id = 81874; break;
        case 29:
        case 30: id = 88053; break;
        default: break;
        }
        return TextEncode(id);
    }
    // The shorter durations have their own set of texts, which receive the hours as a number. A
    // reason not listed here keeps 1323, even if it has a case in the long set, as 20, 26 and 27
    // do.
    TextId id = 1323;
    switch (r.reason) {
    case 1: id = 1319; break;
    case 2: id = 1321; break;
    case 4: id = 1322; break;
    case 5: id = 1318; break;
    case 6: id = 1317; break;
    case 7: id = 1316; break;
    case 10: id = 1320; break;
    case 12: id = 1324; break;
    case 13: id = 1325; break;
    case 14: id = 1326; break;
    case 15: id = 1327; break;
    case 16: id = 1328; break;
    case 17: id = 1329; break;
    case 18: id = 1330; break;
    case 19: id = 1331; break;
    case 21: id = 1333; break;
    case 22: id = 1334; break;
    // This text takes a second, coded parameter besides the hours, so it can't use the common
    // return below.
    case 25: return TextEncodeParams(79423, kTextParamNum1, hours, kTextParamCoded1, TextEncode(81877), 0u);
    case 28: id = 85985; break;
    case 29:
    case 30: id = 88053; break;
    default: break;
    }
    return TextEncodeParams(id, kTextParamNum1, hours, 0u);
}

// The message with the diagnostic quadruple appended as a literal run.
CodedString AppendDiagnostic(CodedString message, const UiErrorRecord& r) {
    // The returned pointer refers to this per-thread buffer and holds only until the next call on
    // the same thread.
    static thread_local std::wstring s_text;
    wchar_t suffix[64] = {};
    // The values are printed in record order, the outer two signed and the inner two unsigned, for
    // example "[7:0:12:-1]" after an empty line.
    swprintf(suffix, 64, L"\n\n[%d:%u:%u:%d]", int(r.diag0), unsigned(r.diag1), unsigned(r.diag2), int(r.diag3));
    s_text.assign(message);
    // Characters 3 and 1 enclose the suffix as a literal run, so it must be added to the coded
    // string with both of them in place.
    s_text.push_back(wchar_t(3));
    s_text.append(suffix);
    s_text.push_back(wchar_t(1));
    return s_text.c_str();
}

CodedString AddAddresses(CodedString message, const UiErrorRecord& r) {
    ExeSockAddr first = r.address;
    bool haveFirst = HasAddress(first);
    ExeSockAddr second{};
    bool haveSecond = false;
    // Only type 7 also looks up the mission server's address. If it equals the record's address it
    // is left out, so the same address isn't shown twice.
    if (r.type == 7) {
        ExeSockAddr service{};
        if (UiNb().MissionCliServerAddress(&service) && HasAddress(service) &&
            (!haveFirst || ExeAddrCompare(&service, &first) != 0)) {
            if (haveFirst) {
                second = service;
                haveSecond = true;
            } else {
                // With no address in the record, the server's address moves to first place and the
                // one-address text is used.
                first = service;
                haveFirst = true;
            }
        }
    }
    if (haveFirst && haveSecond)
        return TextEncodeParams(kTextTwoAddresses, kTextParamCoded1, message, 11u, AddressText(first),
                                kTextParamCoded3, AddressText(second), 0u);
    if (haveFirst) return TextEncodeParams(kTextOneAddress, kTextParamCoded1, message, 11u, AddressText(first), 0u);
    return message;
}

bool DetailCodes(uint32_t t) { return t == 25 || t == 29 || t == 31; }
// Any type other than 25 and 29 ends at 1275, so DetailCodes must have accepted the type
// beforehand.
TextId DetailCodeText(uint32_t t) { return t == 25 ? 1273 : t == 29 ? 1274 : 1275; }

// ---- Dialogs ---------------------------------------------------------------------------------

struct BoxRecord {
    std::wstring text;
};

void Finish(FrameId frame, uint32_t code) {
    // Notification comes before destruction so that the parent hears from a frame that still
    // exists. Callers return at once afterwards, because the frame is gone and must not reach the
    // default procedure.
    FrameNotify(frame, code, 0, 0);
    // The parent may have destroyed the box on the notification.
    if (FrameIsValid(frame)) FrameDestroy(frame);
}

FrameId MessageDialog(FrameId frame, uint32_t style, const wchar_t* text) {
    // The skin procedure is given the address of a pointer to the text, not the text itself, so
    // the parameter needs a variable of its own. A null text is passed on as a pointer to null.
    const wchar_t* word = text;
    const FrameId child = FrameCreate(frame, style, 0, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    FramePushProc(child, &UiCtlDlgProc, 0);
    return child;
}

FrameId DialogForCode(FrameId parent, uint32_t childId, uint32_t code, CodedString message, uint32_t boxStyle) {
    // Codes 14 and 104 have their own dialogs with a fixed style. The email dialog drops the
    // message, and the confirm dialog shows it without the code number; boxStyle matters only for
    // the plain message box below.
    if (code == 14) return FrameCreate(parent, 0x80, childId, &UiEmailDialogProc, 0, nullptr);
    if (code == 104) return FrameCreate(parent, 0x80, childId, &UiConfirmDialogProc, reinterpret_cast<intptr_t>(message), nullptr);
    const CodedString text = UiErrorCodeBoxText(message, code);
    return FrameCreate(parent, boxStyle, childId, &UiMessageBoxProc, reinterpret_cast<intptr_t>(text), nullptr);
}

} // namespace

TextId UiErrorCodeText(uint32_t type, TextId* slot10) {
    // The output is reset first, so a type without a second text can't leave an old value behind.
    // Callers that don't need it may pass null. Type 167 gives 31413 with 31412 as the second
    // text, while type 2 is in neither table and gives 1272.
    if (slot10) *slot10 = kTextIdNone;
    for (uint32_t t : kGenericTypes)
        if (t == type) return 1262;
    for (const CodeRow& row : kCodeRows) {
        if (row.type != type) continue;
        if (slot10 && row.slot10) *slot10 = row.slot10;
        return row.text;
    }
    return kTextDefault;
}

TextId UiErrorDetailText(uint32_t detail) {
    // Detail 1010 lies in the run from 1009 to 1021, so its text is 39388 + (1010 - 1009) = 39389.
    // Numbers in the gaps between runs, such as 1050, have no text.
    for (const DetailRun& run : kDetailRuns)
        if (detail >= run.first && detail <= run.last) return run.text + (detail - run.first);
    return kTextIdNone;
}

CodedString UiErrorCodeBoxText(CodedString message, uint32_t code) {
    wchar_t digits[16] = {};
    // Pads to at least three digits, so 7 becomes "007"; longer codes such as 1751010 are printed
    // in full.
    swprintf(digits, 16, L"%03u", unsigned(code));
    return TextEncodeParams(kTextCodeBox, kTextParamCoded1, message, 8u, digits, 0u);
}

// Ids outside 1 to 9 give 0, which the message box takes as nothing to open. Id 3 gives 37.
uint32_t UiMessageBoxLink(uint32_t linkId) { return linkId >= 1 && linkId <= 9 ? kMessageBoxLinks[linkId] : 0; }

CodedString UiErrorText(uint32_t eventCode, const UiErrorRecord* record, uint32_t* code) {
    ED_ASSERT(code, kSource, 100);
    ED_ASSERT(record, kSource, 101);
    const UiErrorRecord& r = *record;
    const uint32_t t = r.type;
    *code = t;
    CodedString message = nullptr;
    // address says that this event's message may carry addresses; addressUsed says that the region
    // text has already included the record's own.
    bool address = false, addressUsed = false;
    switch (eventCode) {
    case 13:
        message = t == 22 ? TextEncodeParams(1270, kTextParamStr1, Bounded(r.name, kUiErrorNameChars).c_str(), 0u) : Table(t);
        address = true;
        break;
    case 14:
        switch (t) {
        case 8: message = RegionText(r.region, r, &addressUsed); break;
        case 18: message = TextEncode(1280); break;
        case 21: message = WithDetail(1277, r); break;
        case 32: message = TextEncode(1261); break;
        case 45: message = SuspensionText(r); break;
        case 128: message = TextEncodeParams(81872, kTextParamCoded1, TextEncode(81862), 0u); break;
        case 224: message = TextEncode(81871); break;
        case 225: message = TextEncodeParams(81873, kTextParamCoded1, TextEncode(81864), 0u); break;
        case 226: message = TextEncode(82873); break;
        case 227: message = TextEncode(89055); break;
        case 244: message = WithDetail(99708, r); break;
        case 249: message = TextEncode(1272); break;
        default: message = Table(t); break;
        }
        // Done only for event 14, and before the addresses are added, so the diagnostic becomes
        // part of the message that the address text wraps. A diag0 of 0 means there is nothing to
        // append, whatever the other three values are.
        if (r.diag0 != 0) message = AppendDiagnostic(message, r);
        address = true;
        break;
    case 16:
        if (t == 22)
            message = TextEncodeParams(1270, kTextParamStr1, Bounded(r.name, kUiErrorNameChars).c_str(), 0u);
        else
            message = t == 70 ? TextEncode(1252) : Table(t);
        break;
    case 18:
        if (t == 21 || t == 67)
            message = WithDetail(t == 21 ? 1277 : 1278, r);
        else
            message = t == 68 ? TextEncode(1269) : Table(t);
        break;
    case 22:
    case 30:
        message = Table(t);
        address = true;
        break;
    case 29:
        message = t == 19 ? TextEncode(r.flag ? 1290 : 1289) : t == 33 ? TextEncode(1291) : Table(t);
        address = true;
        break;
    case 35:
        // The region comes from the login territory here, while event 14 takes it from the record.
        message = t == 8 ? RegionText(UiOutsideLoginTerritory(), r, &addressUsed) : Table(t);
        address = true;
        break;
    case 37:
        message = DetailCodes(t) ? WithDetail(DetailCodeText(t), r) : Table(t);
        break;
    case 55:
    case 59:
    case 60:
        // For types 175 and 179 the code shown combines type and detail: type 175 with detail 1010
        // gives 175 * 10000 + 1010 = 1751010 and text 39389. A detail without a text falls back to
        // the type's text but keeps the combined code.
        if (t == 173) {
            message = TextEncode(40825);
        } else if (t == 174) {
            message = TextEncode(41252);
        } else if (t == 175 || t == 179) {
            *code = t * 10000 + r.detail;
            const TextId id = UiErrorDetailText(r.detail);
            message = id != kTextIdNone ? TextEncode(id) : Table(t);
        } else {
            message = Table(t);
        }
        break;
    case 203:
        if (DetailCodes(t))
            message = WithDetail(DetailCodeText(t), r);
        else if (t == 232 || t == 235)
            message = WithDetail(t == 232 ? 88054 : 87738, r);
        else
            message = Table(t);
        break;
    default:
        message = Table(t);
        break;
    }
    // Runs after the switch so that the finished message is wrapped once, whichever case produced
    // it.
    if (address && !addressUsed) message = AddAddresses(message, r);
    return message;
}

FrameId UiMessageBoxCreate(FrameId parent, uint32_t childId, CodedString text, bool flagA, bool flagB) {
    // The two flags travel as style bits 0x1000 and 0x2000, which UiMessageBoxProc reads on attach
    // to choose the style of its child.
    const uint32_t style = 0xA0 | (flagA ? 0x1000u : 0) | (flagB ? 0x2000u : 0);
    return FrameCreate(parent, style, childId, &UiMessageBoxProc, reinterpret_cast<intptr_t>(text), nullptr);
}

FrameId UiErrorDialogCreate(FrameId parent, uint32_t childId, const UiErrorEvent* event) {
    ED_ASSERT(event && event->record, kSource, 110);
    uint32_t code = 0;
    const CodedString message = UiErrorText(event->eventCode, event->record, &code);
    // 0x20A0 is 0xA0 with bit 0x2000, the same bit flagB sets in UiMessageBoxCreate, so code 227
    // gets the child style that goes with it.
    return DialogForCode(parent, childId, code, message, code == 227 ? 0x20A0 : 0xA0);
}

FrameId UiErrorDialogForCode(FrameId parent, uint32_t childId, uint32_t code) {
    // There is no event here, so the code is looked up directly as a type; the texts that depend
    // on an event, and the addresses, don't apply.
    return DialogForCode(parent, childId, code, Table(code), code == 227 ? 0x20A0 : 0xA0);
}

FrameId UiErrorBoxCreate(FrameId parent, uint32_t childId, uint32_t code, const wchar_t* detailText) {
    CodedString message;
    if (DetailCodes(code)) {
        // A null detail is treated as an empty string, and a long one is cut to the same limit as
        // the detail of a record.
        const std::wstring detail = Bounded(detailText ? detailText : L"", kUiErrorDetailChars);
        message = TextEncodeParams(DetailCodeText(code), kTextParamStr1, detail.c_str(), 0u);
    } else {
        message = Table(code);
    }
    return DialogForCode(parent, childId, code, message, 0x80);
}

intptr_t UiMessageBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        auto* rec = new BoxRecord;
        // On attach wparam is the address of the creation parameter, so the text is one
        // dereference further on.
        const auto* text = wparam ? *reinterpret_cast<const wchar_t* const*>(wparam) : nullptr;
        // An invalid coded text is dropped, and the child is then created with a null text instead
        // of an empty one.
        if (text && TextIsValid(text)) rec->text = text;
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        // Bit 0x1000 removes 0x80000 from the child's style, and bit 0x2000 adds 0x400000.
        uint32_t style = (msg->style & 0x1000) ? 0x108000u : 0x188000u;
        if (msg->style & 0x2000) style |= 0x400000u;
        const FrameId child = MessageDialog(msg->frame, style, rec->text.empty() ? nullptr : rec->text.c_str());
        FrameSend(child, 77, reinterpret_cast<intptr_t>(TextEncode(kTextOk)), 0);
        break;
    }
    case kFrameMsgDetach:
        delete reinterpret_cast<BoxRecord*>(*msg->instance);
        *msg->instance = 0;
        break;
    case kFrameMsgActivate:
        // Activation is handed to the dialog inside, since this frame is only its host.
        if (wparam == 1)
            if (const FrameId c = FrameGetChild(msg->frame, 0)) FrameActivate(c);
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0) break;
        // The child's 10 closes the box and reaches the parent as 6. Its 6 is a link: the id is
        // translated and opened, and the box stays open.
        if (n->code == 10) {
            Finish(msg->frame, 6);
            return 0;
        }
        if (n->code == 6) {
            if (const uint32_t link = UiMessageBoxLink(uint32_t(n->wparam))) UiWebLinkOpen(link);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiConfirmDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const auto* text = wparam ? *reinterpret_cast<const wchar_t* const*>(wparam) : nullptr;
        // The text goes straight to the child and no record is kept, so this procedure has nothing
        // to free on detach.
        const FrameId child = MessageDialog(msg->frame, 0x49000, text && TextIsValid(text) ? text : nullptr);
        FrameSend(child, 77, reinterpret_cast<intptr_t>(TextEncode(kTextOk)), 0);
        FrameSend(child, 73, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), 0);
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0) break;
        if (n->code == 10 || n->code == 7) {
            // The child's 10 reaches the parent as 7 and its 7 as 6. This differs from the plain
            // message box, where 10 is reported as 6.
            Finish(msg->frame, n->code == 10 ? 7 : 6);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiEmailDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const FrameId child = FrameCreate(msg->frame, 0x30, 0, UiScreenProcGet(kUiScreenChangeEmail), 0, nullptr);
        FramePushProc(child, &UiCtlDlgProc, 0);
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0) break;
        if (n->code == 6 || n->code == 7) {
            // The child's 6 and 7 are swapped on the way to the parent, so its 6 is reported with
            // the same 7 that the confirm dialog sends for its child's 10.
            Finish(msg->frame, n->code == 6 ? 7 : 6);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
