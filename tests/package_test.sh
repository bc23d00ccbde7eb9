#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a distribution and their users meet them: lintian
# finds no error or warning, apt-get installs them, the tool, the manual
# pages, the examples, the Python module and the autopkgtests work against
# /usr, every file lies where Debian keeps such files and in the package it
# belongs to; then apt-get removes them again, unless they were installed
# before.
#   package_test.sh DIR     (the folder scripts/package fills)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
dir=$(readlink -f "$1")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
not_installed() { ! installed "$1"; }
# Slim Debian images tell dpkg to leave manual pages out of every package.
man_excluded=false
grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* && man_excluded=true
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
packages=(libtarnwick1 libtarnwick-dev tarnwick python3-tarnwick)
examples=usr/share/doc/libtarnwick-dev/examples
python=usr/lib/python3/dist-packages/tarnwick
# Debian's own Python, which the module is for, whatever else PATH finds.
python3=/usr/bin/python3
extension=_tarnwick$("$python3" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
# The library's file is named for the upstream version the changelog gives.
version=$(dpkg-parsechangelog -l "$here/../debian/changelog" -S Version)
version=${version%-*}
major=${version%%.*}
version_pattern=${version//./\\.}

# Each file in the package it belongs to, where Debian keeps it.
declare -A owns=(
  [libtarnwick1]="$lib/libtarnwick\.so\.$major(\.${version_pattern#"$major"\\.})?"
  [libtarnwick-dev]="usr/include/tarnwick/[A-Za-z]+\.hp?p?|$lib/libtarnwick\.so|$lib/libtarnwick_core\.a|$lib/pkgconfig/tarnwick(-core)?\.pc|$lib/cmake/Tarnwick/Tarnwick[A-Za-z-]+\.cmake|usr/share/man/man3/[A-Za-z:]+\.3\.gz|$examples/[a-z-]+/(Makefile|CMakeLists\.txt|[a-z]+\.c(pp)?)"
  [tarnwick]="usr/bin/tarnwick|usr/share/man/man1/tarnwick\.1\.gz"
  [python3-tarnwick]="$python/([a-z_]+\.pyi?|py\.typed|_tarnwick\.cpython-3[0-9]+-$multiarch\.so)"
)
declare -A needs=(
  [libtarnwick1]="$lib/libtarnwick.so.$major $lib/libtarnwick.so.$version"
  [libtarnwick-dev]="usr/include/tarnwick/tarnwick.h usr/include/tarnwick/tarnwick.hpp
    usr/include/tarnwick/StreamStatus.hpp $lib/libtarnwick.so $lib/libtarnwick_core.a
    $lib/pkgconfig/tarnwick.pc $lib/cmake/Tarnwick/TarnwickConfig.cmake
    usr/share/man/man3/WriteMIDIInstruments.3.gz usr/share/man/man3/tarnwick::WriteNoteFile.3.gz
    usr/share/man/man3/tarnwick::EncodeNoteFile.3.gz usr/share/man/man3/EncodeNoteFile.3.gz
    $(cd "$here/.." && find $(cat debian/libtarnwick-dev.examples) -type f | sed "s|^examples/|$examples/|")"
  [tarnwick]="usr/bin/tarnwick usr/share/man/man1/tarnwick.1.gz"
  [python3-tarnwick]="$python/__init__.py $python/__main__.py $python/py.typed $python/$extension"
)

check_contents() {  # check_contents PACKAGE
  local package=$1 common stray path
  dpkg -L "$package" >"$work/$package.list"
  common="usr/share/doc/$package/(copyright|changelog\.Debian\.gz)|usr/share/lintian/overrides/$package"
  # Folders only under /usr.
  stray=$(while IFS= read -r path; do
            if [ -d "$path" ] && [ ! -L "$path" ]; then
              [[ "$path" =~ ^/(\.|usr(/.*)?)$ ]] || echo "$path"
            else
              [[ "${path#/}" =~ ^(${owns[$package]}|$common)$ ]] || echo "$path"
            fi
          done <"$work/$package.list")
  check "$package: nothing outside its Debian paths" [ -z "$stray" ]
  [ -z "$stray" ] || sed "s/^/$package holds: /" <<<"$stray" >&2
  for path in ${needs[$package]}; do
    [[ "$path" == usr/share/man/* ]] && $man_excluded && continue
    check "$package: /$path" grep -qxF "/$path" "$work/$package.list"
  done
  check "$package: MIT in its copyright file" grep -qx 'License: MIT' "/usr/share/doc/$package/copyright"
}

check_installation() {
  local version package page
  version=$(dpkg-query -W -f='${Version}' libtarnwick1)
  # The exact version of the library the development files were built with.
  check "libtarnwick-dev depends on libtarnwick1 (= $version)" \
    grep -qF "libtarnwick1 (= $version)" <(dpkg-query -W -f='${Depends}' libtarnwick-dev)
  check "libtarnwick1: libs, Multi-Arch: same" \
    [ "$(dpkg-query -W -f='${Section} ${Multi-Arch}' libtarnwick1)" = "libs same" ]
  check "libtarnwick-dev: libdevel, Multi-Arch: same" \
    [ "$(dpkg-query -W -f='${Section} ${Multi-Arch}' libtarnwick-dev)" = "libdevel same" ]
  # dh_python3 gives the Python versions the extension was built for.
  check "python3-tarnwick: python" [ "$(dpkg-query -W -f='${Section}' python3-tarnwick)" = python ]
  check "python3-tarnwick depends on python3 (>= 3.x)" \
    grep -qE '(^|, )python3 \(>= 3\.' <(dpkg-query -W -f='${Depends}' python3-tarnwick)
  for package in "${packages[@]}"; do
    check_contents "$package"
  done

  # The package's trigger refreshes the loader's cache, which under merged
  # /usr may name /lib rather than /usr/lib.
  ldconfig -p >"$work/cache.txt"
  check "loader's cache knows libtarnwick.so.1" \
    grep -qE "libtarnwick\.so\.1 .*=> (/usr)?/lib/$multiarch/libtarnwick\.so\.1\$" "$work/cache.txt"

  (cd "$work" && tarnwick -o hello.mid "Hello, world")
  check "tarnwick writes a MIDI file" [ "$(head -c 4 "$work/hello.mid")" = MThd ]
  # Through the sound font the package recommends.
  (cd "$work" && tarnwick -o hello.mid --wav hello.wav "Hello, world")
  check "tarnwick renders a WAV file" [ "$(head -c 4 "$work/hello.wav")" = RIFF ]
  # The libraries the tool loads only for a WAV file, a PNG picture or a
  # replaced file with extended attributes (where setfattr can give it one),
  # which no shlibs dependency names: each one's package recommended or
  # depended on.
  setfattr -n user.origin -v tarnwick "$work/hello.mid" 2>/dev/null || true
  (cd "$work" && LD_DEBUG=files tarnwick -o hello.mid --wav hello.wav --picture hello.png \
    "Hello, world") 2>"$work/loaded.txt"
  check "tarnwick draws a PNG picture" [ "$(head -c 4 "$work/hello.png" | tail -c 3)" = PNG ]
  local relations loaded library
  relations=$(dpkg-query -W -f='${Depends}, ${Recommends}' tarnwick)
  loaded=$(sed -n 's/.*file=\([^ ]*\) .*dynamically loaded by .*tarnwick.*/\1/p' "$work/loaded.txt" |
    sort -u)
  check "tarnwick loads libraries when asked" [ "$(wc -w <<<"$loaded")" -ge 2 ]
  for library in $loaded; do
    package=$(dpkg-query -S "*/$library" 2>/dev/null | head -n 1 | cut -d: -f1)
    check "tarnwick recommends or depends on $package, which holds $library" \
      grep -qE "(^|, )$package( |,|$)" <<<"$relations"
  done
  tarnwick --version >"$work/version.txt"
  check "tarnwick --version: the package's version" \
    [ "$(head -n 1 "$work/version.txt")" = "tarnwick ${version%-*}" ]
  check "tarnwick --version: MIT" grep -q '^MIT License' "$work/version.txt"
  if $man_excluded; then
    skip "man: dpkg is set to leave manual pages out"
  else
    for page in "1 tarnwick" "3 WriteMIDIInstruments" "3 tarnwick::WriteNoteFile"; do
      check "man $page" bash -c "man -P cat $page 2>/dev/null | grep -qE '^ *${page#* }( -|,)'"
    done
    for page in EncodeNoteFile tarnwick::EncodeNoteFile; do
      check "man -w 3 $page: tarnwick::WriteNoteFile(3)" \
        bash -c "[ \"\$(man -w 3 $page)\" = /usr/share/man/man3/tarnwick::WriteNoteFile.3.gz ]"
    done
  fi

  # An example as the documentation folder holds it, built against /usr.
  cp -r "/$examples" "$work/doc-examples"
  make -s -C "$work/doc-examples/c-pkgconfig" >"$work/build.log" 2>&1
  check "example of the documentation folder builds without warnings" \
    bash -c "[ -x '$work/doc-examples/c-pkgconfig/melody' ] && [ ! -s '$work/build.log' ]"
  cat "$work/build.log" >&2
  (cd "$work" && tarnwick --exact -d 12 -i "Orchestral Harp" -o tool.mid "Hello, world")
  check "example of the documentation folder plays the tool's file" bash -c \
    "cd '$work' && doc-examples/c-pkgconfig/melody doc.mid 'Hello, world' >/dev/null && cmp -s doc.mid tool.mid"

  # The package's module, from a folder where no other could be imported.
  check "python3 imports the package's tarnwick" \
    [ "$(cd "$work" && "$python3" -c 'import tarnwick; print(tarnwick.__file__)')" = "/$python/__init__.py" ]
  check "tarnwick.encode writes a MIDI file" env -C "$work" \
    "$python3" -c 'import sys, tarnwick; sys.exit(tarnwick.encode("AB C")[:4] != b"MThd")'
  for text in "Hi" "Grüße  à €uro"; do
    rm -f "$work/py.mid"
    (cd "$work" && tarnwick -o tool.mid "$text")
    check "python3 -m tarnwick writes the tool's file: '$text'" bash -c \
      "env -C '$work' $python3 -m tarnwick -o py.mid '$text' && cmp -s '$work/py.mid' '$work/tool.mid'"
  done

  run_autopkgtests
}

# The autopkgtests of debian/tests/control, as autopkgtest runs them against
# the installed packages: from the source tree, each with a scratch folder of
# its own, its Depends installed, and stderr a failure unless allowed.
run_autopkgtests() {
  local name command restrictions depends package status tests=()
  # A separator no command holds, and not a blank, so that an empty field
  # stays one.
  while IFS=$'\037' read -r name command restrictions depends; do
    tests+=("$command")
    for package in ${depends//,/ }; do
      check "autopkgtest $name: depends on installed $package" installed "$package"
    done
    mkdir "$work/autopkgtest-$name"
    (cd "$here/.." && AUTOPKGTEST_TMP=$work/autopkgtest-$name sh -c "$command") \
      >"$work/autopkgtest-$name.out" 2>"$work/autopkgtest-$name.err"
    status=$?
    check "autopkgtest $name" [ "$status" -eq 0 ]
    [[ " $restrictions " == *" allow-stderr "* ]] ||
      check "autopkgtest $name: nothing on stderr" [ ! -s "$work/autopkgtest-$name.err" ]
    [ "$status" -eq 0 ] || cat "$work/autopkgtest-$name.out" "$work/autopkgtest-$name.err" >&2
  done < <(awk 'BEGIN { RS = ""; FS = "\n" }
    { delete field
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        if ($i ~ /^[ \t]/) { field[key] = field[key] " " $i; continue }
        key = tolower(substr($i, 1, index($i, ":") - 1))
        field[key] = substr($i, index($i, ":") + 1)
      }
      gsub(/[ \t]+/, " ", field["restrictions"]); gsub(/[ \t]+/, " ", field["depends"])
      if ("tests" in field) {
        n = split(field["tests"], names, /[ ,]+/)
        for (j = 1; j <= n; j++)
          if (names[j] != "")
            print names[j] "\037./debian/tests/" names[j] "\037" field["restrictions"] "\037" field["depends"]
      } else if ("test-command" in field) {
        print "command" ++commands "\037" field["test-command"] "\037" field["restrictions"] "\037" \
          field["depends"]
      } }' "$here/../debian/tests/control")
  # The install test against /usr runs here through its autopkgtest alone.
  check "autopkgtests: the install test among them" grep -q 'install_test\.sh /usr' <<<"${tests[*]}"
}

debs=()
for package in "${packages[@]}"; do
  deb=$(cd "$dir" && ls "${package}"_*.deb 2>/dev/null | head -n 1)
  check "built: $package" [ -n "$deb" ]
  debs+=("./$deb")
done
[ "$failed" -eq 0 ] || { finish; exit 1; }

# Root is warned against running lintian; that line is no finding.
(cd "$dir" && lintian --fail-on error,warning "${debs[@]}" ./*.changes) >"$work/lintian.txt" 2>&1
check "lintian: no error or warning" [ $? -eq 0 ]
grep -v 'running with root privileges' "$work/lintian.txt" >&2

before=()
for package in "${packages[@]}"; do
  installed "$package" && before+=("$package")
done
(cd "$dir" && apt_get install --reinstall "${debs[@]}") >"$work/apt.txt" 2>&1
check "apt-get installs the packages" [ $? -eq 0 ]
complete=true
for package in "${packages[@]}"; do
  installed "$package" || complete=false
  check "installed: $package" installed "$package"
done
if $complete; then
  check_installation
else
  cat "$work/apt.txt" >&2
fi

# Removed whatever happened above, unless they were there before.
remove=()
for package in "${packages[@]}"; do
  [[ " ${before[*]} " == *" $package "* ]] || remove+=("$package")
done
if [ ${#remove[@]} -gt 0 ]; then
  apt_get purge "${remove[@]}" >"$work/apt.txt" 2>&1
  check "apt-get removes ${remove[*]}" [ $? -eq 0 ]
  for package in "${remove[@]}"; do
    check "removed: $package" not_installed "$package"
  done
  if [[ " ${remove[*]} " == *" libtarnwick1 "* ]]; then
    ldconfig -p >"$work/cache.txt"
    check "loader's cache forgets libtarnwick.so.1" bash -c "! grep -q 'libtarnwick\.so\.1 ' '$work/cache.txt'"
  fi
fi
finish
