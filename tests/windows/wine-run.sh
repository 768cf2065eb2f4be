#!/usr/bin/env bash
# Runs a Windows test program under Debian's Wine (64-bit): wine-run.sh PREFIX PROGRAM [ARGS...].
# PREFIX is a Wine prefix of the build folder, made on first use. Wine's own chatter and its
# offers to install Mono or Gecko are turned off; the program's exit status is passed on.
set -uo pipefail

prefix=$(realpath -m "$1")
shift

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run: $wine is missing (Debian package wine64)" >&2; exit 1; }

export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ ! -f "$prefix/system.reg" ]; then
    # One process makes the prefix; parallel first runs wait for it instead of racing.
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
        # Windows keep the place and size the test host gives them: no window manager control.
        "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
    fi
    flock -u 9
fi

# Now and then, with many Wine programs starting at once, wine64 ends at once with an error status
# and without a word. No program can have run then: starting one under Wine takes over 100 ms.
# Such a start is tried again, once.
started=$(date +%s%N)
"$wine" "$@"
status=$?
if [ "$status" -ne 0 ] && [ $(($(date +%s%N) - started)) -lt 50000000 ]; then
    echo "wine-run: wine64 ended at once with status $status; starting the program again" >&2
    sleep 1
    "$wine" "$@"
    status=$?
fi
exit "$status"
