#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it into a temporary root
# (dpkg -x, no installation) and renders a short file with the unpacked tool and bundle.
# Usage: DebianPackageTest.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(find "$work/out" -maxdepth 1 -name 'quillmere_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no quillmere_*.deb was made"

# Dependencies come from dpkg-shlibdeps (the C library, and the codecs the tool links) and
# from the X11 libraries the editor opens at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libflac12 libvorbisenc2 libogg0 \
    libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Debian's own check of the package: nothing at error or warning level, and none of the
# hardening, stripping and section tags it reports at information level.
lintian_report=$(lintian --no-cfg --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
complaints=$(grep -E '^[EW]: |hardening-|unstripped|binary-has-unneeded-section' <<<"$lintian_report" || true)
[ -z "$complaints" ] || fail "lintian complains:
$complaints"
[ "$(dpkg-deb -f "$deb" Package)" = quillmere ] || fail "the package is not named quillmere"

root="$work/root"
dpkg -x "$deb" "$root"
source "$build/identity.sh"
product=$QUILLMERE_PRODUCT_NAME
company=$QUILLMERE_COMPANY_NAME
bundle="$root/usr/lib/vst3/$product.vst3"
tool="$root/usr/bin/quillmere-render"
presets="$root/usr/share/vst3/presets/$company/$product"
man="$root/usr/share/man/man1/quillmere-render.1.gz"

[ -x "$tool" ] || fail "no /usr/bin/quillmere-render"
doc="$root/usr/share/doc/quillmere"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" \
    || fail "no machine-readable copyright in /usr/share/doc/quillmere"
for licensed in "Files: juce/modules/\*" "Files: juce/modules/juce_audio_processors/format_types/VST3_SDK/\*"; do
    grep -q "^$licensed" "$doc/copyright" || fail "the copyright has no entry \"$licensed\""
done
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^quillmere ($(dpkg-deb -f "$deb" Version))" \
    || fail "changelog.Debian.gz does not start with this version"
[ -f "$bundle/Contents/x86_64-linux/$product.so" ] || fail "no bundle in /usr/lib/vst3"
[ "$(find "$presets" -name '*.vstpreset' | wc -l)" -eq 5 ] || fail "not five factory presets in $presets"
gzip -t "$man" || fail "the manual page is not gzipped"
zcat "$man" | grep -q '^\.SH EXIT STATUS' || fail "the manual page has no EXIT STATUS section"
zcat "$man" | grep -qF "\"Quillmere $QUILLMERE_VERSION\"" || fail "the manual page does not give version $QUILLMERE_VERSION"
# The upstream version, then Debian's revision of the package.
[[ "$(dpkg-deb -f "$deb" Version)" =~ ^"$QUILLMERE_VERSION"-[0-9]+$ ]] \
    || fail "the package's version $(dpkg-deb -f "$deb" Version) is not $QUILLMERE_VERSION with a Debian revision"

sox -n -r 44100 -b 16 -c 2 "$work/in.wav" synth 0.25 sine 220 gain -12
"$tool" "$work/in.wav" -o "$work/out.flac" --plugin "$bundle" --preset "$presets/Gentle Warmth.vstpreset" --quiet \
    || fail "the unpacked tool could not render"
[ "$(soxi -s "$work/out.flac")" = "$(soxi -s "$work/in.wav")" ] || fail "the rendering has another length"
[ "$(soxi -c "$work/out.flac")" = 2 ] || fail "the rendering is not stereo"

# Without --plugin the unpacked tool takes the bundle unpacked beside it, under its own prefix.
used=$(HOME="$work/nohome" "$tool" "$work/in.wav" -o "$work/again.wav" --quiet --verbose 2>&1 >/dev/null) \
    || fail "the unpacked tool did not render without --plugin: $used"
[ "$used" = "quillmere-render: plug-in: $bundle" ] || fail "the unpacked tool used another bundle: $used"

echo "package test passed: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
