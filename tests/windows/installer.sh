#!/usr/bin/env bash
# The installer under wine64, silently: it installs per user (no administrator), with the Start
# menu entries and the uninstaller's registry entry; the installed renderer runs; the silent
# uninstall leaves nothing of it behind (a file of the user's in the folder stays, and the
# folder with it); a second install and uninstall leave no folder at all.
# Usage: installer.sh SETUP.exe WINDOWS_BUILD [--with-mp4]
set -euo pipefail
with_mp4=0
[ "${3:-}" = --with-mp4 ] && with_mp4=1
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
windows=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velk-intro-installer.XXXXXX")
# A Wine prefix of its own, so that "nothing left" is seen against a clean one.
export WINEPREFIX=$tmp/wine
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
run_exe() { bash "$here/../../scripts/wine_run.sh" "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

run_exe "$setup" /S
"$wineserver" -w
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n 1)
home=$WINEPREFIX/drive_c/users/$user
dir=$home/AppData/Local/Programs/velk-intro
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VELK studio intro"
for f in velk-intro.exe velk-intro-render.exe uninstall.exe SDL2.dll libxmp.dll data/intro.mod licences/velk-intro.txt; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ -f "$menu/VELK studio intro.lnk" ] && [ -f "$menu/VELK studio intro (reduced flashing).lnk" ] ||
  fail "no Start menu entries"
grep -q 'velk-intro' "$WINEPREFIX/user.reg" || fail "no uninstall entry in the user's registry"
if grep -qi 'velk-intro' "$WINEPREFIX/system.reg"; then fail "the installer wrote to the machine's registry"; fi
echo "installed per user with its Start menu entries"
out=$(run_exe "$dir/velk-intro-render.exe" --quiet --raw NUL --to 1 2>&1) || fail "the installed renderer failed: $out"
echo "the installed renderer runs"

echo mine >"$dir/notes.txt"
run_exe "$dir/uninstall.exe" /S
"$wineserver" -w
[ -f "$dir/notes.txt" ] || fail "the uninstaller removed a file of the user's"
[ "$(cd "$dir" && find . -mindepth 1)" = ./notes.txt ] || fail "left in the folder: $(cd "$dir" && find . | head)"
[ ! -e "$menu" ] || fail "the Start menu entries are left"
if grep -q 'velk-intro' "$WINEPREFIX/user.reg"; then fail "registry entries are left"; fi
echo "uninstalled silently, nothing left but the user's file"
rm -r "$dir"
run_exe "$setup" /S
"$wineserver" -w
run_exe "$dir/uninstall.exe" /S
"$wineserver" -w
[ ! -e "$dir" ] || fail "a second uninstall left the folder"
[ ! -e "$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VELK studio intro" ] || fail "the menu folder is left"
echo "installed and uninstalled again: no folder left"

# /MP4 chooses the "MP4 export" part: ffmpeg.exe beside the programs, with its sources and
# licences, and all of it gone with the uninstall. Without --with-mp4 the installer must not have it.
run_exe "$setup" /S /MP4
"$wineserver" -w
if [ "$with_mp4" = 1 ]; then
  [ -f "$dir/ffmpeg.exe" ] && [ -f "$dir/licences/x264.txt" ] && ls "$dir/source" | grep -q '^ffmpeg_' ||
    fail "/MP4 did not install ffmpeg.exe with its licences and sources"
  out=$(cd "$dir" && run_exe ./velk-intro-render.exe --quiet --out mp4-check.mp4 --from 60 --to 61 2>&1) ||
    fail "the installed MP4 export failed: $out"
  rm "$dir/mp4-check.mp4"
  echo "the MP4 export part installs, exports and uninstalls"
else
  [ ! -e "$dir/ffmpeg.exe" ] || fail "ffmpeg.exe installed by an installer without the MP4 part"
fi
run_exe "$dir/uninstall.exe" /S
"$wineserver" -w
[ ! -e "$dir" ] || fail "the uninstall after /MP4 left: $(cd "$dir" && find . | head)"
echo "installer: passed"
