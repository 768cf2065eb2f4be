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

# The packages of the named lists in scripts/lib/packages.txt, separated by spaces:
# quillmere_packages NAME...
quillmere_packages() {
    local name
    for name in "$@"; do
        sed -n "s/#.*//; s/^$name:[[:space:]]*//p" "$(dirname "${BASH_SOURCE[0]}")/packages.txt"
    done | tr -s '[:space:]' ' '
}

# What any build of the plug-in, its tools and its tests needs, and what running the tests needs.
read -ra QUILLMERE_BUILD_PACKAGES <<<"$(quillmere_packages build)"
read -ra QUILLMERE_TEST_PACKAGES <<<"$(quillmere_packages test display)"
# The benchmark's peer, Calf Saturator, run as a black box through lilv (optional).
read -ra QUILLMERE_BENCH_PACKAGES <<<"$(quillmere_packages bench)"

# The real-DAW check (scripts/ardour-check.sh).
read -ra QUILLMERE_DAW_PACKAGES <<<"$(quillmere_packages daw)"

# The Windows x64 build (preset windows) and its tests under Wine.
read -ra QUILLMERE_WINDOWS_PACKAGES <<<"$(quillmere_packages windows display)"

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

# Installs a JUCE source tarball (a top folder with JUCE's CMakeLists.txt) into DIR/prefix,
# configured, built (juceaide, through ccache when the machine has it) and installed from
# DIR/src and DIR/juce-build: quillmere_install_juce TARBALL DIR. An install from the same
# tarball (DIR/prefix/installed-from holds its SHA-256) is kept as it is. The log goes to DIR/install.log.
quillmere_install_juce() {
    local tarball=$1 dir=$2
    local sum stamp="$dir/prefix/installed-from"
    sum=$(sha256sum "$tarball" | cut -d ' ' -f 1) || return 1
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
        echo "JUCE from $tarball is installed in $dir/prefix already"
        return 0
    fi

    echo "Installing JUCE from $tarball into $dir/prefix"
    rm -rf "$dir/src" "$dir/juce-build" "$dir/prefix"
    mkdir -p "$dir/src" || return 1
    local log="$dir/install.log"
    if ! tar -xzf "$tarball" -C "$dir/src" >"$log" 2>&1; then
        tail -n 20 "$log"
        return 1
    fi
    local top
    top=$(dirname "$(find "$dir/src" -mindepth 1 -maxdepth 2 -name CMakeLists.txt | head -n 1)")
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="$PWD"
    fi
    if ! { cmake -S "$top" -B "$dir/juce-build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        && cmake --build "$dir/juce-build" -j "$(quillmere_jobs)" \
        && cmake --install "$dir/juce-build" --prefix "$dir/prefix"; } >>"$log" 2>&1; then
        tail -n 30 "$log"
        return 1
    fi
    echo "$sum" >"$stamp"
}

# A sensible number of parallel build jobs for this machine.
quillmere_jobs() { nproc 2>/dev/null || echo 2; }
