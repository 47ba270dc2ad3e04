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
         share/vireth/resources/voice/lexicon.txt; do
  [ -e "$work/prefix/$f" ] || fail "the install lacks $f"
done
[ "$(readlink "$work/prefix/bin/vireth")" = "../lib/vireth/vireth" ] || fail "bin/vireth is not a link to the program"
programs="$(find "$work/prefix" -type f -perm -u+x -printf '%P\n' | sort | tr '\n' ' ')"
[ "$programs" = "lib/vireth/Vireth AI lib/vireth/knowledge-cli lib/vireth/onnx-run lib/vireth/transcribe-cli lib/vireth/vireth " ] ||
  fail "the install's programs are: $programs"
got="$(cd / && "$work/prefix/bin/vireth" --version)"
[ "$got" = "vireth $version" ] || fail "installed --version printed '$got'"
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
  XDG_CACHE_HOME="$work/home/cache"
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
