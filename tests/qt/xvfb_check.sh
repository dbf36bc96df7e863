#!/usr/bin/env bash
# `lwizard new` on a real X server (Xvfb): the desktop user interface is the
# default when DISPLAY is set; the wizard's window opens, a user clicks
# through it (the clicks and keys of a playback file, given to the widgets
# as input events) and the project is created.
#
#   xvfb_check.sh LWIZARD_BIN SHARE_DIR
#
# Proof that the window is on the X server: a picture of the whole screen
# taken from outside with `import` while the wizard waits, and one of the
# wizard's window that the program reads back from the server; both must
# show more than a blank screen. XVFB_CHECK_KEEP=DIR keeps them there.
set -uo pipefail

bin=$(readlink -f "$1") share=$(readlink -f "$2")
for tool in Xvfb import convert; do
    command -v "$tool" >/dev/null || { echo "xvfb_check: $tool is not installed" >&2; exit 77; }
done

# shellcheck source=xserver.sh
. "$(dirname "$0")/xserver.sh"
tmp=$(mktemp -d)
x_logs=$tmp
cleanup() {
    x_stop
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "xvfb_check: $*" >&2; exit 1; }

x_start 1024x768 90 140 || fail "$x_error"
display=${x_display#:}

mkdir -p "$tmp/inst" "$tmp/work" "$tmp/home" "$tmp/tmp"
cp -r "$share" "$tmp/inst/share"
cat >"$tmp/playback" <<EOF
sheet New Build Area
title New Project Wizard - Project Type
mark $tmp/ready
wait $tmp/go
click 60312
key Return
title New Project Wizard - Project Name and Location
shot $tmp/window.png
type 60300 "demo"
type 60301 "$tmp/work/proj"
key Alt+N
title New Project Wizard - Libraries
click 12324
title New Project Wizard - Summary
click 12325
click 1
EOF

# The observer: a picture of the screen once the wizard is up.
(
    for _ in $(seq 300); do
        [ -e "$tmp/ready" ] && break
        sleep 0.1
    done
    DISPLAY=":$display" import -window root "$tmp/screen.png" 2>"$tmp/import.log"
    touch "$tmp/go"
) &
observer=$!

(cd "$tmp/work" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$display" \
    HOME="$tmp/home" TEMP="$tmp/tmp" VANTREX_INST_DIR="$tmp/inst" LWZ_QT_PLAYBACK="$tmp/playback" \
    "$bin" new </dev/null >"$tmp/out" 2>"$tmp/err")
status=$?
wait "$observer"

[ "$status" = 0 ] || fail "lwizard new ended with $status: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = "$tmp/work/proj/demo.cpm" ] || fail "printed $(cat "$tmp/out")"
[ -f "$tmp/work/proj/demo.cpm" ] || fail "no project file"
[ "$(cat "$tmp/work/proj/tvx.lib")" = "DEFINE demo_lib worklib" ] || fail "tvx.lib: $(cat "$tmp/work/proj/tvx.lib")"
for picture in screen.png window.png; do
    [ -f "$tmp/$picture" ] || fail "no picture $picture: $(cat "$tmp/import.log" 2>/dev/null)"
    colours=$(convert "$tmp/$picture" -format %k info:)
    [ "$colours" -gt 16 ] || fail "$picture shows only $colours colours"
done
# XVFB_CHECK_KEEP=DIR keeps the pictures.
[ -n "${XVFB_CHECK_KEEP:-}" ] && cp "$tmp/screen.png" "$tmp/window.png" "$XVFB_CHECK_KEEP/"
echo "xvfb_check: the wizard ran on display :$display and created $tmp/work/proj/demo.cpm"
