#!/usr/bin/env bash
# The run command's road as a person's hand plays it, each outcome checked as the person would
# check it: the local world (built by the setup test ClientRoadWorld), HvLocalServers, and the
# client copied into a fresh run folder with no Hv.dat, registered as the installation (the
# earlier value is put back) and started as the run command starts it, without HV_RUN_UNTIL; its
# response file with the login is taken away as soon as it has read it (still there at the login
# screen: FAIL).
#  - While the start-up update runs, the display's picture of its splash (not the client's own
#    picture) every 250 ms: the bar is seen part-filled, at two places or more between 0 and
#    100 %, as the transfer goes on.
#  - In the world (after HvSendInput's walk with W), the pointer rests on the skill bar's first
#    slot: the display's picture then shows every slot's skill picture, the hovered one's too
#    (RoadProbe.py skills; hovering a slot once turned every icon black).
#  - A click on the grass: the game server gets the walk to that point (client message 68).
#  - F11 and the options' key-binding tab; the action list's scroll bar's thumb dragged to the
#    list's end; "Weapon set 2" (one of the last actions, far below "Hero 1: use skill 5") chosen,
#    9 (a key no action has by default) pressed in the capture field and bound; the window closed
#    by its close box: 9 then takes up weapon set 2 (the game server gets client message 56).
#  - F12, then the prompt's "Character selection": the game server sees the client leave the game
#    ("game connection 1 ended"), and "Play" on the selection brings the character into the
#    world again. Before "Play", the store by its button: a product of the start page opens the
#    catalogue, "Sea Glass Charm" there, "Add to Cart", "Checkout" (the account server quotes the
#    cart), the billing address filled in by clicks and keys and "Buy now" with the store
#    balance: the account server takes the order and the charm's price from the balance (its
#    log), the display's picture of the confirmation is taken, and "Leave the store" on it goes
#    back to the selection.
#  - Back in the world, a click on a walker where the display shows one standing: the display's
#    picture then shows the target frame's panel (RoadProbe.py target).
#  - F12, then "Yes": the client ends by itself with exit code 0.
# The prompt's buttons and the selection's "Play" are clicked where the default window (1024 x
# 768) shows them; the ground is clicked right of the character, where no walker paces.
# HV_ROAD_KEEP=FOLDER copies the logs there at the end.
#   ClientRoadHandTest.sh HV.EXE HVLOCALSERVERS.EXE HVSENDINPUT.EXE
set -uo pipefail
hv=$1 servers_exe=$2 send_input=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
source "$root/tests/support/HvRoad.sh"
start=$SECONDS
left() { echo $((300 - (SECONDS - start))); } # seconds left of the test's budget

# Thousandths of the client area: the grass right of the character, the prompt's buttons, "Play".
ground=click:850,880 yes=click:378,556 selection=click:500,556 play=click:914,962
# The options window (F11, at 192,84 as the world's form places it): its key-binding tab, the
# action list's thumb at the top of its bar and the bar's end below the list, the row of "Weapon
# set 2" once the list shows its end, the capture field, "Bind" and the close box.
keys_tab=click:476,185 thumb_to_end=drag:613,391:613,911 weapon_set_2=click:293,755
capture=click:711,618 bind=click:728,702 close_box=click:797,121
# The store from the selection: its button, "Driftwood Staff" on the start page (the catalogue
# opens on it), "Sea Glass Charm" in the catalogue's list, the details' "Add to Cart", the bar's
# "Checkout"; on the checkout page the billing address's edits, its country list and the item
# below the first, the postal code and "Buy now"; on the confirmation "Leave the store".
store=click:219,82 staff=click:78,833 charm=click:146,723 add=click:370,292 checkout=click:806,29
address=click:728,171 city=click:716,233 country=click:701,297 country_2=click:701,349
postal=click:737,337 buy=click:902,938 leave=click:562,391
steps=(hover:SkillBar@6,50 dwell:1500 picture:skills-hovered
       "$ground" server:"client message 68" dwell:1000
       F11 dwell:2500 "$keys_tab" dwell:1500 "$thumb_to_end" dwell:1000 "$weapon_set_2" dwell:800
       "$capture" dwell:500 9 dwell:800 "$bind" dwell:800 picture:keys-rebound "$close_box" dwell:1500
       9 server:"client message 56" dwell:1000
       F12 dwell:1500 "$selection" server:"game connection 1 ended" dwell:3000
       "$store" server:"account: store opened" dwell:4000 picture:store-start
       "$staff" dwell:3000 picture:store-catalog "$charm" dwell:2000 picture:store-charm
       "$add" dwell:1500 "$checkout" server:"account: store quote" dwell:2500
       "$address" dwell:500 type:1_Harbour_Road "$city" dwell:500 type:Larkmouth
       "$country" dwell:1500 picture:store-country "$country_2" dwell:1000
       "$postal" dwell:500 type:12345 dwell:1500 picture:store-filled
       "$buy" server:"account: store order" dwell:3000 picture:store-confirmed
       "$leave" dwell:3000
       "$play" server:"world entered" dwell:5000
       click:walker dwell:2000 picture:walker-targeted
       F12 dwell:1500 "$yes" gone)
