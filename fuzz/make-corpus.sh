#!/usr/bin/env bash
# Writes the seed corpus of small real archives (run by hand; needs zip, bsdtar, 7zz, python3).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
export TZ=UTC
mkdir -p t/d/s
printf 'hello, hello, hello, hello\n' > t/d/a.txt
printf 'x%.0s' {1..300} > t/d/s/b.txt
: > t/empty
find t -exec touch -h -d '2004-03-05 14:07:09' {} +
(cd t && zip -q -X -r "$out/infozip.zip" d empty)
(cd t && zip -q -X -0 -r -z "$out/infozip-stored-comment.zip" d <<< 'a comment')
printf 'piped\n' | zip -q - - > "$out/infozip-stream-zip64.zip"
(cd t && bsdtar --format zip -cf "$out/bsdtar-descriptors.zip" d)
(cd t && 7zz a -tzip -bd -bso0 "$out/7zz.zip" d)
for method in BZip2 LZMA XZ Deflate64; do
    (cd t && 7zz a -tzip -mm="$method" -bd -bso0 "$out/7zz-$method.zip" d)
done
(cd t && zip -q -X -Z bzip2 -r "$out/infozip-bzip2.zip" d)
# Encrypted entries, with the password the fuzz target gives ("fuzz").
(cd t && zip -q -X -P fuzz -r "$out/infozip-zipcrypto.zip" d)
(cd t && 7zz a -tzip -bd -bso0 -pfuzz -mem=AES256 "$out/7zz-aes256.zip" d)
(cd t && 7zz a -tzip -bd -bso0 -pfuzz -mem=AES128 -mx0 "$out/7zz-aes128-stored.zip" d)
# A name in code page 866 with no UTF-8 flag, as Russian Windows tools write it.
mkdir cp866 && printf 'privet\n' > cp866/$'\x8f\xe0\xa8\xa2\xa5\xe2.txt'
(cd cp866 && zip -q -X "$out/infozip-cp866.zip" ./*)
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(f"{out}/python-utf8.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("\u00e4/\u65e5.txt", (2010, 1, 2, 3, 4, 6)), b"utf-8 " * 20)
    z.comment = b"line one\r\nline two"
with zipfile.ZipFile(f"{out}/python-lzma.zip", "w", zipfile.ZIP_LZMA) as z:
    z.writestr(zipfile.ZipInfo("l.txt", (2010, 1, 2, 3, 4, 6)), b"lzma " * 40)
with zipfile.ZipFile(f"{out}/python-empty.zip", "w") as z:
    pass
PY
# The central directory cut away: opening falls back on the header scan.
head -c "$(python3 -c "import zipfile;z=zipfile.ZipFile('$out/infozip.zip');print(z.start_dir)")" \
    "$out/infozip.zip" > "$out/no-central-directory.zip"
