#!/usr/bin/env bash
# The run command's road under Xvfb, every wait bounded: the local world (scripts/world.sh with
# the built tools, into build/world as the run command has it), HvLocalServers with the local
# account and game server, and the client copied into a fresh run folder with no Hv.dat and
# registered as the installation (the earlier value is put back), started as the run command
# starts it (HV_FILE_SERVERS, HV_SCREENSHOTS, HV_LOG_FILE, HV_AUTO_PLAY=1, -authsrv, the login in
# a response file, -windowed) with HV_RUN_UNTIL=world. It must end by itself with exit code 0
# having fetched every family of the world into its new Hv.dat (arc list), with 1-update.bmp (the
# 512 x 360 update splash), 2-login.bmp taken with the account server's announcements on show,
# 3-characters.bmp (the shown character in the player's colour in the box 3-characters.txt gives;
# both characters of the local account listed by name in the selection),
# 4-loading.bmp taken with the loading screen's picture on show (not black, its map name and
# address line placed apart by the world's forms, RoadProbe.py), and
# 5-world.bmp with 5-world.txt and stages.txt; the world's
# picture shows the controlled character in the player's colour and two walkers in theirs, in
# their boxes, the tower, the minimap's grass and water in the compass, the HUD's art in its
# colours, every HUD element at its place in the world's forms, none spanning the view
# and no two overlapping, and the party's flag the game server plants standing at its point in
# its orange (RoadProbe.py), drawn by the back end the options chose; the log
# meets no placeholder screen, no refused or unreadable server message, no string and no file
# the world lacks (the model effects, the figures' composite items, textures), and no log holds
# the password; afterwards no
# HvLocalServers is left, the servers saw no request for a file the world lacks, and no crash
# report was written. HV_ROAD_KEEP=FOLDER copies the pictures and the logs there at the end.
# With --chat, a user's hand (HvSendInput, through the system's input queue) types a chat line in
# the world as a player does (Enter, the line, Enter) once the in-game view shows, and the road
# also checks that the game server said the line back, that neither server closed a connection,
# and that the chat window's log shows the line from the character who said it: its row in
# 5-world.txt, and text in the log's place on the world's picture (RoadProbe.py chat). After the
# line the hand types two commands, "/emote waves" and "/whisper WALKER, hi" (the world's first
# walker): the log shows the emote around the character, the whisper sent to the walker and the
# walker's answer.
# With --create NAME, the road takes the creation leg (HV_RUN_CREATE=NAME): the account's free slot
# makes a character of that name through the kind page and the creation screen against the local
# game server, which creates it, and the account server records it; the road also checks
# 3b-creation.bmp, that the character entered the world (the game server's world entry after the
# creation session), and 3c-created.bmp with 3c-created.txt, the selection listing NAME beside the
# account's characters and showing it; the character is a role-playing one, so its weapon bar in
# the world's picture shows weapon set 0 alone (RoadProbe.py world ... created); and each creation
# page the leg steps through (chapter, profession, sex, looks, build) lies on the screen with
# controls shown and offers choices (the client's "Stage: creation page" lines).
# With --shots (after --create), the creation pages' live pictures: the client runs with
# HV_RUN_WINDOWS=1 and describes each creation page, and a hand (HvSendInput --watch) takes the
# display's picture of each (create-CreatePAGE.bmp, the leg waits for it); the window gallery's
# live probe checks them (LivePictures.sh) and they go to build/screens/windows-live.
# Options after these go to the client (-dx8: the same road on the Direct3D 8 back end).
#   ClientRoadTest.sh HV.EXE HVLOCALSERVERS.EXE ARC.EXE [--chat HVSENDINPUT.EXE LINE]
#                     [--create NAME [--shots HVSENDINPUT.EXE GALLERYTESTS.EXE]] [CLIENT-OPTION...]
set -uo pipefail
hv=$1 servers_exe=$2 arc=$3
shift 3
send_input="" chat_line="" walker=""
if [ "${1:-}" = --chat ]; then send_input=$2 chat_line=$3; shift 3; fi
[ -n "$send_input" ] && walker=$(awk '$1 == "walker" {print $3; exit}' "$(dirname "$0")/../world/Game.txt")
create_name="" created=""
if [ "${1:-}" = --create ]; then create_name=$2; shift 2; fi
watch_hand="" gallery=""
if [ "${1:-}" = --shots ]; then watch_hand=$2 gallery=$3; shift 3; fi
# The character's name: two words (a single word gets the family name the client gives it).
if [ -n "$create_name" ]; then case "$create_name" in *" "*) created=$create_name ;; *) created="$create_name Wayfarer" ;; esac; fi
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
source "$root/tests/support/HvRoad.sh"
source "$root/tests/Client/LivePictures.sh"
start=$SECONDS
left() { echo $((460 - (SECONDS - start))); } # seconds left of the test's budget

