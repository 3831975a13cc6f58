#!/usr/bin/env bash
# The installed tree as its users meet it: `cmake --install BUILD --prefix` into a scratch
# prefix, then the files that must be there, the manual page as man renders it, the bash
# completion's answers, and the example built against the prefix with find_package, with
# pkg-config and against the static library (each build of the example turns the hue of a
# TIFF and must write the same bytes as `tintwise adjust` does), and the Debian package cpack
# makes.
#   check_install.sh BUILD_DIR SOURCE_DIR TIFF
set -euo pipefail

build=$1 source=$2 input=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "install: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for file in bin/tintwise share/man/man1/tintwise.1 share/bash-completion/completions/tintwise \
  share/zsh/vendor-completions/_tintwise include/tintwise/tintwise.h include/tintwise/version.h \
  lib/libtintwise.a lib/libtintwise.so lib/pkgconfig/tintwise.pc \
  lib/cmake/Tintwise/TintwiseConfig.cmake; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# Only the public headers: nothing of src/ goes with them.
others=$(find "$prefix/include" -type f ! -path "$prefix/include/tintwise/*")
[ -z "$others" ] || fail "headers outside include/tintwise: $others"
grep -rq '#include "\(io\|imaging\|platform\)/' "$prefix/include" && fail "a public header includes an internal one"
[ "$("$prefix/bin/tintwise" --version)" = "tintwise 1.0" ] || fail "the installed tool does not run"

# The manual page renders without a warning and has the sections of a Debian tool's page.
page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/tintwise.1" 2>"$work/man.err")
[ -s "$work/man.err" ] && fail "man warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$page" || fail "the manual page has no $section section"
done
grep -q "tiffinfo(1), tiffcp(1)" <<<"$page" || fail "the manual page does not refer to tiffinfo and tiffcp"

# What the bash completion offers after the words given.
completion() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tintwise
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/tintwise" "$@"
}
expect_completion() {
  local want=$1
  shift
  local got
  got=$(completion "$@" | tr '\n' ' ')
  [ "$got" = "$want " ] || fail "completing '$*' gives '$got', not '$want'"
}
expect_completion "convert" tintwise co
expect_completion "g3 g3-2d g4" tintwise convert --compression g
expect_completion "white-is-zero" tintwise convert --photometric w
expect_completion "--hsl --help" tintwise adjust --h
expect_completion "all" tintwise convert --page a
expect_completion "$input" tintwise info "${input%??????}"
if command -v zsh >/dev/null; then zsh -n "$prefix/share/zsh/vendor-completions/_tintwise" || fail "zsh completion"; fi

# The example, built three ways against the prefix.
cmake -S "$source/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/example.log" 2>&1 && cmake --build "$work/cmake" >>"$work/example.log" 2>&1 ||
  { cat "$work/example.log"; fail "the example does not build with find_package(Tintwise)"; }
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -ra flags <<<"$(pkg-config --cflags --libs tintwise)"
c++ -std=c++17 "$source/examples/adjust_hue.cpp" "${flags[@]}" -Wl,-rpath,"$prefix/lib" \
  -o "$work/adjust_hue_pc" || fail "the example does not build with pkg-config"
read -ra cflags <<<"$(pkg-config --cflags tintwise)"
c++ -std=c++17 "$source/examples/adjust_hue.cpp" "${cflags[@]}" "$prefix/lib/libtintwise.a" \
  -ljpeg -ldeflate -lzstd -llzma -lwebp -pthread -o "$work/adjust_hue_static" || fail "the example does not link the static library"
ldd "$work/adjust_hue_static" | grep -q libtintwise && fail "the static build needs the shared library"

"$prefix/bin/tintwise" adjust --hsl 30,0,0 --compression lzw "$input" "$work/tool.tif"
for program in "$work/cmake/adjust_hue" "$work/adjust_hue_pc" "$work/adjust_hue_static"; do
  rm -f "$work/example.tif"
  "$program" "$input" "$work/example.tif" >"$work/run.log" || fail "$(basename "$program") failed: $(cat "$work/run.log")"
  grep -q "hue turned by 30 degrees" "$work/run.log" || fail "$(basename "$program") said: $(cat "$work/run.log")"
  # The same picture as the tool's; the tool also carries every tag of the page, the library
  # the record's metadata.
  tiffcmp -t "$work/example.tif" "$work/tool.tif" >/dev/null ||
    fail "$(basename "$program") wrote another picture than tintwise adjust"
done

# The Debian package: the same files under /usr, and the libraries the binaries need.
if (cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1; then
  deb=$(find "$work/package" -maxdepth 1 -name 'tintwise_*.deb' | head -n 1)
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libjpeg62-turbo libstdc++6; do
    grep -q "\b$library\b" <<<"$depends" || fail "the package does not depend on $library: $depends"
  done
  contents=$(dpkg-deb -c "$deb")
  for file in usr/bin/tintwise usr/lib/libtintwise.so.1 usr/include/tintwise/tintwise.h \
    usr/share/man/man1/tintwise.1 usr/share/bash-completion/completions/tintwise; do
    grep -q " \./$file\( \|$\)" <<<"$contents" || fail "the package has no $file"
  done
else
  cat "$work/cpack.log"
  fail "cpack -G DEB failed"
fi

if [ "$failures" -ne 0 ]; then
  echo "install: $failures checks failed" >&2
  exit 1
fi
echo "install: every check passed ($prefix)"
