#!/usr/bin/env bash
# The command line of the Windows program, as typed in a console: the program folder holds
# vododa.com, a console program (the command prompt waits for it, shows what it prints and
# takes its exit status), beside vododa.exe, the windowed bell program. Under Wine's command
# prompt, "vododa" with the plan commands imports the sample plan, lists it by its Chinese
# name, activates it and reports the status, each with its exit status.
#   tests/package/windows_console.sh BUILD_DIR      (WINEPREFIX and DISPLAY from scripts/windows-test)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
stage="$build/vododa-windows"
fail() { echo "windows_console: $*" >&2; exit 1; }

subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem[[:space:]]*//p'; }
[ -f "$stage/vododa.com" ] || fail "vododa.com missing from $stage"
case "$(subsystem "$stage/vododa.com")" in *"Windows CUI"*) ;; *) fail "vododa.com is not a console program: $(subsystem "$stage/vododa.com")" ;; esac
case "$(subsystem "$stage/vododa.exe")" in *"Windows GUI"*) ;; *) fail "vododa.exe is not a windowed program: $(subsystem "$stage/vododa.exe")" ;; esac

tmp=$(mktemp -d /tmp/vododa-console.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cp -r "$stage" "$tmp/prog"
win() { echo "Z:${1//\//\\}"; }
export VODODA_POWER=dry-run WINEDEBUG=-all
export WINEPATH=
# One command at the prompt, in the program folder; prints its output and "rc=<status>".
prompt() {
  # (cmd's own exit status is its last command's; the status asked about is the echoed one)
  { /usr/lib/wine/wine64 cmd /c "cd /d $(win "$tmp/prog") & vododa $* & echo rc=%ERRORLEVEL%" 2>&1 || true; } | tr -d '\r'
}

out=$(prompt --import-plan sample-plan.qhp)
echo "$out"
grep -q '^changed' <<<"$out" || fail "the import did not say changed"
grep -q '^rc=0$' <<<"$out" || fail "the import did not end with 0"

out=$(prompt --plans)
echo "$out"
grep -q $'^示例作息\t' <<<"$out" || fail "the plan's Chinese name did not come through"

out=$(prompt --use-plan 示例作息)
echo "$out"
grep -q '^rc=0$' <<<"$out" || fail "--use-plan did not end with 0"

out=$(prompt --status)
echo "$out"
grep -q '"plan":"示例作息"' <<<"$out" || fail "the status does not name the plan"
grep -Eq '^rc=[01]$' <<<"$out" || fail "the status gave no exit status"

# A usage error ends with 2, as on Linux.
out=$(prompt --use-plan)
echo "$out"
grep -q '^rc=2$' <<<"$out" || fail "a usage error did not end with 2"
echo "windows_console: passed"
