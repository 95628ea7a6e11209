#!/usr/bin/env bash
# Builds a data set of a few hundred short MIDI files (made here, a few of
# them damaged or empty) as docs/datasets.md's Slurm job array, on a
# one-node Slurm this test starts for itself, with each engine:
#  - every source is reported once by the tasks' reports, the good ones
#    written, the bad ones failed with a reason naming the file;
#  - every good source has its whole track folder, a bad one none, and no
#    temporary file is left anywhere;
#  - the data set is byte for byte the one a single process builds (-j 2);
#  - the page's check finds exactly what is missing (the bad sources and
#    folders removed here) and what killed tasks left, and submitting the
#    job again rebuilds those folders to the same bytes and clears the rest.
# Every daemon started here is stopped on every way out.
#
#   dataset-array-test.sh CONVERTER PAGE SOUNDFONT
# Exit 77 (skipped) when not root: the daemons need it.
set -euo pipefail
converter=$1 page=$2 soundfont=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster-kit.sh"

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: a one-node Slurm needs root (munged and slurmd); run as root to test the job array"
  exit 77
fi
for tool in munged slurmctld slurmd sbatch squeue scancel jq flac metaflac; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh installs it"
done

scratch=$(mktemp -d /tmp/velmora-dataset-slurm.XXXXXX)
. "$here/slurm-node.sh"
slurm_stop_on_exit "$scratch"

mkdir -p "$scratch"/{tmp,work}
slurm_node_start "$scratch"

