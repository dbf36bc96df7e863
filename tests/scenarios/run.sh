#!/usr/bin/env bash
# Runs one answer file through the real `lwizard` binary and checks what it did.
#
#   run.sh --lwizard BIN --share DIR   NAME.script
#       The installation is a fresh root holding a copy of DIR (the bundled
#       share/ tree) as its share/, and VANTREX_INST_DIR points at the root.
#   run.sh --lwizard BIN --installed   NAME.script
#       VANTREX_INST_DIR is unset: the program must find the installation tree
#       of its own prefix (used for an installed copy in a throw-away prefix).
#
# Each run gets its own temporary root with four directories:
#   inst/  the installation root, with share/ (only with --share)
#   home/  HOME
#   work/  the working directory the wizard starts in
#   tmp/   TEMP and TMPDIR
#
# Files beside NAME.script:
#   NAME.transcript  the exact expected transcript (required); when it has
#                    no comment lines ("# type 60300 ..."), those of the
#                    program's transcript are left out of the comparison
#   NAME.status      the expected exit status; a line "# status: N" in the
#                    script does the same; default 0
#   NAME.check       optional bash script, run in work/ after the wizard ended,
#                    with WORK, INST, HOME, TMP, STATUS, STDOUT (a file
#                    holding what the program printed) and SOURCE (the
#                    directory of the scenario files) in its environment;
#                    it fails the scenario by exiting non-zero
#   NAME.env         optional lines VAR=VALUE added to the wizard's environment
#                    (the placeholders below are replaced in the values)
#   NAME.args        optional options of `lwizard new` besides the script
#                    and transcript, one per line (e.g. --non-dm)
#                    A line "# command: NAME" in the script runs `lwizard
#                    NAME` (open, import, export) in place of `lwizard new`
#   NAME.setup       optional bash script, run in work/ before the wizard
#                    starts, with WORK, INST, HOME, TMP, SOURCE and LWIZARD (the binary
#                    under test) in its environment; it prepares the trees
#                    (existing files, a changed installation). When it prints
#                    a path, that program runs in place of LWIZARD (for
#                    example a copy of the host in a bin/ of its own). Lines
#                    VAR=VALUE it writes to the file ENVFILE (in its
#                    environment) are added to the wizard's environment after
#                    NAME.env, for values known only once it ran (the port of
#                    a mail server it started). It fails the scenario by
#                    exiting non-zero; exit 77 skips the scenario (for
#                    example one that needs root)
# NAME.check gets LWIZARD too.
#
# Placeholders: in the script and NAME.env, @WORK@, @INST@ (the installation
# root; with --installed the prefix), @HOME@ and @TMP@ stand for those
# directories. In the transcript that the program writes the
# same directories are replaced by @WORK@, @INST@, @HOME@ and @TMP@, and the
# process id in the DM message log's name (pwz_dm_msgs-ID) by @PID@, before
# it is compared, so expected transcripts do not depend on where the run
# took place.
set -uo pipefail

usage() {
    echo "usage: run.sh --lwizard BIN (--share DIR | --installed) NAME.script" >&2
    exit 2
}

bin= share= installed=0 script=
while [ $# -gt 0 ]; do
    case $1 in
    --lwizard) bin=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    --installed) installed=1; shift ;;
    -*) usage ;;
    *) script=$1; shift ;;
    esac
done
[ -n "$bin" ] && [ -n "$script" ] || usage
[ -n "$share" ] || [ "$installed" = 1 ] || usage
[ -x "$bin" ] || { echo "run.sh: $bin is not an executable" >&2; exit 2; }
[ -f "$script" ] || { echo "run.sh: no such answer file: $script" >&2; exit 2; }
# The files beside the script are used from other working directories.
script=$(cd "$(dirname "$script")" && pwd -P)/$(basename "$script")

base=${script%.script}
name=$(basename "$base")
expected=$base.transcript
[ -f "$expected" ] || { echo "run.sh: missing $expected" >&2; exit 2; }

want_status=0
if [ -f "$base.status" ]; then
    want_status=$(tr -d ' \t\r\n' <"$base.status")
elif line=$(grep -m1 -E '^#[[:space:]]*status:[[:space:]]*[0-9]+' "$script"); then
    want_status=$(sed -E 's/^#[[:space:]]*status:[[:space:]]*([0-9]+).*/\1/' <<<"$line")
fi

command=new
if line=$(grep -m1 -E '^#[[:space:]]*command:[[:space:]]*[a-z]+' "$script"); then
    command=$(sed -E 's/^#[[:space:]]*command:[[:space:]]*([a-z]+).*/\1/' <<<"$line")
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/lwz-scenario-$name.XXXXXX")
keep=${LWZ_KEEP_SCENARIO:-0}
cleanup() {
    if [ "$keep" = 1 ]; then
        echo "run.sh: kept $root" >&2
    else
        chmod -R u+w "$root" 2>/dev/null
        rm -rf "$root"
    fi
}
trap cleanup EXIT

