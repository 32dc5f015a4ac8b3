#!/usr/bin/env bash
# expect.sh STATUS [PATTERN...] -- COMMAND...
# Runs COMMAND and passes when it exits with STATUS and its combined standard
# output and error match every extended regular expression PATTERN, in order
# of appearance (each one after the line where the previous one matched).
set -uo pipefail
want=$1
shift
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  patterns+=("$1")
  shift
done
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -ne "$want" ]; then
  echo "expect.sh: exit status $status, want $want" >&2
  exit 1
fi
rest=$out
for p in "${patterns[@]}"; do
  line=$(printf '%s\n' "$rest" | grep -n -E -m1 -- "$p" | cut -d: -f1)
  if [ -z "$line" ]; then
    echo "expect.sh: no line matching /$p/ (in order)" >&2
    exit 1
  fi
  rest=$(printf '%s\n' "$rest" | tail -n +"$((line + 1))")
done
exit 0
