#!/usr/bin/env bash
# Holds the tree to its layers: each folder includes only itself and the
# folders it is allowed to lean on, so dependencies point down, and the
# front ends (cli/, app/ and the Python module, python/) reach the audio
# core only through render/.
# Prints every include that breaks the rule; exits 1 if there is one. With
# --graph, prints instead which folder includes which, and how often: the
# include graph that docs/architecture.md shows.
#   layers.sh [--graph] [SOURCE_ROOT]
set -euo pipefail
graph=false
if [ "${1:-}" = "--graph" ]; then graph=true; shift; fi
cd "${1:-$(dirname "$0")/..}"

# folder: the folders its includes may name besides its own (and base/,
# which every layer may use). A file belongs to the longest folder its
# path starts with.
allowed=(
  "strings:"
  "base:"
  "dsp:"
  "midi:"
  "codec:dsp"
  "engine/synth/effects:"
  "engine/synth:engine/synth/effects"
  "engine:dsp midi engine/synth engine/synth/effects"
  "render:dsp midi codec engine"
  "convert:render strings"
  "cli:convert render strings"
  "python:cli render"
  "backends:engine"
  "winapi/vcl:strings"
  "winapi/media:winapi/vcl render"
  "winapi/mmsystem:engine"
  "volume:winapi/vcl winapi/mmsystem"
  "app:strings winapi/vcl winapi/media winapi/mmsystem volume backends render"
  "assets/templates:codec"
)

layer_of() { # PATH -> the layer's folder, or nothing
  local path=$1 entry folder best=""
  for entry in "${allowed[@]}"; do
    folder=${entry%%:*}
    [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]] && best=$folder
  done
  echo "$best"
}

sources() { git ls-files -- '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||'; }

# Prints "FROM TO INCLUDED FILE" for every include of one layer's file that
# names another layer.
crossings() {
  local file from line included to
  while IFS= read -r file; do
    from=$(layer_of "$file")
    [ -n "$from" ] || continue
    while IFS= read -r line; do
      included=${line#*\"}; included=${included%\"*}
      to=$(layer_of "$included")
      [ -n "$to" ] && [ "$to" != "$from" ] && echo "$from $to $included $file"
    done < <(grep -E '^#include "' "$file" || true)
  done < <(sources)
}

if $graph; then
  crossings | awk '{ print $1 " -> " $2 }' | sort | uniq -c | awk '{ print $2, $3, $4, "(" $1 ")" }'
  exit 0
fi

faults=0
while read -r from to included file; do
  for entry in "${allowed[@]}"; do [ "${entry%%:*}" = "$from" ] && may=" base ${entry#*:} "; done
  if [[ $may != *" $to "* ]]; then
    echo "$file includes $included: $from/ may not lean on $to/"
    faults=$((faults + 1))
  fi
done < <(crossings)

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "every include keeps to the layers"
