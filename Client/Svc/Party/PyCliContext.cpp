// PyCliContext: the party record (creation, reset, destruction), the party lookups, the lazily
// rebuilt member order, the result and notice texts and battle availability.
#include "Client/Svc/Party/PyCliContext.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>

namespace {

// Holds the state behind the party service and turns an id into a party: PyFind looks in the table
// of committed parties, PyFindNew tries the party being built before it. Handlers change the
// member lists and set changed; PyRebuildOrder later derives the flat order and its two indices
// from them. The text functions map a server code to an encoded text, which the broadcast
// functions pack into a small record for the UI frames. The table owns the parties, while own,
// incoming and outgoing are plain pointers into it.
const char kSource[] = "PyCliContext";

constexpr TextId kNone = kTextIdNone;
// Indexed by result code; kNone marks codes 2, 33, 40 and 41, which fall back to kNoneText. Adding
// a code also means raising the bound of 80 in PartyCliResultText.
constexpr TextId kResultTexts[80] = {
    59896, 63117, kNone, 2582,  2583,  2584,  62668, 55090, //
    55091, 2585,  2587,  2588,  2589,  62670, 2590,  2591,  //
    59836, 59837, 61676, 59897, 64065, 64066, 64067, 61677, //
    59898, 59838, 59899, 61678, 59900, 64903, 68607, 80958, //
    2592,  kNone, 2593,  2594,  2595,  2596,  2597,  2598,  //
    kNone, kNone, 2599,  2600,  75274, 77637, 2601,  2602,  //
    2603,  2604,  2605,  2606,  2607,  2608,  2609,  2610,  //
    2611,  2612,  2613,  2614,  2615,  57807, 57808, 2616,  //
    51802, 2617,  51803, 2618,  57809, 2619,  82876, 83575, //
    83576, 85987, 88098, 88099, 89153, 89154, 89155, 89156,
};
constexpr TextId kNoneText = 2599;
constexpr TextId kNoticeTexts[8] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

// A word of the current map's constant record (0 while no map is current).
uint32_t MapWord(uint32_t index) {
    const uint32_t map = MissionCliGetMapId();
    if (map >= kConstMissionCount) return 0;
    return reinterpret_cast<const uint32_t*>(ConstMissionGet(map))[index];
}

void EmptyParty(PartyClient::Party* p) {
    if (!p) return;
    p->players.clear();
    p->agents.clear();
    p->heroes.clear();
    p->minions.clear();
    p->order.clear();
    p->agentIndex.clear();
    p->playerIndex.clear();
    p->list = kPartyListNone;
}

} // namespace

PartyCliContext* PyCtx() {
    auto* ctx = SvcGet<PartyCliContext>(PropSlotParty);
    ED_ASSERT(ctx != nullptr, kSource, 50);
    return ctx;
}

void* PartyCliCreate() {
    // The braces matter: they zero the plain members such as pending and flags, which have no
    // initializers of their own.
    auto* ctx = new PartyCliContext{};
    ctx->own = nullptr;
    return ctx;
}

void PartyCliDestroy(void* object) {
    auto* ctx = static_cast<PartyCliContext*>(object);
    delete ctx;
}

void PartyCliReset() {
    PartyCliContext* ctx = PyCtx();
    ctx->pending = 0;
    ctx->own = nullptr;
    ctx->partyFlags = 0;
    ctx->activity = 0;
    EmptyParty(ctx->underConstruction.get());
    ctx->underConstruction.reset();
    for (auto& p : ctx->parties) EmptyParty(p.get());
    // Swapping with an empty temporary frees the storage too, which clear() would keep.
    std::vector<std::unique_ptr<PartyClient::Party>>().swap(ctx->parties);
    std::vector<std::unique_ptr<PartyCliBattle>>().swap(ctx->battles);
    std::vector<PartyClient::Party*>().swap(ctx->incoming);
    std::vector<PartyClient::Party*>().swap(ctx->outgoing);
    std::vector<uint32_t>().swap(ctx->designation);
    PySearchReset(&ctx->search);
    std::vector<uint32_t>().swap(ctx->options.list);
    std::vector<PartyOptionTriple>().swap(ctx->options.triples);
    ctx->flags = 0;
}

PartyClient::Party* PyFind(uint32_t id) {
    PartyCliContext* ctx = PyCtx();
    // Id 0 means the own party and may give null; a slot in range can be empty as well, so callers
    // must check the result.
    if (id == 0) return ctx->own;
    return id < ctx->parties.size() ? ctx->parties[id].get() : nullptr;
}

