// The vendor tests' part of the server's side: see VendorFeed.h.
#include "tests/UiVendor/VendorFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"

#include "Text/TextApi.h"

#include <gtest/gtest.h>

#include <string>

namespace vendorfeed {

void Item(uint32_t id, uint32_t value, uint32_t flags) {
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(2).U(0).U(0).U(0).U(0).U(flags).U(value).Deliver(), 1);
    const std::wstring name = TextEncodeParams(8, 7u, L"Copper Lantern", 0u);
    EXPECT_EQ(svctest::SvcMsg(356).U(id).U(0).U(1).Str(name).Repeat(0).Deliver(), 1);
}

void Controlled(bool on) {
    static CharCliAgentBase base{};
    base.agent = 40;
    if (CharCliContext* c = CharCliCtx()) c->controlledBase = on ? &base : nullptr;
}

} // namespace vendorfeed
