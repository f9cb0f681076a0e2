#!/bin/sh
# nudgit.exe under Wine with its output redirected by a Unix shell, as a
# mapper on Linux runs it: Wine tells neither the volume nor the path of
# such a file, only its index. A log file is not the map; the map itself,
# and out.map, are still refused.
#   wine_redirect_test.sh WINE NUDGIT_EXE EXAMPLE_MAP
set -u
wine=$1
exe=$2
example=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAILED: $case: $*" >&2
  failures=$((failures + 1))
}

# Runs one case in a fresh folder holding e1m1.map; $1 is the redirect,
# spelled as a shell would take it.
run_case() {
  case=$1
  rm -rf "$scratch/run"
  mkdir "$scratch/run"
  cp "$example" "$scratch/run/e1m1.map"
  (cd "$scratch/run" && eval "\"\$wine\" \"\$exe\" e1m1.map $1" </dev/null)
  status=$?
}

fixed_first_line() {
  head -n 1 "$scratch/run/e1m1.map" | tr -d '\r'
}

# The example map has an item left unmoved: its warning goes to errors.
for redirect in '>log.txt' '2>log.txt' '>log.txt 2>&1'; do
  run_case "$redirect"
  [ "$status" -eq 0 ] || fail "exit status $status"
  case $redirect in
    2*) expected='warning: item_spikes not moved' ;;
    *) expected='all done :)' ;;
  esac
  grep -q "$expected" "$scratch/run/log.txt" || fail "log.txt lacks '$expected'"
  [ "$(fixed_first_line)" = '//entities fixed using Nudgit 1.0' ] || fail "the map was not fixed"
done

for redirect in '>>e1m1.map' '2>>e1m1.map'; do
  run_case "$redirect"
  [ "$status" -eq 55 ] || fail "exit status $status"
  cmp -s "$scratch/run/e1m1.map" "$example" || fail "the map changed"
  [ ! -e "$scratch/run/out.map" ] || fail "out.map was made"
done

run_case '>out.map'
[ "$status" -eq 55 ] || fail "exit status $status"
cmp -s "$scratch/run/e1m1.map" "$example" || fail "the map changed"
grep -q ' 55 - doh' "$scratch/run/out.map" || fail "out.map lacks the console"

[ "$failures" -eq 0 ] || exit 1
echo "every redirect passed"
