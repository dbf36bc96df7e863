#!/usr/bin/env bash
# `lwizard new` on a real X server (Xvfb) under a window manager (openbox):
# what the window manager makes of the wizard's windows, read from outside
# with xprop and xwininfo.
#
#   wm_check.sh LWIZARD_BIN EXGEN_BIN SHARE_DIR
#
# - The help window (F1 on the name page) opens beside the wizard: their
#   frames do not overlap, on a screen where both fit at full size and on
#   one where the help must be narrower.
# - The progress window shown during Finish has no close box: the window
#   manager allows neither closing, minimising nor maximising it, and draws
#   no title bar that could carry those buttons. An exgen that waits for the
#   test holds the progress window on the screen.
# - The project dialogs (export, open) are one window each, and the open
#   dialog's Create button takes a mouse click.
set -uo pipefail

bin=$(readlink -f "$1") exgen=$(readlink -f "$2") share=$(readlink -f "$3")
for tool in Xvfb openbox xprop xwininfo xdotool; do
    command -v "$tool" >/dev/null || { echo "wm_check: $tool is not installed" >&2; exit 77; }
done

# shellcheck source=xserver.sh
. "$(dirname "$0")/xserver.sh"
tmp=$(mktemp -d)
x_logs=$tmp
wizpid=
cleanup() {
    [ -n "$wizpid" ] && kill "$wizpid" 2>/dev/null && wait "$wizpid" 2>/dev/null
    x_stop
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "wm_check: $*" >&2; exit 1; }
waitfor() { # FILE [TENTHS]
    for _ in $(seq "${2:-300}"); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# The program as installed, with an exgen of our own beside it (the wizard
# puts its own directory first on PATH): it holds the first generation until
# the test lets it go, then runs the real one.
mkdir -p "$tmp/prefix/bin" "$tmp/inst" "$tmp/home"
cp "$bin" "$tmp/prefix/bin/lwizard"
ln -s "$(dirname "$bin")/../lib" "$tmp/prefix/lib"
cp -r "$share" "$tmp/inst/share"
cat >"$tmp/prefix/bin/exgen" <<EOF
#!/bin/sh
if [ ! -e "$tmp/in-exgen" ]; then
    touch "$tmp/in-exgen"
    i=0
    while [ ! -e "$tmp/go-exgen" ] && [ \$i -lt 300 ]; do sleep 0.1; i=\$((i + 1)); done
fi
exec "$exgen" "\$@"
EOF
chmod +x "$tmp/prefix/bin/exgen"

# X server and window manager on a display nobody uses.
start_display() { # SIZE
    x_start "$1" 141 199 || fail "no display could be started: $(cat "$tmp/xvfb.log" 2>/dev/null)"
    export DISPLAY=$x_display
    x_start_wm "$tmp/home" || fail "$x_error"
}
stop_display() {
    x_stop
}

# TEXT as an extended regular expression that matches it alone.
regex_quote() {
    printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'
}

# The one window named TEXT (a title as the window manager shows it).
window_named() {
    local ids
    for _ in $(seq 100); do
        ids=$(xdotool search --onlyvisible --name "^$(regex_quote "$1")\$" 2>/dev/null)
        [ "$(printf '%s\n' "$ids" | grep -c .)" = 1 ] && { echo "$ids"; return 0; }
        sleep 0.1
    done
    fail "not one visible window named '$1': '${ids:-}'"
}

# The frame of window ID on the screen: X Y WIDTH HEIGHT, once the window
# manager has done moving it.
frame_of() {
    local now last=
    for _ in $(seq 50); do
        now=$(frame_once "$1") || return 1
        [ "$now" = "$last" ] && { echo "$now"; return 0; }
        last=$now
        sleep 0.2
    done
    echo "$now"
}
frame_once() {
    local info x y w h ext l r t b
    info=$(xwininfo -id "$1") || return 1
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
    h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
    ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r l r t b <<<"${ext:-0,0,0,0}"
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

run() { # SIZE
    local size=$1 width=${1%x*} height=${1#*x}
    rm -rf "$tmp/work" "$tmp/tmp" "$tmp"/ready "$tmp"/go "$tmp"/in-exgen "$tmp"/go-exgen
    mkdir -p "$tmp/work" "$tmp/tmp"
    cat >"$tmp/playback" <<EOF
sheet New Build Area
title New Project Wizard - Project Type
click 60312
key Return
title New Project Wizard - Project Name and Location
key F1
mark $tmp/ready
wait $tmp/go
type 60300 "demo"
type 60301 "$tmp/work/proj"
key Alt+N
title New Project Wizard - Libraries
click 12324
title New Project Wizard - Summary
click 12325
click 1
EOF
    start_display "$size"
    (cd "$tmp/work" && exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" \
        TEMP="$tmp/tmp" VANTREX_INST_DIR="$tmp/inst" LWZ_QT_PLAYBACK="$tmp/playback" \
        "$tmp/prefix/bin/lwizard" new </dev/null >"$tmp/out" 2>"$tmp/err") &
    wizpid=$!

    waitfor "$tmp/ready" || fail "$size: the help window was not reached: $(cat "$tmp/err")"
    local wiz help
    wiz=$(window_named "New Project Wizard - Project Name and Location") || exit 1
    help=$(window_named "Help - Project Name and Location (non-DM project)") || exit 1
    local wframe hframe
    wframe=$(frame_of "$wiz") && hframe=$(frame_of "$help") || fail "$size: no frame geometry"
    read -r wx wy ww wh <<<"$wframe"
    read -r hx hy hw hh <<<"$hframe"
    echo "wm_check: $size: wizard ${ww}x$wh+$wx+$wy, help ${hw}x$hh+$hx+$hy"
    if [ "$hx" -lt $((wx + ww)) ] && [ "$wx" -lt $((hx + hw)) ] &&
        [ "$hy" -lt $((wy + wh)) ] && [ "$wy" -lt $((hy + hh)) ]; then
        fail "$size: the help window overlaps the wizard"
    fi
    for r in "$wx $wy $ww $wh wizard" "$hx $hy $hw $hh help"; do
        read -r x y w h what <<<"$r"
        [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] &&
            [ $((y + h)) -le "$height" ] || fail "$size: the $what window is off the screen"
    done
    touch "$tmp/go"

    waitfor "$tmp/in-exgen" || fail "$size: Finish did not run exgen: $(cat "$tmp/err")"
    local progress actions extents
    progress=$(window_named "New Project Creation Progress...") || exit 1
    sleep 0.3
    xwininfo -id "$progress" | grep -q "IsViewable" || fail "$size: the progress window is not shown"
    actions=$(xprop -id "$progress" _NET_WM_ALLOWED_ACTIONS)
    extents=$(xprop -id "$progress" _NET_FRAME_EXTENTS)
    echo "wm_check: $size: progress window: $actions; $extents"
    grep -q "_NET_WM_ALLOWED_ACTIONS(ATOM)" <<<"$actions" ||
        fail "$size: openbox set no allowed actions on the progress window"
    for action in CLOSE MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
        grep -q "_NET_WM_ACTION_$action\b" <<<"$actions" &&
            fail "$size: openbox allows _NET_WM_ACTION_$action on the progress window"
    done
    # No title bar: the buttons would be on it.
    grep -q "= 0, 0, 0, 0" <<<"$extents" || [ -z "${extents##*not found*}" ] ||
        fail "$size: the window manager frames the progress window: $extents"
    touch "$tmp/go-exgen"

    wait "$wizpid"
    local status=$?
    wizpid=
    stop_display
    [ "$status" = 0 ] || fail "$size: lwizard new ended with $status: $(cat "$tmp/err")"
    [ "$(cat "$tmp/out")" = "$tmp/work/proj/demo.cpm" ] || fail "$size: printed $(cat "$tmp/out")"
}

# The project dialogs, started inside share/tvxsetup/projmgr: each is one
# window on the screen (Qt's file dialog, never the model's own layout over
# it). The open dialog's "&Create..." takes a real mouse click: the wizard
# opens and the open dialog leaves the screen while it runs; Esc there
# cancels it, so `lwizard open` ends as cancelled.
project_dialogs() {
    local dir="$tmp/inst/share/tvxsetup/projmgr" command title dlg wiz n h status
    start_display 1280x1024
    for command in export open; do
        title="Export Project"
        [ "$command" = open ] && title="Open Project"
        printf 'title %s\nmark %s\n' "$title" "$tmp/ready-$command" >"$tmp/playback"
        (cd "$dir" && exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" \
            TEMP="$tmp/tmp" VANTREX_INST_DIR="$tmp/inst" LWZ_QT_PLAYBACK="$tmp/playback" \
            "$tmp/prefix/bin/lwizard" "$command" </dev/null >"$tmp/out" 2>"$tmp/err") &
        wizpid=$!
        waitfor "$tmp/ready-$command" ||
            fail "$command: the dialog was not reached: $(cat "$tmp/err")"
        dlg=$(window_named "$title") || exit 1
        sleep 0.5
        n=$(xdotool search --onlyvisible --name "$title" | grep -c .)
        echo "wm_check: lwizard $command: $n visible window(s) named '$title'"
        [ "$n" = 1 ] || fail "$command: $n windows named '$title' are shown, not one"
        if [ "$command" = export ]; then
            xdotool windowactivate --sync "$dlg" key Escape
        else
            # "&Create..." sits alone in the row under the file dialog's own
            # controls, at its left edge.
            h=$(xwininfo -id "$dlg" | awk '/^ *Height:/ {print $2}')
            xdotool mousemove --window "$dlg" 45 $((h - 22)) click 1
            wiz=$(window_named "New Project Wizard - Project Name and Location") ||
                fail "open: a click on Create did not start the wizard"
            [ -z "$(xdotool search --onlyvisible --name "^Open Project\$")" ] ||
                fail "open: the open dialog stays on the screen while the wizard runs"
            xdotool windowactivate --sync "$wiz" key Escape
        fi
        wait "$wizpid"
        status=$?
        wizpid=
        [ "$status" = 1 ] || fail "$command: ended with $status after Cancel: $(cat "$tmp/err")"
    done
    stop_display
}

# Room for the wizard and the whole help side by side, though not on either
# side of the wizard where it opens (centred); then room only for a narrower
# help.
run 1280x1024
run 1024x768
project_dialogs
echo "wm_check: help beside the wizard, a progress window without close box and project" \
    "dialogs of one window under openbox"
