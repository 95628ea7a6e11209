#!/bin/sh
# The program itself on a virtual display, driven as a user drives it: a
# timed recording, then "Stop and save" clicked three seconds into it. The
# process must end by itself with exit code 0, its threads ended before it
# (in a sanitizer build: with nothing for the sanitizers to report), and
# leave a whole Output.mp3 of about those three seconds.
#   process-exit.sh <velmora executable> <scratch folder> <sanitized: 0|1>
# Needs PULSE_SERVER (the tests' private sound server), xvfb-run, xdotool,
# strace and sox.
set -eu

# The program shows its window on the virtual display whatever the caller's
# session says: through X (not off screen, not Wayland), unscaled (the
# clicks below are at the window's own pixels), recording its own mix with
# the system's SoundFont.
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
unset VELMORA_AUDIO_INPUT VELMORA_SOUNDFONT
export QT_QPA_PLATFORM=xcb

program=$1
dir=$2
sanitized=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

# A sanitizer's leak check traces the process itself, so strace only runs
# in the plain build; there the threads' own exits show that they ended.
if [ "$sanitized" = 1 ]; then
    trace=""
    # Only the system libraries' own allocations are left out of the leak check.
    export LSAN_OPTIONS="suppressions=$here/lsan-system-libraries.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
else
    trace="strace -f -q -e trace=exit,exit_group -o $dir/threads"
fi

cat >drive.sh <<DRIVE
#!/bin/sh
set -u
$trace "$program" 2>"$dir/stderr" &
pid=\$!
window=\$(timeout 60 xdotool search --sync --onlyvisible --name '^Velmora\$' | head -n 1)
if [ -z "\$window" ]; then
    echo "the window did not come up" >&2
    kill \$pid
    exit 1
fi
sleep 1
# The small record button (328,260 23x22), then "Stop and save" (276,292 108x25).
xdotool mousemove --window "\$window" 339 271 click 1
sleep 3
xdotool mousemove --window "\$window" 330 304 click 1
i=0
while kill -0 \$pid 2>/dev/null; do
    i=\$((i + 1))
    if [ \$i -ge 300 ]; then
        echo "the program did not end after Stop and save" >&2
        kill \$pid
        exit 1
    fi
    sleep 0.1
done
wait \$pid
echo \$? >"$dir/status"
DRIVE
xvfb-run -a -s "-screen 0 800x600x24" sh drive.sh

status=$(cat status)
fail=0
if [ "$status" != 0 ]; then
    echo "exit code $status, expected 0" >&2
    fail=1
fi
if grep -q "Sanitizer" stderr; then
    echo "the sanitizers reported:" >&2
    fail=1
fi
if [ -n "$trace" ]; then
    # Every task that ended made its own exit call: the threads left their
    # loops and were joined, none was cut off by the process's end.
    counts=$(awk '/ exit\(| exit_group\(/ { own[$1] = 1 } /[+][+][+] exited/ { ended[$1] = 1 }
        END { n = 0; cut = 0; for (p in ended) { n++; if (!(p in own)) cut++ } print n, cut }' threads)
    set -- $counts
    echo "tasks ended: $1, cut off by the process's end: $2"
    if [ "$2" != 0 ]; then
        echo "$2 threads were still running when the process ended" >&2
        fail=1
    fi
fi
if [ ! -f Output.mp3 ]; then
    echo "Output.mp3 was not saved" >&2
    fail=1
else
    seconds=$(sox --i -D Output.mp3)
    echo "Output.mp3: $seconds s"
    if ! awk -v s="$seconds" 'BEGIN { exit !(s >= 2 && s <= 10) }'; then
        echo "Output.mp3 lasts $seconds s, expected about 3" >&2
        fail=1
    fi
    sox Output.mp3 -n stat 2>decoded || { echo "Output.mp3 does not decode:" >&2; cat decoded >&2; fail=1; }
fi
if [ "$fail" != 0 ]; then
    cat stderr >&2
fi
exit $fail
