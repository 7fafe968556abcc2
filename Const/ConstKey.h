// Const, key and time family (prefix Const): names of the client's key codes and bindable
// actions as coded strings with the compiled-in default key bindings (ConstKey), and dates,
// clock times and durations as coded strings with the stored day, month and unit names
// (ConstTime). Results are coded strings in the calling thread's text scratch buffers, valid
// until its next TextRecycleBuffers. Tables are read-only; accessors assert their index.
#pragma once

#include "Text/TextApi.h"

#include <cstdint>

constexpr uint32_t kConstKeyCodeCount = 117;     // key codes 0 to 116
constexpr uint32_t kConstKeyActionFirst = 128;   // bindable actions 128 to 297
constexpr uint32_t kConstKeyActionCount = 170;

// The coded string naming a key code (0 to 116) or an action code (128 to 297).
CodedString ConstKeyGetName(uint32_t code);
// The coded string describing an action (128 to 297).
CodedString ConstKeyGetActionText(uint32_t action);
// The default binding of every key code: an action code, or a value below 128 for none.
const uint32_t* ConstKeyGetDefaults();
// The character a key types on the US English layout, whatever the user's layout; 0 for none.
uint32_t ConstKeyUsChar(uint32_t code);

// ---- Time ----------------------------------------------------------------------------------
// Clock flags.
enum : uint32_t {
    kConstClock24Hour = 1,
    kConstClockAmPm = 2,   // the text with the AM/PM marker
    kConstClockTwoDigit = 4,
    kConstClockUtc = 8,
};

TextId ConstTimeGetDayName(uint32_t weekday, bool secondSet);  // weekday <= 6
TextId ConstTimeGetMonthName(uint32_t month, bool secondSet);  // month 1 to 12
CodedString ConstTimeMonthText(uint32_t month, bool secondSet);
CodedString ConstTimeFormatDate(bool longForm, uint64_t fileTime);
CodedString ConstTimeFormatLongDate(uint64_t fileTime);
CodedString ConstTimeFormatClock(uint32_t flags, uint64_t fileTime);
// A running time as a clock: text 31896 {mm, ss} below an hour, text 31895 {hh, mm, ss} from an
// hour on, each two digits.
CodedString ConstTimeFormatHms(uint32_t seconds);
CodedString ConstTimeFormatHoursMinutes(uint32_t seconds);
// A duration as a count of its largest whole unit ("3 hours"): text 1635 with the count and the
// unit's name.
CodedString ConstTimeFormatDuration(uint32_t seconds);
// A count of a duration unit (TimeUnitSeconds to TimeUnitYears, Base/rtl/Time.h): text 1635 with
// the count and the unit's name; a unit above years gives the "none" text (100298).
CodedString ConstTimeFormatUnitCount(uint32_t unit, uint32_t count);
