#!/usr/bin/env bash
# The fleet example (examples/ansible) as IT staff run it, against this machine:
#   test_ansible.sh BUILDFOLDER SOURCEFOLDER
# runs the playbook twice on a program folder of its own (VODODA_HOME) with the built
# program, the package's installation left out (--skip-tags install; the package test
# installs the .deb). The first run changes the machine, the second changes nothing (read
# from the play recap), and the status afterwards names the pushed plan and its next bell.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
src=$(cd "${2:?source folder}" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { echo "fleet: $*"; }

command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (scripts/setup installs ansible-core)"
[ -x "$build/vododa" ] || fail "build the vododa target first"

work=$(mktemp -d /tmp/vododa-fleet.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp \
  ANSIBLE_REMOTE_TEMP=$work/ansible/remote ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
  ANSIBLE_STDOUT_CALLBACK=default
unset DISPLAY WAYLAND_DISPLAY

play() {
  ansible-playbook -i "$src/examples/ansible/inventory.ini" "$src/examples/ansible/playbook.yml" \
    --skip-tags install -e "vododa_bin=$build/vododa" -e "vododa_home=$home" -e "vododa_user=" \
    >"$work/play$1.log" 2>&1 || { cat "$work/play$1.log"; fail "run $1 of the playbook failed"; }
  # The recap: "localhost : ok=9 changed=5 unreachable=0 failed=0 skipped=0 ..."
  recap=$(grep -E '^localhost +: ok=' "$work/play$1.log") || { cat "$work/play$1.log"; fail "no recap"; }
  say "run $1: $recap"
  changed=$(grep -oE 'changed=[0-9]+' <<<"$recap" | cut -d= -f2)
  failed=$(grep -oE 'failed=[0-9]+' <<<"$recap" | cut -d= -f2)
  [ "$failed" -eq 0 ] || { cat "$work/play$1.log"; fail "run $1: failed=$failed"; }
}

play 1
[ "$changed" -gt 0 ] || { cat "$work/play1.log"; fail "the first run changed nothing"; }
# Each of the program's own commands changed something at the first run.
for task in "Give the timetable the points of its file" "Add the school calendar's days" \
            "Make the timetable the active plan"; do
  grep -A1 -F "TASK [$task]" "$work/play1.log" | grep -q '^changed:' ||
    { cat "$work/play1.log"; fail "the first run did not change: $task"; }
done

play 2
[ "$changed" -eq 0 ] || { cat "$work/play2.log"; fail "the second run changed $changed tasks"; }

# The status names the pushed plan and the next bell, the one the calendar's --day gives.
before=$(date +%s)
VODODA_HOME=$home "$build/vododa" --status >"$work/status.json" && rc=0 || rc=$?
after=$(date +%s)
say "status (exit $rc): $(cat "$work/status.json")"
[ "$rc" -le 1 ] || fail "--status ended with $rc"
for offset in 0 1 2 3 4 5 6 7; do
  day=$(date -d "@$before" +%F)
  day=$(date -d "$day +$offset day" +%F)
  VODODA_HOME=$home "$build/vododa" --day "$day" | tail -n +2 | sed "s/^/$day\t/"
done >"$work/days.txt"
/usr/bin/python3 - "$work/status.json" "$work/days.txt" "$before" "$after" <<'PY'
import datetime, json, sys
status = json.load(open(sys.argv[1], encoding="utf-8"))
before, after = (datetime.datetime.fromtimestamp(int(t)) for t in sys.argv[3:5])
bells = []
for line in open(sys.argv[2], encoding="utf-8"):
    day, time, target = line.rstrip("\n").split("\t")
    h, m, s = (int(x) for x in time.split(":"))
    at = datetime.datetime.fromisoformat(day).replace(hour=h, minute=m, second=s)
    bells.append((at, target))
def next_after(moment):
    moment = moment.replace(microsecond=0)
    return next(((at.isoformat(), t) for at, t in bells if at >= moment), None)
assert status["plan"] == "全区作息", status
assert status["running"] is False, status
got = status["next_bell"]
assert got is not None, status
# A bell time may pass between the two readings of the clock.
assert (got["at"], got["target"]) in (next_after(before), next_after(after)), (got, next_after(before))
assert status["today"]["date"] == before.date().isoformat() or status["today"]["date"] == after.date().isoformat()
print("fleet: status names", status["plan"], "and the bell at", got["at"])
PY