hv_road_keep=(screens splash client.log servers.log input.log)
hv_road_setup "$(left)"
hv_road_client HV_UNATTENDED=1
mkdir -p screens/hand splash
"$wine" "$send_input" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 40))" \
    --shots "$(win "$dir/screens/hand")" --splash "$(win "$dir/splash")" "${steps[@]}" \
    > input.log 2>&1 &
hand=$!
budget=$(($(left) - 25))
for _ in $(seq $((budget * 10))); do kill -0 $client 2> /dev/null || break; hv_road_args_watch; sleep 0.1; done
hv_road_close "the client did not end within $budget s after \"Yes\"" "HvSendInput did not give its input:"

hv_road_stop_servers "" || fail=1
rm -f run/road.args

# The splash as the display showed it: the bar part-filled in two places or more.
moving=$(sed -n 's/.*splash: [0-9]* pictures from the display, the bar at//p' input.log | tr ' ' '\n' |
    awk '$1 > 0 && $1 < 100' | sort -u | wc -l)
[ "$moving" -ge 2 ] ||
    { echo "FAIL: the splash on the display did not move between 0 and 100 % (its bar in the display's pictures:$(
          sed -n 's/.*the bar at//p' input.log | tail -1))"; fail=1; }
# What the hand brought about, step by step (HvSendInput waits for each outcome in turn).
grep -q "step $ground" input.log && grep -q "step server:client message 68" input.log ||
    { echo "FAIL: the click on the ground walked nobody (no walk to a point reached the game server)"; fail=1; }
grep -q "step server:client message 56" input.log ||
    { echo "FAIL: 9, bound to \"Weapon set 2\" on the key-binding page, did not take up the weapon set"; fail=1; }
grep -q "step server:game connection 1 ended" input.log ||
    { echo "FAIL: \"Character selection\" did not leave the world"; fail=1; }
grep -q "step server:account: store quote" input.log ||
    { echo "FAIL: \"Checkout\" with \"Sea Glass Charm\" in the cart asked the account server for no quote"; fail=1; }
grep -q "step server:account: store order" input.log ||
    { echo "FAIL: \"Buy now\" on the filled checkout page ordered nothing"; fail=1; }
# The balance the local account starts with (50.00) less the charm's price (9.99), in hundredths.
grep -q "account: store order 1 of 999 hundredths paid from the balance, 4001 left" servers.log ||
    { echo "FAIL: the account server did not take the charm's price from the balance:"; grep "store" servers.log; fail=1; }
[ -f screens/hand/store-confirmed.bmp ] || { echo "FAIL: no picture of the order's confirmation was taken"; fail=1; }
grep -q "step server:world entered" input.log ||
    { echo "FAIL: \"Play\" on the selection after \"Character selection\" did not enter the world again"; fail=1; }
grep -q "step gone" input.log || { echo "FAIL: \"Yes\" did not end the client"; fail=1; }
if [ -f screens/hand/skills-hovered.bmp ]; then
    probe=$(python3 "$root/tests/Client/RoadProbe.py" skills screens/hand/skills-hovered.bmp screens 2>&1) ||
        { printf '%s\n' "$probe" | sed 's/^FAIL: /FAIL: the skill bar under the pointer: /'; fail=1; }
else
    echo "FAIL: no picture of the skill bar under the pointer was taken"; fail=1
fi
if [ -f screens/hand/walker-targeted.bmp ]; then
    probe=$(python3 "$root/tests/Client/RoadProbe.py" target screens/hand/walker-targeted.bmp screens 2>&1) ||
        { printf '%s\n' "$probe" | sed 's/^FAIL: /FAIL: after a click on a walker: /'; fail=1; }
else
    echo "FAIL: no picture was taken after the click on a walker"; fail=1
fi
hv_road_verdict "road hand test"
