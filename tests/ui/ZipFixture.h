// Small stored archives written byte by byte, so a test can damage exactly what it means to.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zlib.h>

struct TFixtureEntry
{
    QByteArray Name;
    QByteArray Data;
};

struct TFixture
{
    QByteArray Bytes;
    QList<int> LocalOffsets; // where each entry's local header starts
    QList<int> DataOffsets;  // where each entry's data starts
};

inline void PutLE(QByteArray &Out, quint32 Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        Out.append(char((Value >> (8 * i)) & 0xff));
}

// Every entry stored (method 0), dated 5 March 2004 14:07:08.
inline TFixture MakeZip(const QList<TFixtureEntry> &Entries)
{
    const quint32 dosTime = (14 << 11) | (7 << 5) | (8 / 2);
    const quint32 dosDate = ((2004 - 1980) << 9) | (3 << 5) | 5;
    TFixture zip;
    QByteArray central;
    for (const TFixtureEntry &entry : Entries) {
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef *>(entry.Data.constData()),
                                  uInt(entry.Data.size()));
        const int offset = int(zip.Bytes.size());
        zip.LocalOffsets.append(offset);
        QByteArray &out = zip.Bytes;
        PutLE(out, 0x04034b50, 4);
        PutLE(out, 20, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0, 2);
        PutLE(out, dosTime, 2);
        PutLE(out, dosDate, 2);
        PutLE(out, crc, 4);
        PutLE(out, quint32(entry.Data.size()), 4);
        PutLE(out, quint32(entry.Data.size()), 4);
        PutLE(out, quint32(entry.Name.size()), 2);
        PutLE(out, 0, 2);
        out.append(entry.Name);
        zip.DataOffsets.append(int(out.size()));
        out.append(entry.Data);

        PutLE(central, 0x02014b50, 4);
        PutLE(central, 20, 2);
        PutLE(central, 20, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, dosTime, 2);
        PutLE(central, dosDate, 2);
        PutLE(central, crc, 4);
        PutLE(central, quint32(entry.Data.size()), 4);
        PutLE(central, quint32(entry.Data.size()), 4);
        PutLE(central, quint32(entry.Name.size()), 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, entry.Name.endsWith('/') ? 0x10 : 0x20, 4);
        PutLE(central, quint32(offset), 4);
        central.append(entry.Name);
    }
    const int centralOffset = int(zip.Bytes.size());
    zip.Bytes.append(central);
    PutLE(zip.Bytes, 0x06054b50, 4);
    PutLE(zip.Bytes, 0, 2);
    PutLE(zip.Bytes, 0, 2);
    PutLE(zip.Bytes, quint32(Entries.size()), 2);
    PutLE(zip.Bytes, quint32(Entries.size()), 2);
    PutLE(zip.Bytes, quint32(central.size()), 4);
    PutLE(zip.Bytes, quint32(centralOffset), 4);
    PutLE(zip.Bytes, 0, 2);
    return zip;
}

inline bool WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(Bytes) == Bytes.size();
}

inline QByteArray ReadFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
