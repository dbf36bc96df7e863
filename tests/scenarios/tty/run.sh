#!/usr/bin/env bash
# Runs `lwizard new --ui tty` inside tmux and types at it.
#
#   run.sh --lwizard BIN --share DIR NAME.keys
#
# A line "# command: NAME" in NAME.keys runs `lwizard NAME --ui tty` instead
# (open, import or export).
# NAME.keys is a bash script of steps, run with these functions:
#   key KEY...        tmux key names: Enter, Tab, BTab, Escape, Down, S-Down,
#                     C-u, M-n (Alt+n), F1, a single letter ...
#   type TEXT         types TEXT literally
#   expect TEXT       waits (up to 15 s) until the screen shows TEXT
#   absent TEXT       the screen does not show TEXT now
#   gone TEXT         waits (up to 15 s) until the screen no longer shows TEXT
#   resize COLS ROWS  changes the terminal's size
#   click TEXT [+N [+M]]  clicks with the mouse on the first cell of TEXT on
#                     the screen (N cells right of it, M below); ctrl_click, shift_click
#                     with Ctrl or Shift held; wheel_down, wheel_up turn the
#                     wheel over TEXT
#   wait_exit STATUS  waits for the program to end with STATUS
#   frame_of CAPTION  prints the corners of the window with that caption
#                     (LEFT TOP RIGHT BOTTOM); locate TEXT prints where TEXT is
#   cursor_at         prints where the terminal's cursor is (COL ROW)
#   pane_flag NAME    prints a flag of the terminal's state as tmux keeps it
#                     (alternate_on, cursor_flag, mouse_any_flag ...)
#   fail MESSAGE      ends the test as failed
# A line "# size: COLSxROWS" in NAME.keys starts the terminal at that size
# (default 100x32); "# term: NAME" gives the program TERM=NAME instead of
# the terminal type tmux describes.
# and the variables WORK (the working directory the wizard starts in), INST
# (the installation root, a fresh copy of DIR as its share/), HOME and TMP.
# NAME.env beside it may hold lines VAR=VALUE for the wizard's environment.
# Every screen that `expect` saw is kept in screens/ of the run's root,
# which is kept after a failure (and always with LWZ_KEEP_SCENARIO=1).
set -uo pipefail

bin= share= keys=
while [ $# -gt 0 ]; do
    case $1 in
    --lwizard) bin=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    *) keys=$1; shift ;;
    esac
done
[ -x "$bin" ] && [ -d "$share" ] && [ -f "$keys" ] || {
    echo "usage: run.sh --lwizard BIN --share DIR NAME.keys" >&2
    exit 2
}
abs() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
bin=$(abs "$bin") share=$(abs "$share") keys=$(abs "$keys")
command -v tmux >/dev/null || { echo "run.sh: tmux is not installed" >&2; exit 77; }

name=$(basename "$keys" .keys)
root=$(mktemp -d "${TMPDIR:-/tmp}/lwz-tty-$name.XXXXXX")
WORK=$root/work INST=$root/inst HOME_DIR=$root/home TMP=$root/tmp
mkdir -p "$WORK" "$INST" "$HOME_DIR" "$TMP" "$root/screens"
cp -r "$share" "$INST/share"
sock=$root/tmux.sock
tmx() { tmux -S "$sock" "$@"; }

term=tmux-256color
infocmp "$term" >/dev/null 2>&1 || term=screen
size=$(sed -nE 's/^#[[:space:]]*size:[[:space:]]*([0-9]+x[0-9]+).*/\1/p' "$keys" | head -n1)
size=${size:-100x32}
appterm=$(sed -nE 's/^#[[:space:]]*term:[[:space:]]*([A-Za-z0-9_.+-]+).*/\1/p' "$keys" | head -n1)
appterm=${appterm:-$term}
cat >"$root/tmux.conf" <<CONF
set -g default-terminal $term
set -g remain-on-exit on
set -g status off
set -sg escape-time 0
CONF

finish() {
    local status=$1
    tmx kill-server 2>/dev/null
    if [ "$status" = 0 ] && [ "${LWZ_KEEP_SCENARIO:-0}" != 1 ]; then
        chmod -R u+w "$root" 2>/dev/null
        rm -rf "$root"
    else
        echo "run.sh: kept $root" >&2
    fi
    exit "$status"
}

# The screen, with the lines that scrolled off the top of the normal screen
# (what the program printed after it gave the terminal back).
screen_text() { tmx capture-pane -p -S - -t lwz 2>/dev/null; }
shots=0
snap() {
    shots=$((shots + 1))
    screen_text >"$root/screens/$(printf %03d $shots).txt"
}

fail() {
    echo "FAIL ($name): $*" >&2
    echo "---- screen ----" >&2
    screen_text >&2
    echo "---- standard error of lwizard ----" >&2
    cat "$root/stderr" >&2 2>/dev/null
    finish 1
}

key() { tmx send-keys -t lwz "$@" || fail "cannot send keys $*"; }
type() { tmx send-keys -t lwz -l "$1" || fail "cannot type $1"; }

