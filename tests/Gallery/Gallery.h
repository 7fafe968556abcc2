// The window gallery: every window of the in-game window table, the party window and every HUD
// element of the view drawn through the real renderer on Direct3D 9 over one generated game
// state, one picture each, with a manifest, and probed.
//
//   GalleryTable.cpp   the rows: what is pictured, how it is opened, what its probe reads
//   GalleryState.cpp   the generated state, built only through the services' message handlers
//   GalleryShots.cpp   the fixture: the view on a one-colour backdrop, opening, capture, manifest
//   GalleryProbes.cpp  the probes and the test cases
//
// Pictures go to HV_GALLERY_OUT when it names a folder (scripts/gallery.sh sets it), else into
// the test's temporary folder. The content (the shared UI art and the gallery's own icons) comes
// from the gallery archive build/gallery/gallery.dat, which the CTest setup test GalleryContent
// builds with the project's tools (tests/Gallery/GalleryContent.sh).
//
// Test threads only.
#pragma once

#include "tests/support/UiGameWindow.h"
#include "tests/world/WorldContent.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// A folder in the system's temporary folder named STEM_N, N the smallest number whose folder
// this object creates anew (one another run holds is passed over), removed with what it holds
// when the object goes. While no other run holds one its name is the same in every run: the
// template windows show the scratch player folder's path, and two runs give the same pictures.
class GalleryScratchFolder {
public:
    explicit GalleryScratchFolder(const wchar_t* stem);
    ~GalleryScratchFolder();
    GalleryScratchFolder(const GalleryScratchFolder&) = delete;
    GalleryScratchFolder& operator=(const GalleryScratchFolder&) = delete;
    // The folder's full path, without a trailing backslash.
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// How a row is opened.
enum class GalleryOpen : uint32_t {
    Window,      // the window-table row `index`, through GmViewWindowOpen
    PartyWindow, // the party window (view child 89), through GmViewPartyWindowOpen
    Hud,         // the view's HUD child `index`, shown alone over the demo map
    HudAll,      // every HUD child shown together over the demo map
    Record,      // the window-table row `index`, opened by its notification with the record
                 // that notification carries (gallerystate::OpenByRecord)
    Store,       // the store's catalogue; `index` 1 prices its products as the local world
                 // does (tests/peers/LocalStore.h), 0 prices none (nothing listed)
    Book,        // the book window (view child `index`), opened by the item service's book
                 // notice for the state's book item (gallerystate::OpenBook)
    BookSpread,  // the same book turned to the spread of its first page
                 // (gallerystate::OpenBookSpread)
};

// The row's content probe.
enum class GalleryProbe : uint32_t {
    Cover,    // only the common probes (backdrop outside, covered inside)
    TextRows, // at least `expect` rows of text pixels in the child named `child`
    Cells,    // `expect` item cells holding the gallery's icon colour, in `child` when it is named
    Drawn,    // a HUD element: its picture differs from the HUD-hidden one inside its rectangle
    Bar,      // `expect` health bars of agents the state gives, each fill ending within 2 pixels of
              // the agent's generated health
    Places,   // the map window: the colours of the state's world pictures, the player's arrow and
              // its markers at their places (gallerystate::ProbeMapPlaces)
    Names,    // `expect` rows each showing one of the names the state gives (gallerystate::NamesOf),
              // their text read from the row's text and drawn (ink in its rectangle)
    Catalogue, // the store: every listed row within the list's view shows its entry's picture
               // colour and its name drawn, at least `expect` such rows; `expect` 0: none listed
    Dolls,    // at least `expect` character dolls shown, each showing the character
              // (gallerystate::ProbeDolls)
    Lines,    // exactly `expect` rows of text pixels in the child named `child`: a text its control
              // draws itself, one row a line
    Graph,    // the score chart: every team's line through its score samples of the shown measure,
              // `expect` teams (gallerystate::ProbeScoreGraph)
    Checks,   // the equipment-set window's four check boxes: `expect` of them kept by the state, each
              // box's mark showing the one look of its state (gallerystate::ProbeChecks)
    Standings, // the attributes window: `expect` faction rows, each bar's fill ending within 2 pixels
               // of the standing the state gives (gallerystate::ProbeStandings)
    Hud,      // a HUD element's content: its bars' fill against the state's fractions, or `expect`
              // icons (gallerystate::ProbeHud); a text queue's entry (gallerystate::ProbeHudText)
};

struct GalleryRow {
    const char* name;     // the picture's name (NN-name.bmp)
    const char* shows;    // what the picture shows (the manifest says it)
    GalleryOpen open;
    uint32_t index;       // window-table index or view child id
    bool pending;         // its window is still being built: no procedure bound yet
    GalleryProbe probe;
    const wchar_t* child; // the child the probe reads by its form name, or by its ids ("#3",
                          // "#6/0") where the window names none (null: the window itself)
    uint32_t expect;      // what the state gives the probe
    // What the row's picture still waits for (content the gallery lacks: a form, a font, a
    // record of the state); null when nothing. Such a row is pictured and measured, its
    // cover probe and problem lines are reported, not asserted.
    const char* waits = nullptr;
};

// The table, in picture order.
const std::vector<GalleryRow>& GalleryRows();
// The view's HUD children: the union of the player's and the observer's placement tables.
std::vector<uint32_t> GalleryHudChildren();
// The window-table rows and HUD children that no row of `rows` pictures, by name ("" when
// every one has a row).
std::string GalleryMissing(const std::vector<GalleryRow>& rows);
// The rows marked pending, by name.
std::string GalleryPendingNames(const std::vector<GalleryRow>& rows);
// The row's procedure is bound (the composition root's bindings set it).
bool GalleryRowBound(const GalleryRow& row);

// Rows of text in the box: runs of pixel rows holding text pixels (bright in every channel; where
// `under` is given, only pixels it does not hold count), apart by at least two rows without
// (GalleryProbes.cpp).
uint32_t GalleryTextBands(const UiGamePicture& p, const UiGamePicture* under, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);

// Ink in the box (right and bottom excluded): pixels far (more than 64 in a channel) from the
// box's most common colour, its ground: the glyphs of a text drawn there (GalleryProbes.cpp).
uint32_t GalleryInkIn(const UiGamePicture& p, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);

// The backdrop: one colour no art of the gallery uses.
constexpr uint32_t kGalleryBackdrop = 0xFF10E0F0u;
// The gallery's item and skill icon colour: one colour the probes look for.
constexpr uint32_t kGalleryIconColour = 0xFFC0F020u;
constexpr uint32_t kGalleryWidth = 1280, kGalleryHeight = 720;

// Two colours alike: red, green and blue each within `tolerance` (alpha not compared).
inline bool GalleryNear(uint32_t a, uint32_t b, int32_t tolerance) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// A rectangle of the picture in pixels (right and bottom excluded).
struct HudBox {
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// A rectangle of frame units in pixels of a picture `width` x `height` of the screen (the topmost
// ancestor of `inside`), clamped to the picture; HudPixels: a frame's own rectangle.
HudBox GalleryPixels(FrameId inside, struct FrameRect r, uint32_t width, uint32_t height);
HudBox HudPixels(FrameId f, const UiGamePicture& picture);

// A bar's fill read along its middle pixel rows (clear of its frame's top and bottom edges): past
// the frame at either end (a run of the end pixel's colour, at most `maxEdge` pixels: a longer run
// is no frame, the bar starts or ends with its fill), the fill's colour (a little inside its start,
// where the frame may blend in) from its start to after its last column (a text drawn over the fill
// does not cut it short); the longest fill of those rows. Colours alike within `tolerance`.
struct HudBarRead {
    uint32_t start = 0, end = 0, inside = 0;
};
HudBarRead GalleryReadBar(const UiGamePicture& p, const HudBox& b, uint32_t maxEdge, int32_t tolerance);
// The HUD's bars: frames at most this wide; no limit for the windows' framed bars.
inline constexpr uint32_t kHudBarEdge = 6, kGalleryAnyEdge = 0xFFFFFFFFu;

// A text for the log and the manifest: characters beyond ASCII as "?".
std::string GalleryNarrow(const std::wstring& w);

// Blobs (4-connected) of the picture's pixels for which `test` holds, within x1..x2 by y1..y2
// (right and bottom excluded): one per icon or cell showing its colour.
template <class F>
uint32_t GalleryCountBlobs(const UiGamePicture& p, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, F test) {
    std::vector<uint8_t> seen(size_t(p.width) * p.height, 0);
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    uint32_t blobs = 0;
    for (uint32_t y = y1; y < y2; ++y)
        for (uint32_t x = x1; x < x2; ++x) {
            if (seen[size_t(y) * p.width + x] || !test(p.At(x, y))) continue;
            ++blobs;
            stack.assign(1, {x, y});
            seen[size_t(y) * p.width + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                const int32_t next[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& d : next) {
                    const int64_t nx = int64_t(cx) + d[0], ny = int64_t(cy) + d[1];
                    if (nx < x1 || ny < y1 || nx >= x2 || ny >= y2) continue;
                    const size_t at = size_t(ny) * p.width + size_t(nx);
                    if (seen[at] || !test(p.At(uint32_t(nx), uint32_t(ny)))) continue;
                    seen[at] = 1;
                    stack.push_back({uint32_t(nx), uint32_t(ny)});
                }
            }
        }
    return blobs;
}

// The generated state (GalleryState.cpp, which sees the services' kit). One deterministic
// state: the same calls give the same state.
namespace gallerystate {
inline constexpr uint32_t kPlayer = 1;
inline constexpr uint32_t kAgent = 40;
inline constexpr uint32_t kMission = 10;
inline constexpr uint32_t kQuestCount = worldcontent::kQuestCount;
inline constexpr uint32_t kFirstBagItems = 12, kSecondBagItems = 7;
inline constexpr uint32_t kChatLines = 40;
// The player's skills on the bar, quests, bags and items, chat lines; after the player was
// announced.
void Build();
// The empty state: nothing but the player's own inventory, empty (the item service holds its
// windows to an announced own inventory, which the server sends on entry).
void BuildEmpty();
// The social state (GalleryStateSocial.cpp): the own party of two players, a hero and a
// henchman, with their health.
inline constexpr uint32_t kPartyAgentSecond = 61, kPartyAgentHero = 62, kPartyAgentHenchman = 63;
inline constexpr uint32_t kPartyRows = 4;
void BuildSocial();
// The health fraction the state gives the agent, or a negative value for an agent it does not.
float PartyHealth(uint32_t agent);
// The state around the player (GalleryStateWorld.cpp): the templates in a scratch player folder
// (the test's temporary folder), six other players, a tournament of eight parties with scores and
// a page of feats; EndWorld forgets the folder.
void BuildWorld();
// The empty state's part: the template folder pointed at an empty scratch folder.
void BuildWorldEmpty();
void EndWorld();
// The server's answer to a request for the feats' page (the page of BuildWorld again).
void FeatsAnswer();
// The feats' texts of that page, in order.
std::vector<std::wstring> FeatTexts();
// The lines the world's windows add to the view's forms (their sizes), then their own forms.
const wchar_t* WorldForms();
// Opens the window-table row `index` by the notification its window is opened on, with that
// notification's record; the window, or 0.
FrameId OpenByRecord(FrameId view, uint32_t index);
// 1 when OpenByRecord makes the row's record.
bool MakesRecord(uint32_t index);
// The player trade (GalleryStateTrade.cpp): the partner and the partner's items; OpenTrade opens
// the trade window as a trade the partner proposes, with both sides' offers submitted;
// CloseRecord ends a row opened by its record where the window waits for the server to close
// (the trade's cancel answered).
inline constexpr uint32_t kTradePartnerItems = 3, kTradeOwnItemCount = 3;
void BuildTrade();
FrameId OpenTrade(FrameId view);
void CloseRecord(FrameId view, uint32_t index);
// The first quest's objectives (three, the last one done), as the server sends a quest's coded
// objectives text.
inline constexpr uint32_t kFirstQuestObjectives = 3;
void BuildQuestObjectives();
// The feat board handed the feat set of the state (the character service's feat notice, kind 2),
// its page as the server answers the board's request; the board, or 0.
inline constexpr uint32_t kFeatEntries = 5;
FrameId OpenFeatBoard(FrameId view);
// A tome of four pages, known to the item service (BuildTrade adds it); OpenBook opens it as
// the server's book notice does; the book window, or 0.
inline constexpr uint32_t kBookChild = 10;
FrameId OpenBook(FrameId view);
// The tome's pages (GalleryStateBook.cpp): each page's title and text as the server sends a
// book's page texts; the line of the view's form that places the book window; the book opened
// and turned to the spread of its first page.
inline constexpr uint32_t kBookPageCount = 4;
inline constexpr uint32_t kBookSpreadView = 1; // the tome's child that shows the open spread
void BuildBookPages();
const wchar_t* BookForms();
FrameId OpenBookSpread(FrameId view);
// The empty state's tome: the same item with none of its pages found yet (BuildEmpty adds it).
void BuildBookEmpty();
// The lines the gallery adds to the view's form (where the chat sits), then the chat's forms
// (profile text).
const wchar_t* SocialForms();
// After the state is built, with the view made: the chat opened.
void ShowSocial(FrameId view);
// The friends and the guild (GalleryStateGuild.cpp): the contacts as the account connection
// posts them (list type as the server numbers it: 1 friend, 2 ignored; status 0 offline, 1-3
// online), the account connection read as logged in; a guild of twelve members (the player
// leads it) in an alliance of three guilds, with its history and message of the day. EndGuild
// gives the friends window the real connection query back.
struct GalleryContact {
    uint32_t type, status;
    const wchar_t* name;
    const wchar_t* character;
};
struct GalleryMember {
    const wchar_t* name;
    const wchar_t* character;
    uint32_t rank, status;
};
inline constexpr uint32_t kGuildMembers = worldcontent::kGuildMembers, kGuildHistory = worldcontent::kGuildHistory,
                           kGuildAlliance = worldcontent::kGuildAlliance, kNpcAnswerRows = 3, kVendorOffers = 10;
const std::vector<GalleryContact>& GalleryContacts();
const std::vector<GalleryMember>& GalleryGuildMembers();
const std::vector<std::wstring>& GalleryGuildHistory();
void BuildGuild();
void EndGuild();
// The forms the vendor window's pictures need (profile text, added to SocialForms').
const wchar_t* GuildForms();
// Before a row opens: the guild rows pick the guild page they picture (the player joins the
// guild for them and leaves it before any other window opens); the interaction window's
// dialog (its text, three answer rows and a closing button) arrives, which opens it; the
// vendor's pages (Buy with ten offers, then Sell) arrive likewise.
void BeforeOpen(const GalleryRow& row);
// The names probe: the frames of the row's window that show one name each (a friend, a guild
// member, an allied guild, a history event) with their shown text, and the names the state gives
// the row (empty for other rows).
struct GalleryNameFrame {
    FrameId frame;
    std::wstring text;
};
// The shown frames under `frame` (depth first) with the procedure; the first of them, or 0.
void ShownFramesWith(FrameId frame, FrameProc proc, std::vector<FrameId>* out);
FrameId FirstShownWith(FrameId frame, FrameProc proc);
std::vector<GalleryNameFrame> NameFrames(FrameId window, const GalleryRow& row);
std::vector<std::wstring> NamesOf(const GalleryRow& row);
// The world map window and the vendor's faction page (GalleryStateMap.cpp): before the map window opens, the character's explored area, the world
// markers and the party flag arrive; before the vendor's interaction window opens, the faction
// page arrives, which opens it.
void BuildMap();
void EndMap();
void BeforeOpenMap(const GalleryRow& row);
// The places probe of the map window: the explored tiles' and the unexplored base picture's
// colours, the player's arrow and the markers' icon where the state puts them (a marker the
// server hides where the character has not been stays away); what it measured.
std::string ProbeMapPlaces(FrameId window, const UiGamePicture& picture, const GalleryRow& row);
// The vendor's Sell page (GalleryStateSell.cpp): the row that pictures it; the tab a row switches
// to once its window is open (clicked as the player clicks it), or 0; the page's item rows; the
// names the state gives them; the page's forms (profile text, added to SocialForms').
bool IsSellRow(const GalleryRow& row);
FrameId TabToClick(FrameId window, const GalleryRow& row);
std::vector<FrameId> SellRows(FrameId window);
std::vector<std::wstring> SellNames();
const wchar_t* SellForms();
// The bag item of carried bag `n` (0 or 1) described to the item service, before the bag that
// holds it arrives; its id. ShowSellBags: the player's remembered choice shows both bags in the
// vendor's lists.
uint32_t DescribeBagItem(uint32_t n);
void ShowSellBags();
// Before the Inventory row opens: the player's remembered bag is the first, so the window opens
// on that bag's window (its child 0).
void ShowFirstBag(const GalleryRow& row);
// The account's skills (GalleryStateSkills.cpp): its first chapter of content and kTomeSkills
// skills of the tome's profession unlocked, as the account server unlocks each; EndSkills forgets
// the chapter.
inline constexpr uint32_t kTomeSkills = 6;
const std::vector<uint32_t>& TomeSkills();
// The skills the gallery shows, each named with a string of its own (75000 on); a skill's name.
const std::vector<uint32_t>& GallerySkills();
uint32_t GallerySkillName(uint32_t skill);
// The name a skill of the bar (the first kHelpGuideBarSkills of them) shows; null for others.
const wchar_t* GalleryBarSkillName(uint32_t skill);
// The skill capture row's names probe: the shown skill cards' name texts, and the name the
// trader's first offer shows there.
std::vector<FrameId> SkillCardTexts(FrameId window);
std::vector<std::wstring> SkillCardNames();
void BuildSkills();
void EndSkills();
// The skill card's forms and the list windows' group header (profile text, added to
// SocialForms').
const wchar_t* SkillForms();
// The store's catalogue (GalleryStateStore.cpp): the shown rows of its product list, in list
// order, with the frame that clips them (the list's view); the colour of the entry's picture in
// the gallery's art (0: an entry the gallery pictures not).
struct GalleryStoreRow {
    FrameId row, picture, name;
    uint32_t entry;
};
std::vector<GalleryStoreRow> StoreListRows(FrameId store, FrameId* clip);
uint32_t StorePictureColour(uint32_t entry);
// The windows rows open by their notification with the state they wait for
// (GalleryStateRows.cpp): the announcement, opened by the character service's announced text of
// kAnnouncementLines paragraphs.
inline constexpr uint32_t kAnnouncementLines = 3;
// The pet of the player's pet commander row, opened by the view's command for the pet once the
// server added it; the health fraction the state gives a pet, or a negative value for an agent
// that is none.
inline constexpr uint32_t kPetAgentPlayer = 64;
float PetHealth(uint32_t agent);
// Before a window row opens: the state it waits for arrives (the deck builder: the player's
// professions).
void BeforeOpenRow(const GalleryRow& row);
// The lines those rows' windows add to the view's forms (their sizes), then their own forms.
const wchar_t* RowForms();
// The character's composite data with the faces and hair styles of every campaign (the
// stylist's choices); the state and the empty state both have it.
void BuildCharacterData();
// The dolls probe: every character doll of the window that shows (8 x 8 pixels at least, as its
// ancestors clip it) shows the character's body colour; at least `expect` of them; what it
// measured.
std::string ProbeDolls(FrameId window, const UiGamePicture& picture, const GalleryRow& row);
bool MakesRowRecord(uint32_t index);
FrameId OpenRowByRecord(FrameId view, uint32_t index);
// The player's heroes and their pets (GalleryStateHeroes.cpp): the commander rows, each opened by
// the view's command for the hero (or the hero's pet) of its commander slot. The party's hero
// holds slot 0 (its roster record and agent arrive with the state); the row of slot k brings k
// more heroes into the party and CloseHeroes takes them (and the pets) out again. The health
// fraction the state gives a hero or a hero's pet, or a negative value for an agent that is none; the energy fraction the
// state gives a hero, or a negative value for an agent that is none.
void BuildHeroes(bool state);
bool MakesHeroesRecord(uint32_t index);
FrameId OpenHeroesByRecord(FrameId view, uint32_t index);
void CloseHeroes(FrameId view, uint32_t index);
float HeroesHealth(uint32_t agent);
float HeroesEnergy(uint32_t agent);
// The competitive windows (GalleryStatePvp.cpp): the match's score history of kPvpScoreTeams
// teams (1 and 2) of kPvpScoreSamples samples and kPvpObservableMatches matches listed for
// observers, as the server sends them; a sample's value of a
// measure (0-2); the score chart's size and form; the graph probe: each team's line passes
// through its samples' points in the team's colour; what it measured.
inline constexpr uint32_t kPvpScoreTeams = 2, kPvpScoreSamples = 90;
uint32_t PvpScoreValue(uint32_t team, uint32_t sample, uint32_t measure);
void BuildPvp();
const wchar_t* PvpForms();
std::string ProbeScoreGraph(FrameId window, const UiGamePicture& picture, const GalleryRow& row);
// The tournament's eight parties, by name (BuildWorld sends them); the names probe's rows of the
// competitive windows (the frames showing one name each and the child that shows it) and the
// names the state gives them (empty for other rows).
inline constexpr uint32_t kPvpTournamentParties = 8, kPvpObservableMatches = 3, kPvpBattleRows = 3;
const std::vector<std::wstring>& PvpTournamentParties();
// How long ago the tournament began, as its slot tells it (a fixed date, whatever day it is).
uint32_t PvpTournamentStartedAgo();
void PvpNameRows(FrameId window, const GalleryRow& row, std::vector<FrameId>* rows, uint32_t* child);
std::vector<std::wstring> PvpNames(const GalleryRow& row);
// The observer's selection, opened as the player opens it, then the server's answer to its
// request: the matches listed; the battle guide, opened once the server offered the battles.
bool MakesPvpRecord(uint32_t index);
FrameId OpenPvpByRecord(FrameId view, uint32_t index);
// The item windows' state (GalleryStateItems.cpp): the account storage's first pane holds
// kStorageItems items and its second the items an upgrade and a salvage are made of; the
// auxiliary bag holds kAuxItems waiting items. The storage window opens on the storage keeper's
// notice, the upgrade window on the server's answer to a component dropped on an item, the
// salvage window on its answer to a salvage kit dropped on an item of kSalvageComponents
// components.
inline constexpr uint32_t kStorageItems = 9, kAuxItems = 5, kSalvageComponents = 2;
void BuildItems();
bool MakesItemsRecord(uint32_t index);
FrameId OpenItemsByRecord(FrameId view, uint32_t index);
// The item windows' forms (profile text, added to SocialForms'); before the equipment-set window
// opens, the sets the player keeps (EquipSetChecked: set 0-3 kept).
const wchar_t* ItemsForms();
void BeforeOpenItems(const GalleryRow& row);
bool EquipSetChecked(uint32_t set);
// The checks probe: the boxes' marks, the kept sets' one look and the others' another; what it
// measured.
std::string ProbeChecks(FrameId window, const UiGamePicture& picture, const GalleryRow& row);
// The templates (GalleryStateTemplates.cpp): the scratch player folder's skill and equipment
// templates, saved as the player saves them (BuildWorld); EndTemplates forgets them (EndWorld).
// Before a template window opens by its record: the player's professions as the server records
// them (the same in a run of these rows alone as after every earlier row).
// After a template window of the player's equipment opens (the code and save windows), the
// server's answer to its request: the equipment record of what the player wears (nothing in the
// empty state). The names probe of the template browsers: the rows whose window lists the
// folder's templates, the shown template rows (the name is the row's child 0) and the names the
// state gives the row.
inline constexpr uint32_t kTemplatesSkillCount = 2, kTemplatesEquipCount = 1, kTemplatesWornCount = 4;
void BuildTemplates();
void EndTemplates();
void BeforeTemplatesOpen(uint32_t index);
void AnswerTemplatesEquipment(uint32_t index);
bool IsTemplatesRow(const GalleryRow& row);
std::vector<FrameId> TemplatesRows(FrameId window);
std::vector<std::wstring> TemplatesNames(const GalleryRow& row);
// The party windows (GalleryStateParty.cpp): the parties the party search lists, as the server
// lists them before the search window opens; BuildParty marks the generated state built (false:
// the empty state, where nothing is sent).
// The names probe's rows and names of those windows (false for other rows).
inline constexpr uint32_t kPartySearchListed = worldcontent::kListedCount;
// The mission selection, opened as the server's offer of battles opens it: the random map's row
// and three offered maps.
inline constexpr uint32_t kSelectMissionRows = 4;
bool MakesPartyRecord(uint32_t index);
FrameId OpenPartyByRecord(FrameId view, uint32_t index);
void BuildParty(bool state);
// The party search's chat folder (a scratch folder made when the row opens) removed; at the end.
void EndParty();
void BeforeOpenParty(const GalleryRow& row);
bool PartyNameFrames(FrameId window, const GalleryRow& row, std::vector<GalleryNameFrame>* out);
bool PartyNamesOf(const GalleryRow& row, std::vector<std::wstring>* names);
// The windows placed by their forms (GalleryStateForms.cpp): their lines in the view's forms and
// the dye window's own form; the player's points, the dye and the item it dyes; the dye window
// opened as the inventory's drop of the dye on the item opens it (on the empty state, which
// holds no dye, as the view's table opens it).
const wchar_t* FormsForms();
void BuildForms();
bool MakesFormsRecord(uint32_t index);
FrameId OpenFormsByRecord(FrameId view, uint32_t index);
// The help guide's names probe: its quests group's link rows with their labels, and the state's
// quests' names.
bool IsFormsNamesRow(const GalleryRow& row);
std::vector<GalleryNameFrame> FormsNameFrames(FrameId window);
std::vector<std::wstring> FormsNames();
// The standings probe of the attributes window: each faction row's bar fill ends within 2 pixels
// of the standing the state gives over its cap; `expect` rows shown; what it measured.
std::string ProbeStandings(FrameId window, const UiGamePicture& picture, const GalleryRow& row);
// The help guide's entries of its group `group` (each a link row) with their labels.
std::vector<GalleryNameFrame> HelpGuideLinks(FrameId window, uint32_t group);
// The party's minions (PartyMinions): before the window opens the instance turns competitive and
// the own party's team gets kPartyMinionRows minions; CloseParty takes them out and brings the
// ordinary instance back. A minion's health fraction (negative for another agent or while no
// minion is listed). The hired mercenaries (MercenaryRosterHired): kPartyMercenarySlots slots
// bought and filled before the roster opens (they stay: the row is the table's last). After
// "PartyMinionsJoined" opens (AfterOpenParty), kPartyMinionsJoining more minions join its lists.
inline constexpr uint32_t kPartyMinionRows = 2, kPartyMinionsJoining = 4, kPartyMercenarySlots = 2;
void AfterOpenParty(const GalleryRow& row);
void CloseParty(const GalleryRow& row);
float PartyMinionHealth(uint32_t agent);
// The HUD's state (GalleryStateHud.cpp): the HUD elements' lines in the view's form; the
// player's energy as the server sends it (BuildHud, with the state). Before a HUD row opens: the
// target row's selection (the player selects the own character; the next HUD row ends it). The
// HUD rows' content probe: the stat bars' and the target's fill against the state's fraction,
// else the icons in the element (the skill bar's kHudSkillBarSkills), `expect` of them; what it
// measured.
inline constexpr uint32_t kHudSkillBarSkills = 8;
const wchar_t* HudForms();
void BuildHud();
void BeforeOpenHud(const GalleryRow& row);
std::string ProbeHud(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
// The HUD's skill and effect elements (GalleryStateHudSkills.cpp): the lines they add to the
// view's form (the effects strip, the skill monitor, the damage monitor); BuildHudSkills marks the
// state built (false: the empty state, where nothing is sent); before a HUD row opens,
// what the last of these rows left in the scene is taken back and the row's own state arrives as
// the server sends it (the effects on the player and its morale, the upkeeps, the weapon sets,
// a carried bundle, a skill warming up, hits taken); on its close the state the scene does not
// show is taken back. Their content probe; what it measured. The HUD's readers they share
// (GalleryStateHud.cpp): a frame's rectangle in pixels, a bar's fill, the icon blobs in a box.
uint32_t HudIcons(const UiGamePicture& p, const HudBox& box);
inline constexpr uint32_t kHudSkillsEffectCount = 3, kHudSkillsUpkeepCount = 2, kHudSkillsDamageRows = 2;
const wchar_t* HudSkillsForms();
void BuildHudSkills(bool state);
void BeforeOpenHudSkills(const GalleryRow& row);
void CloseHudSkills(const GalleryRow& row);
std::string ProbeHudSkills(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
// The help guide's character group (GalleryStateSkills.cpp): its entries, the skill bar's
// skills named as the gallery names them, appended to the guide's name rows; the names of the
// ones the window shows without scrolling.
inline constexpr uint32_t kHelpGuideBarSkills = 8;
void AppendHelpGuideSkillFrames(FrameId window, std::vector<GalleryNameFrame>* out);
void AppendHelpGuideSkillNames(std::vector<std::wstring>* out);
// The competitive item maker (GalleryStatePvpItems.cpp): opened by
// its row with the state it reads (the player's flag 11, a profession and content the item table
// offers to, the stored equipment's answer and the upgrade list's end), which its close puts back.
void BuildPvpItems(bool state);
bool MakesPvpItemsRecord(uint32_t index);
FrameId OpenPvpItemsByRecord(FrameId view, uint32_t index);
void ClosePvpItems(FrameId view, uint32_t index);
// The HUD's text queues (GalleryStateHudText.cpp): BuildHudText marks the generated state built
// (false: the empty state, where nothing is sent). Before a queue's row opens, what the server
// sends for it (a spoken line for either dialogue queue, a hint, the character's notice lines, a
// mission's announcement), the queues' one turn free; the probe: the entry the queue shows
// carries the state's texts, each drawn in as many rows of text as it lays out lines (the
// spoken line's portrait shows the speaker, the hint its skill's icon); what it measured. After
// the row the entry ends as the server (or the player's click) ends it.
void BuildHudText(bool state);
bool IsHudTextRow(const GalleryRow& row);
void BeforeOpenHudText(const GalleryRow& row);
std::string ProbeHudText(FrameId queue, const UiGamePicture& picture, const GalleryRow& row);
void CloseHudText(const GalleryRow& row);
// Rows of text pixels (light in every channel) in x1..x2 by y1..y2, apart by at least two rows
// without; where `under` is given only pixels that differ from it count.
uint32_t GalleryTextRows(const UiGamePicture& p, const UiGamePicture* under, uint32_t x1, uint32_t y1, uint32_t x2,
                         uint32_t y2);
// The HUD's mission and world elements (GalleryStateHudMission.cpp): before a HUD row opens, the
// state its element shows arrives as the servers send it (a mission progress bar, the party's
// message with its countdown or, for the row expecting kHudMissionScoreBoxes, that many score
// boxes of a match, a round trip of the game connection, the points with another experience; the
// clock set to the server's time); its close puts it back. Their content probe (the bars' fills,
// the rows of text, the score box list and its boxes' labels, the indicator's picture, the
// district shown, the compass's dots): what it measured.
inline constexpr uint32_t kHudMissionScoreBoxes = 2;
void BeforeOpenHudMission(const GalleryRow& row);
void CloseHudMission(const GalleryRow& row);
std::string ProbeHudMission(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
// The observer's HUD (GalleryStateHudObserve.cpp): the camera panel's and the parties' overlay's
// places in the view's form; BuildHudObserve marks the state built (false: the empty state,
// where the map is entered as an observer of no match). Before the first of these rows opens,
// the client is moved into an observed match of two teams as the server moves it (the next
// game server, the connection's end and the new one, the map entered as an observer, the teams
// and their players, the player followed, readiness, the observer notice): the view is made
// anew (true), and the mode lasts until the connection ends, so these rows come last and other
// rows' openings together (OpenEvery) leave them out. Their content probe: the camera panel's
// two labels drawn and its check box as the preference says; the parties' panels titled with
// the teams' names, drawn. CloseHudObserve puts the preference back.
inline constexpr uint32_t kHudObserveParties = 2;
void BuildHudObserve(bool state);
bool IsHudObserveRow(const GalleryRow& row);
const wchar_t* HudObserveForms();
bool EnterHudObserve(const GalleryRow& row);
void CloseHudObserve(const GalleryRow& row);
std::string ProbeHudObserve(FrameId frame, const UiGamePicture& picture, const GalleryRow& row);
} // namespace gallerystate

// The gallery's fixture: the in-game view's window fixture on a Direct3D 9 window of
// kGalleryWidth x kGalleryHeight pixels, with the gallery archive's content, the player in the
// demo map and (unless the row asks for the empty state) the generated state.
class GalleryFixture : public UiGameWindowFixture {
public:
    HGrDevice OpenDevice() override { return Dx9StackOpenDevice(kGalleryWidth, kGalleryHeight); }
    void WindowSize(uint32_t size[2]) const override {
        size[0] = kGalleryWidth;
        size[1] = kGalleryHeight;
    }

protected:
    void SetUp() override;
    void TearDown() override;

    // The player in the demo map with the view made; the generated state on it when `state`.
    void Enter(bool state);
    FrameId View() const;
    // The view over the one-colour backdrop (no map, no agents) or over the demo map (drawn over
    // one colour: the map draws no sky).
    void Backdrop(bool on);
    // Every HUD child of the view hidden (or shown again).
    void HideHud(bool hidden);
    // Opens the row (its HUD child shown alone for a HUD row); the frame pictured, or 0.
    FrameId Open(const GalleryRow& row);
    // The store frame on its catalogue page (GalleryStateWorld.cpp), its products priced as the
    // local world prices them (priced 1) or not priced at all (0); CloseStore ends it.
    // StoreRows: the catalogue's product rows.
    FrameId OpenStore(uint32_t priced);
    void CloseStore(FrameId store);
    static uint32_t StoreRows(FrameId store);
    void Close(const GalleryRow& row, FrameId frame);
    // Every row that opens in this build (bound, not pending, its record made) opened together,
    // the HUD shown whole: what the windows then show when the server's messages arrive. The
    // rows opened, with their frames (a window may close another: check FrameIsValid).
    std::vector<std::pair<const GalleryRow*, FrameId>> OpenEvery();
    // After opening: 1 s on the harness's clock, texts decoded, one frame drawn and read.
    UiGamePicture Settle();
    UiGamePicture ShotNow(float seconds = 0.0f);
    // Decodes the pending texts (bounded; texts of strings the content lacks stay pending).
    void DecodeTexts();
    // A frame's rectangle in pixels (right and bottom excluded), clipped to the screen; with
    // `decorated`, grown by the dialog decoration's skin beyond the frame.
    void PixelRect(FrameId f, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2, bool decorated);

    // The pictures' folder: HV_GALLERY_OUT, else the test's temporary folder.
    std::wstring OutDir();
    // Writes the picture as NN-name.bmp; the path, or "" when it could not be written.
    std::wstring WritePicture(uint32_t number, const GalleryRow& row, const UiGamePicture& picture);
    // Adds the row's line to gallery.txt in the pictures' folder (written anew by the first row).
    void Manifest(const std::string& line);

    // Level-2 lines logged since the last call.
    std::vector<std::wstring> TakeProblems();

private:
    void CopyGalleryArchive();
    HvTempDir m_out;
};
