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
# Deflate streams that zlib refuses and a lenient inflater takes (symbols no code of zlib's names,
# code sets zlib finds wrong), each as an entry claiming what a lenient reading makes, and alone.
python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]

class Bits:
    def __init__(self):
        self.bits = []
    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]
    def code(self, code, length):  # Huffman codes go most significant bit first
        self.bits += [(code >> i) & 1 for i in reversed(range(length))]
    def fixed(self, symbol):
        if symbol < 144: self.code(0x30 + symbol, 8)
        elif symbol < 256: self.code(0x190 + symbol - 144, 9)
        elif symbol < 280: self.code(symbol - 256, 7)
        else: self.code(0xC0 + symbol - 280, 8)
    def stored(self, data):
        self.put(0, 3)
        self.bits += [0] * (-len(self.bits) % 8)
        self.put(len(data), 16); self.put(len(data) ^ 0xFFFF, 16)
        for byte in data: self.put(byte, 8)
    def dynamic(self, lit, dist):  # the last block; code lengths sent as sixteen 4-bit codes
        self.put(1, 1); self.put(2, 2); self.put(len(lit) - 257, 5); self.put(len(dist) - 1, 5)
        self.put(15, 4)
        for symbol in [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]:
            self.put(4 if symbol < 16 else 0, 3)
        for length in lit + dist: self.code(length, 4)
        return canonical(lit), canonical(dist)
    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))

def canonical(lengths):
    count = [lengths.count(n) if n else 0 for n in range(16)]
    code, next_code = 0, [0] * 16
    for n in range(1, 16):
        code = (code + count[n - 1]) << 1
        next_code[n] = code
    codes = []
    for n in lengths:
        codes.append((next_code[n], n))
        if n: next_code[n] += 1
    return codes

def fixed_match(length, distance, before=b""):
    b = Bits()
    if before: b.stored(before)
    b.put(1, 1); b.put(1, 2); b.fixed(ord("a")); b.fixed(length)
    b.code(distance, 5); b.put(0, distance // 2 - 1 if distance >= 4 else 0); b.fixed(256)
    return b.bytes()

def dynamic_match(lit, dist, length, distance_code):
    b = Bits()
    lc, dc = b.dynamic(lit, dist)
    b.code(*lc[ord("a")]); b.code(*lc[length]); b.code(*distance_code); b.code(*lc[256])
    return b.bytes()

def complete(count):  # a complete code over count literal and length symbols
    return [8] * (count - 2 * (count - 256)) + [9] * (2 * (count - 256))

few = [0] * 258; few[ord("a")] = 1; few[256] = few[257] = 2
end_only = [0] * 257; end_only[256] = 1
missing = Bits(); missing.dynamic(end_only, [0]); missing.code(1, 1)
x = b"x" * 30000
streams = [
    ("fixed-287", fixed_match(287, 0), b"a" * 259),
    ("fixed-distance-31", fixed_match(257, 31, x), x + b"axxx"),
    ("dynamic-288-codes", dynamic_match(complete(288), [1, 1], 287, (0, 1)), b"a" * 259),
    ("dynamic-32-distances", dynamic_match(complete(286), [5] * 32, 257, (0, 5)), b"a" * 4),
    ("no-distance-code", dynamic_match(few, [0], 257, (0, 1)), b"a" * 4),
    ("one-distance-code-gap", dynamic_match(few, [1], 257, (1, 1)), b"a" * 4),
    ("end-code-gap", missing.bytes(), b""),
]
archive, central = b"", b""
for name, data, plain in streams:
    with open(f"{out}/deflate-{name}.bin", "wb") as f:
        f.write(data)
    fields = struct.pack("<HHHHHIII", 20, 0, 8, 0x7062, 0x30A5, zlib.crc32(plain), len(data),
                         len(plain))
    central += (b"PK\1\2" + struct.pack("<H", 20) + fields
                + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, len(archive)) + name.encode())
    archive += b"PK\3\4" + fields + struct.pack("<HH", len(name), 0) + name.encode() + data
end = struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, len(streams), len(streams), len(central),
                  len(archive), 0)
with open(f"{out}/deflate-lenient.zip", "wb") as f:
    f.write(archive + central + end)
PY
