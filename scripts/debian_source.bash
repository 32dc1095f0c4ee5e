# Fetches Debian source packages through a private apt source list in a temporary folder, so
# that the system's apt sources stay untouched: the same archive and suite as the system's
# binary packages, as deb-src lines. Sourced by the scripts that build a library from Debian's
# sources (web_libxmp.sh, windows_prefix.sh).
#
# fetch_debian_sources WORK DEST PACKAGE=VERSION...: the source packages' files into DEST
# (apt's lists and cache under WORK); a VERSION that the archive no longer has (a point release
# replaced it) falls back to the newest, with a line saying so. Returns non-zero with apt's log.
# unpack_debian_source DEST NAME: unpacks NAME's orig tarball in DEST with Debian's patches
# applied and prints the source folder's path.

fetch_debian_sources() {
  local work=$1 dest=$2
  shift 2
  mkdir -p "$work/lists/partial" "$work/parts" "$work/cache/archives/partial" "$dest"
  {
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' || true
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS=""; FS="\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)Suites:[^\n]*bookworm/ {
             out = $0; sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src", out); print out "\n" }' "$f"
    done
  } > "$work/sources.list.tmp"
  # One-line entries stay in sources.list; deb822 stanzas go into a .sources part.
  grep -E '^deb-src ' "$work/sources.list.tmp" > "$work/sources.list" || true
  grep -vE '^deb-src ' "$work/sources.list.tmp" > "$work/parts/debian.sources" || true
  local apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
                  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1)
  apt-get "${apt_opts[@]}" update -q >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; return 1; }
  local spec name
  for spec in "$@"; do
    name=${spec%%=*}
    if ! (cd "$dest" && apt-get "${apt_opts[@]}" source --download-only "$spec" >>"$work/source.log" 2>&1); then
      echo "note: Debian's archive no longer has $spec; taking its newest $name" >&2
      (cd "$dest" && apt-get "${apt_opts[@]}" source --download-only "$name" >>"$work/source.log" 2>&1) ||
        { cat "$work/source.log" >&2; return 1; }
    fi
  done
}

unpack_debian_source() {
  local dest=$1 name=$2 orig debian dir
  orig=$(ls "$dest/${name}"_*.orig.tar.* | head -n 1)
  tar xf "$orig" -C "$dest"
  dir=$(tar tf "$orig" | head -n 1 | cut -d/ -f1)
  dir="$dest/$dir"
  debian=$(ls "$dest/${name}"_*.debian.tar.* 2>/dev/null | head -n 1 || true)
  if [ -n "$debian" ]; then
    tar xf "$debian" -C "$dir"
    if [ -f "$dir/debian/patches/series" ]; then
      local patch
      while read -r patch; do
        case "$patch" in '' | '#'*) continue ;; esac
        patch -d "$dir" -p1 -s < "$dir/debian/patches/${patch%% *}"
      done < "$dir/debian/patches/series"
    fi
  fi
  echo "$dir"
}
