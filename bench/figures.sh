# Shell helpers the benchmark scripts share for measuring, reading and
# combining figures; sourced, not run.

# value KEY < line: the value of KEY=... in a "<what> key=value ..." line.
value() { tr ' ' '\n' | sed -n "s/^$1=//p" | head -n1; }
# median < numbers, one per line.
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# calc FORMAT EXPRESSION: awk's arithmetic, printed with FORMAT.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# measure KEY SHELL-COMMAND (needs $tool, the bench tool; $work, a scratch
# folder; $results, a file): one run of the command in a fresh $work/out,
# its CPU and wall time recorded under KEY:cpu and KEY:wall. A failed run
# is said on standard error.
measure() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  local line
  line=$("$tool" cpu sh -c "$2")
  [ "$(echo "$line" | value status)" = 0 ] || echo "failed: $2" >&2
  printf '%s:cpu\t%s\n' "$1" "$(echo "$line" | value cpu_s)" >>"$results"
  printf '%s:wall\t%s\n' "$1" "$(echo "$line" | value wall_s)" >>"$results"
}
# measured KEY: the median of what measure recorded under KEY.
measured() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$results" | median; }
