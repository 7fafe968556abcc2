// ActCrAddress: the address page of the account forms: the owner's name, postal address and
// country (a list of the 196 countries behind a placeholder), checked as the player types. The
// page is complete when the first and last name, the city and the postal code are filled, at
// least one address line is, and a country is chosen; it tells its parent so after every change
// the player makes (filling it from a record alone never reports it complete).
//
// ActCrAddressProc: no creation argument. Message 70 (reply: AccountAddress*) fills the record;
// message 71 (argument: const AccountAddress*) puts a record into the page. Notifications to
// the parent: 6 complete, 7 not.
//
// Outside data: a record given to message 71 may come from the servers; its texts are read
// within their fields, and a country that matches no item leaves the placeholder selected.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// The address as the page reads and fills it (the account server's address record).
struct AccountAddress {
    uint32_t unused;
    wchar_t firstName[28];
    wchar_t lastName[28];
    wchar_t address1[32];
    wchar_t address2[32];
    wchar_t postal[12];
    wchar_t city[28];
    wchar_t country[28]; // the country's name as the list shows it
};
static_assert(sizeof(AccountAddress) == 380, "the address record is 380 bytes");

// Children of the address page.
enum : uint32_t {
    kActCrAddrChildFirstText = 0,
    kActCrAddrChildFirst = 1,
    kActCrAddrChildLastText = 2,
    kActCrAddrChildLast = 3,
    kActCrAddrChildExplain = 4,
    kActCrAddrChildAddress1Text = 5,
    kActCrAddrChildAddress1 = 6,
    kActCrAddrChildAddress2Text = 7,
    kActCrAddrChildAddress2 = 8,
    kActCrAddrChildCityText = 9,
    kActCrAddrChildCity = 10,
    kActCrAddrChildPostalText = 11,
    kActCrAddrChildPostal = 12,
    kActCrAddrChildCountryText = 13,
    kActCrAddrChildCountry = 14,
    kActCrAddrChildBorder = 15,
    kActCrAddrChildRuleImage = 16,
    kActCrAddrChildRuleText = 18,
};

// The item value of the placeholder (countries carry their table index).
constexpr uint32_t kActCrCountryPlaceholder = 0xFFFFu;
constexpr float kActCrCountryListSize = 160.0f;

intptr_t ActCrAddressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The two-letter code of a list item's value ("__" for the placeholder and unknown values).
const wchar_t* ActCrCountryCode(uint32_t value);
// The list's order: non-zero when the item {a, valueA} sorts after {b, valueB}: the placeholder,
// then CA, FR, DE, IT, ES, GB and US in this order, then every other country by name without case.
uint32_t ActCrCountryAfter(const wchar_t* a, uint32_t valueA, const wchar_t* b, uint32_t valueB);
// The completeness rule over a record (the country by its item's code).
bool ActCrAddressComplete(const AccountAddress& address, const wchar_t* countryCode);
