#!/usr/bin/env bash
# An X display for the tests: an Xvfb server on a free display number (taken under the server's
# own lock, so parallel starts never share one) and matchbox-window-manager, ready once the
# manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK), so no window is
# mapped before it owns the screen.
#
#   with-display.sh COMMAND...     runs COMMAND on DISPLAY when set, else on a display of its own
#   with-display.sh --start DIR    starts a display that outlives the call; its state goes in DIR
#   with-display.sh --on DIR COMMAND...   runs COMMAND on the display started in DIR
#   with-display.sh --stop DIR     stops the display started in DIR
#
# CTest starts one display with --start for the whole run (fixture quillmere_display) and stops it
# with --stop; the tests that need it run through --on.
set -uo pipefail

# How long a start may take before it is a failure (seconds): generous for a loaded machine.
readonly startLimit=60

fail() {
    echo "with-display: $*" >&2
    exit 1
}

# True once a process has exited: gone, or a zombie its new parent has not reaped yet.
has_exited() {
    local state
    state=$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ]
}

# Stops the processes listed in DIR/pids, if they are still the ones we started.
stop_display() {
    local dir=$1 pid
    [ -f "$dir/pids" ] || return 0
    local ours=()
    for pid in $(cat "$dir/pids"); do
        # A number left by an interrupted run may since belong to another process: leave that be.
        tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qE '^(Xvfb|matchbox-window-manager) ' && ours+=("$pid")
    done
    for pid in "${ours[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${ours[@]}"; do
        # Not our children any more (wait cannot reap them): poll until each has exited.
        for _ in $(seq 200); do has_exited "$pid" && break; sleep 0.05; done
    done
    rm -f "$dir/pids" "$dir/display"
}

# Starts Xvfb and the window manager, detached from the caller's output so that CTest does not
# wait on them; writes DIR/display (":N") and DIR/pids once the manager owns the screen.
start_display() {
    local dir=$1
    local tool
    for tool in Xvfb matchbox-window-manager xprop; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    mkdir -p "$dir" || fail "cannot make $dir"
    stop_display "$dir" # what an interrupted run left behind

    # Xvfb takes a display number under its own lock (/tmp/.X<n>-lock) and fails when another
    # server holds it, so parallel starts never share one; it writes the number to -displayfd
    # once it accepts connections. Display 0 is never ours: JUCE connects there when DISPLAY is
    # unset, and the tests that need no display must not find one. A number whose socket already
    # stands in the abstract namespace, which every file-system root on the machine shares, is
    # passed over: a server of a chroot or container there, whose lock file we cannot see, is the
    # one clients would reach first.
    local fifo="$dir/display-number" number="" candidate
    for candidate in $(seq 90 189); do
        grep -q "@/tmp/.X11-unix/X$candidate\$" /proc/net/unix 2>/dev/null && continue
        rm -f "$fifo"
        mkfifo "$fifo" || fail "cannot make $fifo"
        setsid Xvfb ":$candidate" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" \
            </dev/null >"$dir/xvfb.log" 2>&1 &
        echo "$!" >"$dir/pids"
        number=""
        read -r -t "$startLimit" number <"$fifo" # EOF: that server gave up
        [ "$number" = "$candidate" ] && break
        number=""
        grep -qE 'already (active|running)' "$dir/xvfb.log" || break
    done
    rm -f "$fifo"
    if [ -z "$number" ]; then
        cat "$dir/xvfb.log" >&2
        stop_display "$dir"
        fail "Xvfb did not start"
    fi
    local display=":$number"

    # Polls until the manager has set its check window on the root window, or gives up. On a
    # loaded machine the manager now and then finds the display closed to it at first ("can't
    # open display") although the server has answered: a manager that ends so is started again,
    # up to three times.
    local server_pid wm="" starts=0
    server_pid=$(head -n 1 "$dir/pids")
    local deadline=$((SECONDS + startLimit))
    until xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if [ "$SECONDS" -ge "$deadline" ] || has_exited "$server_pid" \
            || { [ "$starts" -ge 3 ] && has_exited "$wm"; }; then
            cat "$dir/xvfb.log" "$dir/wm.log" >&2
            stop_display "$dir"
            fail "the window manager did not take the screen"
        fi
        if [ -z "$wm" ] || has_exited "$wm"; then
            [ -n "$wm" ] && sleep 0.5
            DISPLAY=$display setsid matchbox-window-manager -use_titlebar no </dev/null >"$dir/wm.log" 2>&1 &
            wm=$!
            starts=$((starts + 1))
            printf '%s\n' "$server_pid" "$wm" >"$dir/pids"
        fi
        sleep 0.02
    done
    echo "$display" >"$dir/display"
}

case "${1:-}" in
    --start)
        [ $# -eq 2 ] || fail "usage: with-display.sh --start DIR"
        start_display "$2"
        echo "display $(cat "$2/display") is ready"
        ;;
    --stop)
        [ $# -eq 2 ] || fail "usage: with-display.sh --stop DIR"
        stop_display "$2"
        ;;
    --on)
        [ $# -ge 3 ] || fail "usage: with-display.sh --on DIR COMMAND..."
        [ -s "$2/display" ] || fail "no display was started in $2"
        DISPLAY=$(cat "$2/display")
        export DISPLAY
        shift 2
        exec "$@"
        ;;
    "")
        fail "usage: with-display.sh COMMAND..."
        ;;
    *)
        [ -n "${DISPLAY:-}" ] && exec "$@"
        dir=$(mktemp -d) || fail "cannot make a temporary folder"
        trap 'stop_display "$dir"; rm -rf "$dir"' EXIT
        start_display "$dir"
        DISPLAY=$(cat "$dir/display")
        export DISPLAY
        "$@"
        ;;
esac
