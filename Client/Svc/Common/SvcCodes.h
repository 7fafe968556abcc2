// SvcCodes: the notification codes that the game services broadcast to the windows with
// FrameBroadcast, named by meaning. Every service adds its own rows to the one list below;
// a code that two services broadcast is listed once, under the service that owns it, and
// the compile-time check at the end refuses a code listed twice.
// Threads: constants only.
#pragma once

#include <cstdint>

// X(name, code, what the broadcast carries)
#define SVC_UI_CODES(X)                                                                         \
    /* Agent view (broadcast by the agent view on the services' behalf) */                        \
    X(kUiAgentViewCreated, 0x10000007, "{agent id}")                                            \
    X(kUiAgentInitReporting, 0x10000013, "no data")                                             \
    /* Gadgets and characters share the on-screen text box */                                   \
    X(kUiScreenText, 0x100000A0, "{value, text pointer, value 2, value 3}")                     \
    /* Character service */                                                                     \
    X(kUiCharNamedCreated, 0x1000002A, "named value record pointer")                           \
    X(kUiCharNamedName, 0x1000002B, "named value record pointer")                              \
    X(kUiCharNamedValues, 0x1000002C, "named value record pointer")                            \
    X(kUiCharControlGiven, 0x10000021, "the controlled player number as the first argument")   \
    X(kUiCharPair34, 0x10000034, "{u32 b, float a * 0.2, u32 a}")                              \
    X(kUiCharFeat0, 0x10000040, "{u32 a, u32 b & 1, u32 b & 2}")                               \
    X(kUiCharFeat1, 0x10000041, "{u32 a}")                                                     \
    X(kUiCharFeat2, 0x10000042, "{u32 a, u32 b}")                                              \
    X(kUiCharFeat3, 0x10000043, "no data")                                                     \
    X(kUiCharFeat4, 0x10000044, "no data")                                                     \
    X(kUiCharFeat5, 0x10000045, "no data")                                                     \
    X(kUiCharSecondaryBits, 0x1000004D, "{u32 agent, u32 secondary bits}")                     \
    X(kUiCharProfessions, 0x1000004E, "{u32 agent, u32 primary, u32 secondary}")               \
    X(kUiCharStopMoving, 0x1000004F, "no data")                                                \
    X(kUiCharTitleTrack, 0x10000065, "the track id as the first argument")                     \
    X(kUiCharPoints, 0x10000066, "the point kind as the first argument")                       \
    X(kUiCharCounter1, 0x10000067, "no data")                                                  \
    X(kUiCharCounter2, 0x10000068, "no data")                                                  \
    X(kUiCharCounter3, 0x10000069, "no data")                                                  \
    X(kUiCharCounter4, 0x1000006A, "no data")                                                  \
    X(kUiCharVisibility, 0x1000006B, "{u32 mask, u32 new visibility}")                         \
    X(kUiCharEffectPair, 0x1000006C, "{u32 a, u32 b}")                                         \
    X(kUiCharTriple72, 0x10000072, "{u32 a, u32 b, u32 c}")                                    \
    X(kUiCharPlace73, 0x10000073, "{u32 a, u32 b, float x, float y, u32 plane, u32 0}")        \
    X(kUiCharValueList, 0x10000150, "value list pointer or null")                              \
    X(kUiCharTimedText, 0x100000DE, "{u32 flags, text pointer, u32 b, u32 ms, u32 c}")         \
    X(kUiCharValueDF, 0x100000DF, "{u32 value}")                                               \
    X(kUiCharNoticeAdded, 0x10000146, "{text pointer, u32 value}")                             \
    X(kUiCharNoticesEmptied, 0x10000147, "no data")                                            \
    X(kUiCharScoreText, 0x10000157, "{u32 a, text 1, u32 b, text 2, u32 c}")                   \
    X(kUiCharScores158, 0x10000158, "no data")                                                 \
    X(kUiCharScores159, 0x10000159, "{u32 score table value}")                                 \
    X(kUiAttribUnlisted, 0x1000002D, "{u32 agent, u32 attribute}")                             \
    X(kUiAttribUnspent, 0x1000002E, "{u32 agent, i32 unspent points}")                         \
    X(kUiAttribTotal, 0x1000002F, "{u32 agent, i32 total points}")                             \
    X(kUiAttribEntry, 0x10000030, "{u32 agent, entry pointer}")                                \
    X(kUiHeroActivated, 0x10000038, "hero agent record pointer")                               \
    X(kUiHeroAdded, 0x10000039, "hero record pointer")                                         \
    X(kUiHeroAiMode, 0x1000003A, "hero agent record pointer")                                  \
    X(kUiHeroDeactivated, 0x1000003B, "pointer to a copy of the hero agent record")            \
    X(kUiHeroDisabled, 0x1000003C, "hero record pointer")                                      \
    X(kUiHeroEnabled, 0x1000003D, "hero record pointer")                                       \
    X(kUiHeroValue, 0x1000003E, "hero record pointer")                                         \
    X(kUiHeroTarget, 0x1000003F, "hero agent record pointer")                                  \
    X(kUiHeroMoveToPoint, 0x1000009D, "{u32 agent, path position}")                            \
    X(kUiPetAdded, 0x10000049, "{u32 pet agent, u32 behaviour mode}")                          \
    X(kUiPetRemoved, 0x1000004A, "the pet agent id as the first argument")                     \
    X(kUiPetAiMode, 0x1000004B, "{u32 agent, u32 mode}")                                       \
    X(kUiPetTarget, 0x1000004C, "{u32 agent, u32 target}")                                     \
    X(kUiPetRenamed, 0x100000AA, "the pet agent id as the first argument")                     \
    X(kUiBuffTargetAdded, 0x10000055, "{u32 agent, buff target pointer}")                      \
    X(kUiBuffTargetExtended, 0x10000056, "{u32 buff id, u32 value, u32 duration bits}; 2nd: agent")\
    X(kUiBuffTargetRemoved, 0x10000057, "the buff id as the first argument, the agent 2nd")   \
    X(kUiBuffSourceAdded, 0x10000062, "{u32 source agent, buff source pointer}")               \
    X(kUiBuffSourceRemoved, 0x10000063, "{u32 source agent, u32 buff id}")                     \
    X(kUiSkillCopyOwned, 0x10000051, "{u32 skill, u32 copy index, u32 0xFFFFFFFF}")            \
    X(kUiSkillSwapped, 0x10000054, "the new skill id as the first argument")                   \
    X(kUiSkillAdrenalineGained, 0x10000058, "{u32 agent, float 25.0}")                         \
    X(kUiSkillAdrenalineShown, 0x10000059, "{u32 agent}")                                      \
    X(kUiSkillSlotFlag, 0x1000005A, "{u32 agent, u32 slot, u32 flag}")                         \
    X(kUiSkillPendingUse, 0x1000005B, "{u32 agent, u32 skill, u32 copy, u32 1 or 0}")          \
    X(kUiSkillActivating, 0x1000005C, "{u32 agent, u32 skill, u32 copy, u32 1 or 0}")          \
    X(kUiSkillRecharge, 0x1000005D, "{u32 agent, u32 skill, u32 copy, float remaining, float full}")\
    X(kUiSkillBarChanged, 0x1000005E, "{u32 agent}")                                           \
    X(kUiSkillOwnedReplaced, 0x1000005F, "no data")                                            \
    X(kUiSkillCopyUnowned, 0x10000060, "{u32 skill, u32 copy index}")                          \
    X(kUiSkillDeckSeed, 0x10000061, "the deck seed as the first argument")                     \
    X(kUiSkillOwnedQuery, 0x100000A2, "{u32 agent, u32 skill, u32 owned}")                     \
    /* Character service: players, names, texts */                                             \
    X(kUiCharCustomName, 0x1000001E, "{u32 agent, name pointer}")                              \
    X(kUiCharFormation, 0x10000035, "{u32 formation value}")                                   \
    X(kUiCharHireableAdded, 0x10000036, "{u32 agent}")                                         \
    X(kUiCharHireableRemoved, 0x10000037, "{u32 agent}")                                       \
    X(kUiCharPlayerGroup, 0x10000048, "the player number as the first argument")               \
    X(kUiCharPlayerTitle, 0x10000064, "{u32 player number, u32 title value}")                  \
    X(kUiCharNamedNotice, 0x1000006D, "{u32 value, name pointer}")                             \
    X(kUiCharAgentLine, 0x1000007F, "{u32 value, text, short text, u32 agent, u32 0}")         \
    X(kUiCharSenderLine, 0x10000080, "{u32 value, text, sender name, short text}")             \
    X(kUiCharPlayerLine, 0x10000081, "{u32 value, text, u32 player number}")                   \
    X(kUiCharText, 0x10000028, "{text pointer}")                                               \
    X(kUiCharAgentNamedText, 0x1000000C, "{u32 agent, name, text, u32 value}")                 \
    X(kUiCharAgentText, 0x10000017, "{u32 agent, text}")                                       \
    /* Character service: dialogs and vendors */                                               \
    X(kUiCharDialog, 0x100000B2, "CharCliDialogNote and the closing message's words")          \
    X(kUiCharDialogPair, 0x100000B3, "{u32 a, u32 b}")                                         \
    X(kUiCharOffers, 0x100000B4, "{u32 value, u32 count, offer records}")                      \
    X(kUiCharVendorList, 0x100000B5, "{u32 value, u32 count of A, A}")                         \
    X(kUiCharVendorPairs, 0x100000B6, "{u32 value, u32 count, A, B}")                          \
    X(kUiCharVendorLists, 0x100000B7, "{u32 value, u32 count of A, A, u32 count of B, B}")     \
    X(kUiCharVendorValue, 0x100000B8, "{u32 value}")                                           \
    X(kUiCharVendorTriple, 0x100000B9, "{u32 15, u32 a, u32 b}")                               \
    X(kUiCharVendorPairBA, 0x100000BA, "{u32 a, u32 b}")                                       \
    X(kUiCharTraderLists, 0x10000052, "{u32 count of B, B, u32 count of A, A}")                \
    X(kUiCharTraderClosed, 0x10000053, "no data")                                              \
    /* Character service: quest log */                                                         \
    X(kUiCharQuestSet, 0x10000148, "CharCliQuestNote")                                         \
    X(kUiCharQuestDetails, 0x10000149, "CharCliQuestNote")                                     \
    X(kUiCharQuestMoved, 0x1000014B, "CharCliQuestNote")                                       \
    X(kUiCharQuestRemoved, 0x1000014C, "{u32 quest id}")                                       \
    X(kUiCharQuestActive, 0x1000014D, "CharCliQuestNote")                                      \
    X(kUiCharQuestMarked, 0x1000014E, "CharCliQuestNote")                                      \
    /* Character service: objectives, markers, maps, rewards */                                \
    X(kUiCharQuestValues, 0x1000014F, "CharCliValueList")                                      \
    X(kUiCharObjectiveAdded, 0x10000154, "{u32 id, text pointer, u32 flags}")                  \
    X(kUiCharObjectiveDone, 0x10000155, "{u32 id}")                                            \
    X(kUiCharObjectiveText, 0x10000156, "{u32 id}")                                            \
    X(kUiCharExploredMap, 0x1000008D, "no data")                                               \
    X(kUiCharMarker, 0x1000008E, "the marker id as the first argument")                        \
    X(kUiCharMapPoints, 0x1000009B, "{u32 a, u32 b, u32 count, points pointer}")               \
    X(kUiCharMapPoint, 0x1000009C, "{i32 x, i32 y, u32 value}")                                \
    X(kUiCharTargetPosition, 0x1000009E, "path position")                                      \
    X(kUiCharMapValue, 0x100000BF, "{u32 map id, u32 value}")                                  \
    X(kUiCharMapBits, 0x100000C4, "no data")                                                   \
    X(kUiCharRewards, 0x10000151, "{text pointer, u32 count, rewards pointer, u32 value}")     \
    X(kUiCharLocationTags, 0x10000152, "{CharCliValueList, u32 bits 2, u32 bits 1}")           \
    X(kUiCharLocationFlag, 0x10000153, "CharCliValueList")                                     \
    X(kUiCharAgentValueNote, 0x10000025, "{u32 agent, u32 value}")                            \
    X(kUiCharBundlePickedUp, 0x10000031, "{u32 agent, u32 item}")                              \
    X(kUiCharBundlePutDown, 0x10000032, "{u32 agent}")                                         \
    X(kUiCharAgentTag, 0x10000046, "{u32 agent, u32 tag value}")                               \
    X(kUiCharMorale, 0x10000047, "{u32 agent, u32 morale value}")                              \
    X(kUiCharObserverRanking, 0x1000010B, "{u32 team count, team codes pointer}")              \
    X(kUiCharQuestActiveCleared, 0x1000014A, "no data")                                        \
    /* Item service */                                                                          \
    X(kUiItemBagAttached, 0x100000E0, "{agent, kind, bag item id or 0}")                        \
    X(kUiItemBagCompacted, 0x100000E1, "{agent, kind}")                                         \
    X(kUiItemBagsSwapped, 0x100000E2, "{agent, kind a, kind b}")                                \
    X(kUiItemBagDetached, 0x100000E3, "{agent, kind}")                                          \
    X(kUiItemBagResized, 0x100000E4, "{agent, kind, slot count}")                               \
    X(kUiItemActiveSet, 0x100000E6, "{agent, set}")                                             \
    X(kUiItemWeaponSet, 0x100000E8, "{agent, set}")                                             \
    X(kUiItemGold, 0x100000E9, "{agent, gold}")                                                 \
    X(kUiItemStorageGold, 0x100000EA, "{agent, storage gold}")                                  \
    X(kUiItemPlaced, 0x100000EB, "{agent, item id, kind, slot}")                                \
    X(kUiItemEquipped, 0x100000EC, "{agent, item id, slot, active}")                            \
    X(kUiItemWeaponMask, 0x100000ED, "{agent, item id, weapon-set mask}")                       \
    X(kUiItemRemoved, 0x100000EE, "{agent, item id, kind, slot}")                               \
    X(kUiItemUnequipped, 0x100000EF, "{agent, item id, slot}")                                  \
    X(kUiItemEquipmentRecord, 0x100000F7, "{inventory}")                                         \
    X(kUiItemChanged, 0x10000103, "{item id}")                                                  \
    X(kUiItemFilesLoaded, 0x10000104, "{item id}")                                              \
    X(kUiItemMarketList, 0x100000F2, "{list, entry count}")                                     \
    X(kUiItemValueE7, 0x100000E7, "{0, value}")                                                 \
    X(kUiItemValueF0, 0x100000F0, "{value}")                                                    \
    X(kUiItemPairF1, 0x100000F1, "{value A, value B}")                                          \
    X(kUiItemValueF4, 0x100000F4, "{value A}")                                                  \
    X(kUiItemReplacedNew, 0x100000F5, "{new item id}")                                          \
    X(kUiItemReplacedOld, 0x100000F6, "{old item id}")                                          \
    X(kUiItemReplacedSame, 0x100000F8, "{item id}")                                             \
    X(kUiItemDataFA, 0x100000FA, "{A, B, three data words}")                                    \
    X(kUiItemSignalFB, 0x100000FB, "no record")                                                 \
    X(kUiItemSignalFC, 0x100000FC, "no record")                                                 \
    X(kUiItemSignalFD, 0x100000FD, "no record")                                                 \
    X(kUiItemValueFE, 0x100000FE, "{value}")                                                    \
    X(kUiItemTriple100, 0x10000100, "{value, B, C}")                                            \
    X(kUiItemData105, 0x10000105, "{A, B, three data words}")                                   \
    X(kUiItemPair106, 0x10000106, "{A, B}")                                                     \
    X(kUiItemSignal107, 0x10000107, "no record")                                                \
    X(kUiItemSignal108, 0x10000108, "no record")                                                \
    X(kUiItemValue109, 0x10000109, "{value}")                                                   \
    /* Mission service */                                                                       \
    X(kUiContentMasksChanged, 0x10000006, "no data")                                            \
    X(kUiMissionFlagsArrived, 0x10000089, "no data")                                            \
    X(kUiCreationStart, 0x10000092, "no data")                                                  \
    X(kUiCreationInfo, 0x10000093, "MsCliCreationInfo")                                         \
    X(kUiCreationValue, 0x10000094, "{u32 value}")                                              \
    X(kUiMissionValue96, 0x10000096, "{u32 value}")                                             \
    X(kUiMissionSwitch97, 0x10000097, "{u32 0, u32 on}")                                        \
    X(kUiMissionTriple98, 0x10000098, "{u32, u32, u32}")                                        \
    X(kUiDistrictChanged, 0x100000C2, "the district number as the first argument")              \
    X(kUiTournamentChanged, 0x10000113, "no data (tournament registrations or list, party battles)") \
    X(kUiMapEntry, 0x10000095, "MsCliMapEntry")                                                  \
    X(kUiGameConnectionClosed, 0x1000010D, "{u32 reason}")                                       \
    X(kUiGameConnecting, 0x1000010E, "{u32 map id, u32 same-map flag, u32 hint}")                \
    X(kUiMapServerFailed, 0x1000010F, "{u32 result, 24-byte address, u32 extra}")                \
    /* Communication service */                                                                 \
    X(kUiChatLine, 0x1000007E, "{u32 channel, text pointer}")                                    \
    /* Cinematic service */                                                                     \
    X(kUiCineCaptureCamera, 0x1000006E, "{eye pointer, look-at pointer, fov pointer}")            \
    X(kUiCineEffect70, 0x10000070, "{float, float}")                                              \
    X(kUiCineEffect71, 0x10000071, "{float, float, float}")                                       \
    X(kUiCineSignal, 0x10000074, "{u32 a, u32 b}")                                                \
    X(kUiCineBegin, 0x10000075, "0 or 1 as the first argument")                                   \
    X(kUiCineCaption, 0x10000076, "{coded string pointer, u32 ms}")                               \
    X(kUiCineTitle, 0x10000077, "{coded string pointer, coded string pointer, u32}")              \
    X(kUiCineEnded, 0x10000079, "no data")                                                        \
    X(kUiCineStarted, 0x1000007A, "no data")                                                      \
    X(kUiCineFadeIn, 0x1000007B, "{float seconds}")                                               \
    X(kUiCineFadeColour, 0x1000007C, "{float seconds, u32 ARGB, u32 mode}")                       \
    /* Guild service */                                                                 \
    X(kUiGuildAllianceAdded, 0x100000C5, "{alliance entry pointer}")                            \
    X(kUiGuildAllianceRemoved, 0x100000C6, "{u32 guild index}")                                 \
    X(kUiGuildAllianceEmptied, 0x100000C7, "no data")                                           \
    X(kUiGuildJoined, 0x100000C8, "{name pointer, tag pointer, tabard}")                        \
    X(kUiGuildLeft, 0x100000C9, "no data")                                                      \
    X(kUiGuildHeldComplete, 0x100000CA, "no data")                                              \
    X(kUiGuildInfoReady, 0x100000CB, "no data")                                                 \
    X(kUiGuildRank, 0x100000CC, "{u32 rank}")                                                   \
    X(kUiGuildFullRecord, 0x100000CD, "{u32 guild index}")                                      \
    X(kUiGuildShortRecord, 0x100000CE, "{u32 guild index}")                                     \
    X(kUiGuildFigure2, 0x100000CF, "{u32 figure 2}")                                            \
    X(kUiGuildEvent, 0x100000D0, "{event pointer}")                                             \
    X(kUiGuildFaction, 0x100000D1, "{u32 faction, u32 points}")                                 \
    X(kUiGuildInvitationAdded, 0x100000D2, "{invitation pointer}")                              \
    X(kUiGuildInvitationRemoved, 0x100000D3, "{u32 slot}")                                      \
    X(kUiGuildStateValue, 0x100000D4, "{u32 guild index, u32 state value}")                     \
    X(kUiGuildMemberAdded, 0x100000D5, "{member name pointer}")                                 \
    X(kUiGuildMemberRemoved, 0x100000D6, "{u32 slot}")                                          \
    X(kUiGuildMemberUpdated, 0x100000D7, "{member name pointer, u32 stamp before, u32 status before}") \
    X(kUiGuildHallMap, 0x100000D8, "{u32 map id}")                                              \
    X(kUiGuildMotd, 0x100000D9, "{text pointer, author pointer}")                               \
    X(kUiGuildFigure3, 0x100000DA, "{u32 figure 3}")                                            \
    X(kUiGuildFigure1, 0x100000DB, "{u32 figure 1}")                                            \
    X(kUiGuildResult, 0x100000DC, "{u32 transaction id, u32 result code}")                      \
    X(kUiGuild311, 0x100000DD, "no data")                                                       \
    /* Account service */                                                                       \
    X(kUiAcctFeature, 0x10000001, "{u32 feature id, u32 total, u32 used}")                      \
    X(kUiAcctText, 0x100000C3, "text pointer")                                                  \
    X(kUiAcctHeroLocked, 0x100000A4, "{u32 hero id}")                                           \
    X(kUiAcctPvpLocked, 0x100000A5, "{u32 upgrade id}")                                         \
    X(kUiAcctSkillLocked, 0x100000A6, "{u32 skill id}")                                         \
    X(kUiAcctHeroUnlocked, 0x100000BB, "{u32 hero id, u32 value, u32 look 1, u32 look 2}")      \
    X(kUiAcctHeroSet, 0x100000BC, "no data")                                                    \
    X(kUiAcctPvpUnlocked, 0x100000BD, "{u32 upgrade id, name, description, u32 record word}")   \
    X(kUiAcctSkillUnlocked, 0x100000C0, "{u32 skill id, u32 0}")                                \
    X(kUiAcctSkillSet, 0x100000C1, "no data")                                                   \
    X(kUiAcctPvpListDone, 0x100000F9, "no data")                                                \
    X(kUiTemplateAdded, 0x10000002, "id of a new template entry (plain value)")                 \
    X(kUiTemplateRemoved, 0x10000003, "id of a removed template entry (plain value)")           \
    X(kUiTemplateKindLoaded, 0x10000004, "kind whose scan finished (plain value)")              \
    X(kUiTemplateReplaced, 0x10000005, "id of an entry whose cache a save replaced (plain)")    \
    /* Friends list */                                                                  \
    X(kUiFriendAdded, 0x10000085, "{entry pointer}")                                            \
    X(kUiFriendFailed, 0x10000086, "no data")                                                   \
    X(kUiFriendRemoved, 0x10000087, "{u32 slot}")                                               \
    X(kUiFriendChanged, 0x10000088, "{entry pointer, u32 type before, u32 status before}")      \
    /* Party service (the mission table carries its message) */                                 \
    X(kUiMessageWindowText, 0x100000A7, "{text pointer}")                                        \
    X(kUiPartyAssigned, 0x10000111, "{u32 party id, u32 leader}")                               \
    X(kUiPartyDesignated, 0x10000112, "{u32 player, u32 agent, u32 cleared player}")            \
    X(kUiPartySessionResult, 0x10000114, "{u32 code, coded text}")                              \
    X(kUiPartySession, 0x10000115, "{u32 active}")                                              \
    X(kUiPartyResult, 0x10000116, "{u32 code, coded text}")                                     \
    X(kUiPartyModeFlag, 0x10000117, "{u32 flag}")                                               \
    X(kUiPartyAgentAdded, 0x10000118, "{u32 party, agent member pointer}")                      \
    X(kUiPartyAgentRemoved, 0x10000119, "{u32 party, u32 member id}")                           \
    X(kUiPartyAgentsCleared, 0x1000011A, "{u32 party}")                                         \
    X(kUiPartyHeroAdded, 0x1000011B, "{u32 party, hero member pointer}")                        \
    X(kUiPartyHeroRemoved, 0x1000011C, "{u32 party, u32 agent, u32 owner, u32 hero id}")        \
    X(kUiPartyIncomingJoined, 0x1000011D, "{u32 party}")                                        \
    X(kUiPartyOutgoingJoined, 0x1000011E, "{u32 party}")                                        \
    X(kUiPartyLeader, 0x1000011F, "no data")                                                    \
    X(kUiPartyPlayerAdded, 0x10000120, "{u32 party, player member pointer}")                    \
    X(kUiPartyMemberFlag0Set, 0x10000121, "{u32 party, player member pointer}")                 \
    X(kUiPartyMemberFlag2Cleared, 0x10000122, "{u32 party, player member pointer}")             \
    X(kUiPartyMemberFlag0Cleared, 0x10000123, "{u32 party, player member pointer}")             \
    X(kUiPartyMemberFlag2Set, 0x10000124, "{u32 party, player member pointer}")                 \
    X(kUiPartyPlayerRemoved, 0x10000125, "{u32 party, u32 player}")                             \
    X(kUiPartyMemberFlag1, 0x10000126, "{u32 party, player member pointer}")                    \
    X(kUiPartyWaiting, 0x10000127, "{u32 waiting}")                                             \
    X(kUiPartyFlag8, 0x10000128, "no data")                                                     \
    X(kUiPartyResult170, 0x10000129, "{u32 code, coded text}")                                  \
    X(kUiPartyNoticeText, 0x1000012A, "{text pointer, u32 flag, u32 value}")                    \
    X(kUiPartyOptions, 0x1000012B, "{PartyCliOptions pointer}")                                 \
    X(kUiPartyRedirect, 0x1000012C, "no data")                                                  \
    X(kUiPartyActivity, 0x1000012D, "{u32 active}")                                             \
    X(kUiPartyListLeft, 0x1000012E, "{u32 party, u32 reason}")                                  \
    X(kUiPartyStatus, 0x1000012F, "{u32 party, u32 status}")                                    \
    X(kUiPartyTravelResult, 0x10000137, "{u32 code, u32 kind, coded text}")                     \
    X(kUiPartyMinionAdded, 0x10000138, "{u32 party, pointer to the minion's agent id}")         \
    X(kUiPartyMinionRemoved, 0x10000139, "{u32 party, u32 agent}")                              \
    X(kUiPartyNotice, 0x1000013B, "{u32 notice code, coded text}")                              \
    X(kUiSearchEntryAdded, 0x10000130, "{entry pointer}")                                       \
    X(kUiSearchOwnEntry, 0x10000131, "{u32 own entry id}")                                      \
    X(kUiSearchEntryRemoved, 0x10000132, "{u32 entry id}")                                      \
    X(kUiSearchEntryChanged, 0x10000133, "{entry pointer, u32 change mask}")                    \
    X(kUiSearchIncomingLink, 0x10000134, "{u32 entry id}")                                      \
    X(kUiSearchLinkRemoved, 0x10000135, "{u32 entry id or 0}")                                  \
    X(kUiSearchOutgoingLink, 0x10000136, "{u32 entry id}")                                      \
    /* Mission service: clock, progress bars, announcements, tournaments */                     \
    X(kUiMissionChatLine, 0x10000029, "MsCliChatLine")                                          \
    X(kUiClockRemoved, 0x10000090, "no data")                                                   \
    X(kUiClockChanged, 0x10000091, "MsCliClockNotice")                                          \
    X(kUiAnnouncement, 0x1000009F, "{text pointer}")                                            \
    X(kUiProgressBarCreated, 0x100000AB, "{u32 index}")                                         \
    X(kUiProgressBarRemoved, 0x100000AC, "{u32 index}")                                         \
    X(kUiProgressBarChanged, 0x100000AD, "{u32 index}")                                         \
    X(kUiTournamentSlotChanged, 0x1000015A, "no data")                                          \
    X(kUiTournamentBracket, 0x1000015B, "MsCliBracketNotice")                                   \
    X(kUiTournamentNotice, 0x1000013A, "MsCliTournNotice")                                      \
    /* Mission service: scores */                                                               \
    X(kUiMissionScore, 0x100000AE, "{u32 index, score description pointer}")                    \
    X(kUiMissionScoreRemoved, 0x100000AF, "{u32 index}")                                       \
    X(kUiMissionFeatsReady, 0x10000084, "{u32 list, u32 sub-list}")                            \
    X(kUiMatchListChanged, 0x1000010C, "no record")                                            \
    /* Mission service: manifests */                                                            \
    X(kUiSkillImagesReady, 0x10000110, "{u32 count, pointer to the skill-image file ids}")     \
    /* Gadget service */                                                                        \
    X(kUiGadgetText, 0x100000A1, "{u32 value, text pointer}")                                  \
    X(kUiGadgetCollectedText, 0x100000A3, "{u32 value, text pointer or null}")                \
    /* Trade service */                                                                         \
    X(kUiTradeItemAdded, 0x10000101, "{u32 item id}")                                           \
    X(kUiTradeItemLeft, 0x10000102, "{u32 item id}")                                            \
    X(kUiTradeEnded, 0x1000015C, "no data")                                                     \
    X(kUiTradePartnerGold, 0x1000015D, "no data")                                               \
    X(kUiTradeClosed, 0x1000015E, "no data")                                                    \
    X(kUiTradeOpened, 0x1000015F, "{u32 opened by message 0, u32 partner}")                     \
    X(kUiTradePartnerAccepted, 0x10000160, "no data")                                           \
    X(kUiTradePartnerOfferEmptied, 0x10000161, "no data")                                       \
    X(kUiTradeAnswer3, 0x10000162, "no data")                                                   \
    X(kUiTradeValue, 0x10000163, "{u32 value}")                                                 \
    X(kUiTradeRefused, 0x10000164, "no data")                                                   \
    X(kUiTradeConfirmed, 0x10000165, "no data")                                                 \
    /* Chat edit support */                                                                     \
    X(kUiChatCandidates, 0x1000007D, "{data, capacity, count in UTF-16 units}")

