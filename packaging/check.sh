#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb and RPM packages and checks them as a user would get them:
# lintian (any error or warning fails), then, for a .deb of this machine's
# architecture, dpkg -i, mirvale --version, man -w mirvale, the bash and zsh
# completion, systemd-analyze verify on the import unit, and dpkg -r; the
# RPMs' file lists and requirements with rpm -qlp and rpm -qpR.
#
#   packaging/check.sh [BUILD_DIR [DEB...]]
#
# BUILD_DIR (default build-package) is configured for /usr with Debian's
# build flags and without the tests if it holds no build yet, then built,
# and CPack writes the packages into it.  With DEB files named, nothing is
# built: those are checked (a cross-built .deb gets lintian only, and the
# RPMs of BUILD_DIR, if any, are checked).  Installs what it needs
# (tools/install-deps.sh build package).  Runs as root (dpkg -i).
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-build-package}
shift || true
debs=("$@")
started=$(date +%s.%N)

bash "$source_dir/tools/install-deps.sh" build package

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if [ ${#debs[@]} -eq 0 ]; then
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        # Debian's flags, hardening all on (lintian looks for it).
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
            LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
            cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX=/usr -DMIRVALE_TESTS=OFF >/dev/null
    fi
    cmake --build "$build_dir" -j "$(nproc)" >/dev/null
    rm -f "$build_dir"/*.deb "$build_dir"/*.rpm
    (cd "$build_dir" && cpack -G DEB >/dev/null && cpack -G RPM >/dev/null)
    debs=("$build_dir"/*.deb)
fi
version=$(sed -n 's/^project(mirvale VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
echo "Packages of mirvale $version:"
ls -l "${debs[@]}" "$build_dir"/*.rpm 2>/dev/null || true

# lintian: errors and warnings fail; what else it says is shown.
echo "== lintian"
lintian --info --display-info --pedantic --fail-on error,warning "${debs[@]}" || fail "lintian"

# The file names and the split: the downloader alone in mirvale.
main_deb= tools_deb=
for deb in "${debs[@]}"; do
    case $(dpkg-deb -f "$deb" Package) in
    mirvale) main_deb=$deb ;;
    mirvale-tools) tools_deb=$deb ;;
    esac
done
[ -n "$main_deb" ] && [ -n "$tools_deb" ] || fail "the two packages mirvale and mirvale-tools"
arch=$(dpkg-deb -f "$main_deb" Architecture)
[ "$(basename "$main_deb")" = "mirvale_${version}_${arch}.deb" ] || fail "the name $(basename "$main_deb")"
dpkg-deb -c "$main_deb" | grep -q ' ./usr/share/zsh/vendor-completions/_mirvale$' ||
    fail "zsh completion in vendor-completions of the .deb"
if dpkg-deb -c "$main_deb" | grep -q 'mirvale-simulated-camera\|mirvale-bench'; then
    fail "the tools are in the mirvale package"
fi

if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    echo "== dpkg -i"
    dpkg -i "$main_deb" "$tools_deb"
    got=$(mirvale --version)
    [ "$got" = "mirvale $version" ] || fail "mirvale --version says '$got'"
    echo "mirvale --version: $got"
    page=$(man -w mirvale) || fail "man -w mirvale"
    echo "man -w mirvale: $page"
    for tool in mirvale-simulated-camera mirvale-bench; do
        "$tool" --help >/dev/null || fail "$tool --help"
    done
    # bash loads the completion on demand; "--sk" completes to the option.
    offered=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        _completion_loader mirvale
        COMP_WORDS=(mirvale --sk) COMP_CWORD=1 COMP_LINE="mirvale --sk" COMP_POINT=12
        $(complete -p mirvale | sed "s/.*-F \([^ ]*\) .*/\1/") mirvale --sk mirvale
        echo "${COMPREPLY[*]}"')
    [ "$offered" = "--skip-existing" ] || fail "bash completes 'mirvale --sk' to '$offered'"
    echo "bash completes mirvale --sk: $offered"
    # zsh finds the function through its own search path.  -D: no dump
    # file (compinit replaces its dump file by renaming a new one over it,
    # which turns a device such as /dev/null into a regular file).
    found=$(zsh -fc 'autoload -Uz compinit && compinit -u -D && print -r -- ${_comps[mirvale]-}')
    [ "$found" = "_mirvale" ] || fail "zsh's completion for mirvale is '$found'"
    echo "zsh completion of mirvale: $found"
    unit=$(dpkg -L mirvale | grep '/mirvale-import@\.service$')
    if command -v systemd-analyze >/dev/null; then
        # A template is verified as one of its instances.
        instance_dir=$(mktemp -d)
        cp "$unit" "$instance_dir/mirvale-import@ttyUSB0.service"
        # It says what it finds (an unknown key too) and may still exit 0.
        if said=$(systemd-analyze verify --man=no "$instance_dir/mirvale-import@ttyUSB0.service" 2>&1) &&
            [ -z "$said" ]; then
            echo "systemd-analyze verify: passed"
        else
            echo "$said"
            fail "systemd-analyze verify $unit"
        fi
        rm -rf "$instance_dir"
    else
        echo "systemd-analyze verify: skipped, systemd is not installed here"
    fi
    echo "== dpkg -r"
    dpkg -r mirvale-tools mirvale
    # The configuration file stays after -r, as a conffile does.
    dpkg --purge mirvale >/dev/null
    ! command -v mirvale >/dev/null || fail "mirvale is still there after dpkg -r"
else
    echo "== not installed: a $arch package on a $(dpkg --print-architecture) machine"
fi

for rpm_file in "$build_dir"/*.rpm; do
    [ -e "$rpm_file" ] || continue
    echo "== rpm -qlp, rpm -qpR $(basename "$rpm_file")"
    files=$(rpm -qlp "$rpm_file" 2>/dev/null)
    requires=$(rpm -qpR "$rpm_file" 2>/dev/null)
    echo "$files"
    echo "$requires"
    # No folder the filesystem package owns.
    for system_folder in / /etc /lib /usr /usr/bin /usr/lib /usr/libexec /usr/share /usr/share/doc \
        /usr/share/man /usr/share/man/man1 /usr/share/bash-completion /usr/share/zsh; do
        ! grep -qx "$system_folder" <<<"$files" || fail "$(basename "$rpm_file") lists $system_folder"
    done
    case $(rpm -qp --qf '%{NAME}' "$rpm_file" 2>/dev/null) in
    mirvale)
        for expected in /usr/bin/mirvale /usr/share/man/man1/mirvale.1.gz \
            /usr/share/bash-completion/completions/mirvale /usr/share/zsh/site-functions/_mirvale \
            /usr/share/doc/mirvale/copyright /etc/mirvale/import.conf; do
            grep -qx "$expected" <<<"$files" || fail "$(basename "$rpm_file") lacks $expected"
        done
        grep -q 'vendor-completions' <<<"$files" && fail "the RPM has Debian's zsh folder"
        grep -q '^libc\.so\.6' <<<"$requires" || fail "the RPM does not require libc"
        ;;
    mirvale-tools)
        for expected in /usr/bin/mirvale-simulated-camera /usr/bin/mirvale-bench; do
            grep -qx "$expected" <<<"$files" || fail "$(basename "$rpm_file") lacks $expected"
        done
        grep -qx "mirvale = $version" <<<"$requires" || fail "mirvale-tools does not require mirvale $version"
        ;;
    esac
done

awk -v failures="$failures" -v started="$started" -v ended="$(date +%s.%N)" \
    'BEGIN { printf "packaging/check.sh: %d failures, %.1f s\n", failures, ended - started }'
[ "$failures" -eq 0 ]
