#!/usr/bin/env bash
# The report filter passes over what is expected and lets every finding
# through: reports built here, from the shapes the sanitizer runs print, each
# with the verdict it must get. Frames of a real library file (the C library)
# are made at offsets inside and outside its executable segments, read from
# the file itself, so the cases hold for whatever build of it is installed.
set -u
FILTER="$(dirname "$0")/report-filter.awk"
LIBC="$(ldd "$(command -v bash)" | awk '/libc\.so/ { print $3 }')"
[ -r "$LIBC" ] || { echo "FAIL: no C library file found"; exit 1; }
# The first executable segment: its start, and an offset inside it.
read -r code_start code_size < <(readelf -lW "$LIBC" | awk '$1 == "LOAD" && / R E / { print $3, $6; exit }')
inside="$(printf '0x%x' $((code_start + code_size / 2)))"
outside="0x1c8f"
[ $((outside)) -lt $((code_start)) ] || { echo "FAIL: $LIBC has code at $outside"; exit 1; }

record()
{
  printf '=================================================================\n'
  printf '==4242==ERROR: LeakSanitizer: detected memory leaks\n\n'
  printf 'Indirect leak of 56 byte(s) in 1 object(s) allocated from:\n'
  printf '    #0 0x7f9b284b83b7 in __interceptor_calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77\n'
  printf '%s\n' "$@"
  printf '\nSUMMARY: AddressSanitizer: 56 byte(s) leaked in 1 allocation(s).\n'
}

failures=0
check()
{
  local verdict="$1" what="$2" file out
  file="$(mktemp)"
  cat >"$file"
  out="$(awk -f "$FILTER" "$file" 2>/dev/null)"
  rm -f "$file"
  if { [ "$verdict" = finding ] && [ -n "$out" ]; } || { [ "$verdict" = expected ] && [ -z "$out" ]; }; then
    echo "ok: $what: $verdict"
  else
    echo "FAIL: $what: want $verdict"
    failures=$((failures + 1))
  fi
}

record '    #1 0x7f9b20f8ecb3  (<unknown module>)' | check expected "a frame of unloaded code"
record "    #1 0x7f9b20f8ecb3  ($LIBC+$outside)" | check expected "a bare offset outside the library's code"
record "    #1 0x7f9b20f8ecb3  ($LIBC+$inside)" | check finding "a bare offset inside the library's code"
record '    #1 0x7f9b20f8ecb3  (/nonexistent/libgone.so+0x1c8f)' | check finding "a bare offset into a file that cannot be read"
record '    #1 0x5595afffd7ea in Game::startAllegro() src/app/Game.cpp:160' \
       '    #2 0x5595affff652 in Game::init() src/app/Game.cpp:121' | check finding "a leak in our own code"
record '    #1 0x7f9b20f8ecb3  (<unknown module>)' \
       '    #2 0x5595affff652 in Game::init() src/app/Game.cpp:121' | check finding "our frame above unloaded code"
printf 'Tracer caught signal 11: addr=0x798 pc=0x7fa005ee80f0 sp=0x7fa0021ffd10\n==29524==LeakSanitizer has encountered a fatal error.\n' |
  check expected "LeakSanitizer's own failure to stop the world"
printf '==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n' | check finding "any other error"

[ "$failures" = 0 ]
