#!/bin/sh
# Every test of a run gets TMPDIR set to one folder of that run, and XDG_RUNTIME_DIR to its subfolder
# "xdg-runtime". Before the run that folder is made empty; after it, anything still in it (a test's
# temporary folder with its files, sockets or named objects) and any process still running with that
# TMPDIR (a program a test started and never ended) was left behind by a test: it is listed, removed,
# and the check fails.
# Usage: leftovers.sh setup|check FOLDER
set -u
mode=$1
dir=$2

case "$mode" in
setup)
  rm -rf "$dir"
  # Made afresh by this run, never taken over: the name is fixed and /tmp is everyone's. Other users'
  # test processes must be able to pass through to what a test opens to them.
  mkdir -m 0711 "$dir" || exit 1
  mkdir -m 0700 "$dir/xdg-runtime" || exit 1
  exit 0
  ;;
check) ;;
*)
  echo "usage: $0 setup|check FOLDER" >&2
  exit 2
  ;;
esac

# Processes of this run: their environment holds this run's TMPDIR.
run_processes() {
  grep -lzxF "TMPDIR=$dir" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||' | grep -vx "$$"
}

status=0
# A process that was just told to end may need a moment.
deadline=$(($(date +%s) + 5))
pids=$(run_processes)
while [ -n "$pids" ] && [ "$(date +%s)" -lt "$deadline" ]; do
  sleep 0.2
  pids=$(run_processes)
done
if [ -n "$pids" ]; then
  echo "processes left running by tests:"
  for pid in $pids; do
    printf '  %s: %s\n' "$pid" "$(tr '\0' ' ' 2>/dev/null </proc/"$pid"/cmdline)"
  done
  kill -9 $pids 2>/dev/null
  status=1
fi

rmdir "$dir/xdg-runtime" 2>/dev/null
if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "files left behind by tests in $dir:"
  find "$dir" -mindepth 1 -maxdepth 3 | sed 's/^/  /' | head -50
  status=1
fi
rm -rf "$dir"
[ "$status" -eq 0 ] && echo "nothing left behind"
exit "$status"
