#!/bin/sh
# Builds the two Debian packages with cpack, holds them to lintian and to
# what each must carry, unpacks them into a scratch root and converts a
# file with the unpacked converter.
#   packages.sh <build folder> <scratch folder>
# Needs cpack, dpkg-dev (dpkg-shlibdeps), lintian, appstream,
# desktop-file-utils, sox and timgm6mb-soundfont.
set -eu

build=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$dir"
mkdir -p "$dir/debs" "$dir/root"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/debs" >"$dir/cpack.log" 2>&1 || {
    cat "$dir/cpack.log" >&2
    exit 1
}
window=$(ls "$dir"/debs/velmora_*.deb)
converter=$(ls "$dir"/debs/velmora-convert_*.deb)
# The Python module's, where the build has it.
python=$(ls "$dir"/debs/python3-velmora_*.deb 2>/dev/null || true)

fail=0
problem() {
    echo "$*" >&2
    fail=1
}

for deb in "$window" "$converter"; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb"
    [ "$(dpkg-deb -f "$deb" Section)" = sound ] || problem "$deb: not in section sound"
    # Debian's own tooling finds no errors; its warnings are printed.
    lintian --fail-on error --tag-display-limit 0 "$deb" || problem "lintian finds errors in $deb"
    dpkg-deb -x "$deb" "$dir/root"
done

if [ -n "$python" ]; then
    echo "== $(basename "$python")"
    dpkg-deb -f "$python"
    [ "$(dpkg-deb -f "$python" Section)" = python ] || problem "$python: not in section python"
    lintian --fail-on error --tag-display-limit 0 "$python" || problem "lintian finds errors in $python"
    python_depends=$(dpkg-deb -f "$python" Depends)
    for needed in python3-numpy 'python3 (<<'; do
        echo "$python_depends" | grep -qF "$needed" || problem "python3-velmora does not depend on $needed: $python_depends"
    done
    echo "$python_depends" | grep -q 'libfluidsynth' && problem "python3-velmora depends on FluidSynth: $python_depends"
    dpkg-deb -x "$python" "$dir/root"
    for file in lib/python3/dist-packages/velmora/__init__.py lib/python3/dist-packages/velmora/py.typed \
            share/doc/python3-velmora/copyright share/doc/python3-velmora/changelog.Debian.gz; do
        [ -e "$dir/root/usr/$file" ] || problem "not in python3-velmora: /usr/$file"
    done
    ls "$dir"/root/usr/lib/python3/dist-packages/velmora/_velmora.cpython-*.so >/dev/null 2>&1 \
        || problem "python3-velmora holds no extension module"
fi

# The libraries each package needs come from dpkg-shlibdeps' scan.
window_depends=$(dpkg-deb -f "$window" Depends)
converter_depends=$(dpkg-deb -f "$converter" Depends)
echo "$window_depends" | grep -q 'libqt6widgets6' || problem "velmora does not depend on Qt Widgets: $window_depends"
# FluidSynth, which no binary links (the programs load it when it is
# chosen), is named by hand: as strongly as the default engine needs it.
# Which engine that is, the converter shows where FluidSynth is out of
# reach: it refuses to convert when nothing chooses one.
status=0
VELMORA_FLUIDSYNTH_LIBRARY="$dir/libfluidsynth.so.3" VELMORA_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 \
    "$dir/root/usr/bin/velmora-convert" -q -o "$dir/default.wav" "$here/../midi/real/jazzsoft__test-c-major-scale.mid" \
    2>"$dir/default.err" || status=$?
if [ "$status" = 0 ]; then
    default=velmora
elif [ "$status" = 2 ] && grep -q 'libfluidsynth3' "$dir/default.err"; then
    default=fluidsynth
else
    problem "the converter without FluidSynth ends with $status: $(cat "$dir/default.err")"
fi
echo "default synthesizer: ${default:-unknown}"
converter_recommends=$(dpkg-deb -f "$converter" Recommends)
converter_suggests=$(dpkg-deb -f "$converter" Suggests)
echo "$converter_depends" | grep -q 'libfluidsynth' && problem "velmora-convert depends on FluidSynth: $converter_depends"
if [ "${default:-}" = fluidsynth ]; then
    echo "$window_depends" | grep -q 'libfluidsynth3' || problem "velmora does not depend on FluidSynth: $window_depends"
    echo "$converter_recommends" | grep -q 'libfluidsynth3' \
        || problem "velmora-convert does not recommend FluidSynth, its default: $converter_recommends"
