#!/usr/bin/env python3
"""make-million.py OUT.zip [COUNT]

Writes the million-entry archive the large-archive benchmarks read: COUNT
(default 1,000,000) tiny entries named dNNNN/fNNNNNNN.txt in 2,000 folders,
every other one stored and the rest deflated, written by Python's zipfile with
a fixed date, so two runs give the same bytes. Its central directory is about
61 MiB. Takes about a minute; needs nothing beyond python3.
"""
import sys
import zipfile

def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    folders = 2000
    with zipfile.ZipFile(out, "w", allowZip64=True) as archive:
        for n in range(count):
            info = zipfile.ZipInfo("d%04d/f%07d.txt" % (n % folders, n),
                                   date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if n % 2 == 0 else zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            archive.writestr(info, b"entry %d of the million\n" % n)

if __name__ == "__main__":
    main()
