#!/bin/bash
# The installed bash completion of velmora-convert offers what the installed
# program takes: every option its --help names and no other, the format
# numbers it offers, SoundFonts after --soundfont, MIDI files as sources.
#   completion.sh <prefix> <scratch folder>
# Needs bash-completion.
set -u

prefix=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/sub"
cd "$dir"
touch song.mid SONG.MIDI notes.txt font.sf2 font.sf3 list.txt

export PATH="$prefix/bin:$PATH"
source /usr/share/bash-completion/bash_completion
source "$prefix/share/bash-completion/completions/velmora-convert"

# offered "WORD WORD ... CURRENT": what completing the last word offers,
# sorted, one per line.
offered() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    _velmora_convert velmora-convert "${COMP_WORDS[COMP_CWORD]}" "$prev"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

fail=0
# expect "LINE" "WHAT IT MUST OFFER, one per line"
expect() {
    local got
    got=$(offered "$1")
    if [ "$got" != "$2" ]; then
        echo "completing \"$1\" offers:" >&2
        echo "$got" | sed 's/^/  /' >&2
        echo "expected:" >&2
        echo "$2" | sed 's/^/  /' >&2
        fail=1
    fi
}

help=$(velmora-convert --help) || { echo "velmora-convert --help failed" >&2; exit 1; }
# The options it names, in its usage lines and its list of options.
options=$(echo "$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
short=$(echo "$help" | grep -oE -- '(^| )-[a-z]\b' | tr -d ' ' | sort -u)
# The formats: the numbered lines under --format.
formats=$(echo "$help" | grep -oE '^ {10,}[0-9]+  ' | tr -d ' ' | sort)
[ -n "$options" ] && [ -n "$formats" ] || { echo "no options or formats found in --help:" >&2; echo "$help" >&2; exit 1; }

expect "velmora-convert --" "$options"
expect "velmora-convert -" "$(printf '%s\n' $options $short | sort)"
expect "velmora-convert --sk" "--skip-existing"
expect "velmora-convert -f " "$formats"
expect "velmora-convert --format " "$formats"
expect "velmora-convert --soundfont " "$(printf '%s\n' font.sf2 font.sf3 sub | sort)"
expect "velmora-convert -o x.mp3 " "$(printf '%s\n' SONG.MIDI song.mid sub | sort)"
expect "velmora-convert --list " "$(printf '%s\n' - SONG.MIDI font.sf2 font.sf3 list.txt notes.txt song.mid sub | sort)"
expect "velmora-convert --report n" "notes.txt"
exit $fail
