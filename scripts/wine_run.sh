#!/usr/bin/env bash
# Runs a Windows program of the build under wine64, as the build and ctest run make-assets.exe
# and the tests: in a Wine prefix of its own (WINEPREFIX, else wine/ beside the program's build
# folder, made on first use), quiet, with the program's exit status. The DLLs lie beside the
# programs. Usage: wine_run.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  build=$(cd "$(dirname "$program")" && pwd)
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
  [ "$build" != / ] || build=$(cd "$(dirname "$program")" && pwd)
  export WINEPREFIX=$build/wine
fi
# Debian's wine64 package puts its loader and server in /usr/lib/wine.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Made once, by one run: the others wait for it.
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { "$wine" wineboot --init >/dev/null 2>&1 || true; "$wineserver" -w; }
  exec 9>&-
fi
exec "$wine" "$program" "$@"
