# Shared by the cluster tests (sourced): a collection to convert, the
# commands of docs/clusters.md, and the checks that every target is whole.
# Needs: converter, midi (the tests/midi/real folder), soundfont.

fail() { echo "FAIL: $*" >&2; exit 1; }

# json_lines REPORT...: the whole lines of reports; a process killed while
# writing may leave its last line cut.
json_lines() { cat "$@" | jq -cR 'fromjson? // empty'; }

# readme_block PAGE MARKER: the fenced block that follows the line
# "<!-- MARKER -->" in the page (docs/clusters.md), as a reader copies it.
readme_block() {
  awk -v marker="<!-- $2 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$1"
}

# make_collection DIR COUNT: DIR/list.txt with COUNT targets of one or two
# short real songs each, relative paths as a shared folder would hold them.
make_collection() {
  local dir=$1 count=$2 i
  local songs=(jazzsoft__test-c-major-scale jazzsoft__test-karaoke-kar jazzsoft__test-track-length
               jazzsoft__test-sysex-gs-40-1x-15-drum-part-change jazzsoft__test-2-tracks-type-2 fluidsynth__1424)
  mkdir -p "$dir/midi"
  for s in "${songs[@]}"; do cp "$midi/$s.mid" "$dir/midi/"; done
  : >"$dir/list.txt"
  for ((i = 0; i < count; i++)); do
    echo "midi/${songs[i % ${#songs[@]}]}.mid -> out/album $i/song $i.mp3" >>"$dir/list.txt"
    if ((i % 2)); then echo "midi/${songs[(i + 1) % ${#songs[@]}]}.mid -> out/album $i/song $i.mp3" >>"$dir/list.txt"; fi
  done
}

# listed_targets DIR: the absolute target paths of DIR/list.txt, sorted.
listed_targets() {
  sed -n 's/^.* -> //p' "$1/list.txt" | sort -u | sed "s|^|$1/|"
}

# check_reports DIR REPORT...: the reports of one run of every shard add up
# to the list: every target once, written or skipped, none failed.
check_reports() {
  local dir=$1; shift
  local reported
  reported=$(json_lines "$@" | jq -r '.target' | sort)
  [ "$(echo "$reported" | uniq -d)" = "" ] || fail "a target was reported twice: $(echo "$reported" | uniq -d)"
  [ "$reported" = "$(listed_targets "$dir")" ] || fail "the reports do not add up to the list:
$(diff <(echo "$reported") <(listed_targets "$dir"))"
  local bad
  bad=$(json_lines "$@" | jq -r 'select(.status != "written" and .status != "skipped") | "\(.status) \(.target) \(.reason)"')
  [ -z "$bad" ] || fail "targets not converted: $bad"
}

# check_whole DIR REPORT...: every target exists and decodes to the length
# its last "written" report gave; no temporary file is left in DIR.
check_whole() {
  local dir=$1; shift
  local target samples channels decoded
  while IFS=$'\t' read -r target samples channels; do
    [ -s "$target" ] || fail "$target is missing"
    decoded=$(( $(mpg123 -q -s "$target" 2>/dev/null | wc -c) / (2 * channels) ))
    [ "$decoded" = "$samples" ] || fail "$target decodes to $decoded frames, its report says $samples"
  done < <(json_lines "$@" | jq -r 'select(.status == "written") | [.target, .samples, .channels] | @tsv' \
             | awk -F'\t' '{ last[$1] = $0 } END { for (t in last) print last[t] }')
  # A target written by a run whose report line was lost still decodes.
  while read -r target; do
    [ -s "$target" ] || fail "$target was never written"
    mpg123 -q -t "$target" 2>/dev/null || fail "$target does not decode"
  done < <(listed_targets "$dir")
  local left
  left=$(find "$dir/out" -name '.*' -print)
  [ -z "$left" ] || fail "temporary files left: $left"
}
