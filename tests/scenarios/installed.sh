#!/usr/bin/env bash
# installed.sh CMAKE BUILD_DIR NAME.script
# Installs the build into a throw-away prefix and runs the scenario with the
# installed `lwizard`.
set -uo pipefail
cmake=$1 build=$2 script=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lwz-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    rm -f "$prefix.log"
    echo "installed.sh: cmake --install failed" >&2
    exit 1
fi
rm -f "$prefix.log"
bash "$(dirname "${BASH_SOURCE[0]}")/run.sh" --lwizard "$prefix/bin/lwizard" --installed "$script"
