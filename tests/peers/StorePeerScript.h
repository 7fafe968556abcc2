// StorePeerScript: the account server's side of the store's requests, as the account peer
// (AuthPeer.h) sends it: the price answer (one catalogue line per product code, then the closing
// values), the results of the order, contact, phone and checkout requests. Tests of the
// connection client and of the store's pages build their peer scripts from these.
//
// Plain functions building bytes; no state, any thread.
#pragma once

#include "tests/peers/AuthPeer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace storepeer {

// One catalogue line: message 35 {serial, product code, three blocks of four words (the list
// price row and the two phone price rows, one word per currency slot), text}.
inline std::string CatalogLine(uint32_t serial, uint32_t code, const uint32_t words[12], const std::u16string& text) {
    AuthPeerMessage m(35);
    m.U32(serial).U32(code);
    for (int k = 0; k < 12; ++k) m.U32(words[k]);
    return m.Text(text).Bytes();
}

// The closing values of the price answer: message 29 {serial, offer state, currency type}.
inline std::string CatalogEnd(uint32_t serial, uint32_t offerState, uint32_t currencyType) {
    return AuthPeerMessage(29).U32(serial).U32(offerState).U32(currencyType).Bytes();
}

// A priced product: its code and its three price rows (currency slots 0 to 3).
struct PriceLine {
    uint32_t code;
    float list[4];
    float phone1[4];
    float phone2[4];
};

// The whole price answer to a price request (client messages 39 and 48).
inline std::string PriceAnswer(uint32_t serial, uint32_t currencyType, uint32_t offerState,
                               const std::vector<PriceLine>& lines) {
    std::string out;
    for (const PriceLine& l : lines) {
        uint32_t words[12];
        std::memcpy(words, l.list, 16);
        std::memcpy(words + 4, l.phone1, 16);
        std::memcpy(words + 8, l.phone2, 16);
        out += CatalogLine(serial, l.code, words, u"");
    }
    return out + CatalogEnd(serial, offerState, currencyType);
}

// A request's result: message 3 {serial, code}.
inline std::string Result(uint32_t serial, uint32_t code) { return AuthPeerMessage(3).U32(serial).U32(code).Bytes(); }

// A store value before the result (the order's and the contact's): message 28 {serial, value}.
inline std::string StoreValue(uint32_t serial, uint32_t value) {
    return AuthPeerMessage(28).U32(serial).U32(value).Bytes();
}

// The eight quote words of a phone start or a checkout: message 30 {serial, words}.
inline std::string QuoteValues(uint32_t serial, const uint32_t words[8]) {
    AuthPeerMessage m(30);
    m.U32(serial);
    for (int k = 0; k < 8; ++k) m.U32(words[k]);
    return m.Bytes();
}

// The phone confirmation: message 36 {serial, two words, country code, name, code}.
inline std::string PhoneConfirmed(uint32_t serial, uint32_t a, uint32_t b, const std::u16string& country,
                                  const std::u16string& name, const std::u16string& code) {
    return AuthPeerMessage(36).U32(serial).U32(a).U32(b).Text(country).Text(name).Text(code).Bytes();
}

// The checkout's payment lists: message 31 {serial, u16 count, values, u16 count, kinds} (the
// quote record takes the second list as its payment kinds and the first as their values).
inline std::string PaymentLists(uint32_t serial, const std::vector<uint32_t>& values,
                                const std::vector<uint32_t>& kinds) {
    AuthPeerMessage m(31);
    m.U32(serial).U16(uint16_t(values.size()));
    for (uint32_t v : values) m.U32(v);
    m.U16(uint16_t(kinds.size()));
    for (uint32_t k : kinds) m.U32(k);
    return m.Bytes();
}

} // namespace storepeer
