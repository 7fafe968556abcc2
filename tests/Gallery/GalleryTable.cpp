// The gallery's rows: every window of the in-game window table (57 rows, by index), the party
// window and every HUD child of the view, then all HUD children together. A window whose
// procedure is still being built is marked pending: its row stays in the table (the coverage
// case names it) and its picture is skipped until the procedure is bound.
#include "tests/Gallery/Gallery.h"

#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"

#include <algorithm>
#include <set>

namespace {

using O = GalleryOpen;
using P = GalleryProbe;
constexpr bool kBuilt = false, kPending = true;

const std::vector<GalleryRow> kRows = {
    // The window table, row by row.
    // The commanders of the player's heroes in the party, each opened by the view's command for
    // the hero of its slot: the hero's health bar at the state's value.
    {"AgentCommander0", "the first hero's command panel: its doll, behaviours, health and energy", O::Record, 0, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander1", "the second hero's command panel: its doll, behaviours, health and energy", O::Record, 1, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander2", "the third hero's command panel: its doll, behaviours, health and energy", O::Record, 2, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander3", "the fourth hero's command panel: its doll, behaviours, health and energy", O::Record, 3, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander4", "the fifth hero's command panel: its doll, behaviours, health and energy", O::Record, 4, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander5", "the sixth hero's command panel: its doll, behaviours, health and energy", O::Record, 5, kBuilt, P::Bar, nullptr, 1},
    {"AgentCommander6", "the seventh hero's command panel: its doll, behaviours, health and energy", O::Record, 6, kBuilt, P::Bar, nullptr, 1},
    // Opened as the server's announced text opens it: three paragraphs, one row of text each.
    {"Announcement", "the announcement window: the announced text's three paragraphs", O::Record, 7, kBuilt, P::Lines, L"#0/0",
     gallerystate::kAnnouncementLines},
    // The player's name, professions, level, attribute points and experience; the factions page:
    // each faction's standing against its cap (every faction shows once the player has points in it).
    {"Attributes", "the attributes window: the player's points, the four factions' standings on their bars", O::Window, 8, kBuilt,
     P::Standings, nullptr, 4},
    // The list page: the generated tournament's row, its name shown.
    {"AutoTourn", "the automatic tournament window on its list: the tournament's row", O::Window, 9, kBuilt, P::Names, nullptr, 1},
    // The secondary profession's list shows the player's primary and secondary profession.
    {"DeckBuilder", "the skill deck builder: the player's professions in its secondary profession's list", O::Window, 10, kBuilt,
     P::Lines, L"#1", 1},
    // Opened as the inventory's drop of a dye on a coat opens it: the dye in its first slot.
    {"Dye", "the dye window: a dye in its first slot, the coat to dye on the preview doll", O::Record, 11, kBuilt, P::Cells,
     nullptr, 1},
    {"FeatBoard", "the feat board handed a feat set: medals, positions, scores and the feats", O::Record, 12, kBuilt, P::Names,
     nullptr, gallerystate::kFeatEntries},
    {"Friends", "the friends list: online and offline friends, an ignored player", O::Window, 13, kBuilt, P::Names, nullptr,
     uint32_t(gallerystate::GalleryContacts().size())},
    {"Guild", "the guild window: the roster of twelve members", O::Window, 14, kBuilt, P::Names, nullptr, gallerystate::kGuildMembers},
    // The preview and the four pickers' rows: dolls of the character, every campaign's faces and hair styles.
    {"HairStyle", "the hair style window: the preview and the pickers' rows, each a doll of the character", O::Window, 15, kBuilt,
     P::Dolls, nullptr, 5},
    // The quests group lists the five quests and, as the current mission has objectives, its map.
    {"HelpGuide", "the help guide: its topics, the player's quests and the current mission's map, the skill bar's skills",
     O::Window, 16, kBuilt, P::Names, nullptr, gallerystate::kQuestCount + 1 + gallerystate::kHelpGuideBarSkills},
    // The inventory on the first bag: its bag window (child 0) shows the twelve items' icons.
    {"Inventory", "the inventory on the first bag: its twelve items in their cells", O::Window, 17, kBuilt, P::Cells, L"#0",
     gallerystate::kFirstBagItems},
    // Opened by the storage keeper's notice: the first pane's stored items in their cells.
    {"InvAccount", "the account storage: the first pane's stored items in their cells", O::Record, 18, kBuilt, P::Cells, nullptr,
     gallerystate::kStorageItems},
    {"InvAggregate", "all bags in one window", O::Window, 19, kBuilt, P::Cells, nullptr,
     gallerystate::kFirstBagItems + gallerystate::kSecondBagItems},
    // The auxiliary bag's waiting items, one slot each.
    {"InvAuxiliary", "the auxiliary bag: its waiting items in their slots", O::Window, 20, kBuilt, P::Cells, nullptr,
     gallerystate::kAuxItems},
    // The sets the player keeps (F1 and F3) checked, the others not.
    {"InvEquipSet", "the equipment sets: the kept sets' boxes checked", O::Window, 21, kBuilt, P::Checks, nullptr, 2},
    // Opened by the server's answer to a component dropped on a blade: the item the blade becomes.
    {"InvUpgrade", "the item upgrade window: the component and the blade named, the item it becomes pictured", O::Record, 22,
     kBuilt, P::Cells, nullptr, 1},
    {"MapWindow", "the map window: the explored world around the player, two world markers shown, one hidden", O::Window, 23,
     kBuilt, P::Places, nullptr, 0},
    // No mercenary yet (a roster hero would give the party window its hero panel for the rows
    // after): the preview shows the current character, the one a free slot would take.
    {"MercenaryRoster", "the mercenary roster: no mercenary yet, the preview a doll of the current character", O::Window, 24,
     kBuilt, P::Dolls, nullptr, 1},
    {"NpcInteract", "the interaction window: a dialog's text, three answers and a closing button", O::Window, 25, kBuilt, P::Names,
     nullptr, gallerystate::kNpcAnswerRows},
    // Opened as the player opens it, then the server's answer to its request lists three matches,
    // one row each naming its two parties.
    {"ObserveSelect", "the observer's match selection: three listed matches by their parties", O::Record, 26, kBuilt, P::Names,
     nullptr, gallerystate::kPvpObservableMatches},
    // The battle guide in the outpost once the server offered three battles: one row each, titled.
    {"PartyBattle", "the battle guide: the three battles the server offers, each row titled", O::Record, 27, kBuilt, P::Names,
     nullptr, gallerystate::kPvpBattleRows},
    // In a competitive instance the server lists the own team's minions: each its health bar at
    // the state's value.
    {"PartyMinions", "the party's minions in a competitive instance: each minion's name and health", O::Window, 28, kBuilt,
     P::Bar, nullptr, gallerystate::kPartyMinionRows},
    // The same window with four more minions joining once it is open: it grows to show every row.
    {"PartyMinionsJoined", "the party's minions, four joining the open window: it grows to show each one's health", O::Window,
     28, kBuilt, P::Bar, nullptr, gallerystate::kPartyMinionRows + gallerystate::kPartyMinionsJoining},
    // The parties tab: the parties the server lists, in their kinds' groups, each its leader's name.
    {"PartySearch", "the party search: the parties listed in their kinds' groups", O::Window, 29, kBuilt, P::Names, nullptr,
     gallerystate::kPartySearchListed},
    // The player's pet, opened as the view opens a pet's commander: the pet's health bar.
    {"PetCommanderPlayer", "the player's pet panel: its pet's doll, commands and health", O::Record, 30, kBuilt, P::Bar, nullptr, 1},
    // The pet commanders of those heroes, each opened by the view's command for the pet the
    // server gave the hero of its slot: the pet's health bar at the state's value.
    {"PetCommanderHero0", "the first hero's pet panel: its pet's doll, commands and health", O::Record, 31, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero1", "the second hero's pet panel: its pet's doll, commands and health", O::Record, 32, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero2", "the third hero's pet panel: its pet's doll, commands and health", O::Record, 33, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero3", "the fourth hero's pet panel: its pet's doll, commands and health", O::Record, 34, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero4", "the fifth hero's pet panel: its pet's doll, commands and health", O::Record, 35, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero5", "the sixth hero's pet panel: its pet's doll, commands and health", O::Record, 36, kBuilt, P::Bar, nullptr, 1},
    {"PetCommanderHero6", "the seventh hero's pet panel: its pet's doll, commands and health", O::Record, 37, kBuilt, P::Bar, nullptr, 1},
    {"PvpItemCreate", "the competitive item maker: the item its first page offers the character", O::Record, 38, kBuilt, P::Cells, nullptr, 1},
    {"Quest", "the quest log", O::Window, 39, kBuilt, P::TextRows, L"#3", gallerystate::kQuestCount},
    // Opened by the server's answer to a salvage kit dropped on a cuirass: its components' rows.
    {"Salvage", "the salvage window: the components a kit can take off a cuirass, and its materials", O::Record, 40, kBuilt,
     P::Cells, nullptr, gallerystate::kSalvageComponents},
    // The match's score history: both teams' lines through their samples of the shown measure.
    {"ScoreChart", "the score chart: two teams' score lines over the match's first three minutes", O::Window, 41, kBuilt, P::Graph,
     nullptr, gallerystate::kPvpScoreTeams},
    // Opened as the server's offer of battles opens it: the random map's row and the offered maps.
    {"SelectMission", "the mission selection: the random map and three offered maps, each its name", O::Record, 42, kBuilt,
     P::Names, nullptr, gallerystate::kSelectMissionRows},
    {"SkillCapture", "the skill capture window: the offered skills, the first one's name and description on its card", O::Record,
     43, kBuilt, P::Names, nullptr, 2},
    {"SkillPlace", "the skill placement window: the bar's eight skills in its slots", O::Record, 44, kBuilt, P::Cells, nullptr,
     8},
    // The tome's list: the account's unlocked skills of its profession, and the selected one's card.
    {"SkillTome", "the skill tome: the unlocked skills of its profession", O::Record, 45, kBuilt, P::Cells, nullptr,
     gallerystate::kTomeSkills + 1},
    // The template windows opened by the view's command with their kind: the code windows for the
    // player's equipment (the items the server's equipment record says the player wears, one icon
    // each) and skill bar (its eight skills, and the code in its code edit: one row of text); the
    // load, save and manage windows list the scratch player folder's templates of their kind by
    // name (the manager opens on the skills' page).
    {"TempltCodeEquip", "the equipment template code: the items the player wears", O::Record, 46, kBuilt, P::Cells, nullptr,
     gallerystate::kTemplatesWornCount},
    {"TempltCodeSkill", "the skill template code: the player's eight bar skills and their code", O::Record, 47, kBuilt, P::Lines,
     L"#4", 1},
    {"TempltLoadEquip", "loading an equipment template: the folder's equipment templates", O::Record, 48, kBuilt, P::Names,
     nullptr, gallerystate::kTemplatesEquipCount},
    {"TempltLoadSkill", "loading a skill template: the folder's skill templates", O::Record, 49, kBuilt, P::Names, nullptr,
     gallerystate::kTemplatesSkillCount},
    {"TempltManage", "the template manager: the folder's skill templates", O::Record, 50, kBuilt, P::Names, nullptr,
     gallerystate::kTemplatesSkillCount},
    {"TempltSaveEquip", "saving an equipment template: the folder's equipment templates", O::Record, 51, kBuilt, P::Names,
     nullptr, gallerystate::kTemplatesEquipCount},
    {"TempltSaveSkill", "saving a skill template: the folder's skill templates", O::Record, 52, kBuilt, P::Names, nullptr,
     gallerystate::kTemplatesSkillCount},
    {"Trade", "the trade window, both sides' offers submitted", O::Record, 53, kBuilt, P::Cells, nullptr,
     gallerystate::kTradePartnerItems + gallerystate::kTradeOwnItemCount},
    {"Vendor", "the vendor window: a Buy page of ten offers and a Sell page", O::Window, 54, kBuilt, P::Names, nullptr,
     gallerystate::kVendorOffers},
    {"VendorInteract", "the vendor's interaction window on the guild faction page, its confirmation form shown", O::Window, 55,
     kBuilt, P::TextRows, L"#0/0/4", 3},
    // Opened by the server's notice naming a player: the title names the player, the chosen
    // judgement's description shows under the six judgements.
    {"Vote", "the vote window on a player the server names: its title, six judgements and the chosen one's description", O::Record,
     56, kBuilt, P::Names, nullptr, 2},
    // The party window.
    {"Party", "the party window", O::PartyWindow, kGmViewChildPartyWindow, kBuilt, P::Bar, nullptr, gallerystate::kPartyRows},
    // The HUD children, one at a time over the demo map.
    {"HudBundle", "the bundle slot: the button of the bundle the player carries", O::Hud, kGmViewChildBundle, kBuilt, P::Hud,
     nullptr, 1},
    {"HudChat", "the chat", O::Hud, kGmViewChildChat, kBuilt, P::TextRows, L"Log", 10},
    // The compass: a dot for each of the six players around, and a drawing (a ring about the player).
    {"HudCompass", "the compass: the dots of the six players around and a drawing, a ring about the player", O::Hud, kGmViewChildCompass, kBuilt, P::Hud, nullptr, 6},
    {"HudDamageMonitor", "the damage monitor: the player hit twice by one skill and once by another", O::Hud,
     kGmViewChildDamageMonitor, kBuilt, P::Hud, nullptr, gallerystate::kHudSkillsDamageRows},
    {"HudClock", "the clock on the server's time", O::Hud, kGmViewChildClock, kBuilt, P::TextRows, nullptr, 1},
    {"HudEffects", "the effects strip: three effects on the player and its morale", O::Hud, kGmViewChildEffects, kBuilt,
     P::Hud, nullptr, gallerystate::kHudSkillsEffectCount},
    {"HudDistrict", "the district selector: the district entered", O::Hud, kGmViewChildDistrict, kBuilt, P::Hud, nullptr, 1},
    {"HudDnStat", "the connection indicator: a good round trip's picture", O::Hud, kGmViewChildDnStat, kBuilt, P::Hud, nullptr, 1},
    {"HudLevelProgress", "the level progress: the experience within the level", O::Hud, kGmViewChildLevelProgress, kBuilt, P::Hud,
     nullptr, 1},
    {"HudMissionProgress", "the mission progress: a labelled bar at its value", O::Hud, kGmViewChildMissionProgress, kBuilt,
     P::Hud, nullptr, 1},
    {"HudMissionStatus", "the mission status: the party's message, its countdown and cancel button", O::Hud,
     kGmViewChildMissionStatus, kBuilt, P::Hud, nullptr, 1},
    // The same panel without a party or mission line: the match's score boxes (child 0).
    {"HudMissionScore", "the mission status in a match: two score boxes with their labels", O::Hud,
     kGmViewChildMissionStatus, kBuilt, P::Hud, nullptr, gallerystate::kHudMissionScoreBoxes,
     "a form rectangle of the \"MissionStatus\" container that holds the box list's 466 x 208 (the gallery's form "
     "gives the party line's 200 x 120, so the boxes stand below it)"},
    // The text queues, each with what the server sends it: the entry shown carries the state's
    // texts, drawn in as many rows of text as they lay out lines.
    {"HudNpcDialogue1", "the first dialogue queue: an agent's spoken line, its name and the speaker's portrait",
     O::Hud, kGmViewChildNpcDialogue1, kBuilt, P::Hud, nullptr, 0},
    {"HudNpcDialogue2", "the second dialogue queue: an agent's spoken line, its name and the speaker's portrait",
     O::Hud, kGmViewChildNpcDialogue2, kBuilt, P::Hud, nullptr, 0},
    {"HudBlurb", "the blurb queue: the character's notice lines, a header and two bulleted lines",
     O::Hud, kGmViewChildBlurb, kBuilt, P::Hud, nullptr, 0},
    {"HudHint", "the hint queue: a hint's text beside the skill it names",
     O::Hud, kGmViewChildHint, kBuilt, P::Hud, nullptr, 0},
    {"HudNotifyText", "the notification lines: a mission's announcement",
     O::Hud, kGmViewChildNotifyText, kBuilt, P::Hud, nullptr, 0},
    {"HudSkillBar", "the skill bar", O::Hud, kGmViewChildSkillBar, kBuilt, P::Hud, nullptr, gallerystate::kHudSkillBarSkills},
    {"HudSkillMonitor", "the skill monitor: the selected player's skill warming up for 1.5 s", O::Hud,
     kGmViewChildSkillMonitor, kBuilt, P::Hud, nullptr, 1},
    {"HudSkillUpkeep", "the upkeep strip: two effects the player maintains on a party member", O::Hud, kGmViewChildSkillUpkeep,
     kBuilt, P::Hud, nullptr, gallerystate::kHudSkillsUpkeepCount},
    {"HudSkillWarmup", "the warm-up bar: the player's skill warming up for 4 s", O::Hud, kGmViewChildSkillWarmup, kBuilt,
     P::Hud, nullptr, 1},
    {"HudStatEnergy", "the energy bar", O::Hud, kGmViewChildStatEnergy, kBuilt, P::Hud, nullptr, 1},
    {"HudStatHealth", "the health bar", O::Hud, kGmViewChildStatHealth, kBuilt, P::Hud, nullptr, 1},
    {"HudStartMenuBar", "the start menu bar: its picture and caption", O::Hud, kGmViewChildStartMenuBar, kBuilt, P::Hud, nullptr, 1},
    {"HudTarget", "the target's status", O::Hud, kGmViewChildTarget, kBuilt, P::Hud, nullptr, 1},
    {"HudBtnTrade", "the trade button: its caption", O::Hud, kGmViewChildBtnTrade, kBuilt, P::Hud, nullptr, 1},
    {"HudWeaponBar", "the weapon bar: four sets, three holding weapons, the first active", O::Hud, kGmViewChildWeaponBar, kBuilt,
     P::Hud, nullptr, 3},
    // Everything together.
    {"HudAll", "every HUD element", O::HudAll, 0, kBuilt, P::Drawn, nullptr, 0},
    // The store's catalogue: its entries priced as the local world prices them, then a price
    // answer that prices nothing (nothing listed).
    // The list's view shows two rows whole and a third cut by its edge.
    {"StoreListed", "the store's catalogue priced as the local world prices it: each row its picture and name", O::Store, 1,
     kBuilt, P::Catalogue, nullptr, 2},
    {"StoreUnlisted", "the store's catalogue when the price answer prices nothing (empty)", O::Store, 0, kBuilt, P::Catalogue, nullptr, 0},
    // The guild window's other pages (the roster is the Guild row's).
    {"GuildStatus", "the guild's message of the day and history", O::Window, 14, kBuilt, P::Names, nullptr, gallerystate::kGuildHistory},
    {"GuildAlliance", "the guild's alliance of three guilds", O::Window, 14, kBuilt, P::Names, nullptr, gallerystate::kGuildAlliance},
    // The tournament window on the parties' page of the generated tournament.
    {"AutoTournParties", "the automatic tournament window on a tournament's parties: the eight parties' rows", O::Record, 9, kBuilt,
     P::Names, nullptr, gallerystate::kPvpTournamentParties},
    // The book window: a tome of four pages, opened as the server opens a book.
    {"Book", "a tome of four pages", O::Book, gallerystate::kBookChild, kBuilt, P::TextRows, L"#0/1/4/0/2", gallerystate::kBookPageCount},
    // The vendor window switched to its Sell page by a click on its tab: the carried items.
    {"VendorSell", "the vendor window on its Sell page: the items of both bags", O::Window, 54, kBuilt, P::Names, nullptr,
     gallerystate::kFirstBagItems + gallerystate::kSecondBagItems},
    // The tome turned to its first page: the page's picture on the left, its title and text on
    // the right (the probe reads the text).
    {"BookSpread", "a tome open at its first page", O::BookSpread, gallerystate::kBookChild, kBuilt, P::TextRows, L"#0/1/1/0/3", 1},
    // The vendor window on the guild registration page (its name form) and on the guild hall's
    // services (three offered, the page sized to list all three).
    // The registration page's name form: the name's and the tag's labels, the name's hint and the
    // naming rules' lines of both (four each), one row of text a line.
    {"VendorGuildRegister", "the vendor window on the guild registration page: its name form's labels, hint and rules", O::Window,
     54, kBuilt, P::Lines, L"#0/0/2", 11},
    {"VendorGuildService", "the vendor window on the guild hall's services", O::Window, 54, kBuilt,
     P::TextRows, L"#0/0/3", 3},
    // The mercenary roster with two slots bought and filled (last: a roster hero gives the party
    // window its hero panel for good): the preview and both slots' rows, each a doll of a character.
    {"MercenaryRosterHired", "the mercenary roster: two hired mercenaries in their slots, the first previewed", O::Window, 24,
     kBuilt, P::Dolls, nullptr, gallerystate::kPartyMercenarySlots + 1},
    // The observer's HUD, in an observed match of two teams the client is moved into as the
    // server moves it: the mode lasts until the connection ends, so these rows come last.
    {"HudObserveAuto", "the observer's camera panel: the automatic camera's check box, checked, and the interface toggle",
     O::Hud, kGmViewChildObserveAuto, kBuilt, P::Hud, nullptr, 2},
    {"HudObservedParties", "the observed parties: one roster panel a team, titled with its name", O::Hud,
     kGmViewChildObservedParties, kBuilt, P::Hud, nullptr, gallerystate::kHudObserveParties},
};

} // namespace

const std::vector<GalleryRow>& GalleryRows() { return kRows; }

std::vector<uint32_t> GalleryHudChildren() {
    std::set<uint32_t> ids;
    for (uint32_t observing = 0; observing < 2; ++observing) {
        uint32_t count = 0;
        const GmHudPlacement* table = GmViewHudPlacements(observing, &count);
        for (uint32_t i = 0; i < count; ++i) ids.insert(table[i].childId);
    }
    return {ids.begin(), ids.end()};
}

std::string GalleryMissing(const std::vector<GalleryRow>& rows) {
    std::string missing;
    auto has = [&](GalleryOpen open, uint32_t index) {
        return std::any_of(rows.begin(), rows.end(), [&](const GalleryRow& r) {
            const GalleryOpen o = r.open == GalleryOpen::Record ? GalleryOpen::Window : r.open;
            return o == open && r.index == index;
        });
    };
    auto add = [&](const std::string& name) { missing += (missing.empty() ? "" : ", ") + name; };
    for (uint32_t i = 0; i < kGmWindowCount; ++i)
        if (!has(GalleryOpen::Window, i)) {
            std::string name;
            for (const wchar_t* c = GmViewWindowDef(i).name; *c; ++c) name += char(*c);
            add("window " + std::to_string(i) + " " + name);
        }
    for (uint32_t id : GalleryHudChildren())
        if (!has(GalleryOpen::Hud, id)) add("HUD child " + std::to_string(id));
    if (!has(GalleryOpen::PartyWindow, kGmViewChildPartyWindow)) add("the party window");
    return missing;
}

std::string GalleryPendingNames(const std::vector<GalleryRow>& rows) {
    std::string names;
    for (const GalleryRow& r : rows)
        if (r.pending) names += (names.empty() ? "" : ", ") + std::string(r.name);
    return names;
}

bool GalleryRowBound(const GalleryRow& row) {
    if (row.open == GalleryOpen::Window || row.open == GalleryOpen::Record)
        return GmViewPartIsSet(GmViewWindowDef(row.index).procPart) != 0;
    if (row.open == GalleryOpen::PartyWindow || row.open == GalleryOpen::Hud)
        // The trade button and the district selector are made by the view itself, with their own
        // procedures, not through a part of the client's bindings.
        return GmViewPartIsSet(row.index) != 0 || row.index == kGmViewChildBtnTrade || row.index == kGmViewChildDistrict;
    return true;
}
