#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# and any others named as arguments. Only what is missing is installed; as a
# normal user it asks sudo.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev qt6-multimedia-dev libgtest-dev
  libfluidsynth-dev libmp3lame-dev libsoxr-dev libmpg123-dev libtag1-dev
  libflac-dev libogg-dev libopus-dev libvorbis-dev libsndfile1-dev
  # run: General MIDI SoundFonts, fonts, the audio plugins of Qt
  fluid-soundfont-gm timgm6mb-soundfont fonts-liberation2 fonts-dejavu-core
  libqt6multimedia6 qt6-qpa-plugins
  # test: a virtual display, a private sound server, decoders for figures,
  # the reference loudness and true-peak meter
  xvfb xauth pulseaudio pulseaudio-utils sox libsox-fmt-mp3 mpg123 libebur128-dev
  # test: clicks on the running program's window, its threads' exits
  xdotool strace
  # test: tags, chapters and lengths as ffmpeg reads them, the desktop entry,
  # a compressed (SF3) SoundFont
  ffmpeg desktop-file-utils musescore-general-soundfont-small
  # test: the Debian packages (cpack's library scan, lintian), the AppStream
  # entry, the manual pages and the bash completion
  dpkg-dev file lintian appstream man-db bash-completion
  # test: the job array of docs/clusters.md on a one-node Slurm, its GNU parallel line,
  # the reports read as docs/converter.md reads them
  slurm-wlm munge parallel jq iproute2
  # test: each codec's own reference decoder
  flac opus-tools vorbis-tools
  # test: the fidelity measure and the benchmarks' loudness and limiting
  # report (numpy: bench/fidelity.py, bench/limiting.py), and FluidSynth's
  # own renderer, the reference the fidelity measure compares with
  python3-numpy fluidsynth
  # test: a data set's metadata.yaml read as its users read it (PyYAML);
  # a locale that writes "1,5" (localedef's sources), for the numbers of the
  # files and the report
  python3-yaml locales
  # build and test: the Python module (python/), for Debian's interpreter
  pybind11-dev python3-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
