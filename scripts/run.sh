#!/usr/bin/env bash
# Builds the client and plays the local world with it under Wine (with Xvfb when there is no
# display):
#  1. builds Hv.exe and HvLocalServers, and the local world into build/world (scripts/world.sh,
#     skipped when it is up to date);
#  2. puts a fresh copy of Hv.exe into build/run, which keeps what the player's runs made: the
#     archive Hv.dat (the start-up update fetches only what changed) with the preferences in it
#     (graphics, sound, key bindings, window places); HV_RUN_FRESH=1 starts from nothing instead
#     (build/run emptied, so the whole start-up update shows, and the kept account removed); then
#     it registers build/run/Hv.exe as the installation in the build's Wine
#     prefix (the installation key's "Path" value, written with Wine's reg tool; the value that
#     was there before is put back at the end), so that the client runs as the installed copy;
#  3. starts HvLocalServers in the background (a file server on 127.0.0.2 serving build/world,
#     an account server and the local account's portal on 127.0.0.1, the account from
#     build/world/account.txt with what changed it kept in build/account-kept.txt: the characters
#     created, the account preferences and the store balance, a game server on 127.0.0.3 for
#     tests/world/Game.txt's map entry) and waits up to 30 s for its ready file;
#  4. writes build/run/road.args (UTF-16 with a byte-order mark) with the local account's
#     "-email", "-password" and first "-character" (tests/world/Account.txt) and "-portal" with
#     the portal's address, and starts Hv.exe with HV_FILE_SERVERS naming the file server,
#     HV_SCREENSHOTS=build/screens, "-authsrv" with the account server's address, "@road.args"
#     and "-windowed" (and "-dsound" unless the arguments choose a sound mode), plus this
#     script's own arguments: the client logs in by itself once the
#     login screen's picture is taken; the client's output is also kept in build/run/Hv.log, its
#     log (HV_LOG_FILE, level 1 and up) in build/run/client.log, the servers' in
#     build/run/servers.log; road.args is deleted as soon as the client has read it (its log file
#     appears), or when the client ends, by scripts/hand-over.sh, which runs on its own and so
#     finishes even when this script is killed (SIGKILL);
#  5. when the client ends (its window closed, or Ctrl+C, which also ends every Wine process of
#     the build's prefix) it creates the stop file, waits up to 10 s for HvLocalServers and ends
#     it by its process id if it is still there;
#  6. prints the stage screenshots' paths (build/screens/1-update.bmp when the update got past
#     half way, 2-login.bmp, and
#     5-world.bmp once a character reached the world) and the client's exit code, and exits
#     with it (130 after Ctrl+C; 1 when the client ended with 0 but HV_RUN_UNTIL's picture was
#     not taken).
# HV_RUN_UNTIL=login makes the client end by itself once the login screen's picture is taken;
# HV_RUN_UNTIL=characters once the character selection's; HV_RUN_UNTIL=world once the world's
# picture is taken (three seconds into the in-game view). HV_AUTO_PLAY (default 1) makes the
# client play the logged-in character two seconds into the selection (0: the user chooses).
# With HV_RUN_UNTIL, or without a display, a crash writes its report and ends the client
# (HV_UNATTENDED) instead of waiting in its dialog.
# HV_RUN_CREATE=NAME adds the creation leg: instead of playing, the client presses Create on the
# character selection (the account has a free slot; once an earlier run created a character, the
# kept account's slots are full: HV_RUN_FRESH=1 gives the stored account again), takes a role-playing character through the
# kind page and the creation pages, types NAME on the name page (a character's name has two words:
# a single word gets the family name "Wayfarer") and saves build/screens/3b-creation.bmp,
# creates it; the new character enters the world (4-loading.bmp, 5-world.bmp), the client then
# goes back to the character selection, which lists it (3c-created.bmp), and plays on with it
# (HV_RUN_UNTIL=world ends there; the run then also fails without the two creation pictures).
# HV_RUN_STORE=1 adds the store leg (without HV_RUN_CREATE): once the selection's picture is taken
# the client presses the selection's store button, saves build/screens/3d-store.bmp once the store
# shows its start page, browses to its catalogue (3e-store-catalog.bmp), leaves by the store's
# leave button and saves 3f-store-back.bmp back on the selection, then plays on (HV_RUN_UNTIL=world
# then also fails without the three store pictures).
# HV_RECORD=FILE records the run's events to FILE (a path of this system; the account server is
# a loopback address, so the client accepts it). HV_PLAYBACK=FILE replays such a recording: no
# road.args is written (the recording holds the login's answers), and the servers are still
# started, the start-up update being live.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(Hv HvLocalServers)
hv_build
# A client that ends by itself, or draws on a display nobody sees, has nobody to answer its
# crash dialog: a crash then writes its report and ends the client.
if [ -n "${HV_RUN_UNTIL:-}" ] || [ -z "${DISPLAY:-}" ]; then export HV_UNATTENDED=1; fi
[ -z "${DISPLAY:-}" ] && hv_xvfb_start
hv_wine_start
bash "$HV_ROOT/scripts/world.sh"

