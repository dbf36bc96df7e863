#!/usr/bin/env bash
# `lwizard open --ui qt` on Qt's offscreen platform, driven by a playback
# file of widget input: the open dialog (Qt's own file dialog) shows its
# title, a folder typed into its name field opens, a name relative to it is
# chosen, and the chosen path is printed.
#
#   open_choose.sh LWIZARD_BIN SHARE_DIR
set -uo pipefail

bin=$(readlink -f "$1") share=$(readlink -f "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "open_choose: $*" >&2; exit 1; }

mkdir -p "$tmp/inst" "$tmp/work" "$tmp/home" "$tmp/tmp"
cp -r "$share" "$tmp/inst/share"
cat >"$tmp/playback" <<PLAY
title Open Project
choose "$tmp/inst/share/tvxsetup/projmgr"
choose tvx.cpm
PLAY

(cd "$tmp/work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    HOME="$tmp/home" TEMP="$tmp/tmp" VANTREX_INST_DIR="$tmp/inst" LWZ_QT_PLAYBACK="$tmp/playback" \
    "$bin" open --ui qt </dev/null >"$tmp/out" 2>"$tmp/err")
status=$?
[ "$status" = 0 ] || fail "lwizard open ended with $status: $(cat "$tmp/err")"
want="$tmp/inst/share/tvxsetup/projmgr/tvx.cpm"
[ "$(cat "$tmp/out")" = "$want" ] || fail "printed '$(cat "$tmp/out")', not '$want'"
echo "open_choose: chose $want"
