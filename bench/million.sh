#!/bin/sh
# million.sh CLI [DIR]
#
# The command line on an archive of a million tiny entries (made once in DIR, default
# /tmp/velarc-million, by make-million.py): list, list --json, test, and deleting, renaming and
# adding one entry on a fresh copy each time. Prints the median of three runs of each, in
# seconds, with its peak memory (/usr/bin/time's maximum resident size), and the size of the
# central directory the memory goals are set against.
set -eu
CLI=${1:?usage: million.sh CLI [DIR]}
DIR=${2:-/tmp/velarc-million}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$DIR"
[ -f "$DIR/million.zip" ] || python3 "$HERE/make-million.py" "$DIR/million.zip"
printf 'entry %s\n' "$(seq 1 60)" > "$DIR/one.txt"
python3 - "$DIR/million.zip" <<'PY'
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print("central directory: %.1f MiB" % ((os.path.getsize(sys.argv[1]) - z.start_dir) / 2**20))
PY
row() {
    name=$1
    shift
    results=""
    for round in 1 2 3; do
        cp "$DIR/million.zip" "$DIR/copy.zip"
        result=$(cd "$DIR" && /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)
        results="$results$result
"
    done
    printf '%s' "$results" | sort -n | sed -n 2p | awk -v n="$name" '{printf "%-12s %6.2f s  %7.1f MiB\n", n, $1, $2 / 1024}'
}
row list "$CLI" list million.zip
row "list --json" "$CLI" list --json million.zip
row test "$CLI" test --quiet million.zip
row delete "$CLI" delete --quiet copy.zip d0500/f0000500.txt
row rename "$CLI" rename copy.zip d0501/f0000501.txt d0501/renamed.txt
row add "$CLI" add --quiet copy.zip one.txt