PartyClient::Party* PyFindNew(uint32_t id) {
    PartyCliContext* ctx = PyCtx();
    // While a party with this id is being built, additions go to it and not to the committed one,
    // until message 469 merges them.
    if (ctx->underConstruction && ctx->underConstruction->id == id) return ctx->underConstruction.get();
    return PyFind(id);
}

uint32_t PyReportId(const PartyClient::Party* p) { return p == PyCtx()->own ? 0 : p->id; }

// Does nothing unless changed is set, so code that alters a member list must set it. Players come
// first, with their heroes right behind them, then agents, then minions. Players 5 and 9, agent 40
// as hero of 9 and agent 30 give the order 5, 9, 40, 30, playerIndex {5,0}, {9,1} and agentIndex
// {30,3}, {40,2}.
void PyRebuildOrder(PartyClient::Party* p) {
    if (!p->changed) return;
    p->order.clear();
    p->agentIndex.clear();
    p->playerIndex.clear();
    p->order.reserve(p->players.size() + p->heroes.size() + p->agents.size() + p->minions.size());
    auto add = [p](uint32_t kind, uint32_t id) {
        const uint32_t pos = uint32_t(p->order.size());
        p->order.push_back({pos, kind, id});
        (kind == 0 ? p->playerIndex : p->agentIndex).push_back({id, pos});
    };
    for (const PartyPlayerMember& m : p->players) {
        add(0, m.PlayerNumber);
        // A hero whose owner is not among the players gets no place in the order.
        for (const PartyHeroMember& h : p->heroes)
            if (h.owner == m.PlayerNumber) add(1, h.agentId);
    }
    for (const PartyAgentMember& a : p->agents) add(1, a.id);
    for (uint32_t m : p->minions) add(1, m);
    auto byId = [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
        return a.first < b.first;
    };
    std::sort(p->agentIndex.begin(), p->agentIndex.end(), byId);
    std::sort(p->playerIndex.begin(), p->playerIndex.end(), byId);
    p->changed = 0;
}

const wchar_t* PartyCliResultText(uint32_t code) {
    const TextId id = code < 80 ? kResultTexts[code] : kNone;
    if (id == kNone) return TextEncode(kNoneText);
    switch (code) {
    case 46:
    case 47:
        return TextEncodeParams(id, uint32_t(kTextParamNum1), MapWord(12), uint32_t(kTextParamNum1 + 1), MapWord(13),
                                uint32_t(kTextParamEnd));
    case 68:
        return TextEncodeParams(id, uint32_t(kTextParamNum1), MapWord(7) - MapWord(8), uint32_t(kTextParamEnd));
    case 70:
        return TextEncodeParams(id, uint32_t(kTextParamCoded1), TextEncode(82779), uint32_t(kTextParamEnd));
    default:
        return TextEncode(id);
    }
}

const wchar_t* PartyCliNoticeText(uint32_t code) { return code < 8 ? TextEncode(kNoticeTexts[code]) : nullptr; }

void PyResultBroadcast(uint32_t ui, uint32_t code) {
    const wchar_t* text = PartyCliResultText(code);
    CommCliShowMessage(10, text);
    struct {
        uint32_t code;
        const wchar_t* text;
    } out{code, text};
    FrameBroadcast(ui, reinterpret_cast<intptr_t>(&out), 0);
}

void PyTravelBroadcast(uint32_t code, uint32_t kind, const wchar_t* text) {
    struct {
        uint32_t code;
        uint32_t kind;
        const wchar_t* text;
    } out{code, kind, text};
    FrameBroadcast(kUiPartyTravelResult, reinterpret_cast<intptr_t>(&out), 0);
}

bool PyBattleAvailable(const PartyCliBattle& b) {
    // Types 6, 7 and 8 need a known event: 6 is available while there is no registration, 7 and 8
    // once there is one. Other types need no event, but a non-zero eventId that finds none still
    // makes them unavailable.
    const bool exists = b.eventId != 0 && MissionCliTournFindEvent(b.eventId) != nullptr;
    if (b.eventId != 0 && !exists) return false;
    switch (b.type) {
    case 6: return exists && MissionCliTournGetRegistration(b.eventId) == 0;
    case 7:
    case 8: return exists && MissionCliTournGetRegistration(b.eventId) != 0;
    default: return true;
    }
}
