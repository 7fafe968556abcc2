// What the store's tests share: the UI harness with a listener frame subscribed to every private
// message of the store, the account's chapters, features and feature counts set as the login
// reply sets them, and cart lines put in directly.
#pragma once

#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct StoreHeard {
    uint32_t code;
    intptr_t wparam;
    intptr_t lparam;
};

inline std::vector<StoreHeard>& StoreHeardLog() {
    static std::vector<StoreHeard> log;
    return log;
}

inline intptr_t StoreListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code >= StoreMsgCartAdded && msg->code <= StoreMsgLinkShown) {
        StoreHeardLog().push_back(StoreHeard{msg->code, wp, lp});
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class StoreTestBase : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        GcLoginResetForTest();
        GcLoginSetTerritoryForTest(0);
        TextSetLanguage(0);
        StoreCartReset(0);
        listener = Create(&StoreListenerProc, 0, 40, 0, L"StoreListener");
        for (uint32_t code = StoreMsgCartAdded; code <= StoreMsgLinkShown; ++code) FrameSubscribe(listener, code);
        StoreHeardLog().clear();
    }
    void TearDown() override {
        StoreCartReset(0);
        GcLoginResetForTest();
        GcLoginSetTerritoryForTest(0);
        TextSetLanguage(0);
        UiHarness::TearDown();
    }

    // The account as the login reply (message 24) leaves it: chapters, features and counts.
    static void SetAccount(uint64_t chapters, uint64_t features, const std::map<uint16_t, uint16_t>& counts = {}) {
        std::vector<uint8_t> record(28 + 4 * counts.size());
        std::memcpy(record.data() + 8, &chapters, 8);
        std::memcpy(record.data() + 16, &features, 8);
        const uint32_t bytes = uint32_t(4 * counts.size());
        std::memcpy(record.data() + 24, &bytes, 4);
        size_t at = 28;
        for (const auto& [id, count] : counts) {
            std::memcpy(record.data() + at, &id, 2);
            std::memcpy(record.data() + at + 2, &count, 2);
            at += 4;
        }
        GcLoginOnMasks(record.data(), nullptr);
    }
    // Cart lines put in as they are, without the rules or broadcasts.
    static void Put(const std::vector<std::pair<uint32_t, uint32_t>>& lines) {
        for (const auto& [entry, quantity] : lines) StoreCartContext().lines.Add(StoreCartLine{ConstStoreGet(entry), quantity});
    }
    // Form pages: typing into an edit (a labelled edit child) as the player types, reading it
    // back, and choosing a list item as the player does (the list notifies its parent).
    void TypeInto(FrameId form, uint32_t id, const wchar_t* text) {
        const FrameId edit = FrameGetChild(form, id);
        CtlEditSetText(edit, L"");
        FrameSetFocus(FrameGetChild(edit, 0));
        TypeText(text);
        Step(0.016f);
    }
    static std::wstring EditText(FrameId form, uint32_t id) {
        wchar_t buffer[300];
        CtlEditGetText(FrameGetChild(form, id), 300, buffer);
        return buffer;
    }
    static void PickItem(FrameId form, uint32_t id, int32_t index) {
        const FrameId list = FrameGetChild(form, id);
        FrameSend(list, 81, index, 0);
        FrameNotify(list, 6, index, 0);
    }
    static uint32_t MaxOf(uint32_t entry) { return (ConstStoreGet(entry)->kind >> 8) & 0xFF; }
    static std::vector<uint32_t> Codes() {
        std::vector<uint32_t> out;
        for (const StoreHeard& h : StoreHeardLog()) out.push_back(h.code);
        return out;
    }
    static std::vector<intptr_t> Args(uint32_t code) {
        std::vector<intptr_t> out;
        for (const StoreHeard& h : StoreHeardLog())
            if (h.code == code) out.push_back(h.wparam);
        return out;
    }

    FrameId listener = 0;
};

