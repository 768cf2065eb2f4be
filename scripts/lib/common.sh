# Shared helpers for the project's scripts. Source it; it defines functions only.

# The repository's top folder.
quillmere_root() { cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd; }

# Runs a command as root: directly when we are root, through sudo otherwise.
quillmere_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages among the arguments that are not installed yet.
quillmere_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing system packages: ${missing[*]}"
    quillmere_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    quillmere_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What any build of the plug-in, its tools and its tests needs.
QUILLMERE_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config ccache juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev)
# quillmere-render's FLAC and Ogg Vorbis codecs come from Debian's libraries.
QUILLMERE_BUILD_PACKAGES+=(libflac-dev libvorbis-dev libogg-dev)
# patch applies our JUCE 7.0.5 patch to a build-folder copy of JUCE at configure time.
QUILLMERE_BUILD_PACKAGES+=(patch)
# The tests: sox makes and checks audio files, dpkg-dev builds the Debian package.
QUILLMERE_TEST_PACKAGES=(sox dpkg-dev)
# The editor window test drives a real X11 window (Xlib, XTest) and writes PNG screenshots.
QUILLMERE_TEST_PACKAGES+=(libx11-dev libxtst-dev zlib1g-dev)
# The real-DAW check (scripts/ardour-check.sh): Ardour 7 headless, Python to compare its renders.
QUILLMERE_DAW_PACKAGES=(ardour python3)

# Configures a CMake preset of the repository (run from its top folder), through ccache when the
# machine has it: cmake --preset PRESET [extra arguments...].
quillmere_configure() {
    local preset=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="$PWD"
    fi
    cmake --preset "$preset" "${launcher[@]}" "$@" >/dev/null
}

# A sensible number of parallel build jobs for this machine.
quillmere_jobs() { nproc 2>/dev/null || echo 2; }
