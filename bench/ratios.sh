#!/bin/sh
# ratios.sh CLI CORPUS [ROW...]
#
# The command line against its peers on the benchmark corpus (make-bench-corpus.sh CORPUS), as
# whole processes with farm-bench: alternating, one warm-up, the median of five pairs. Prints
# each row's median wall time of both sides, the ratio and our peak memory. Rows: list-many
# list-mixed test-many test-mixed test-big extract-many extract-mixed extract-big create-many
# create-mixed create-big add-one delete-one (all by default). An edit works on a fresh copy
# made inside the timed line on both sides.
set -eu
CLI=${1:?usage: ratios.sh CLI CORPUS [ROW...]}
C=${2:?usage: ratios.sh CLI CORPUS [ROW...]}
shift 2
ROWS=${*:-list-many list-mixed test-many test-mixed test-big extract-many extract-mixed extract-big create-many create-mixed create-big add-one delete-one}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
python3 -c "open('$W/one.txt','w').write('x' * 3000)"
pair() {
    name=$1 ours=$2 peer=$3
    farm-bench -n 5 --timeout 900 --vs "sh -c '$peer'" -- sh -c "$ours" >"$W/out" 2>&1 || true
    a=$(awk '/^A wall s/ {print $5}' "$W/out")
    b=$(awk '/^B wall s/ {print $5}' "$W/out")
    r=$(awk '/^A\/B wall/ {print $4}' "$W/out")
    p=$(awk '/^A peak MiB/ {print $5}' "$W/out")
    printf '%-14s ours %7s s  peer %7s s  ratio %6s  peak %7s MiB\n' "$name" "$a" "$b" "$r" "$p"
}
for row in $ROWS; do
    case $row in
    list-many) pair $row "$CLI list $C/many.zip >/dev/null" "unzip -l $C/many.zip >/dev/null" ;;
    list-mixed) pair $row "$CLI list $C/mixed.zip >/dev/null" "unzip -l $C/mixed.zip >/dev/null" ;;
    test-many) pair $row "$CLI test --quiet $C/many.zip >/dev/null" "unzip -tq $C/many.zip >/dev/null" ;;
    test-mixed) pair $row "$CLI test --quiet $C/mixed.zip >/dev/null" "bsdtar -xOf $C/mixed.zip >/dev/null" ;;
    test-big) pair $row "$CLI test --quiet $C/big.zip >/dev/null" "bsdtar -xOf $C/big.zip >/dev/null" ;;
    extract-many) pair $row "rm -rf $W/d && $CLI extract --quiet $C/many.zip $W/d" "rm -rf $W/d && unzip -qo $C/many.zip -d $W/d" ;;
    extract-mixed) pair $row "rm -rf $W/d && $CLI extract --quiet $C/mixed.zip $W/d" "rm -rf $W/d && mkdir $W/d && bsdtar -xf $C/mixed.zip -C $W/d" ;;
    extract-big) pair $row "rm -rf $W/d && $CLI extract --quiet $C/big.zip $W/d" "rm -rf $W/d && mkdir $W/d && bsdtar -xf $C/big.zip -C $W/d" ;;
    create-many) pair $row "cd $C && rm -f $W/a.zip && $CLI add --quiet $W/a.zip many" "cd $C && rm -f $W/b.zip && zip -r -9 -q $W/b.zip many" ;;
    create-mixed) pair $row "cd $C && rm -f $W/a.zip && $CLI add --quiet $W/a.zip mixed" "cd $C && rm -f $W/b.zip && zip -r -9 -q $W/b.zip mixed" ;;
    create-big) pair $row "cd $C && rm -f $W/a.zip && $CLI add --quiet $W/a.zip big128" "cd $C && rm -f $W/b.zip && zip -r -9 -q $W/b.zip big128" ;;
    add-one) pair $row "cp $C/many.zip $W/a.zip && cd $W && $CLI add --quiet a.zip one.txt" "cp $C/many.zip $W/b.zip && cd $W && zip -q -g b.zip one.txt" ;;
    delete-one) pair $row "cp $C/many.zip $W/a.zip && $CLI delete --quiet $W/a.zip d500/f13.txt" "cp $C/many.zip $W/b.zip && zip -q -d $W/b.zip d500/f13.txt" ;;
    *) echo "unknown row: $row" >&2 ;;
    esac
done
