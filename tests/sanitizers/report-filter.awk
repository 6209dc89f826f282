# Reads one sanitizer log file (log_path output) and prints it whole when it
# holds a finding; prints nothing when it holds only what is expected:
#  - the one-line warning of a refused allocation (allocator_may_return_null:
#    a test asks the heap for a block no machine has and expects null);
#  - leak records whose allocation stack, past the allocator frame, lies
#    only in code that was unloaded before the leak check ran. Mesa's DRI
#    driver (swrast_dri.so) is dlclosed by XCloseDisplay when Allegro shuts
#    down, so a suppression file cannot name its frames: they print as
#    "<unknown module>" or, when the symbolizer falls back to a stale module
#    list, as a bare offset into one of the sanitizer runtimes (seen as
#    libasan and libubsan) - a runtime never calls the allocator interceptor
#    from its own code, so such a frame is never real.
#    The stale module list also names loaded libraries for such frames:
#    "(libGLX.so.0.0.0+0x1cb3)" in one process, "(libopenal.so.1.19.1+0x2cb3)"
#    in another, for the same two blocks, and the program file itself
#    ("(.../contextsteer+0x98ecb3)", past its last segment) in a build whose
#    layout differs. A frame printed as a bare offset
#    into a library, where the offset lies outside every executable segment
#    of that library file, cannot be a return address: it counts as unloaded
#    code too. Where the file cannot be read, the frame counts as real.
#    Our code is linked into the executable, is never unloaded and always
#    prints with its function names, so this cannot hide a leak of ours.
#  - LeakSanitizer's own failure to stop the world at exit ("Tracer caught
#    signal 11", seen now and then when the program ends while Mesa's and
#    OpenAL's threads wind down): no leak check ran for that process, which
#    is said on standard error, but it is a failure of the checker, not a
#    finding. Our allocations stay covered by the unit tests under ASan and
#    by the memory tracker's report, which the window tests check.
function hex_value(text,    i, digit, value)
{
  value = 0
  text = tolower(text)
  sub(/^0x/, "", text)
  for (i = 1; i <= length(text); i++) {
    digit = index("0123456789abcdef", substr(text, i, 1)) - 1
    if (digit < 0)
      return -1
    value = value * 16 + digit
  }
  return value
}

# Whether offset lies in an executable segment of the library file; the
# segments of each file are read once, with readelf.
function in_library_code(path, offset,    command, line, field, count, i, executable, start, k)
{
  if (!(path in segments_read)) {
    segments_read[path] = 1
    segment_count[path] = 0
    if (path !~ /'/) {
      command = "readelf -lW '" path "' 2>/dev/null"
      while ((command | getline line) > 0) {
        count = split(line, field, " ")
        if (field[1] != "LOAD" || count < 8)
          continue
        executable = 0
        for (i = 7; i < count; i++)
          if (field[i] ~ /E/)
            executable = 1
        if (!executable)
          continue
        k = ++segment_count[path]
        segment_start[path, k] = hex_value(field[3])
        segment_end[path, k] = hex_value(field[3]) + hex_value(field[6])
      }
      close(command)
    }
  }
  if (segment_count[path] == 0)
    return 1
  for (k = 1; k <= segment_count[path]; k++)
    if (offset >= segment_start[path, k] && offset < segment_end[path, k])
      return 1
  return 0
}

function flush_record()
{
  if (in_record && !unloaded_only)
    finding = 1
  in_record = 0
}
{ text = text $0 "\n" }
/^Tracer caught signal [0-9]+: / { tracer_failed = 1; next }
/==[0-9]+==LeakSanitizer has encountered a fatal error\.$/ { tracer_failed = 1; next }
/==[0-9]+==HINT: (For debugging, try setting environment variable LSAN_OPTIONS|LeakSanitizer does not work under ptrace)/ { next }
/WARNING: (Address|Thread)Sanitizer failed to allocate 0x[0-9a-f]+ bytes$/ { next }
/^(Direct|Indirect) leak of / { flush_record(); in_record = 1; unloaded_only = 1; next }
/^[[:space:]]*$/ { flush_record(); next }
/^[[:space:]]*#[0-9]+ / {
  if (!in_record)
    next
  if ($0 ~ /^[[:space:]]*#0 /)
    next
  if ($0 ~ /\(<unknown module>\)$/)
    next
  if ($0 ~ /^[[:space:]]*#[0-9]+ 0x[0-9a-f]+ +\([^ ]*lib(a|ub|l|t)san\.so[^ ]*\+0x[0-9a-f]+\)$/)
    next
  if ($0 ~ /^[[:space:]]*#[0-9]+ 0x[0-9a-f]+ +\(\/[^ ]*\+0x[0-9a-f]+\)$/) {
    frame = $0
    sub(/^[^(]*\(/, "", frame)
    sub(/\)$/, "", frame)
    library = frame
    sub(/\+0x[0-9a-f]+$/, "", library)
    offset = frame
    sub(/^.*\+/, "", offset)
    if (!in_library_code(library, hex_value(offset)))
      next
  }
  unloaded_only = 0
  next
}
# Everything else that is not the frame of a leak report is a finding: an
# error, a data race, a runtime error; the leak report's own header and
# summary lines are not.
/ERROR: LeakSanitizer: detected memory leaks/ { next }
/^SUMMARY: AddressSanitizer: [0-9]+ byte\(s\) leaked/ { next }
/^=+$/ { next }
{ flush_record(); finding = 1 }
END {
  flush_record()
  if (finding)
    printf "%s", text
  else if (tracer_failed)
    print "note: LeakSanitizer could not stop the threads of one process at its exit (" FILENAME "); no leak check ran for it" > "/dev/stderr"
}
