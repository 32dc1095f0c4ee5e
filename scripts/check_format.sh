#!/usr/bin/env bash
# Checks C++ files against .clang-format with Debian 12's clang-format 14: the tracked ones, or
# those named. Prints each file that would change and how many of its lines; status 1 if any.
# Usage: check_format.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check_format.sh needs clang-format (apt-get install clang-format)" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  files=("$@")
fi
changed=0
lines=0
for f in "${files[@]}"; do
  n=$("$format" --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  if [ "$n" -gt 0 ]; then
    echo "$f: $n lines"
    changed=$((changed + 1))
    lines=$((lines + n))
  fi
done
if [ $changed -gt 0 ]; then
  echo "$changed of ${#files[@]} files would change ($lines lines); clang-format -i FILE formats one" >&2
  exit 1
fi
