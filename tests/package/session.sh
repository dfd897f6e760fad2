#!/usr/bin/env bash
# One user's session with the installed program, run by test_package.sh as a fresh ordinary
# user with an empty home, inside Xvfb and a PulseAudio daemon with the null sink "bellout".
#   session.sh WORKFOLDER
# 1. The first start (/usr/bin/vododa): its window, and its folder ~/.local/share/vododa with
#    bell.ini (quick bells on the installed samples) and data.dat.
# 2. Files from a Windows bell PC dropped into that folder (bell.ini in GBK naming the active
#    plan, data.dat holding it, a bell on quick bell 1 shortly), the option to start with the
#    desktop on; started from the installed desktop entry: the autostart entry runs
#    /usr/bin/vododa, and the bell plays the installed sample into the sink at its time.
set -euo pipefail
work=${1:?work folder}
folder=$HOME/.local/share/vododa
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { echo "session: $*"; }

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
trap "exit 1" INT TERM

# The home is new: only what the sound server put there (its cookie in ~/.config/pulse).
[ -z "$(find "$HOME" -mindepth 1 -not -path "$HOME/.config" -not -path "$HOME/.config/pulse*")" ] \
  || fail "the home folder is not new: $(find "$HOME" -mindepth 1)"
trayer --edge top >/dev/null 2>&1 & pids+=($!)

# The window of the program: its id, once it shows.
window() {
  local w
  for _ in $(seq 1 150); do
    if w=$(xdotool search --onlyvisible --name '^青禾vododa$' 2>/dev/null | head -1) && [ -n "$w" ]; then
      echo "$w"; return 0
    fi
    sleep 0.2
  done
  return 1
}

# ---- 1. first start -------------------------------------------------------------------
/usr/bin/vododa >"$work/first.out" 2>&1 & app=$!; pids+=($app)
window >/dev/null || { cat "$work/first.out" >&2; fail "no window 青禾vododa after the first start"; }
say "first start: window shown"
[ -f "$folder/bell.ini" ] || fail "no $folder/bell.ini"
[ "$(head -c 15 "$folder/data.dat" 2>/dev/null)" = "SQLite format 3" ] || fail "no store $folder/data.dat"
for i in $(seq 1 10); do
  target=$(grep -m1 "^bell$i=" "$folder/bell.ini" | cut -d= -f2-)
  case "$target" in
    /usr/share/vododa/music/*.wav) [ -s "$target" ] || fail "quick bell $i: $target is missing" ;;
    *) fail "quick bell $i points at '$target', not at an installed sample" ;;
  esac
done
[ -z "$(/usr/bin/vododa --plans)" ] || fail "a fresh store has plans"
say "first start: bell.ini on the installed samples, an empty data.dat"
kill "$app"; wait "$app" 2>/dev/null || true

# ---- 2. files from a Windows bell PC ----------------------------------------------------
# Keep clear of midnight: the bell must fall on today.
if [ "$(date +%s)" -gt "$(date -d '23:58:30' +%s)" ]; then sleep 100; fi
bell=$(( $(date +%s) + 30 ))
plan=测试作息
{
  printf 'QHvododa\r\n%s\r\n%s\r\nbell1\r\n \r\n100\r\n' "$plan" "$(date -d "@$bell" +%-H:%M:%S)"
  for _ in 1 2 3 4 5 6 7; do printf '是\r\n'; done
} | iconv -f UTF-8 -t GBK >"$work/plan.qhp"
windows=$work/windows-pc
mkdir -p "$windows"
VODODA_HOME=$windows /usr/bin/vododa --import-plan "$work/plan.qhp" >/dev/null
cp "$windows/data.dat" "$folder/data.dat"
sed -e 's/^auto=0$/auto=1/' -e "s/^name=\$/name=$plan/" -e 's/$/\r/' "$folder/bell.ini" \
  | iconv -f UTF-8 -t GBK >"$work/bell.ini.gbk"
mv "$work/bell.ini.gbk" "$folder/bell.ini"
if iconv -f UTF-8 -t UTF-8 "$folder/bell.ini" >/dev/null 2>&1; then fail "bell.ini is not GBK"; fi
[ "$(/usr/bin/vododa --plans)" = "$plan	使用中" ] || fail "the GBK bell.ini's active plan is not taken: $(/usr/bin/vododa --plans)"
say "carried-over files: $plan is the active plan"

rate=44100
parec --device=bellout.monitor --format=s16le --rate=$rate --channels=2 >"$work/sink.raw" & rec=$!; pids+=($rec)
recstart=$(date +%s.%N)
gio launch /usr/share/applications/vododa.desktop >"$work/second.out" 2>&1
w=$(window) || { cat "$work/second.out" >&2; fail "no window after starting from the desktop entry"; }
pid=$(xdotool getwindowpid "$w")
pids+=($pid)
[ "$(readlink "/proc/$pid/exe")" = /usr/bin/vododa ] || fail "the desktop entry ran $(readlink "/proc/$pid/exe")"
say "desktop entry: /usr/bin/vododa runs (pid $pid)"
grep -qFx 'Exec="/usr/bin/vododa"' "$HOME/.config/autostart/bell.desktop" \
  || fail "autostart entry: $(grep Exec "$HOME/.config/autostart/bell.desktop" 2>&1)"
say "autostart entry runs /usr/bin/vododa"
sleep 3
import -window root "$work/screen.png"

now=$(date +%s)
[ "$now" -lt $((bell + 6)) ] && sleep $((bell + 6 - now))
kill "$rec"; wait "$rec" 2>/dev/null || true
kill "$pid"
# Level of the sink before the bell (up to 1 s before it) and from the bell on.
level() { sox -t raw -r $rate -e signed -b 16 -c 2 "$work/sink.raw" -n trim "$@" stat 2>&1 | awk '/^Maximum amplitude/ {print $3}'; }
split=$(awk -v b="$bell" -v s="$recstart" 'BEGIN { printf "%.3f", b - s - 1 }')
before=$(level 0 "$split")
after=$(level "$split")
say "sink level before the bell $before, from the bell on $after"
awk -v b="$before" -v a="$after" 'BEGIN { exit !(b < 0.01 && a > 0.2) }' \
  || fail "quick bell 1 did not sound at its time (before $before, after $after)"
say "the bell played the installed sample into the sink"
