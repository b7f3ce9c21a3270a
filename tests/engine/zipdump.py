#!/usr/bin/env python3
"""Prints what Python's zipfile reads from an archive, one line per entry, for the interop tests.

C <archive comment hex>
E <name hex> <flags> <method> <year> <month> <day> <hour> <minute> <second> <crc> <packed> <size> <attributes> <comment hex>
"""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    print("C", z.comment.hex() or "-")
    for i in z.infolist():
        raw = i.filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
        if i.orig_filename != i.filename:  # zipfile turns stored backslashes into slashes
            raw = i.orig_filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
        print("E", raw.hex(), i.flag_bits, i.compress_type, *i.date_time, i.CRC, i.compress_size,
              i.file_size, i.external_attr, i.comment.hex() or "-")
