// Manifests and gadget messages on a real game connection: a loopback game server answers the
// versions exchange and sends a manifest in two phases; the client's requests leave with the
// bytes the server expects; a manifest message that cannot be unpacked closes the connection.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliIdList.h"
#include "Client/Svc/Mission/MsCliMan.h"

using namespace svctest;

namespace {

// Runs the client against a scripted peer: each test lists the messages to send and the byte
// counts to expect, connects, and pumps until the script is done or the client's state shows the
// effect. Sends and expectations run in list order, so a manifest placed after an Expect step
// leaves only once the request has arrived. The tests then compare the raw bytes received and read
// the mission context, the gadget definitions or the recorded interface messages.
class MsCliManPeerTest : public SvcPeerFixture {
protected:
    // Joins the five messages of one manifest into a single send. 410 chooses the phase that the
    // following 408 fills, and 409 comes last because it ends the manifest and names its kind, map
    // and version.
    static std::string Manifest(uint8_t kind, uint16_t map, uint32_t version, const std::vector<uint32_t>& composites,
                                const std::vector<uint32_t>& files) {
        const std::vector<uint8_t> c = MsCliIdListEncode(composites), f = MsCliIdListEncode(files);
        return GamePeerMessage(410).U8(0).Bytes() +
               GamePeerMessage(408).U16(uint16_t(c.size())).Raw(std::string(c.begin(), c.end())).Bytes() +
               GamePeerMessage(410).U8(1).Bytes() +
               GamePeerMessage(408).U16(uint16_t(f.size())).Raw(std::string(f.begin(), f.end())).Bytes() +
               GamePeerMessage(409).U8(kind).U16(map).U32(version).Bytes();
    }
};

TEST_F(MsCliManPeerTest, VersionsAskForAManifestWhoseFilesAreRequested) {
    SvcFakeNeighbours fake;
    std::vector<uint32_t> requested;
    fake.On<kSvcN_DnRequestFiles>([&requested](uint32_t n, const uint32_t* ids, uint32_t) {
        requested.assign(ids, ids + n);
    });
    // Map 6 has the cached version 0 and is current at once; map 5 is asked for (154).
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(417).U8(2).U16(5).U32(9).U16(6).U32(0).Bytes()},
        {AuthPeerStep::Expect, "", 4},
        {AuthPeerStep::Send, Manifest(2, 5, 9, {}, {1000, 1001, 1255})},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    MissionCliContext* ctx = MsCliCtx();
    // A 409 is dropped while instanceType is kMsCliInstanceNone, so the type has to be in place
    // before the manifest is handled.
    ctx->instanceType = 0;
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    // The whole stream is compared, so this also shows that no request left for map 6.
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(154).U16(5).Bytes()));
    ASSERT_TRUE(Pump([&] { return ctx->downloadKind == 2; })) << m_game.Error();
    EXPECT_EQ(requested, (std::vector<uint32_t>{1000, 1001, 1255}));
    EXPECT_EQ(ctx->manifestMapId, 5u);
    EXPECT_EQ(ctx->manifestVersion, 9u);
    // Map 6 is bit 6 of byte 0. It is set although no manifest came for that map, because the
    // server's version equals the cached 0.
    EXPECT_EQ((ctx->manifestCache.bitmap[0] >> 6) & 1, 1);
    EXPECT_NE(GcGetGameConnection(), nullptr);
}

TEST_F(MsCliManPeerTest, TheBitmapLeavesWhenNoMapWaits) {
    // The bitmap message: code, u16 count 112, the bytes.
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Expect, "", 2 + 2 + 112}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    MissionCliContext* ctx = MsCliCtx();
    // Loading happens once, so doing it here keeps a later load from replacing the bits set below.
    MsCliManifestLoad(ctx);
    ctx->manifestCache.bitmap[1] = 0x81;
    ctx->manifestCache.saveTime = 1; // not saved: no archive here
    MissionCliManifestSync();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    std::string bitmap(112, '\0');
    // Byte 1 holds maps 8 to 15, so 0x81 stands for maps 8 and 15.
    bitmap[1] = '\x81';
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(153).U16(112).Raw(bitmap).Bytes()));
}

TEST_F(MsCliManPeerTest, AManifestPieceOverItsCountClosesTheConnection) {
    // 408 claims 1,025 bytes: it cannot be unpacked.
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(410).U8(0).Bytes() +
                                 GamePeerMessage(408).U16(1025).Raw(std::string(1025, 'x')).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] { return GcGetGameConnection() == nullptr || !GameKeyed(); })) << m_game.Error();
    // Phase 0 was opened by the 410, but no part of the oversized piece was stored.
    EXPECT_TRUE(MsCliCtx()->manifestBuffers[0].empty());
}

TEST_F(MsCliManPeerTest, GadgetTextsArriveInPieces) {
    Rec().Watch(kUiGadgetCollectedText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        // The fields are copied into the note during the callback, so the checks below do not
        // depend on how long the record lives.
        const auto* r = reinterpret_cast<const SvcDialogRecord*>(first);
        note.words = {r->kind, r->agent};
        note.text = r->text ? r->text : L"(null)";
    });
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(266).U32(3).U32(7001).U32(0).U8(2).Text(u"Beacon").Bytes() +
                                 GamePeerMessage(270).Text(u"Light the ").Bytes() +
                                 GamePeerMessage(270).Text(u"beacon").Bytes() + GamePeerMessage(271).U32(8).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiGadgetCollectedText) == 1; })) << m_game.Error();
    // The two 270 pieces are joined in order, and the interface hears of the text once, when 271
    // closes it with agent 8.
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text, L"Light the beacon");
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).words, (std::vector<uint32_t>{0, 8}));
    const GadgetCliDefinition* d = GadgetCliGetDefinition(3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->model, 7001u);
    EXPECT_EQ(d->style, 2u);
    EXPECT_EQ(std::wstring(d->name.get()), L"Beacon");
}

} // namespace
