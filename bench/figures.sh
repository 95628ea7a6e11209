# Shell helpers the benchmark scripts share for reading and combining
# figures; sourced, not run.

# value KEY < line: the value of KEY=... in a "<what> key=value ..." line.
value() { tr ' ' '\n' | sed -n "s/^$1=//p" | head -n1; }
# median < numbers, one per line.
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# calc FORMAT EXPRESSION: awk's arithmetic, printed with FORMAT.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