# --- the collection ----------------------------------------------------------
work=$scratch/work
good=240
mkdir -p "$work/midi"
/usr/bin/python3 "$here/make-tracks.py" "$work/midi" "$good"
# Sources no data set can hold, each refused for its own reason.
: >"$work/midi/empty.mid"
echo "a text file named .mid" >"$work/midi/text.mid"
printf 'MThd\0\0\0\6\0\1\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$work/midi/no-notes.mid"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\6\0\220\74\100\0\377' >"$work/midi/event-cut.mid"
# Each with the word its report line gives for its kind of failure.
declare -A failure=([empty]=unreadable [text]=unreadable [no-notes]=no-notes [event-cut]=unreadable)
bad=("${!failure[@]}")
# A file cut short inside a track: played as far as it goes, with a warning.
head -c $(($(stat -c %s "$work/midi/track-0001.mid") - 7)) "$work/midi/track-0001.mid" >"$work/midi/cut-short.mid"
good=$((good + 1))
# The list: the files in order, the bad ones among the good.
(cd "$work" && ls midi/*.mid | sort) >"$work/list.txt"
[ "$(wc -l <"$work/list.txt")" = $((good + ${#bad[@]})) ] || fail "the list does not hold every file"

readme_block "$page" "test: slurm data set" >"$work/dataset.sh"
grep -q -- '--dataset' "$work/dataset.sh" || fail "no data-set job script found in $page"
readme_block "$page" "test: data set check" >"$work/check.sh"
grep -q velmora-convert "$work/check.sh" || fail "no data-set check found in $page"
# As a user would have it: the converter on the PATH, the SoundFont chosen.
# sbatch hands this environment to the job.
export PATH="$(dirname "$converter"):$PATH" VELMORA_SOUNDFONT=$soundfont TMPDIR=$scratch/tmp
cd "$work"

tasks=4
# submit SCRIPT: the array of $tasks tasks (0-based, as the page's is), one
# CPU each; waits for it to end and prints the job id.
submit() {
  local job
  job=$(sbatch --parsable --array="0-$((tasks - 1))" --cpus-per-task=1 \
          --output="$work/slurm-%A_%a.out" "$1" | cut -d';' -f1)
  slurm_wait_job "$job" 900
  echo "$job"
}
# The sources' checksums, which each track's metadata.yaml gives.
declare -A sha256
while read -r sum file; do sha256[$work/$file]=$sum; done < <(sha256sum midi/*.mid)

# check_track DIR SOURCE: a whole track folder, made from SOURCE: its files
# there, every FLAC file decodes, every stem has its MIDI file and is as
# long as the mix.
check_track() {
  local dir=$1 source=$2 f stem
  for f in mix.flac all_src.mid notes.csv metadata.yaml; do
    [ -s "$dir/$f" ] || fail "$dir has no $f"
  done
  [ -n "$(ls "$dir/stems")" ] || fail "$dir has no stems"
  grep -qxF "source_sha256: \"${sha256[$source]}\"" "$dir/metadata.yaml" \
    || fail "$dir/metadata.yaml does not give $source's checksum"
  for stem in "$dir"/stems/*.flac; do
    [ -s "$dir/MIDI/$(basename "$stem" .flac).mid" ] || fail "$stem has no MIDI file beside it"
  done
  flac --silent --test "$dir/mix.flac" "$dir"/stems/*.flac || fail "$dir holds a FLAC file that does not decode"
  [ "$(metaflac --show-total-samples "$dir/mix.flac" "$dir"/stems/*.flac | cut -d: -f2 | sort -u | wc -l)" = 1 ] \
    || fail "the stems of $dir are not as long as its mix"
}

# check_dataset DATASET TRACKS REPORT...: every list line reported once;
# the good ones written (or skipped), the bad ones failed naming the file
# and their kind of failure,
# with no folder; the damaged one written with a warning; as many track
# folders as good sources, no temporary file. With TRACKS=1, every
# reported folder is checked whole too.
check_dataset() {
  local dataset=$1 tracks=$2; shift 2
  local reported
  reported=$(json_lines "$@" | jq -r '.sources[0]' | sort)
  [ -z "$(echo "$reported" | uniq -d)" ] || fail "sources reported twice: $(echo "$reported" | uniq -d)"
  [ "$reported" = "$(sed "s|^|$work/|" list.txt | sort)" ] || fail "the reports do not add up to the list:
$(diff <(echo "$reported") <(sed "s|^|$work/|" list.txt | sort) | head)"
  local source status target kind reason name
  while IFS=$'\t' read -r source status target kind reason; do
    name=$(basename "$source" .mid)
    if [[ " ${bad[*]} " == *" $name "* ]]; then
      [ "$status" = failed ] || fail "$source was $status, not failed"
      [[ $reason == *"$name.mid"* ]] || fail "the reason given for $source does not name it: $reason"
      [ "$kind" = "${failure[$name]}" ] || fail "$source failed as '$kind', not '${failure[$name]}'"
      [ ! -e "$target" ] || fail "$source failed but left $target"
    else
      [ "$status" = written ] || [ "$status" = skipped ] || fail "$source was $status: $reason"
      [[ $target == "$work/$dataset/"* ]] || fail "$source was written outside $dataset: $target"
      [ -d "$target" ] || fail "$source was $status but $target is not there"
      [ "$tracks" = 0 ] || check_track "$target" "$source"
    fi
  done < <(json_lines "$@" | jq -r '[.sources[0], .status, .target, (.failure // ""), (.reason // "")] | @tsv')
  json_lines "$@" | jq -se --arg s "$work/midi/cut-short.mid" \
    '[.[] | select(.sources[0] == $s and .status == "written")] | all(any(.warnings[]; .kind == "damage"))' >/dev/null \
    || fail "midi/cut-short.mid was written without a word of its damage"
  local folders
  folders=$(find "$dataset" -mindepth 1 -maxdepth 1 -type d | wc -l)
  [ "$folders" = $good ] || fail "$dataset holds $folders track folders, not $good"
  local left
  left=$(find "$dataset" "$scratch/tmp" -name '.*' -print)
  [ -z "$left" ] || fail "temporary files left: $left"
}

# The page's job with the other engine, then as it stands (which the rest
# of the test goes on with).
for engine in fluidsynth velmora; do
  script=dataset.sh
  if ! grep -q -- "--synth $engine" dataset.sh; then
    sed "s/--synth [a-z]*/--synth $engine/" dataset.sh >"dataset-$engine.sh"
    script=dataset-$engine.sh
    grep -q -- "--synth $engine" "$script" || fail "the page's job script names no engine"
  fi
  rm -rf dataset reports single
  job=$(submit "$script")
  [ "$(ls reports/*.jsonl | wc -l)" = $tasks ] || fail "expected $tasks reports, found: $(ls reports)"
  check_dataset dataset 1 reports/*.jsonl
  echo "$engine: $good track folders from $tasks tasks, ${#bad[@]} bad sources reported"

  velmora-convert -q --synth "$engine" -j 2 --dataset single --list list.txt --report single.jsonl 2>/dev/null \
    && fail "a run with bad sources exited 0"
  check_dataset single 0 single.jsonl
  diff -r dataset single >/dev/null || fail "the job array's data set differs from one process's: $(diff -rq dataset single | head)"
  echo "$engine: the same bytes as one process with -j 2"
done

# The check finds what is missing and what a node that went down left (a
# track's temporaries, named as the converter names them); the job
# submitted again restores the folders to the same bytes and clears those.
removed=(midi/track-0003.mid midi/track-0100.mid midi/track-0239.mid)
for source in "${removed[@]}"; do
  folder=$(json_lines reports/*.jsonl | jq -r --arg s "$work/$source" 'select(.sources[0] == $s) | .target')
  rm -r "$folder"
done
# Left by tasks killed while building a missing track and rebuilding a
# whole one.
for leftover in .~track-0100.partial .~track-0005.partial; do
  mkdir -p "dataset/$leftover/stems"
  echo "half a stem" >"dataset/$leftover/stems/S00.flac"
done
sh check.sh >check.out 2>&1 && fail "the check passed on an incomplete data set: $(cat check.out)"
expected=$( (printf "$work/%s\n" "${removed[@]}"; for name in "${bad[@]}"; do echo "$work/midi/$name.mid"; done) | sort)
[ "$(sort missing.txt)" = "$expected" ] || fail "the check's missing.txt is not what is missing:
$(diff <(sort missing.txt) <(echo "$expected"))"
[ "$(sort temporaries.txt)" = "$(printf 'dataset/%s\n' .~track-0005.partial .~track-0100.partial)" ] \
  || fail "temporaries.txt holds: $(cat temporaries.txt)"
job=$(submit "$script")
check_dataset dataset 0 reports/"$job"-*.jsonl
written=$(json_lines reports/"$job"-*.jsonl | jq -r 'select(.status == "written") | .sources[0]' | sort)
[ "$written" = "$(printf "$work/%s\n" "${removed[@]}" | sort)" ] || fail "the second submission wrote: $written"
diff -r dataset single >/dev/null || fail "the rebuilt folders differ: $(diff -rq dataset single | head)"
sh check.sh >check.out 2>&1 && fail "the check passed with bad sources in the list"
[ "$(sort missing.txt)" = "$(for name in "${bad[@]}"; do echo "$work/midi/$name.mid"; done | sort)" ] \
  || fail "after the rerun, missing.txt holds: $(cat missing.txt)"
[ ! -s temporaries.txt ] || fail "after the rerun, temporaries.txt holds: $(cat temporaries.txt)"
echo "the check found the ${#removed[@]} removed folders and the leftovers; the job submitted again rebuilt them to the same bytes"
