# shellcheck shell=bash
# A real X server for the desktop checks, sourced by them: Xvfb on a display
# nobody uses and, where a check needs one, the window manager openbox on it.
# The caller sets x_logs to a directory for the servers' logs (xvfb.log,
# openbox.log) and calls x_stop from its EXIT trap, so that no server
# outlives the check whatever way it ends.
#
#   x_start SIZE FIRST LAST
#       Xvfb (screen SIZE, WIDTHxHEIGHT, 24 bits) on the first display
#       number from FIRST to LAST that is free and whose server comes up:
#       another test may take the same number at the same moment, and then
#       the next one is tried. Sets x_display (":N"; DISPLAY is left as it
#       is). On failure returns 1 with x_error saying why: "no free display
#       number", or "Xvfb did not start: " and the server's log.
#   x_start_wm HOME
#       openbox on x_display, its configuration below HOME; returns once it
#       manages the screen. On failure returns 1 with x_error "openbox did
#       not start: " and its log.
#   x_stop
#       Ends the window manager and the server, if running, and waits for
#       them.

x_pid='' x_wmpid='' x_display='' x_error=''

x_start() {
    local size=$1 n tried=0
    x_display='' x_error=''
    for n in $(seq "$2" "$3"); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        tried=1
        Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$x_logs/xvfb.log" 2>&1 &
        x_pid=$!
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$x_pid" 2>/dev/null && break
            kill -0 "$x_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$x_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
            x_display=":$n"
            return 0
        fi
        kill "$x_pid" 2>/dev/null
        wait "$x_pid" 2>/dev/null
        x_pid=
    done
    if [ "$tried" = 0 ]; then
        x_error="no free display number"
    else
        x_error="Xvfb did not start: $(cat "$x_logs/xvfb.log")"
    fi
    return 1
}

x_start_wm() {
    x_error=
    DISPLAY=$x_display HOME=$1 XDG_CONFIG_HOME=$1/.config openbox >"$x_logs/openbox.log" 2>&1 &
    x_wmpid=$!
    for _ in $(seq 100); do
        DISPLAY=$x_display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" &&
            return 0
        sleep 0.1
    done
    x_error="openbox did not start: $(cat "$x_logs/openbox.log")"
    return 1
}

x_stop() {
    [ -n "$x_wmpid" ] && kill "$x_wmpid" 2>/dev/null && wait "$x_wmpid" 2>/dev/null
    [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null && wait "$x_pid" 2>/dev/null
    x_wmpid='' x_pid=''
    return 0
}
