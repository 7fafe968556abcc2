#!/usr/bin/env bash
# A character created by a person's hand, each page by clicks and the name by keys, then listed
# after the servers restart: the local world (built by the setup test ClientRoadWorld),
# HvLocalServers keeping the account in a file of this run (as the run command keeps it), and the
# client copied into a fresh run folder with no Hv.dat and started as the run command starts it
# with HV_AUTO_PLAY=0 (the selection waits for the player). HvSendInput, through the system's
# input queue, at the selection:
#  - the create button; on the kind page a click on the second card, then one on the first
#    (a click selects a card and moves nowhere: the game server is asked for no creation map
#    until "Next"), the display's picture of the page (the selected card carries its name);
#  - "Next" on the kind page and on each creation page (chapter, profession, sex, looks, build),
#    a picture of each;
#  - on the name page a click in the name box, "Zorander Vale" typed key by key (Shift held for
#    the capitals), then "Create": the account server records the character and the game
#    server puts it in the world;
#  - the window closed.
# Then the servers are started again on the kept account and the client once more, with
# HV_RUN_UNTIL=characters: its selection lists "Zorander Vale".
# The buttons are clicked where the default window (1024 x 768) shows them.
# HV_ROAD_KEEP=FOLDER copies the logs and pictures there at the end.
#   ClientRoadCreateHandTest.sh HV.EXE HVLOCALSERVERS.EXE HVSENDINPUT.EXE
set -uo pipefail
hv=$1 servers_exe=$2 send_input=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
source "$root/tests/support/HvRoad.sh"
start=$SECONDS
left() { echo $((400 - (SECONDS - start))); } # seconds left of the test's budget

# Thousandths of the client area: the selection's create button, the kind page's two cards, the
# pages' "Next" (and the name page's "Create" in its place), the name page's name box.
create=click:97,963 card1=click:752,495 card0=click:220,495 next=click:903,963 name_box=click:44,181
name=Zorander_Vale shown_name="Zorander Vale"
steps=(log:3-characters.bmp dwell:1500 "$create" dwell:3000 picture:kind-first
       "$card1" dwell:1000 "$card0" dwell:1500 picture:kind-clicked
       "$next" server:"creation session: the creation map" dwell:3000 picture:chapter
       "$next" dwell:2500 picture:profession "$next" dwell:2500 picture:sex
       "$next" dwell:2500 picture:looks "$next" dwell:2500 picture:build
       "$next" dwell:2500 "$name_box" dwell:500 type:$name dwell:1500 picture:name
       "$next" server:"character $shown_name recorded" server:"world entered" dwell:3000 picture:world close)
hv_road_keep=(screens client.log servers.log input.log again first-client-log.txt)
hv_road_kept=$dir/account-kept.txt
hv_road_setup "$(left)"
hv_road_client HV_UNATTENDED=1 HV_AUTO_PLAY=0
mkdir -p screens/hand
for _ in $(seq 600); do [ -e screens/2-login.bmp ] && break; kill -0 $client 2> /dev/null || break; hv_road_args_watch; sleep 0.1; done
"$wine" "$send_input" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 150))" \
    --shots "$(win "$dir/screens/hand")" --now "${steps[@]}" > input.log 2>&1 &
hand=$!
budget=$(($(left) - 130))
for _ in $(seq $((budget * 10))); do kill -0 $client 2> /dev/null || break; hv_road_args_watch; sleep 0.1; done
hv_road_close "the client did not end within $budget s of the start" "HvSendInput did not give its input:"
hv_road_stop_servers "" || fail=1

# Each page reached by the hand (HvSendInput waits for each outcome in turn).
# A server step waits for its line after the step before it: a creation map asked for at a
# click on a card (before "Next") fails it too.
grep -q "step server:creation session: the creation map" input.log ||
    { echo "FAIL: \"Next\" on the kind page did not open the creation (or a click on a card did)"; fail=1; }
grep -q "step type:$name" input.log || { echo "FAIL: the name was not typed"; fail=1; }
grep -q "step server:character $shown_name recorded" input.log ||
    { echo "FAIL: \"Create\" did not make the character \"$shown_name\""; fail=1; }
grep -q "step server:world entered" input.log || { echo "FAIL: the created character did not enter the world"; fail=1; }
for page in kind-clicked chapter profession sex looks build name world; do
    [ -f screens/hand/$page.bmp ] || { echo "FAIL: no picture of the page $page from the display"; fail=1; }
done
if [ -f screens/hand/kind-clicked.bmp ]; then
    probe=$(python3 "$root/tests/Client/RoadProbe.py" cardname screens/hand/kind-clicked.bmp 2>&1) ||
        { printf '%s\n' "$probe" | sed 's/^FAIL: /FAIL: the kind page after the clicks: /'; fail=1; }
fi

# The servers again on the kept account, the client once more to its selection.
if [ "$fail" = 0 ]; then
    mkdir -p again
    rm -f screens/3-characters.txt screens/3-characters.bmp
    if hv_road_servers again 120; then
        grep -q "kept account .*: 3 characters" again/servers.log ||
            { echo "FAIL: the restarted servers did not take the kept account with 3 characters:"; cat again/servers.log; fail=1; }
        # The first client's log and id go (kept as first-client-log.txt): the response file is
        # handed over once the new client's log is there.
        mv run/client-log.txt first-client-log.txt
        rm -f run/client.pid
        hv_road_args run/road.args
        hv_road_hand_over
        hv_road_client HV_UNATTENDED=1 HV_RUN_UNTIL=characters
        for _ in $(seq 900); do kill -0 $client 2> /dev/null || break; hv_road_args_watch; sleep 0.1; done
        hv_road_client_end "the second client did not end by itself at the selection" "the second client:" || fail=1
        # The description writes a name's spaces as "_".
        grep -q "^slot [0-9]* ${shown_name// /_}\$" screens/3-characters.txt 2> /dev/null ||
            { echo "FAIL: the selection after the restart does not list \"$shown_name\":"; cat screens/3-characters.txt; fail=1; }
        hv_road_stop_servers again || fail=1
    else
        fail=1
    fi
fi
hv_road_verdict "road creation by hand test"