// The enum is unscoped, so its names can be used without a prefix and convert to uint32_t
// implicitly. Its names therefore share the enclosing namespace, and a name listed twice already
// fails here as a redefinition. Two different names with the same value are legal in an enum,
// however, so that mistake passes this point and is left to the check at the end. The fixed
// underlying type keeps each enumerator at 32 bits whatever values the list holds, and a code too
// large for 32 bits does not compile.
enum SvcUiCode : uint32_t {
// Each row becomes one enumerator with an explicit value: the last row turns into
// kUiChatCandidates = 0x1000007D followed by a comma. Because no value is counted up from the row
// before, rows can be inserted, moved between groups or removed without renumbering the others.
// The third argument is dropped, so the payload description reaches neither the enum nor the
// program. It must still be one macro argument, which is why it is a quoted string: the commas in
// "{u32 a, u32 b}" would otherwise split it into several arguments.
#define SVC_UI_CODE_ENUM(name, code, what) name = code,
    // The list macro receives the name of another macro and applies it to each row, which lets the
    // enum and the array further down grow from the same text. A new row therefore needs no second
    // edit, and the array cannot miss a code that the enum has. Inside the list each line but the
    // last must end in a backslash. A line without one ends the macro early, and the rows after it
    // are then read as ordinary source. For the same reason the group headings use block comments:
    // a // comment would swallow the lines joined after it.
    SVC_UI_CODES(SVC_UI_CODE_ENUM)
#undef SVC_UI_CODE_ENUM
};

