#!/usr/bin/env bash
# Installs the plug-in, the tools and the factory presets from a finished build folder, per user
# (--prefix "$HOME") and system-wide (--prefix /usr, into a DESTDIR), and checks where they land.
# Usage: InstallTest.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$build/identity.sh"
product=$QUILLMERE_PRODUCT_NAME
company=$QUILLMERE_COMPANY_NAME
components=(QuillmerePlugin QuillmerePresets QuillmereTools)

# The product comes with five factory presets; each, by name, and no other preset file in the
# folder.
[ "${#QUILLMERE_FACTORY_PRESET_NAMES[@]}" -eq 5 ] \
    || fail "the build names ${#QUILLMERE_FACTORY_PRESET_NAMES[@]} factory presets, not five"
check_presets() {
    local folder=$1 where=$2 name
    for name in "${QUILLMERE_FACTORY_PRESET_NAMES[@]}"; do
        [ -f "$folder/$name.vstpreset" ] || fail "$where: no preset \"$name\" in $folder"
    done
    [ "$(find "$folder" -name '*.vstpreset' | wc -l)" -eq "${#QUILLMERE_FACTORY_PRESET_NAMES[@]}" ] \
        || fail "$where: other presets than the ${#QUILLMERE_FACTORY_PRESET_NAMES[@]} factory presets in $folder"
}

home="$work/home"
mkdir -p "$home"
for c in "${components[@]}"; do
    HOME="$home" cmake --install "$build" --component "$c" --prefix "$home" >/dev/null
done
[ -d "$home/.vst3/$product.vst3" ] || fail "per user: no bundle in ~/.vst3"
check_presets "$home/.vst3/presets/$company/$product" "per user"
[ -x "$home/bin/quillmere-render" ] || fail "per user: no ~/bin/quillmere-render"

system="$work/system"
for c in "${components[@]}"; do
    DESTDIR="$system" cmake --install "$build" --component "$c" --prefix /usr >/dev/null
done
[ -d "$system/usr/lib/vst3/$product.vst3" ] || fail "system: no bundle in /usr/lib/vst3"
check_presets "$system/usr/share/vst3/presets/$company/$product" "system"
[ -x "$system/usr/bin/quillmere-render" ] || fail "system: no /usr/bin/quillmere-render"
[ -f "$system/usr/share/man/man1/quillmere-render.1.gz" ] || fail "system: no manual page"

# Installed, the tool renders without being told where the bundle is, with its own prefix's
# bundle, also when called by its bare name from a folder holding a decoy of the same name.
sox -n -r 48000 -b 24 -c 1 "$work/in.wav" synth 0.1 sine 440 gain -12
mkdir -p "$work/decoy/$product.vst3"
for prefix in "$system/usr" "$work/prefix"; do
    if [ "$prefix" = "$work/prefix" ]; then
        for c in QuillmerePlugin QuillmereTools; do
            cmake --install "$build" --component "$c" --prefix "$prefix" >/dev/null
        done
    fi
    used=$(cd "$work/decoy" && HOME="$work/nohome" PATH="$prefix/bin:$PATH" \
        quillmere-render "$work/in.wav" -o "$work/out.wav" --quiet --verbose 2>&1 >/dev/null) \
        || fail "the tool installed in $prefix did not render: $used"
    [ "$used" = "quillmere-render: plug-in: $prefix/lib/vst3/$product.vst3" ] \
        || fail "the tool installed in $prefix used another bundle: $used"
done

echo "install test passed"
