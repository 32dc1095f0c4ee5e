#!/usr/bin/env bash
# The README as a new user reads it: every script it names is there and can be run as named
# (its run bit set), each install line with sudo has its form for a root shell too, and it
# says how to read intro's console text from a file or a pipe (code page 437).
# Usage: readme_commands.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source "$(dirname "$0")/test_helpers.bash"
src=$(cd "$2" && pwd)
readme="$src/README.md"

# Scripts by their path (scripts/bench_render.sh) or, in the prose, by their name in scripts/.
named=$(grep -oE '[A-Za-z0-9_./-]*[A-Za-z0-9_-]+\.(sh|py)\b' "$readme" | sort -u)
[ -n "$named" ] || fail "the README names no script"
for name in $named; do
    path=$name
    [ -e "$src/$path" ] || path=scripts/$name
    [ -f "$src/$path" ] || fail "the README names $name, which is not in the tree"
    [ -x "$src/$path" ] || fail "the README names $name, but $path cannot be run (no run bit)"
    head -n 1 "$src/$path" | grep -q '^#!' || fail "$path has no #! line to run it with"
done

# A root shell has no sudo: every "sudo COMMAND" line has COMMAND beside it, on its own or
# after "as root:".
while IFS= read -r line; do
    command=${line#sudo }
    command=${command%%#*}
    command=$(echo "$command" | sed 's/ *$//')
    grep -qF -- "as root: $command" "$readme" || grep -qxF -- "$command" "$readme" ||
        fail "the README's '$line' has no form without sudo"
done < <(grep -E '^sudo ' "$readme")

grep -q 'iconv -f CP437' "$readme" || fail "the README does not say how to read the console text in code page 437"
echo "readme_commands: ok"
