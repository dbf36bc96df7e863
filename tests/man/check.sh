#!/usr/bin/env bash
# check.sh CMAKE BUILD_DIR SOURCE_DIR
# The manual pages and examples of an installed copy: both pages render
# with man -l from the prefix without a warning, lwizard(1) names every
# option and environment variable `lwizard --help` lists, lwizard-script(5)
# lists the id of every page of the wizard, and the example answer files are
# installed.
set -uo pipefail
cmake=$1 build=$2 source=$3
command -v man >/dev/null || { echo "check.sh: man is not installed" >&2; exit 77; }
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lwz-man.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
    { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }

render() { # render PAGE: the page as man shows it, warnings on standard error
    MANWIDTH=80 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man --warnings -l "$1" 2>"$prefix/warn" | col -b
    [ -s "$prefix/warn" ] && { cat "$prefix/warn" >&2; fail "$1 renders with warnings"; }
    return 0
}
one=$prefix/share/man/man1/lwizard.1
five=$prefix/share/man/man5/lwizard-script.5
[ -f "$one" ] || fail "no $one"
[ -f "$five" ] || fail "no $five"
text1=$(render "$one") || exit 1
text5=$(render "$five") || exit 1
grep -q "lwizard $(sed -nE 's/^project\(lwizard VERSION ([0-9.]+).*/\1/p' "$source/CMakeLists.txt")" \
    <<<"$text1" || fail "lwizard(1) does not carry the version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section" <<<"$text1" || fail "lwizard(1) has no section $section"
done
for section in NAME DESCRIPTION ACTIONS TRANSCRIPT "CONTROL IDS" EXAMPLE; do
    grep -q "^$section" <<<"$text5" || fail "lwizard-script(5) has no section $section"
done

# Every option and environment variable the program's help names.
help=$("$prefix/bin/lwizard" --help) || fail "lwizard --help failed"
for word in $(grep -oE -- '(--[a-z][a-z-]+|\<[A-Z][A-Z_]{3,}\>)' <<<"$help" | sort -u); do
    grep -qF -- "$word" <<<"$text1" || fail "lwizard(1) does not mention $word"
done
# Every page of the wizard (the registered templates: the golden files of
# the terminal's template test) with its id.
for f in "$source"/tests/tty/golden/[0-9]*.txt; do
    id=$(basename "$f" .txt)
    id=${id%%-*}
    grep -qE "^ *$id " <<<"$text5" || fail "lwizard-script(5) lists no ids of template $id"
done
for ex in demo.script dm-project.script; do
    [ -f "$prefix/share/lwizard/examples/$ex" ] || fail "no example $ex"
done
echo "man pages and examples: fine"