# The build's world (built by the setup test ClientRoadWorld; here only checked up to date), the
# run folder, the servers, and the login as the run command gives it: the local account's first
# character, in a response file taken away as soon as the client has read it.
hv_road_keep=(screens client.log servers.log)
hv_road_setup 460
ln -s "$build/world" world
hv_road_client HV_RUN_WINDOWS="${watch_hand:+1}" HV_RUN_CREATE="$create_name" HV_RUN_UNTIL=world -- "$@"
if [ -n "$send_input" ]; then
    "$wine" "$send_input" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 30))" \
        --chat "$chat_line" "/emote waves" "/whisper $walker, hi" > input.log 2>&1 &
    hand=$!
fi
if [ -n "$watch_hand" ]; then
    mkdir -p screens/windows-live
    "$wine" "$watch_hand" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 30))" \
        --shots "$(win "$dir/screens/windows-live")" --watch create > shots.log 2>&1 &
    watcher=$!
fi
budget=$(($(left) - 15))
for _ in $(seq $((budget * 10))); do
    kill -0 $client 2> /dev/null || break
    hv_road_args_watch
    sleep 0.1
done
hv_road_close "the client did not end by itself within $budget s" "HvSendInput did not type the chat line:"
if [ -n "$watcher" ]; then
    # The watching hand ends once the client's window is gone.
    hv_road_end $watcher 100 || { echo "FAIL: HvSendInput did not take the creation pages' pictures:"; fail=1; }
    cat shots.log
    watcher=""
    for page in Chapter Profession Sex Looks Build Name; do
        grep -q "shot create: create-Create$page.bmp" shots.log || { echo "FAIL: no picture of the creation page $page"; fail=1; }
    done
    live_pictures screens/windows-live "$gallery" create || fail=1
fi

hv_road_stop_servers "" || fail=1

# Every family of the world is in the new archive.
"$wine" "$arc" list "$(win "$dir/run/Hv.dat")" > list.txt 2>&1 || { echo "FAIL: arc list of the new Hv.dat"; cat list.txt; fail=1; }
missing=0
for family in $(awk '$1 == "file" || $1 == "root" {print $2}' world/world.txt); do
    grep -q "^$family " list.txt || { missing=$((missing + 1)); [ $missing -le 5 ] && echo "FAIL: Hv.dat lacks family $family"; }
done
[ $missing = 0 ] || { echo "FAIL: $missing families of the world are not in Hv.dat"; fail=1; }
grep -q "^376457 " list.txt || { echo "FAIL: Hv.dat lacks the portal library"; fail=1; }

# The stage screenshots.
bmp_size() { python3 "$root/tests/Client/RoadProbe.py" size "$1" 2> /dev/null || echo "no bitmap"; }
if [ -f screens/1-update.bmp ]; then
    [ "$(bmp_size screens/1-update.bmp)" = 512x360 ] || { echo "FAIL: 1-update.bmp is $(bmp_size screens/1-update.bmp), not 512x360"; fail=1; }
else
    echo "FAIL: no 1-update.bmp"
    fail=1
fi
for shot in 2-login 3-characters 4-loading 5-world; do
    [ -f screens/$shot.bmp ] && [ "$(bmp_size screens/$shot.bmp)" != "no bitmap" ] || { echo "FAIL: no $shot.bmp"; fail=1; }
done
for text in 5-world.txt stages.txt; do [ -s screens/$text ] || { echo "FAIL: no $text"; fail=1; }; done
grep -q "^first-world-frame " screens/stages.txt || { echo "FAIL: stages.txt has no first world frame"; fail=1; }
# Every world frame drawn over the map ran the map's reflection pass.
grep -q "^world-frames-unreflected 0$" screens/stages.txt ||
    { echo "FAIL: world frames without the map's reflection pass: $(grep '^world-frames' screens/stages.txt | tr '\n' ' ')"; fail=1; }
# The selection's picture: the shown character in the player's colour.
if [ -f screens/3-characters.bmp ] && [ -s screens/3-characters.txt ]; then
    python3 "$root/tests/Client/RoadProbe.py" characters screens $(awk '$1 == "character" {print $2}' "$root/tests/world/Account.txt") ||
        { echo "--- 3-characters.txt"; cat screens/3-characters.txt; fail=1; }
else
    echo "FAIL: no 3-characters.txt"
    fail=1
fi
# The loading screen's picture: taken once its picture had loaded, while the screen was up.
grep "Stage: the loading screen did not settle" client.log &&
    { echo "FAIL: the loading screen's picture was taken before its picture had loaded"; fail=1; }
