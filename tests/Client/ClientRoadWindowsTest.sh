#!/usr/bin/env bash
# The run command's road played by a user's hand into every window: the local world (built by
# the setup test ClientRoadWorld), HvLocalServers, and the client copied into a fresh run folder
# with no Hv.dat, registered as the installation (the earlier value is put back) and started as
# the run command starts it, without HV_RUN_UNTIL. HvSendInput walks the character as the
# replay test's recording does, then, in the world, opens every window group the default key
# bindings open there by its key and closes it by the same key again (the options by F11; F12's
# prompt closed by Esc), each on show until its picture is taken (below; all bags six seconds
# more) so that its texts are asked for and its requests sent, and last closes the client's
# window, as its close box does.
# Then: the client ended with exit code 0, the all-bags window's picture (6-bags.bmp) shows
# the pictures of the items in the character's bags, the servers' log holds no
# "closing" (no connection was ended over a message the servers could not read), the client's
# log names no missing string or file, no refused server message and no placeholder screen, and
# no crash report was written.
# The live window pictures: the client runs with HV_RUN_WINDOWS=1 and describes every window it
# shows (its frame and every line of text on show) in screens/windows-live; after each key the
# hand takes the display's picture of the client's window beside each window described since
# the key (KEY-NAME.bmp with KEY-NAME.txt: every window key above, the start menu opened by a
# click on its bar (menu-StartMenu), the skill bar's first slot's tooltip (hover-Tooltip), the
# target frame with a walker targeted by Tab (Tab-Target) and F12's prompt). The window gallery's live probe (GalleryTests' GalleryLive case) then checks
# each picture against its description and prints its verdict per window; every key must have
# given a picture, and every picture must pass. The pictures, their descriptions and the
# verdicts (verdicts-keys.txt) are copied to build/screens/windows-live (docs/gallery.md). The
# world map's picture (M-WorldMap.bmp) shows the map (RoadProbe.py worldmap): the local world's
# map colours over the view, the player's arrow at the middle, none of the 3-D view's figures;
# the mission map's (U-MapWindow.bmp) the same inside its window, and the world markers' icons;
# the target frame's (Tab-Target.bmp) the targeted walker's name and its level (RoadProbe.py
# targeted).
# HV_ROAD_KEEP=FOLDER copies the pictures and the logs there at the end.
#   ClientRoadWindowsTest.sh HV.EXE HVLOCALSERVERS.EXE HVSENDINPUT.EXE GALLERYTESTS.EXE
set -uo pipefail
hv=$1 servers_exe=$2 send_input=$3 gallery=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
source "$root/tests/support/HvRoad.sh"
source "$root/tests/Client/LivePictures.sh"
start=$SECONDS
left() { echo $((560 - (SECONDS - start))); } # seconds left of the test's budget

# The keys, in the order they are pressed: a window group's key twice (open, close) with the
# window's picture taken between; first the pointer to the view's left edge, where no window
# opens (a control under it could show its tooltip in a window's picture).
steps=(hover:view@1,30 dwell:2000)
#       H attributes, I inventory, F5-F8 the bags, F9 all bags, K skills, L quests, U the map,
#       M the mission map, N friends, G guild, O the score chart, P the party, B observing,
#       Y the party's minions, F10 the help, F11 the options
# (All bags are given longer: the client takes their window's picture once its item pictures
# are in.)
keys=(H I F5 F6 F7 F8 F9 K L U M N G O P B Y F10 F11)
# A bag's key opens the inventory at that bag and leaves it open when pressed again: I closes it.
for key in "${keys[@]}"; do
    steps+=("$key" "shot:$key")
    [ "$key" = F9 ] && steps+=(dwell:6000)
    case $key in F5 | F6 | F7 | F8) steps+=(I dwell:1000) ;; *) steps+=("$key" dwell:1000) ;; esac
done
# The start menu by a click on its bar, and a skill's tooltip with the pointer on the skill bar's
# first slot (then the pointer back over the view).
steps+=(click:StartMenuBar@50,50 shot:menu click:StartMenuBar@50,50 dwell:1000)
steps+=(hover:SkillBar@6,50 shot:hover hover:view@1,30 dwell:1000)
# A walker targeted by Tab: the target frame's picture (Tab-Target).
steps+=(Tab shot:Tab)
steps+=(F12 shot:F12 Esc dwell:1000 close)
shots=("${keys[@]}" menu hover Tab F12)

