// LocalStore: the local world's store catalogue, one table for the local account server (which
// prices, quotes and sells from it) and the window gallery (which shows the store with it), so
// that the two show the same products at the same prices.
//
// Every product code of the store's entries (1 to 77 but 31 and 34, which no entry has) is
// priced in currency slot 1 (the currency type the price answer names); the account pays from
// its store balance, a payment kind of its own that needs no card. The balance is kept in
// hundredths of the currency.
//
// Plain constants and functions; no state, any thread.
#pragma once

#include "tests/peers/StorePeerScript.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace localstore {

constexpr uint32_t kCurrency = 1;      // the price answer's currency type (slot 1)
constexpr uint32_t kOfferState = 0;    // no offer running
constexpr uint32_t kFirstCode = 1;
constexpr uint32_t kLastCode = 77;
constexpr uint32_t kCodesOfNoEntry[2] = {31, 34};
constexpr float kPrice = 9.99f;        // every product's list price
constexpr uint32_t kBalanceKind = 13;  // the payment kind of the account's balance
constexpr uint32_t kBalance = 5000;    // the account's balance at start, in hundredths (50.00)

// Whether the catalogue prices a product code.
inline bool Priced(uint32_t code) {
    return code >= kFirstCode && code <= kLastCode && code != kCodesOfNoEntry[0] && code != kCodesOfNoEntry[1];
}

// The price lines of the catalogue (75 of the price answer's 78): each product code at kPrice
// in slot kCurrency.
inline std::vector<storepeer::PriceLine> Catalogue() {
    std::vector<storepeer::PriceLine> lines;
    for (uint32_t code = kFirstCode; code <= kLastCode; ++code) {
        if (!Priced(code)) continue;
        storepeer::PriceLine l{code, {}, {}, {}};
        l.list[kCurrency] = kPrice;
        lines.push_back(l);
    }
    return lines;
}

// A product's list price (0 for a code the catalogue does not price).
inline float Price(uint32_t code) { return Priced(code) ? kPrice : 0.0f; }

// An amount in hundredths, rounded to the nearest.
inline uint32_t Hundredths(double amount) { return amount > 0 ? uint32_t(std::lround(amount * 100.0)) : 0u; }

} // namespace localstore