run=$HV_BUILD_DIR/run
screens=$HV_BUILD_DIR/screens
world=$HV_BUILD_DIR/world
win() { printf 'Z:%s' "$1" | tr / '\\'; }
kept=$HV_BUILD_DIR/account-kept.txt
if [ "${HV_RUN_FRESH:-0}" = 1 ]; then
    rm -rf "$run"
    rm -f "$kept" "$kept.damaged"
fi
mkdir -p "$run" "$screens"
# What a run leaves that the next must not take for its own (the hand-over takes the client's
# log file appearing for the sign that the client has read its start options).
rm -f "$run"/{servers.ready,servers.ready.part,servers.stop,road.args,client.pid,client.log,Hv.log,servers.log}
# A stale picture from an earlier run must not pass for this one's.
rm -f "$screens"/{1-update,2-login,3-characters,3b-creation,3c-created,3d-store,3e-store-catalog,3f-store-back,4-loading,5-world}.{bmp,txt}
cp "$HV_BUILD_DIR/App/Hv.exe" "$run/Hv.exe"

# The installed copy: the product key's "Path" names build/run/Hv.exe (the earlier value is
# restored when the script ends).
key='HKCU\Software\Torvelin\Halvorheim'
previous=$("$HV_WINE" reg query "$key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_SZ *//p' || true)
"$HV_WINE" reg add "$key" /v Path /t REG_SZ /d "$(win "$run/Hv.exe")" /f >/dev/null 2>&1 ||
    echo "run.sh: the installation could not be registered; the client will offer its install choice" >&2
restore_install() {
    if [ -n "$previous" ]; then
        "$HV_WINE" reg add "$key" /v Path /t REG_SZ /d "$previous" /f >/dev/null 2>&1 || true
    else
        "$HV_WINE" reg delete "$key" /v Path /f >/dev/null 2>&1 || true
    fi
}

ready=$run/servers.ready
stop=$run/servers.stop
# Ctrl+C ends every Wine process of the build's prefix (the servers and the client among them);
# the script then goes on to its end: stop file, installation value, report.
interrupted=0
trap 'interrupted=1; "$HV_WINESERVER" -k >/dev/null 2>&1 || true' INT TERM
"$HV_WINE" "$HV_BUILD_DIR/tests/peers/HvLocalServers.exe" --world "$(win "$world")" --motd "$(win "$world/motd.ini")" \
    --account "$(win "$world/account.txt")" --keep "$(win "$kept")" --game "$(win "$HV_ROOT/tests/world/Game.txt")" --ready "$(win "$ready")" --stop "$(win "$stop")" \
    --pace "${HV_WORLD_PACE:-1}" > "$run/servers.log" 2>&1 &
servers=$!
for _ in $(seq 300); do
    [ -s "$ready" ] && break
    kill -0 "$servers" 2>/dev/null || break
    [ "$interrupted" -eq 1 ] && break
    sleep 0.1
done
if [ ! -s "$ready" ] || [ "$interrupted" -eq 1 ]; then
    [ "$interrupted" -eq 1 ] && { restore_install; echo "run.sh: stopped by the user"; exit 130; }
    echo "run.sh: the local servers did not get ready within 30 s:" >&2
    cat "$run/servers.log" >&2
    kill "$servers" 2>/dev/null || true
    restore_install
    exit 1
fi
file_server=$(sed -n 's/^file=//p' "$ready" | tr -d '\r')
auth_server=$(sed -n 's/^auth=//p' "$ready" | tr -d '\r')
portal=$(sed -n 's/^portal=//p' "$ready" | tr -d '\r')
echo "Local world: file server $file_server, account server $auth_server, portal $portal"

# The login: the local account's e-mail, password and first character, as start options in a
# file of the user's own that lives only until the client has read it: scripts/hand-over.sh
# takes it away then (or when the client, or this script before it started the client, ends).
account=$HV_ROOT/tests/world/Account.txt
road=$run/road.args
client_pid=$run/client.pid
trap 'rm -f "$road"' EXIT
recording=()
road_arg=("@road.args")
if [ -n "${HV_PLAYBACK:-}" ]; then
    recording+=("HV_PLAYBACK=$(win "$(realpath "$HV_PLAYBACK")")")
    road_arg=()
elif [ -n "${HV_RECORD:-}" ]; then
    recording+=("HV_RECORD=$(win "$(realpath -m "$HV_RECORD")")")
fi
if [ -z "${HV_PLAYBACK:-}" ]; then (umask 077; awk -v portal="$portal" '
    $1 == "email" { email = $2 } $1 == "password" { password = $2 }
    $1 == "character" && character == "" { character = $2 }
    END { printf "-email %s\n-password %s\n-character %s\n-portal %s\n", email, password, character, portal }
' "$account" | python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + sys.stdin.read().encode("utf-16-le"))' > "$road")
    setsid -f bash "$HV_ROOT/scripts/hand-over.sh" "$road" "$run/client.log" "$client_pid" "$$" < /dev/null > /dev/null 2>&1
fi

# Sound goes through DirectSound (the audio kit's library is not installed beside the client, so
# the automatic choice would start no device), unless the arguments choose a sound mode themselves.
sound=(-dsound)
for a in "$@"; do
    case "${a#[-/]}" in dsound | mute | nosound | sndasio | sndwinmm) sound=() ;; esac