hv_road_keep=(screens client.log servers.log input.log)
hv_road_setup "$(left)"
hv_road_client HV_UNATTENDED=1 HV_RUN_WINDOWS=1
"$wine" "$send_input" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 60))" \
    --shots "$(win "$dir/screens/windows-live")" "${steps[@]}" \
    > input.log 2>&1 &
hand=$!
# The client ends when the hand closes its window; a hand that gave up leaves it 20 s (the time
# left is the probe's).
budget=$(($(left) - 60)) after_hand=200
for _ in $(seq $((budget * 10))); do
    kill -0 $client 2> /dev/null || break
    kill -0 $hand 2> /dev/null || { after_hand=$((after_hand - 1)); [ $after_hand -gt 0 ] || break; }
    hv_road_args_watch
    sleep 0.1
done
hv_road_close "the client did not end within $budget s, or 20 s after the hand's last step" "HvSendInput did not give its input:"

hv_road_stop_servers "" || fail=1
rm -f run/road.args

# Every window's key was pressed, and no connection was closed over a message the servers could
# not read.
grep -q "step close" input.log || { echo "FAIL: the hand did not get through its keys"; fail=1; }
grep -i "closing" servers.log && { echo "FAIL: a server closed a connection while the windows were opened"; fail=1; }
# Every text the windows asked for is in the world, and the client read every server message.
touch run/client-log.txt
grep -a "Text: string [0-9]* of language [0-9]* is missing" run/client-log.txt &&
    { echo "FAIL: the windows showed strings the world lacks"; fail=1; }
grep -a "screen [0-9]* has no procedure yet" run/client-log.txt && { echo "FAIL: a placeholder stood in for a screen"; fail=1; }
# Every file the windows asked for is in the world: the figures' bodies (a window's doll takes
# profession 1 until it is given the character's look), the fonts' glyph files, the windows'
# forms, the items' pictures.
missing="ModelEffectsInitialize\(\) failed|Composite item [0-9]+ is not defined|Undefined component for composite item"
missing+="|Composite: Missing|Failed to load font range|the form [A-Za-z0-9-]+ is not known|missing ui texture"
missing+="|does not have geometry"
grep -aE "$missing" run/client-log.txt && { echo "FAIL: the windows asked for files the world lacks"; fail=1; }
# The all-bags window's picture (HV_SCREENSHOTS) shows the items of the character's bags.
if [ -f screens/6-bags.bmp ] && [ -s screens/6-bags.txt ]; then
    python3 "$root/tests/Client/RoadProbe.py" bags screens || fail=1
else
    echo "FAIL: no picture of the all-bags window (6-bags.bmp)"
    fail=1
fi
# The live window pictures: one a key at least, each passing the live probe.
for key in "${shots[@]}"; do
    grep -q "shot $key: $key-" input.log || { echo "FAIL: no picture of a window opened by $key"; fail=1; }
done
live_pictures screens/windows-live "$gallery" keys || fail=1
# The world map's picture shows the map of the outpost's world over the whole view; the mission
# map's, in its window's frame, the same map and the world markers.
if [ -f screens/windows-live/M-WorldMap.bmp ]; then
    python3 "$root/tests/Client/RoadProbe.py" worldmap screens/windows-live/M-WorldMap.bmp || fail=1
else
    echo "FAIL: no picture of the world map (M-WorldMap.bmp)"
    fail=1
fi
frame=$(awk '$1 == "window" && NF == 6 { print $3, $4, $5, $6 }' screens/windows-live/U-MapWindow.txt 2> /dev/null)
if [ -f screens/windows-live/U-MapWindow.bmp ] && [ -n "$frame" ]; then
    # shellcheck disable=SC2086 # the frame's four numbers
    python3 "$root/tests/Client/RoadProbe.py" worldmap screens/windows-live/U-MapWindow.bmp $frame || fail=1
else
    echo "FAIL: no picture of the mission map (U-MapWindow.bmp) with its frame"
    fail=1
fi
# The target frame's picture with a walker targeted shows the walker's name and level.
if [ -f screens/windows-live/Tab-Target.bmp ] && [ -f screens/windows-live/Tab-Target.txt ]; then
    python3 "$root/tests/Client/RoadProbe.py" targeted screens/windows-live/Tab-Target.bmp \
        screens/windows-live/Tab-Target.txt "$root/tests/world/Game.txt" || fail=1
else
    echo "FAIL: no picture of the target frame with a walker targeted (Tab-Target.bmp)"
    fail=1
fi
grep -aE "Agent message [0-9]+ for agent [0-9]+ refused|out of sync with server|cannot be unpacked" run/client-log.txt &&
    { echo "FAIL: the client refused server messages"; fail=1; }
hv_road_verdict "road windows test"
