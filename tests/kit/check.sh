#!/usr/bin/env bash
# check.sh CMAKE BUILD_DIR SOURCE_DIR VERSION SOVERSION [PROBE]
# The host kit of an installed copy: installs the build into a fresh
# prefix; checks that the program and the shared libraries are what a host
# links (versioned SONAMEs, no wizard code in the program); compiles every
# installed header on its own from the installed include root; builds the
# example host (examples/host) against the prefix with find_package and
# with pkg-config alone, and runs each build with an answer file in an
# empty directory: the open dialog's "&Create..." and the wizard; and without
# one, in a terminal and on a display. VERSION is the kit's release (the
# project version), SOVERSION the libraries' ABI number
# (lib<name>.so.SOVERSION).
# Compiles and links a probe of the installed headers (probe.cpp), with
# pkg-config and with find_package, after moving the installed copy to
# another prefix.
set -uo pipefail
cmake=$1 build=$2 src=$3 version=$4 so=$5
root=$(mktemp -d "${TMPDIR:-/tmp}/lwz-kit.XXXXXX")
trap 'rm -rf "$root"' EXIT
prefix=$root/prefix
status=0
fail() {
    echo "check.sh: $*" >&2
    status=1
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
    cat "$root/install.log" >&2
    echo "check.sh: cmake --install failed" >&2
    exit 1
fi

# One copy of the wizard in a process: the program holds none of its code,
# and links the versioned libraries. The wizard's own symbols are the global
# definitions of its objects (the archive liblwizard.so is linked from:
# members of its classes, its functions, its state) and what liblwizard.so
# exports; the program may define none of them. Code a header gives every
# includer (inline members, templates) is weak there and no such symbol, and
# neither are the program's own helpers, whatever their names mention.
core=$(find "$build" -name liblwizard_core.a -print -quit)
if [ -z "$core" ]; then
    fail "liblwizard_core.a not found below $build"
else
    # Names as the linker sees them, clone suffixes (.cold, .isra.0) dropped.
    { nm --defined-only "$core" 2>/dev/null; nm -D --defined-only "$prefix/lib/liblwizard.so"; } |
        awk 'NF == 3 && $2 ~ /^[TDBR]$/ { sub(/\..*/, "", $3); print $3 }' | sort -u >"$root/own.syms"
    [ -s "$root/own.syms" ] || fail "no symbols of the wizard's own found"
    nm --defined-only "$prefix/bin/lwizard" | awk 'NF == 3 { sub(/\..*/, "", $3); print $3 }' |
        sort -u >"$root/program.syms"
    defined=$(comm -12 "$root/own.syms" "$root/program.syms" | c++filt)
    [ -z "$defined" ] || fail "bin/lwizard holds the wizard's code: $(echo "$defined" | head -5)"
fi
needed=$(readelf -d "$prefix/bin/lwizard" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for lib in liblwizard.so.$so libport.so.$so; do
    case " $needed " in *" $lib "*) ;; *) fail "bin/lwizard does not link $lib (it links: $needed)" ;; esac
