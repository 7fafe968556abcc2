/*
 * Converts between a run of 32-bit ids and a compact byte form in which each id after the first is
 * kept as its distance from the one before, so 10, 11, 300 becomes the count 3, the first id 10,
 * one byte 0, and then 254 with the 16-bit value 34.
 */
#include "Client/Svc/Mission/MsCliIdList.h"

#include "Base/rtl/LeBytes.h"

bool MsCliIdListDecode(const uint8_t* bytes, uint32_t size, std::vector<uint32_t>* out) {
    if (size == 0)
        return true;
    if (size < 2)
        return false;
    if (LeLoad16(bytes) == 0)
        return true;
    if (size < 6)
        return false;
    std::vector<uint32_t> ids;
    uint32_t id = LeLoad32(bytes + 2);
    ids.push_back(id);
    uint32_t at = 6;
    while (at < size) {
        const uint8_t b = bytes[at++];
        if (b < 254) {
            id += b + 1u;
        } else if (b == 254) {
            if (size - at < 2)
                return false;
            id += LeLoad16(bytes + at) + 255u;
            at += 2;
        } else {
            if (size - at < 4)
                return false;
            id += LeLoad32(bytes + at);
            at += 4;
        }
        ids.push_back(id);
    }
    // Ids reach the caller's list only here, after the whole buffer has decoded.
    out->insert(out->end(), ids.begin(), ids.end());
    return true;
}

std::vector<uint8_t> MsCliIdListEncode(const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> out;
    // The count stops at 0xFFFF instead of wrapping: 65,536 ids would otherwise store 0, which the
    // decoder takes for an empty list.
    const uint32_t count = ids.size() > 0xFFFF ? 0xFFFF : uint32_t(ids.size());
    out.push_back(uint8_t(count));
    out.push_back(uint8_t(count >> 8));
    if (ids.empty())
        return out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(ids[0]);
    for (size_t i = 1; i < ids.size(); ++i) {
        const uint32_t d = ids[i] - ids[i - 1];
        if (d >= 1 && d <= 254) {
            out.push_back(uint8_t(d - 1));
        } else if (d >= 255 && d <= 255 + 0xFFFFu) {
            out.push_back(254);
            out.push_back(uint8_t(d - 255));
            out.push_back(uint8_t((d - 255) >> 8));
        } else {
            out.push_back(255);
            put32(d);
        }
    }
    return out;
}