done

HV_AUTO_PLAY=${HV_AUTO_PLAY:-1} HV_FILE_SERVERS=$file_server HV_SCREENSHOTS=$(win "$screens") HV_LOG_FILE=$(win "$run/client.log") \
    env -u HV_RECORD -u HV_PLAYBACK "${recording[@]}" \
    "$HV_WINE" "$run/Hv.exe" -authsrv "$auth_server" "${road_arg[@]}" -windowed "${sound[@]}" "$@" > >(tee "$run/Hv.log") 2>&1 &
client=$!
echo "$client" > "$client_pid"
set +e
wait "$client"
code=$?
while kill -0 "$client" 2>/dev/null; do wait "$client"; code=$?; done

# The servers stop on the stop file; after 10 s they are ended by their process id.
: > "$stop"
for _ in $(seq 100); do
    kill -0 "$servers" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$servers" 2>/dev/null; then
    echo "run.sh: HvLocalServers did not stop within 10 s; ending it" >&2
    kill "$servers" 2>/dev/null
fi
wait "$servers" 2>/dev/null
set -e
restore_install
rm -f "$road"

# A kept archive that is up to date passes the update before its bar is half way: no 1-update.bmp.
[ -f "$screens/1-update.bmp" ] && echo "Screenshot: $screens/1-update.bmp"
for shot in 2-login; do
    if [ -f "$screens/$shot.bmp" ]; then echo "Screenshot: $screens/$shot.bmp"; else echo "No $shot.bmp was taken"; fi
done
for shot in 3-characters 3b-creation 3c-created 4-loading 5-world; do
    if [ -f "$screens/$shot.bmp" ]; then echo "Screenshot: $screens/$shot.bmp"; fi
done
if [ "$interrupted" -eq 1 ]; then
    echo "Hv.exe was stopped by the user"
    exit 130
fi
echo "Hv.exe ended with exit code $code"
# A client asked to run until a stage that ended well without that stage's picture did not get
# there (another client of the build's prefix running makes a second one end at once, with 0).
case "${HV_RUN_UNTIL:-}" in
login) until_shot=2-login ;;
characters) until_shot=3-characters ;;
world) until_shot=5-world ;;
*) until_shot="" ;;
esac
if [ "$code" -eq 0 ] && [ -n "$until_shot" ] && [ ! -f "$screens/$until_shot.bmp" ]; then
    echo "run.sh: HV_RUN_UNTIL=$HV_RUN_UNTIL, but no $until_shot.bmp was taken; the run did not get there" >&2
    exit 1
fi
if [ "$code" -eq 0 ] && [ "${HV_RUN_UNTIL:-}" = world ] && [ -n "${HV_RUN_CREATE:-}" ]; then
    for shot in 3b-creation 3c-created; do
        if [ ! -f "$screens/$shot.bmp" ]; then
            echo "run.sh: HV_RUN_CREATE=$HV_RUN_CREATE, but no $shot.bmp was taken; the creation leg did not get there" >&2
            exit 1
        fi
    done
fi
if [ "$code" -eq 0 ] && [ "${HV_RUN_UNTIL:-}" = world ] && [ "${HV_RUN_STORE:-}" = 1 ] && [ -z "${HV_RUN_CREATE:-}" ]; then
    for shot in 3d-store 3e-store-catalog 3f-store-back; do
        if [ ! -f "$screens/$shot.bmp" ]; then
            echo "run.sh: HV_RUN_STORE=1, but no $shot.bmp was taken; the store leg did not get there" >&2
            exit 1
        fi
    done
fi
exit "$code"
