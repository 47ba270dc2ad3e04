#!/usr/bin/env bash
# Vireth as a user installs it: `cmake --install` into a prefix and the installed program run from
# another folder; then the Debian package made from the same rules, checked with lintian,
# installed into a root of its own with dpkg, its program run (version, models, one dictation of
# spoken test speech through `vireth -f` with the tree's model), and removed, leaving nothing.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
src="$2"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
work="$(mktemp -d "${TEST_TMPDIR:-/tmp}/package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "install into a prefix"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
for f in bin/vireth lib/vireth/vireth "lib/vireth/Vireth AI" lib/vireth/transcribe-cli lib/vireth/knowledge-cli \
         lib/vireth/onnx-run share/applications/vireth.desktop share/icons/hicolor/scalable/apps/vireth.svg \
         share/icons/hicolor/48x48/apps/vireth.png share/metainfo/app.vireth.vireth.metainfo.xml \
         share/man/man1/vireth.1.gz share/vireth/resources/tray_idle.png share/vireth/resources/models/silero_vad_v4.onnx \
         share/vireth/resources/knowledge/wordnet.tsv share/vireth/resources/knowledge/idioms.tsv \
         share/vireth/resources/voice/lexicon.txt share/vireth/resources/THIRD-PARTY-NOTICES share/doc/vireth/THIRD-PARTY-NOTICES; do
  [ -e "$work/prefix/$f" ] || fail "the install lacks $f"
done
[ "$(readlink "$work/prefix/bin/vireth")" = "../lib/vireth/vireth" ] || fail "bin/vireth is not a link to the program"
programs="$(find "$work/prefix" -type f -perm -u+x -printf '%P\n' | sort | tr '\n' ' ')"
[ "$programs" = "lib/vireth/Vireth AI lib/vireth/knowledge-cli lib/vireth/onnx-run lib/vireth/transcribe-cli lib/vireth/vireth " ] ||
  fail "the install's programs are: $programs"
got="$(cd / && "$work/prefix/bin/vireth" --version)"
[ "$got" = "vireth $version" ] || fail "installed --version printed '$got'"

step "the installed program's window, started from another folder"
# On an Xvfb and a session bus of the test's own, with a home of its own: the main window's page
# loads, and a picture of the screen shows it drawn in the window. The runtime folder is short: the
# program's instance socket lives in it.
home="$work/window-home"
run="$(mktemp -d /tmp/vireth-pkg.XXXXXX)"
pids=()
stop_all() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_all; rm -rf "$work" "$run"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(cat "$work/display")"
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)" || fail "no session bus"
pids+=("$(echo "$bus" | sed -n 2p)")
shot="${TEST_TMPDIR:-$work}/installed-main-window.png"
(cd / && exec env -u VIRETH_PLATFORM -u VIRETH_PAGE_HOST HOME="$home" XDG_DATA_HOME="$home/data" \
   XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$run" \
   DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$(echo "$bus" | sed -n 1p)" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
   VIRETH_AUDIO=portaudio VIRETH_UPDATE_CHECKS=off "$work/prefix/bin/vireth" > "$work/window.out" 2>&1) &
program=$!
pids=("$program" "${pids[@]}")
shown=
for _ in $(seq 1200); do  # two minutes: a busy machine's first start of the page view is slow
  grep -q "Page loaded in window main" "$work/window.out" && grep -q "Main window shown (" "$work/window.out" &&
    { shown=1; break; }
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
[ -n "$shown" ] || fail "the installed program showed no main window with its page: $(tail -n 30 "$work/window.out")"
# The page's parts come after its background: pictures are taken until the window shows more than
# a few colours.
geometry=
colours=0
for _ in $(seq 600); do
  geometry="$(xwininfo -display "$display" -root -tree |
    awk '/"Vireth"/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+$/) { print $i; exit } }')"
  if [ -n "$geometry" ]; then
    import -display "$display" -window root "$shot"
    colours="$(convert "$shot" -crop "$geometry" +repage -format '%k' info:)"
    [ "$colours" -gt 50 ] && break
  fi
  sleep 0.2
done
[ -n "$geometry" ] || fail "no window named Vireth on the screen: $(xwininfo -display "$display" -root -tree | head -40)"
[ "$colours" -gt 50 ] || fail "the main window ($geometry) shows $colours colours, not a page: see $shot"
echo "the installed program's main window ($geometry, $colours colours): $shot"
stop_all
wait "$program" 2>/dev/null || true