[ -f screens/4-loading.bmp ] && { python3 "$root/tests/Client/RoadProbe.py" loading screens || fail=1; }
# The world's picture: taken once the world settled (the controlled character's figure drawn in
# full among it), the controlled character and the walkers where 5-world.txt puts them.
grep "Stage: the world did not settle" client.log && { echo "FAIL: the world's picture was taken before it settled"; fail=1; }
grep "Stage: the character selection did not settle" client.log &&
    { echo "FAIL: the selection's picture was taken before its figure was drawn"; fail=1; }
if [ -f screens/5-world.bmp ] && [ -s screens/5-world.txt ]; then
    # A character the creation leg made is a role-playing one: its weapon bar shows set 0 alone.
    python3 "$root/tests/Client/RoadProbe.py" world screens ${create_name:+created} ||
        { echo "--- 5-world.txt"; cat screens/5-world.txt; fail=1; }
    # The world was drawn by the back end the options chose (2 Direct3D 8, else 3 Direct3D 9).
    renderer=3
    for option in "$@"; do [ "$option" = -dx8 ] && renderer=2; done
    grep -q "^renderer $renderer\b" screens/5-world.txt ||
        { echo "FAIL: the world was not drawn on back end $renderer: $(grep '^renderer' screens/5-world.txt)"; fail=1; }
fi
# The road met no placeholder screen, and the client read every server message it was sent.
touch run/client-log.txt
grep -q "screen [0-9]* has no procedure yet" run/client-log.txt &&
    { echo "FAIL: a placeholder stood in for a screen on the road:"; grep "screen [0-9]* has no procedure yet" run/client-log.txt; fail=1; }
# (The message layer's refusals of a message it cannot unpack, and the services' "OPERATION: ID:
# REASON" lines for a value out of range, count as refusals too.)
refused="Agent message [0-9]+ for agent [0-9]+ refused|out of sync with server|cannot be unpacked"
refused+="|Message [0-9]+: .* over its limit|Message connection: no message [0-9]+"
refused+="|^ *[0-9]+\.[0-9]{3} [A-Za-z]+: [0-9]+: "
grep -E "$refused" run/client-log.txt &&
    { echo "FAIL: the client refused server messages on the road"; fail=1; }
# The world holds every string and file the road asks for.
grep -a "Text: string [0-9]* of language [0-9]* is missing" run/client-log.txt &&
    { echo "FAIL: the road showed strings the world lacks"; fail=1; }
missing="ModelEffectsInitialize\(\) failed|Composite item [0-9]+ is not defined|Undefined component for composite item"
missing+="|Composite: Missing|Failed to load font range|the form [A-Za-z0-9-]+ is not known|missing ui texture"
missing+="|does not have geometry"
grep -aE "$missing" run/client-log.txt &&
    { echo "FAIL: the road asked for files the world lacks"; fail=1; }
# The world holds every picture the minimap draws (its pattern, the world map's tiles).
grep "CompassMap: the minimap picture" run/client-log.txt &&
    { echo "FAIL: the minimap lacks its pictures"; fail=1; }
# The password lives only in the response file: no log of the servers or the client holds it.
password=$(awk '$1 == "password" {print $2}' "$root/tests/world/Account.txt")
python3 - "$password" servers.log client.log run/client-log.txt <<'PY' || fail=1
import sys
password = sys.argv[1]
for name in sys.argv[2:]:
    data = open(name, 'rb').read()
    for form in (password.encode(), password.encode('utf-16-le')):
        if form in data:
            print('FAIL: %s holds the password' % name)
            sys.exit(1)