done
# The wizard's process-wide state (the engine's, the DM layer's) lives in
# liblwizard.so alone.
for f in "$prefix"/bin/* "$prefix"/lib/*.so; do
    [ "$(basename "$f")" = liblwizard.so ] && continue
    symbols=$(nm -C --defined-only "$f" 2>/dev/null)
    ! grep -qE ' (DmGetState|SpiGetState)\(' <<<"$symbols" ||
        fail "$(basename "$f") holds a copy of the wizard's process-wide state"
done
symbols=$(nm -C --defined-only "$prefix/lib/liblwizard.so")
grep -q ' DmGetState()::state' <<<"$symbols" || fail "liblwizard.so lacks the DM layer's state"
for lib in lwizard port tvxpaths qla nmp lx twiz hb gxgrid; do
    soname=$(readelf -d "$prefix/lib/lib$lib.so.$so" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.$so" ] || fail "lib$lib.so.$so: SONAME '$soname'"
    [ -L "$prefix/lib/lib$lib.so" ] || fail "lib$lib.so: no link for the linker"
done

# Only the kit is installed, and each header compiles from there alone.
inc=$prefix/include/lwizard
for internal in lwizard/res/resources.h lwizard/dm/dmaccess.h lwizard/dm/dmstate.h lwizard/spi/spistate.h \
    lwizard/spi/spimodel.h lwizard/spi/spifile.h lwizard/spi/spivalues.h lwizard/spi/spiexpand.h \
    lwizard/spi/spimsg.h lwizard/spi/spisetup.h platform/qla.h lwizard/resource.h port/testing.h \
    port/ui/wndimpl.h; do
    [ ! -e "$inc/$internal" ] || fail "internal header installed: $internal"
done
for internal in $(cd "$inc" && find . -name '*impl.h' | sed 's|^\./||'); do
    fail "internal header installed: $internal"
done
# A host compiles none of the libraries' threads, atomics or vector
# instructions.
inside=$(grep -rnE '#include <(thread|atomic|mutex|shared_mutex|condition_variable|future|semaphore|barrier|latch|pthread\.h|[a-z]*intrin\.h|arm_neon\.h)>|std::(thread|jthread|atomic|mutex)|__m128|__m256|_mm_[a-z]|__builtin_prefetch' "$inc")
[ -z "$inside" ] || fail "installed headers hold thread, atomic or SIMD internals: $(head -3 <<<"$inside")"
# The headers compile side by side, one compiler each; a header that fails
# leaves its log in headers/.
(cd "$inc" && find . -name '*.h' | sed 's|^\./||' | sort) >"$root/headers.list"
[ -s "$root/headers.list" ] || fail "no header installed below include/lwizard"
mkdir -p "$root/headers"
# shellcheck disable=SC2016
xargs -a "$root/headers.list" -d '\n' -P "$(nproc)" -I {} sh -c '
    log=$2/$(printf "%s" "$1" | tr / _).log
    printf "#include \"%s\"\n" "$1" | c++ -std=c++20 -fsyntax-only -Wall -Wextra -I "$3" -x c++ - \
        >"$log" 2>&1 && rm -f "$log"' sh {} "$root/headers" "$inc"
while IFS= read -r header; do
    log=$root/headers/$(printf '%s' "$header" | tr / _).log
    if [ -e "$log" ]; then
        fail "$header does not compile from the installed include root:"
        head -5 "$log" >&2
    fi
done <"$root/headers.list"

# The design-management library's entry points, for hosts that use it
# themselves: include/gdm/gdm.h, on its own, in C and in C++.
gdm_h=$prefix/include/gdm/gdm.h
if [ ! -f "$gdm_h" ]; then
    fail "include/gdm/gdm.h is not installed"
else
    for lang in c c++; do
        printf '#include <gdm/gdm.h>\n' | cc -fsyntax-only -Wall -Wextra -Werror -I "$prefix/include" \
            -x "$lang" - >"$root/gdm-$lang.log" 2>&1 ||
            { fail "include/gdm/gdm.h does not compile as $lang:"; head -5 "$root/gdm-$lang.log" >&2; }
    done
fi
# Headers promise only what links: the probe calls a function of each class
# and the host-facing functions of the installed headers (the grid kit's
# among them), and links against the installed libraries alone, with the
# flags the kit's descriptions give (at the end). Every class an installed
# header defines is named in it, so that a new class cannot escape it.
probe=${6:-$src/tests/kit/probe.cpp}
classes=$(cd "$inc" && find . -name '*.h' -exec sed -nE \
    's/^(class|struct) +([A-Z]+_API +)?([A-Za-z_][A-Za-z_0-9]*)( +final)? *(:[^:].*|\{.*)?$/\3/p' {} + |
    sort -u)
[ -n "$classes" ] || fail "no class found in the installed headers"
for class in $classes; do
    grep -qw "$class" "$probe" || fail "tests/kit/probe.cpp calls nothing of $class (an installed class)"
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig

# Runs an example host build ($1) in an empty directory with the answer
# file; the wizard finds exgen on PATH.
run_host() {
    local host=$1 work=$root/work-$2
    mkdir -p "$work"
    local out
    out=$(cd "$work" && env -u VANTREX_INST_DIR PATH="$prefix/bin:$PATH" HOME="$root" \
        "$host" --script "$src/tests/kit/host.script" --transcript "$root/$2.transcript")
    local rc=$?
    [ "$rc" = 0 ] || fail "$2: exit status $rc"
    [ "$out" = "$work/demo.cpm	demo_lib" ] || fail "$2: printed '$out'"
    [ -f "$work/demo.cpm" ] || fail "$2: no project file"
    grep -q '^filedialog open "Open Project" ' "$root/$2.transcript" ||
        fail "$2: the open dialog was not shown"
    local runpath dir found=0
    runpath=$(readelf -d "$host" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    IFS=: read -ra dirs <<<"$runpath"
    for dir in "${dirs[@]}"; do
        [ "$(realpath -m "$dir")" = "$(realpath -m "$prefix/lib")" ] && found=1
    done
    [ "$found" = 1 ] || fail "$2: run path '$runpath' lacks $prefix/lib"
}

# With find_package.
if "$cmake" -S "$src/examples/host" -B "$root/build-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$root/cmake.log" 2>&1 &&
    "$cmake" --build "$root/build-cmake" >>"$root/cmake.log" 2>&1; then
    run_host "$root/build-cmake/lwizard-host-example" find_package
else
    cat "$root/cmake.log" >&2
    fail "the example host does not build with find_package"
fi

# With pkg-config alone.
if flags=$(pkg-config --cflags --libs lwizard) && libdir=$(pkg-config --variable=libdir lwizard) &&
    # shellcheck disable=SC2086
    c++ -o "$root/host-pc" "$src/examples/host/host.cpp" $flags -Wl,-rpath,"$libdir" 2>"$root/pc.log"; then
    run_host "$root/host-pc" pkg-config
else
    cat "$root/pc.log" >&2
    fail "the example host does not build with pkg-config"
fi
# Without an answer file the host shows the open dialog in the interface the
# kit's UserInterface::Start picks, as lwizard does: in a terminal (tmux)
# the terminal's, with a display the desktop's (Qt offscreen, played by a
# playback file). Esc cancels it: exit status 1.
host=$root/build-cmake/lwizard-host-example
if [ -x "$host" ] && command -v tmux >/dev/null; then
    sock=$root/tmux.sock
    printf 'set -g remain-on-exit on\nset -sg escape-time 0\n' >"$root/tmux.conf"
    tmux -S "$sock" -f "$root/tmux.conf" new-session -d -s host -x 100 -y 32 \
        "cd '$root' && env -u DISPLAY -u WAYLAND_DISPLAY TERM=screen PATH='$prefix/bin:$PATH' '$host'; echo \$? >'$root/host.status'"
    shown=0
    for _ in $(seq 1 100); do
        tmux -S "$sock" capture-pane -p -t host | grep -q "Open Project" && { shown=1; break; }
        sleep 0.1
    done
    [ "$shown" = 1 ] || fail "the host shows no open dialog in the terminal"
    tmux -S "$sock" send-keys -t host Escape
    for _ in $(seq 1 100); do [ -s "$root/host.status" ] && break; sleep 0.1; done
    [ "$(cat "$root/host.status" 2>/dev/null)" = 1 ] ||
        fail "the host in the terminal ended with '$(cat "$root/host.status" 2>/dev/null)', not 1"
    tmux -S "$sock" kill-server 2>/dev/null
fi
if [ -x "$host" ] && [ -f "$prefix/lib/libport_qt.so" ]; then
    printf 'title Open Project\nkey Escape\n' >"$root/host.playback"
    (cd "$root" && env -u WAYLAND_DISPLAY DISPLAY=:lwz-offscreen QT_QPA_PLATFORM=offscreen \
        LWZ_QT_PLAYBACK="$root/host.playback" PATH="$prefix/bin:$PATH" "$host" </dev/null \
        >"$root/host.out" 2>"$root/host.err")
    rc=$?
    [ "$rc" = 1 ] || fail "the host on the desktop ended with $rc, not 1: $(cat "$root/host.err")"
fi
[ "$(pkg-config --modversion lwizard)" = "$version" ] ||
    fail "lwizard.pc: version $(pkg-config --modversion lwizard), not $version"

# The kit's descriptions name the prefix they are installed in, wherever it
# is: the probe is built from each of them once the installed copy has moved
# elsewhere, with the libraries pkg-config or the CMake package's
# lwizard::lwizard give and nothing added by hand, against the moved copy
# alone.
moved=$root/moved
mv "$prefix" "$moved"
export PKG_CONFIG_PATH=$moved/lib/pkgconfig
# Fails with the errors of a probe build ($1: how it was built; $2: its log).
probe_failed() {
    fail "the probe of the installed headers does not compile and link with $1:"
    c++filt <"$2" | grep -E 'error|undefined|Error' | head -20 >&2
}
if flags=$(pkg-config --cflags --libs lwizard 2>"$root/probe-pc.log"); then
    case " $flags " in *"$prefix"*) fail "lwizard.pc names the prefix it was installed in: $flags" ;; esac
    # shellcheck disable=SC2086
    c++ -Wall -Wextra -o "$root/probe-pc" "$probe" $flags -Wl,--no-undefined \
        >"$root/probe-pc.log" 2>&1 || probe_failed pkg-config "$root/probe-pc.log"
else
    probe_failed pkg-config "$root/probe-pc.log"
fi
mkdir -p "$root/probe-cmake"
cat >"$root/probe-cmake/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(lwizard_kit_probe LANGUAGES CXX)
find_package(lwizard REQUIRED)
add_executable(probe "$probe")
target_compile_options(probe PRIVATE -Wall -Wextra)
target_link_libraries(probe PRIVATE lwizard::lwizard)
target_link_options(probe PRIVATE -Wl,--no-undefined)
EOF
if "$cmake" -S "$root/probe-cmake" -B "$root/probe-cmake/build" -DCMAKE_PREFIX_PATH="$moved" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$root/probe-cmake.log" 2>&1 &&
    "$cmake" --build "$root/probe-cmake/build" >>"$root/probe-cmake.log" 2>&1; then
    runpath=$(readelf -d "$root/probe-cmake/build/probe" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case ":$runpath:" in
    *"$prefix"*) fail "find_package: the probe's run path '$runpath' names the old prefix" ;;
    *":$moved/lib:"*) ;;
    *) fail "find_package: the probe's run path '$runpath' lacks $moved/lib" ;;
    esac
else
    probe_failed find_package "$root/probe-cmake.log"
fi
exit $status