mkdir -p "$root/home" "$root/work" "$root/tmp"
root=$(cd "$root" && pwd -P)
WORK=$root/work HOME_DIR=$root/home TMP=$root/tmp INST=
if [ "$installed" = 0 ]; then
    mkdir -p "$root/inst/share"
    cp -R "$share/." "$root/inst/share/" || { echo "run.sh: cannot copy $share" >&2; exit 1; }
    INST=$root/inst
fi

# Replaces the placeholders in the text on standard input.
fill() {
    local s
    s=$(cat; printf x)
    s=${s%x}
    s=${s//@WORK@/$WORK}
    s=${s//@HOME@/$HOME_DIR}
    s=${s//@TMP@/$TMP}
    s=${s//@INST@/$INST}
    printf '%s' "$s"
}

args=()
if [ -f "$base.args" ]; then
    while IFS= read -r a || [ -n "$a" ]; do
        case $a in '' | '#'*) continue ;; esac
        args+=("$a")
    done <"$base.args"
fi

bin=$(cd "$(dirname "$bin")" && pwd -P)/$(basename "$bin")
if [ "$installed" = 1 ]; then
    # Not put into the environment: only used for the placeholders.
    INST=$(cd "$(dirname "$bin")/.." 2>/dev/null && pwd -P)
fi

fill <"$script" >"$root/answers.script"

envs=(env -u VANTREX_INST_DIR -u TVX_SITE -u TVX_SETUP_PATH -u ZTRX_LIB_INST_DIR
    -u TVX_INST_DIR -u PROJMGR_USE_GDM -u DISPLAY -u WAYLAND_DISPLAY
    HOME="$HOME_DIR" TEMP="$TMP" TMPDIR="$TMP")
[ "$installed" = 0 ] && envs+=(VANTREX_INST_DIR="$INST")
if [ -f "$base.env" ]; then
    while IFS= read -r kv || [ -n "$kv" ]; do
        case $kv in '' | '#'*) continue ;; esac
        envs+=("$(fill <<<"$kv")")
    done <"$base.env"
fi

run_bin=$bin
if [ -f "$base.setup" ]; then
    setup_out=$(cd "$WORK" && WORK=$WORK INST=$INST HOME=$HOME_DIR TMP=$TMP LWIZARD=$bin \
        ENVFILE=$root/setup.env SOURCE=$(dirname "$script") bash "$base.setup")
    setup_status=$?
    if [ "$setup_status" = 77 ]; then
        echo "scenario $name: skipped"
        exit 77
    elif [ "$setup_status" != 0 ]; then
        echo "scenario $name: $name.setup failed" >&2
        exit 1
    fi
    [ -n "$setup_out" ] && run_bin=$setup_out
    if [ -f "$root/setup.env" ]; then
        while IFS= read -r kv || [ -n "$kv" ]; do
            [ -n "$kv" ] && envs+=("$kv")
        done <"$root/setup.env"
    fi
fi

(
    cd "$WORK" || exit 99
    echo "$BASHPID" >"$root/pid"
    exec "${envs[@]}" "$run_bin" "$command" "${args[@]}" --script "$root/answers.script" \
        --transcript "$root/actual.transcript" </dev/null >"$root/stdout" 2>"$root/stderr"
)
status=$?
pid=$(cat "$root/pid" 2>/dev/null)

fail=0
report() {
    echo "scenario $name: $*" >&2
    fail=1
}

if [ "$status" != "$want_status" ]; then
    report "exit status $status, expected $want_status"
fi

if [ -f "$root/actual.transcript" ]; then
    # Longest paths first, so that no placeholder eats part of another path.
    actual=$(cat "$root/actual.transcript"; printf x)
    actual=${actual%x}
    [ -n "$INST" ] && actual=${actual//"$INST"/@INST@}
    actual=${actual//"$WORK"/@WORK@}
    actual=${actual//"$HOME_DIR"/@HOME@}
    actual=${actual//"$TMP"/@TMP@}
    [ -n "$pid" ] && actual=${actual//"pwz_dm_msgs-$pid"/pwz_dm_msgs-@PID@}
    printf '%s' "$actual" >"$root/actual.normalised"
    # The comment lines that name the controls are compared only where the
    # expected transcript holds them.
    if ! grep -q '^# ' "$expected"; then
        grep -v '^# ' "$root/actual.normalised" >"$root/actual.uncommented"
        mv "$root/actual.uncommented" "$root/actual.normalised"
    fi
    if ! diff -u "$expected" "$root/actual.normalised" >"$root/diff"; then
        report "transcript differs (--- expected, +++ actual):"
        cat "$root/diff" >&2
    fi
else
    report "no transcript written"
fi

if [ -f "$base.check" ] && [ "$fail" = 0 ]; then
    if ! (cd "$WORK" && WORK=$WORK INST=$INST HOME=$HOME_DIR TMP=$TMP STATUS=$status STDOUT=$root/stdout \
        LWIZARD=$bin SOURCE=$(dirname "$script") bash "$base.check"); then
        report "$name.check failed"
    fi
fi

if [ "$fail" != 0 ]; then
    echo "--- standard output:" >&2
    cat "$root/stdout" >&2
    echo "--- standard error:" >&2
    cat "$root/stderr" >&2
    exit 1
fi
echo "scenario $name: passed"
exit 0
