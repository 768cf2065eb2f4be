#!/usr/bin/env bash
# Builds the plug-in in Release, installs it into ~/.vst3 and runs it on a spoken voice clip
# through quillmere-render. Installs the system packages it needs when they are missing.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root"

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" $(quillmere_packages demo)

echo "== Building the plug-in and quillmere-render (Release)"
quillmere_configure release
cmake --build --preset release -j "$(quillmere_jobs)" --target Quillmere_VST3 quillmere-render quillmere_factory_presets

echo "== Installing into ~/.vst3"
cmake --install build/release --component QuillmerePlugin --prefix "$HOME" >/dev/null
cmake --install build/release --component QuillmerePresets --prefix "$HOME" >/dev/null
source build/release/identity.sh
bundle="$HOME/.vst3/$QUILLMERE_BUNDLE_NAME"
[ -d "$bundle" ] || { echo "the bundle did not arrive in ~/.vst3" >&2; exit 1; }
echo "   $bundle"

demo="$root/build/demo"
mkdir -p "$demo"
echo "== Speaking a voice clip"
espeak-ng -v en+f3 -s 150 -w "$demo/voice-raw.wav" \
    "Quillmere adds warmth and edge to a vocal. Listen to the saturation on this voice."
sox "$demo/voice-raw.wav" -r 48000 -b 24 "$demo/voice.wav" gain -n -6

echo "== Rendering through the installed plug-in"
build/release/bin/quillmere-render "$demo/voice.wav" -o "$demo/voice-quillmere.wav" \
    --input 12 --mix 0.8 --output -9 --plugin "$bundle"

level() { sox "$1" -n stats 2>&1 | awk '/Pk lev dB/ {pk=$4} /RMS lev dB/ {rms=$4} END {printf "peak %s dBFS, RMS %s dBFS", pk, rms}'; }
echo
echo "input:  $demo/voice.wav ($(level "$demo/voice.wav"))"
echo "output: $demo/voice-quillmere.wav ($(level "$demo/voice-quillmere.wav"))"
echo "settings: Input 12 dB, Mix 0.8, Output -9 dB"