PY
grep -q "game: map entry sent" servers.log || { echo "FAIL: the game server never sent the map entry"; fail=1; }
grep -q "a client message it cannot read" servers.log && { echo "FAIL: the game server met a client message it cannot read"; fail=1; }
[ -e run/road.args ] && rm -f run/road.args
if [ -n "$send_input" ]; then
    # The chat line came back on the channel of everyone around, and shows in the chat window.
    grep -q "game: chat line on channel 3 said back" servers.log ||
        { echo "FAIL: the game server did not say the chat line back"; grep "game:" servers.log; fail=1; }
    grep "; closing" servers.log && { echo "FAIL: a server closed a connection"; fail=1; }
    [ -f screens/5-world.bmp ] && [ -s screens/5-world.txt ] && { python3 "$root/tests/Client/RoadProbe.py" chat screens || fail=1; }
    # The chat log's row of the line, as 5-world.txt gives it (blanks as underscores): the
    # speaker's name, then the line.
    said=$(printf '%s' "$chat_line" | tr ' ' _)
    name=$(awk '$1 == "character" {print $2; exit}' "$root/tests/world/Account.txt")
    tr -d '\r' < screens/5-world.txt | grep -qx "chat 3 shown $name:_<quote=[0-9]*>$said" ||
        { echo "FAIL: the chat log shows no row of $name saying '$chat_line':"; grep "^chat" screens/5-world.txt; fail=1; }
    # The commands: the emote around the character; the whisper delivered to the walker (the
    # notice that names it) and the walker's answer.
    grep -q "game: chat line /emote shown around the character" servers.log ||
        { echo "FAIL: the game server did not show the emote"; grep "game:" servers.log; fail=1; }
    grep -q "account: a whisper to a character of the world delivered and answered" servers.log ||
        { echo "FAIL: the account server did not deliver the whisper to $walker"; grep "account:" servers.log; fail=1; }
    for row in "chat 3 shown ${name}_waves" "chat 10 shown To_$walker:_<quote=[0-9]*>hi" \
               "chat 14 shown From_$walker:_<quote=[0-9]*>Hello,_$name!_You_said:_hi"; do
        tr -d '\r' < screens/5-world.txt | grep -q "^$row" ||
            { echo "FAIL: the chat log shows no row '$row':"; grep "^chat" screens/5-world.txt; fail=1; }
    done
fi

if [ -n "$create_name" ]; then
    for shot in 3b-creation 3c-created; do
        [ -f screens/$shot.bmp ] && [ "$(bmp_size screens/$shot.bmp)" != "no bitmap" ] || { echo "FAIL: no $shot.bmp"; fail=1; }
    done
    grep -q "game: creation session: the creation map" servers.log || { echo "FAIL: no creation session on the game server"; fail=1; }
    grep -q "game: creation name: created" servers.log || { echo "FAIL: the game server created no character"; fail=1; }
    grep -q "account: character $created recorded" servers.log || { echo "FAIL: the account server did not record $created"; fail=1; }
    grep -q "account: character $created selected" servers.log || { echo "FAIL: $created was not selected"; fail=1; }
    grep -E "Stage: the (creation screen|selection after the creation) did not settle|HV_RUN_CREATE: .* not enabled" client.log &&
        { echo "FAIL: the creation leg's pictures were taken before they settled"; fail=1; }
    # Every creation page the leg steps through lies on the screen and offers its choices: controls
    # shown in an area of its own, and choices from the world's data (professions, looks).
    for page in chapter profession sex looks build; do
        line=$(tr -d '\r' < client.log | grep -m1 "^Stage: creation page $page: ")
        if [ -z "$line" ]; then echo "FAIL: the creation leg did not show the $page page"; fail=1; continue; fi
        echo "$line" | awk '{ w = $5; h = $7; c = $8; n = $11; exit !(w >= 100 && h >= 100 && c >= 1 && n >= 1) }' ||
            { echo "FAIL: the $page page offers nothing: $line"; fail=1; }
    done
    # The selection after the leg lists the new character beside the account's and shows it.
    if [ -s screens/3c-created.txt ]; then
        # (Blanks in names are underscores there.)
        shown=$(printf '%s' "$created" | tr ' ' _)
        for name in $(awk '$1 == "character" {print $2}' "$root/tests/world/Account.txt") "$shown"; do
            tr -d '\r' < screens/3c-created.txt | grep -q "^slot [0-9]* $name\$" || { echo "FAIL: 3c-created.txt does not list $name"; fail=1; }
        done
        tr -d '\r' < screens/3c-created.txt | grep -q "^model [0-9]* .* $shown\$" || { echo "FAIL: the selection does not show $shown"; fail=1; }
    else
        echo "FAIL: no 3c-created.txt"
        fail=1
    fi
fi

# The account server's announcements left (they go only once the client has answered the
# server's opening).
grep -q "announcements sent on account connection" servers.log ||
    { echo "FAIL: the account server never sent its announcements (the client did not answer its opening)"; fail=1; }

# The login screen was taken with the world's announcements on show (every entry of its file
# applies to everybody).
entries=$(grep -c '^\[' world/motd.ini)
grep -q "Stage: the login screen shows [0-9]* announcements, $entries from the account server" client.log ||
    { echo "FAIL: the login screen was not taken with the world's $entries announcements:"; grep "Stage" client.log; fail=1; }

# No server is left, nothing outside the world was asked for, no assertion ended anything.
grep -q "which the world lacks" servers.log && { echo "FAIL: the client asked for files the world lacks:"; grep "which the world lacks" servers.log | head; fail=1; }
hv_road_crashes run || fail=1
if [ $fail != 0 ]; then
    echo "--- servers.log"; cat servers.log
    echo "--- client.log"; tail -20 client.log
fi
echo "road test: $((SECONDS - start)) s"
exit $fail
