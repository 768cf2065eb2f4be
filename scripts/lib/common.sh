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

# The Windows x64 build (preset windows): MinGW-w64 with posix threads, its zlib, nasm for
# libjpeg's SIMD code, dpkg-dev for apt-get source, GoogleTest's sources, and Wine for the tests.
QUILLMERE_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev nasm dpkg-dev googletest wine64 xvfb xauth matchbox-window-manager)

# The Windows build makes libpng and libjpeg from Debian's source packages (apt-get source),
# which needs a deb-src entry for Debian's main archive: adds one once, when apt has none.
quillmere_ensure_source_packages() {
    apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package: libpng1.6' && return 0
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    echo "Adding a deb-src entry for Debian $codename main (/etc/apt/sources.list.d/quillmere-deb-src.sources)"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$codename" | quillmere_as_root tee /etc/apt/sources.list.d/quillmere-deb-src.sources >/dev/null
    quillmere_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
}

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
