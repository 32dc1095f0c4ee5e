#!/usr/bin/env bash
# The install: `cmake --install` into a fresh prefix puts every file where it belongs, and the
# installed renderer, run from a folder of its own without --data, plays from the installed
# data: the same scene list and raw records as from the build's data folder, also after the
# prefix is moved; so does the build tree's renderer from build/data beside it. The lookup's
# other cases: a data file in the current folder wins, and no data anywhere plays the bare show
# after one line naming the places looked in when --allow-missing-data asks for it, and is
# refused without.
# Usage: install_prefix.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/test_helpers.bash"
make_tmp

[ -x "$build/intro-render" ] || fail "$build/intro-render is not built"
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || fail "cmake --install failed: $(cat "$tmp/install.log")"

expected=(bin/velk-intro-render
          share/velk-intro/intro.mod share/velk-intro/pal.spr share/velk-intro/ruvo.spr
          share/velk-intro/ruvoin.spr share/velk-intro/text.spr share/velk-intro/velk.spr
          share/man/man1/velk-intro-render.1.gz
          share/doc/velk-intro/README.md share/doc/velk-intro/LICENSE
          share/doc/velk-intro/changelog.gz share/doc/velk-intro/copyright)
if [ -x "$build/intro" ]; then
    expected+=(bin/velk-intro share/man/man6/velk-intro.6.gz share/applications/velk-intro.desktop
               share/icons/hicolor/256x256/apps/velk-intro.png)
fi
for f in "${expected[@]}"; do
    [ -f "$tmp/prefix/$f" ] || fail "$f is not installed"
done
for f in bin/intro bin/intro-render bin/make-assets bin/make-icon; do
    [ ! -e "$tmp/prefix/$f" ] || fail "$f is installed"
done
for f in intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr; do
    cmp -s "$build/data/$f" "$tmp/prefix/share/velk-intro/$f" || fail "the installed $f differs from the build's"
done

# run LABEL RENDERER [ARGS...]: from $here, --scenes and a second of raw records into $tmp/LABEL.*
run() {
    local label=$1 renderer=$2
    shift 2
    (cd "$here" && "$renderer" "$@" --scenes >"$tmp/$label.scenes" 2>"$tmp/$label.err") ||
        fail "$label: --scenes failed: $(cat "$tmp/$label.err")"
    (cd "$here" && "$renderer" "$@" --quiet --no-sound --to 1 --raw "$tmp/$label.raw" 2>>"$tmp/$label.err") ||
        fail "$label: --raw failed: $(cat "$tmp/$label.err")"
}
same() {  # same LABEL REFERENCE
    cmp -s "$tmp/$1.scenes" "$tmp/$2.scenes" || fail "$1: the scene list differs from $2's"
    cmp -s "$tmp/$1.raw" "$tmp/$2.raw" || fail "$1: the raw records differ from $2's"
}

here="$tmp/elsewhere"
mkdir -p "$here"
run reference "$build/intro-render" --data "$build/data"
[ -s "$tmp/reference.raw" ] || fail "no raw records from the build's data"

run installed "$tmp/prefix/bin/velk-intro-render"
same installed reference
[ ! -s "$tmp/installed.err" ] || fail "installed: unexpected message: $(cat "$tmp/installed.err")"

mv "$tmp/prefix" "$tmp/moved"
run moved "$tmp/moved/bin/velk-intro-render"
same moved reference
[ ! -s "$tmp/moved.err" ] || fail "moved: unexpected message: $(cat "$tmp/moved.err")"

# The build tree's renderer, run from the checkout or any folder without --data, plays from
# build/data beside it.
for where in "$source_dir" "$build" "$tmp/elsewhere"; do
    here=$where
    run build-tree "$build/intro-render"
    same build-tree reference
    [ ! -s "$tmp/build-tree.err" ] || fail "build tree, from $where: unexpected message: $(cat "$tmp/build-tree.err")"
done

# A data file in the current folder: the current folder wins over the installed data.
mkdir -p "$tmp/one-file"
cp "$build/data/pal.spr" "$tmp/one-file/"
run one-file-given "$build/intro-render" --data "$tmp/one-file"
here="$tmp/one-file"
run one-file-current "$tmp/moved/bin/velk-intro-render"
same one-file-current one-file-given
cmp -s "$tmp/one-file-current.raw" "$tmp/reference.raw" && fail "the installed data was used over the current folder's"

# A folder of the data file's name is not a data file; no installed data beside the program.
mkdir -p "$tmp/bare/bin" "$tmp/not-data/ruvo.spr"
cp "$tmp/moved/bin/velk-intro-render" "$tmp/bare/bin/"
here="$tmp/elsewhere"
run none-given "$build/intro-render" --data "$tmp/elsewhere" --allow-missing-data
here="$tmp/not-data"
run none "$tmp/bare/bin/velk-intro-render" --allow-missing-data
same none none-given
(cd "$here" && "$tmp/bare/bin/velk-intro-render" --raw /dev/null 2>"$tmp/refused.err") &&
    fail "no data: a render without --allow-missing-data was not refused"
grep -q "nothing rendered" "$tmp/refused.err" || fail "no data: the refusal says $(cat "$tmp/refused.err")"
[ "$(sort -u "$tmp/none.err" | wc -l)" = 1 ] || fail "no data: not one line on standard error: $(cat "$tmp/none.err")"
grep -q "$tmp/not-data" "$tmp/none.err" && grep -q "$tmp/bare/share/velk-intro" "$tmp/none.err" ||
    fail "no data: the message does not name the places looked in: $(cat "$tmp/none.err")"
echo "install_prefix: installed, moved, current folder and no-data runs as expected"