elif [ "${default:-}" = velmora ]; then
    dpkg-deb -f "$window" Recommends | grep -q 'libfluidsynth3' || problem "velmora does not recommend FluidSynth"
    echo "$converter_suggests" | grep -q 'libfluidsynth3' \
        || problem "velmora-convert does not suggest FluidSynth: $converter_suggests"
    echo "$converter_recommends" | grep -q 'libfluidsynth' \
        && problem "velmora-convert recommends FluidSynth, which is not its default: $converter_recommends"
fi
# The converter installs on a machine without a desktop: no GUI toolkit,
# no X or OpenGL libraries of its own.
desktop=$(echo "$converter_depends" | tr ',' '\n' | grep -E 'libqt6(gui|widgets|multimedia|opengl|dbus)|libx11|libxcb|libxkb|libgl|libegl|libopengl|libwayland' || true)
[ -z "$desktop" ] || problem "velmora-convert depends on desktop libraries:" $desktop
for recommends in "$(dpkg-deb -f "$window" Recommends)" "$(dpkg-deb -f "$converter" Recommends)"; do
    # A full General MIDI set: TimGM6mb, which libfluidsynth3 pulls in
    # where it is installed, would satisfy an alternative and leave it
    # uninstalled.
    echo "$recommends" | grep -q 'fluid-soundfont-gm | musescore-general-soundfont-small' || problem "no full SoundFont recommended: $recommends"
    echo "$recommends" | grep -q 'timgm6mb' && problem "TimGM6mb stands in for a full SoundFont: $recommends"
done

# What each package holds, where a Debian system looks for it.
root=$dir/root/usr
for file in bin/velmora bin/velmora-convert share/velmora/1.wav \
        share/applications/velmora.desktop share/icons/hicolor/scalable/apps/velmora.svg \
        share/metainfo/org.velmora.velmora.metainfo.xml \
        share/man/man1/velmora.1.gz share/man/man1/velmora-convert.1.gz \
        share/bash-completion/completions/velmora-convert \
        share/doc/velmora/copyright share/doc/velmora/changelog.Debian.gz \
        share/doc/velmora-convert/copyright share/doc/velmora-convert/changelog.Debian.gz; do
    [ -e "$root/$file" ] || problem "not in the packages: /usr/$file"
done
dpkg-deb -c "$converter" | grep -q '/velmora/[0-9]*\.wav' && problem "velmora-convert carries the window's template files"
# MIT, as the repository's LICENSE says: each package's copyright carries
# the same words, and the AppStream entry names it.
top=$(cd "$here/../.." && pwd)
licence_words() {
    tr -s ' \n' '  ' | sed 's/ \. / /g; s/^ //; s/ $//'
}
mit=$(sed -n '/^Permission/,$p' "$top/LICENSE" | licence_words)
[ -n "$mit" ] || problem "LICENSE holds no MIT permission notice"
grep -qx 'Copyright (c) 2027 The Velmora developers' "$top/LICENSE" || problem "LICENSE names no copyright holder"
for package in velmora velmora-convert; do
    copyright=$root/share/doc/$package/copyright
    grep -qx 'License: MIT' "$copyright" || problem "$package's copyright states no MIT licence"
    grep -qi 'unstated' "$copyright" && problem "$package's copyright leaves the licence unstated"
    [ "$(sed -n '/^ Permission/,$p' "$copyright" | licence_words)" = "$mit" ] || problem "$package's copyright carries another text than LICENSE"
done
grep -q '<project_license>MIT</project_license>' "$root/share/metainfo/org.velmora.velmora.metainfo.xml" \
    || problem "the AppStream entry names no project licence"
appstreamcli validate --no-net "$root/share/metainfo/org.velmora.velmora.metainfo.xml" || problem "AppStream finds fault with the metainfo"
desktop-file-validate "$root/share/applications/velmora.desktop" || problem "the desktop entry is not valid"

# The unpacked converter runs on the system's libraries alone, and none of
# the unpacked programs links FluidSynth.
sh "$here/converts.sh" "$root/bin/velmora-convert" "$dir/convert" || problem "the unpacked converter does not convert"
sh "$here/no-fluidsynth-link.sh" "$root" "$dir/no-fluidsynth" || problem "an unpacked program links FluidSynth"
exit $fail