# The notices name a package and its licences on the two lines of each entry's title.
notices="$work/prefix/share/doc/vireth/THIRD-PARTY-NOTICES"
cmp -s "$notices" "$work/prefix/share/vireth/resources/THIRD-PARTY-NOTICES" || fail "the two installed notices differ"
licence_of() { awk -v p="$1" 'named { if (sub(/^License: /, "")) print; exit } $1 == p && NF == 2 { named = 1 }' "$notices"; }
while read -r package licence; do
  [ "$(licence_of "$package")" = "$licence" ] || fail "the notices give $package the licence '$(licence_of "$package")', not '$licence'"
done <<'KNOWN'
libfftw3-double3 GPL-2+
zlib1g Zlib
libbrotli1 MIT
libsqlite3-0 public-domain, GPL-2+
KNOWN
for title in "resources/models/silero_vad_v4.onnx, resources/models/silero_vad_v5.onnx (Silero VAD)" \
             "resources/voice/lexicon.txt (converted from cmu-pronouncing-dictionary 3.0.0)"; do
  grep -qxF "$title" "$notices" || fail "the notices lack the data files '$title'"
done
desktop-file-validate "$work/prefix/share/applications/vireth.desktop"
appstreamcli validate --no-net --pedantic "$work/prefix/share/metainfo/app.vireth.vireth.metainfo.xml" > "$work/appstream.log" ||
  fail "appstreamcli: $(cat "$work/appstream.log")"
for page in vireth transcribe-cli knowledge-cli onnx-run; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

step "the Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/package/vireth_*.deb)"
dpkg-deb --field "$deb" Depends | grep -q 'libwebkit2gtk-4.1-0' || fail "the package's dependencies lack the web view's library"
# Every library package the package depends on (dpkg-shlibdeps' own reading of the programs) has
# its notice: of alternatives, the one installed here; of a name that packages provide
# (libspdlog1.10-fmt9), the one installed here; of a package that only chooses among others
# (libopenblas0), the one of them installed here.
names() { sed 's/([^)]*)//g; s/[|,]/ /g'; }
providers="$(dpkg-query -W -f='${Package} ${Provides}\n' | sed 's/([^)]*)//g; s/,/ /g')"
dpkg-deb --field "$deb" Depends | tr ',' '\n' | while read -r group; do
  found=
  for choice in $(echo "$group" | names); do
    named="$choice $(echo "$providers" | awk -v n="$choice" '{ for (i = 2; i <= NF; i++) if ($i == n) print $1 }')"
    [ "$(dpkg-query -L "$choice" 2>/dev/null | grep -c '\.so' || true)" = 0 ] &&
      named="$named $(dpkg-query -W -f='${Depends}' "$choice" 2>/dev/null | names)"
    for one in $named; do
      [ -n "$(licence_of "$one")" ] && found=1
    done
  done
  [ -n "$found" ] || fail "the notices lack the dependency '$group'"
done
lintian --fail-on error $( [ "$(id -u)" = 0 ] && echo --allow-root ) "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
cat "$work/lintian.log"

step "installed into a root of its own"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" > "$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache"
models="$XDG_DATA_HOME/vireth/models"
mkdir -p "$models"
cp "$src/engine/tools/train/vireth-ctc-small-en.gguf" "$models/"
cd "$work"
got="$("$root/usr/bin/vireth" --version)"
[ "$got" = "vireth $version" ] || fail "packaged --version printed '$got'"
"$root/usr/bin/vireth" --list-models > "$work/models.txt"
grep -q "✓  vireth-ctc-small-en" "$work/models.txt" || fail "--list-models: $(cat "$work/models.txt")"
espeak-ng -v en-us -s 150 --stdout "the weather is nice today" | sox -D -t wav - -r 16000 -c 1 -b 16 "$work/speech.wav"
"$root/usr/bin/vireth" -f "$work/speech.wav" --model vireth-ctc-small-en --json > "$work/dictation.json"
grep -q '"text":"[^"]*weather' "$work/dictation.json" || fail "the dictation: $(cat "$work/dictation.json")"

step "removed"
dpkg --root="$root" --force-not-root --log=/dev/null --purge vireth > "$work/dpkg-purge.log" 2>&1 ||
  { cat "$work/dpkg-purge.log" >&2; fail "dpkg --purge"; }
left="$(find "$root" -path "$root/var" -prune -o \( -type f -o -type l \) -print)"
[ -z "$left" ] || fail "the package left files behind: $left"