# Runs the test `$@` every 0.1 s until it holds, for up to 15 s; keeps the
# screen it held on.
within_15s() {
    local i
    for i in $(seq 1 150); do
        if "$@"; then
            snap
            return 0
        fi
        sleep 0.1
    done
    return 1
}
shows() { screen_text | grep -qF -- "$1"; }
hides() { ! shows "$1"; }
exited() { [ -s "$root/status" ]; }

expect() { within_15s shows "$1" || fail "the screen never showed: $1"; }

resize() { tmx resize-window -t lwz -x "$1" -y "$2" || fail "cannot resize to $1 x $2"; }

# The 1-based column and row of the first cell of $1 on the visible screen.
locate() {
    tmx capture-pane -p -t lwz | python3 -c '
import sys
t = sys.argv[1]
for n, line in enumerate(sys.stdin.buffer.read().decode("utf-8", "replace").split("\n"), 1):
    i = line.find(t)
    if i >= 0:
        print(i + 1, n)
        break
' "$1"
}
# The frame of the window whose caption begins with $1: "LEFT TOP RIGHT
# BOTTOM", the 1-based columns and rows of its corners on the visible screen.
frame_of() {
    tmx capture-pane -p -t lwz | python3 -c '
import sys
cap = "\u250c " + sys.argv[1]
lines = sys.stdin.buffer.read().decode("utf-8", "replace").split("\n")
for top, line in enumerate(lines):
    left = line.find(cap)
    if left < 0:
        continue
    right = line.find("\u2510", left)
    for bottom in range(top + 1, len(lines)):
        if lines[bottom][left:left + 1] == "\u2514":
            print(left + 1, top + 1, right + 1, bottom + 1)
            sys.exit(0)
' "$1"
}

# Where the terminal's cursor is: "COL ROW", 1-based.
cursor_at() { tmx display-message -p -t lwz '#{e|+:#{cursor_x},1} #{e|+:#{cursor_y},1}'; }

# A flag of tmux's pane state (alternate_on, cursor_flag, mouse_any_flag,
# keypad_cursor_flag ...): 1 or 0.
pane_flag() { tmx display-message -p -t lwz "#{$1}"; }

# An SGR mouse report (button code $1) at the text $2, $3 cells further right
# and $4 further down.
mouse_at() {
    local code=$1 text=$2 off=${3:-+0} down=${4:-+0} pos col row
    pos=$(locate "$text")
    [ -n "$pos" ] || fail "nothing to click: the screen does not show $text"
    read -r col row <<<"$pos"
    col=$((col + ${off#+}))
    row=$((row + ${down#+}))
    local seq
    seq=$(printf '\033[<%d;%d;%dM' "$code" "$col" "$row")
    tmx send-keys -t lwz -H $(printf '%s' "$seq" | od -An -tx1) || fail "cannot click at $text"
    [ "$code" -ge 64 ] && return 0
    seq=$(printf '\033[<%d;%d;%dm' "$code" "$col" "$row")
    tmx send-keys -t lwz -H $(printf '%s' "$seq" | od -An -tx1) || fail "cannot release at $text"
}
click() { mouse_at 0 "$@"; }
shift_click() { mouse_at 4 "$@"; }
ctrl_click() { mouse_at 16 "$@"; }
wheel_up() { mouse_at 64 "$@"; }
wheel_down() { mouse_at 65 "$@"; }

absent() { hides "$1" || fail "the screen shows: $1"; }

gone() { within_15s hides "$1" || fail "the screen still shows: $1"; }

wait_exit() {
    within_15s exited || fail "lwizard did not end"
    local got
    got=$(cat "$root/status")
    [ "$got" = "$1" ] || fail "lwizard ended with status $got, not $1"
}

command=new
if line=$(grep -m1 -E '^#[[:space:]]*command:[[:space:]]*[a-z]+' "$keys"); then
    command=$(sed -E 's/^#[[:space:]]*command:[[:space:]]*([a-z]+).*/\1/' <<<"$line")
fi

# The wizard runs with no display, in the terminal tmux gives it.
cmd="cd '$WORK' && env -u DISPLAY -u WAYLAND_DISPLAY TERM=$appterm LANG=C.UTF-8"
cmd+=" VANTREX_INST_DIR='$INST' HOME='$HOME_DIR' TEMP='$TMP' TMPDIR='$TMP'"
if [ -f "${keys%.keys}.env" ]; then
    while IFS= read -r kv || [ -n "$kv" ]; do
        case $kv in '' | '#'*) continue ;; esac
        cmd+=" $(printf '%q' "$kv")"
    done <"${keys%.keys}.env"
fi
cmd+=" '$bin' $command --ui tty 2>'$root/stderr'; echo \$? >'$root/status'"
tmx -f "$root/tmux.conf" new-session -d -s lwz -x "${size%x*}" -y "${size#*x}" "$cmd" || fail "tmux did not start"

HOME=$HOME_DIR
# shellcheck disable=SC1090
source "$keys"
finish 0
