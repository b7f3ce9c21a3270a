// Small stored archives for the window tests, made with the shared builder, and plain file
// reads and writes.
#pragma once

#include "tests/support/ZipBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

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

// Every entry stored (method 0), dated 5 March 2004 14:07:08; a name ending in '/' is a folder.
inline TFixture MakeZip(const QList<TFixtureEntry> &Entries)
{
    constexpr std::uint32_t kDosTime = (14 << 11) | (7 << 5) | (8 / 2);
    constexpr std::uint32_t kDosDate = ((2004 - 1980) << 9) | (3 << 5) | 5;
    TZipBuilder b;
    for (const TFixtureEntry &entry : Entries)
        b.Add(entry.Name.toStdString(), entry.Data.toStdString())
            .DosDateTime(kDosDate << 16 | kDosTime)
            .Attributes(entry.Name.endsWith('/') ? 0x10 : 0x20);
    const std::string bytes = b.Build();
    TFixture zip;
    zip.Bytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
    for (std::size_t i = 0; i < b.Count(); ++i) {
        zip.LocalOffsets.append(int(b[i].LocalAt));
        zip.DataOffsets.append(int(b[i].DataAt));
    }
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
