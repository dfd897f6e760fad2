#!/usr/bin/env bash
# Every command the user's manual shows in a ```sh block is run, in the order a reader meets
# them (the chapters of docs/manual/ by number, each block top to bottom), against one fresh
# program folder, as written: each line through bash, with `vododa` the built program.
# A command must end with status 0; `vododa --status` may also end with 1 (its answer about
# today's bells, which depends on the hour) but must print its JSON. Blocks marked ```console
# are shown, not run (they install packages, need root or another machine).
#
# The files the chapters name are laid out in the working folder: 作息.QHP and 考试.QHP (the
# sample plan under those plan names, in GBK as Windows bell PCs write them), 2026.ics (the
# 2026 calendar of China's public holidays of tests/fixtures); the installed sample plan
# (/usr/share/vododa/sample-plan.qhp) is the one of assets/.
#   tests/manual/commands.sh PROGRAM SOURCE_DIR
set -uo pipefail
program=${1:?program}
source_dir=${2:?source folder}
manual=$source_dir/docs/manual

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin=$scratch/bin work=$scratch/work share=$scratch/share/vododa
mkdir -p "$bin" "$work" "$share" "$scratch/home"
ln -s "$(readlink -f "$program")" "$bin/vododa"
cp "$source_dir/assets/sample-plan.qhp" "$share/sample-plan.qhp"
cp "$source_dir/tests/fixtures/holidays-cn-2026/2026.ics" "$work/2026.ics"
# The sample plan renamed: its second line is the plan's name.
renamed() {
  { head -n 1 "$source_dir/assets/sample-plan.qhp"
    printf '%s\r\n' "$1" | iconv -f UTF-8 -t GBK
    tail -n +3 "$source_dir/assets/sample-plan.qhp"; } > "$work/$2"
}
renamed 作息 作息.QHP
renamed 考试 考试.QHP

export VODODA_HOME=$scratch/home VODODA_POWER=dry-run LANG=C.UTF-8 LC_ALL=C.UTF-8
export PATH=$bin:$PATH

passed=0 failed=0
for chapter in "$manual"/[0-9][0-9]-*.md; do
  name=$(basename "$chapter")
  block=0
  while IFS= read -r line; do
    if [[ $line =~ ^\`\`\` ]]; then
      if (( block )); then block=0; elif [[ $line == '```sh' ]]; then block=1; fi
      continue
    fi
    (( block )) || continue
    command=${line%%#*}
    [[ -n ${command// /} ]] || continue
    command=${line//\/usr\/share\/vododa\//$share/}
    out=$(cd "$work" && bash -c "$command" 2>"$scratch/err")
    status=$?
    ok=0
    if (( status == 0 )); then
      ok=1
    elif (( status == 1 )) && [[ $command == *--status* ]]; then
      ok=1
    fi
    if [[ $command == *--status* ]] && ! python3 -c 'import json,sys; json.loads(sys.stdin.read())' <<<"$out"; then
      ok=0
    fi
    if (( ok )); then
      passed=$((passed + 1))
      echo "ok   $name: $line"
    else
      failed=$((failed + 1))
      echo "FAIL $name: $line (status $status)"
      sed 's/^/     /' "$scratch/err" | head -n 20
    fi
  done <"$chapter"
done

echo "$passed passed, $failed failed"
# A manual whose blocks were not found runs nothing: that is a failure too.
(( failed == 0 && passed >= 20 ))
