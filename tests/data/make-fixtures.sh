#!/usr/bin/env bash
# Writes the interop fixtures of this folder with the tools named in README (run by hand;
# the tests only read the results). Dates are fixed so that a rerun gives the same entries.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC

mkdir -p tree/docs/sub tree/empty tree/names
printf 'first file\n' > tree/docs/a.txt
printf 'second file, a little longer so that deflate has something to do. %.0s' {1..20} > tree/docs/sub/b.txt
printf '#!/bin/sh\necho hi\n' > tree/run.sh
printf 'read only\n' > tree/ro.txt
# Names as raw bytes: code page 437 (0x82 is e acute) and UTF-8 without bit 11.
printf 'cp437\n' > tree/names/$'caf\x82.txt'
printf 'utf-8\n' > tree/names/$'\xc3\xbcber.txt'
chmod 755 tree/run.sh
chmod 444 tree/ro.txt
find tree -exec touch -h -d '2004-03-05 14:07:09' {} +

(cd tree && zip -q -X -r "$work/infozip-unix.zip" docs names empty run.sh ro.txt)
# Streaming from standard input: data descriptor (bit 3) with ZIP64 sizes.
printf 'streamed through a pipe\n' | zip -q - - | cat > infozip-stream.zip
(cd tree && bsdtar --format zip -cf "$work/bsdtar.zip" docs run.sh)
(cd tree && 7zz a -tzip -bd -bso0 "$work/7zz.zip" docs run.sh)

# Junk in front of the records: the offsets adjusted by zip -A, as for a self-extracting stub.
head -c 700 /dev/zero | tr '\0' 'J' > junk-front.zip
cat infozip-unix.zip >> junk-front.zip
zip -q -A junk-front.zip

python3 - "$work" <<'PY'
import io, sys, zipfile
work = sys.argv[1]
def info(name, date=(2010, 1, 2, 3, 4, 6), attr=0x20, comment=b""):
    i = zipfile.ZipInfo(name, date)
    i.external_attr = attr
    i.compress_type = zipfile.ZIP_DEFLATED
    i.comment = comment
    return i

# Non-ASCII names: code page 437 for what it can hold, UTF-8 with bit 11 otherwise.
with zipfile.ZipFile(f"{work}/python-names.zip", "w") as z:
    z.writestr(info("Caf\u00e9/\u00c4rger.txt", comment=b"entry comment"), b"cp437 name\n")
    z.writestr(info("\u65e5\u672c/\u00e4rger.txt"), b"utf-8 name\n")
    z.writestr(info("plain.txt", attr=0x21), b"")
    z.comment = b"archive comment\r\nsecond line"

# A non-seekable target makes zipfile write data descriptors.
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, "w") as z:
    z.writestr(info("stream/deflated.txt"), b"python stream " * 50)
    i = info("stream/stored.bin"); i.compress_type = zipfile.ZIP_STORED
    z.writestr(i, bytes(range(256)))
open(f"{work}/python-stream.zip", "wb").write(bytes(pipe.data))

# Archive comments of 300 and 1,500 bytes on small archives (the end record lies beyond the
# first windows of the backward search) and on archives large enough for the search to reach it.
import random
rnd = random.Random(7)
for length, padding, name in [(300, 0, "comment300-small.zip"), (300, 2000, "comment300.zip"),
                              (1500, 0, "comment1500-small.zip")]:
    with zipfile.ZipFile(f"{work}/{name}", "w") as z:
        z.writestr(info("a.txt"), b"alpha\n")
        if padding:
            i = info("pad.bin"); i.compress_type = zipfile.ZIP_STORED
            z.writestr(i, bytes(rnd.randrange(256) for _ in range(padding)))
        z.writestr(info("dir/", attr=0x10), b"")
        z.comment = bytes(ord("a") + (k % 26) for k in range(length))
PY

for f in infozip-unix.zip infozip-stream.zip bsdtar.zip 7zz.zip junk-front.zip python-names.zip \
         python-stream.zip comment300-small.zip comment300.zip comment1500-small.zip; do
    cp "$f" "$out/$f"
done