// 1 when no code of the list appears twice.
constexpr bool SvcCodesDistinct(const uint32_t* list, uint32_t n) {
    // Compares each unordered pair once. Starting j at i + 1 keeps an element from being compared
    // with itself, which would make every non-empty list look like a duplicate. For {5, 7, 5} the
    // first pass compares 5 with 7, then 5 with 5, and returns false at once. The list need not be
    // sorted, and the rows above are not: 0x100000DE follows 0x10000150. A list without duplicates
    // costs n * (n - 1) / 2 comparisons, so 100 codes take 4950. The compiler does this work, and
    // compilers limit the steps of one constant evaluation, so the cost grows with the square of
    // the list.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            if (list[i] == list[j]) return false;
    // Reached only when no pair matched. Lists of zero or one element also end here, since they
    // contain no pair to compare, so they count as distinct.
    return true;
}

namespace svc_detail {
// The second expansion of the list keeps only the code column, giving the values as plain data
// that a constant expression can walk, which an enum does not offer. Taking them from the same
// list means that the check covers exactly the codes the enum defines. The array has no written
// size, so it follows the number of rows, and the comma after the last element is allowed in an
// initialiser. Being constexpr at namespace scope, it has internal linkage: several source files
// can include this header without a multiple-definition error at link time.
constexpr uint32_t kUiCodeList[] = {
#define SVC_UI_CODE_VALUE(name, code, what) code,
    SVC_UI_CODES(SVC_UI_CODE_VALUE)
#undef SVC_UI_CODE_VALUE
};
} // namespace svc_detail

// The check runs in each source file that includes this header and leaves no code in the program.
// The element count is the array's size in bytes divided by that of one element, so three codes
// give 12 / 4 = 3 and a new row is counted without an edit. Uniqueness matters because the code
// tells one broadcast from another, and different codes carry different data: 0x1000006B comes
// with a mask and a visibility, 0x1000006F would be free for a new row, but reusing 0x1000006B
// would stop the build here. The message does not say which code is repeated, so search the list
// for the value just added.
static_assert(SvcCodesDistinct(svc_detail::kUiCodeList,
                               uint32_t(sizeof svc_detail::kUiCodeList / sizeof svc_detail::kUiCodeList[0])),
              "a notification code is listed twice in SVC_UI_CODES");
