#!/usr/bin/env bash
# Runs a command while the machine is busy with other work, as a desktop often
# is: PER_CORE busy processes for every core (default 2), ended with the command.
#   scripts/loaded.sh [PER_CORE] -- COMMAND [ARGS...]
#   scripts/loaded.sh 8 -- ctest --test-dir build -R 'Snapshot'
set -uo pipefail
per_core=2
if [ "${1:-}" != "--" ] && [ $# -gt 0 ]; then
  per_core=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
  echo "usage: $0 [PER_CORE] -- COMMAND [ARGS...]" >&2
  exit 2
fi
count=$((per_core * $(nproc)))
pids=()
stop_busy() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < count; i++)); do
  bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "loaded.sh: $count busy processes on $(nproc) cores" >&2
"$@"
