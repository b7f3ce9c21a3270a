#!/bin/sh
# launch-open.sh VELARCZIP ARCHIVE [ROUNDS]
#
# The window's open of a large archive as a user meets it: the program started on ARCHIVE under
# Xvfb, timed from launch until a window's caption names the archive, and the process's peak
# memory (VmHWM) read at that moment. Prints one line per round and the medians.
# Needs Xvfb and xdotool.
set -eu
APP=${1:?usage: launch-open.sh VELARCZIP ARCHIVE [ROUNDS]}
ARCHIVE=${2:?usage: launch-open.sh VELARCZIP ARCHIVE [ROUNDS]}
ROUNDS=${3:-3}
NAME=$(basename "$ARCHIVE")
DISPLAY_NUMBER=:97
Xvfb $DISPLAY_NUMBER -screen 0 1600x1000x24 >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null' EXIT
sleep 1
times=""
peaks=""
for round in $(seq "$ROUNDS"); do
    start=$(date +%s.%N)
    DISPLAY=$DISPLAY_NUMBER "$APP" "$ARCHIVE" >/dev/null 2>&1 &
    pid=$!
    until DISPLAY=$DISPLAY_NUMBER xdotool search --pid $pid --name . 2>/dev/null \
        | while read -r window; do DISPLAY=$DISPLAY_NUMBER xdotool getwindowname "$window"; done \
        | grep -qF "$NAME"; do
        sleep 0.01
    done
    end=$(date +%s.%N)
    peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
    kill $pid
    wait $pid 2>/dev/null || true
    t=$(echo "$end - $start" | bc)
    echo "round $round: $t s, peak $peak KB"
    times="$times $t"
    peaks="$peaks $peak"
done
median() { echo "$@" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median: $(median $times) s, peak $(median $peaks) KB"
