// TArchiveTest: the base of the window tests that work on archives in a temporary folder of
// their own, a fresh one for every test function.
#pragma once

#include "ZipFixture.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TArchiveTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { FDir = std::make_unique<QTemporaryDir>(); }

protected:
    QString Path(const QString &Name) const { return FDir->filePath(Name); }
    // Writes a stored archive of Entries under Name and gives its path.
    QString WriteZip(const QString &Name, const QList<TFixtureEntry> &Entries)
    {
        const QString path = Path(Name);
        QTest::qVerify(WriteFile(path, MakeZip(Entries).Bytes), "WriteFile", "", __FILE__,
                       __LINE__);
        return path;
    }

    std::unique_ptr<QTemporaryDir> FDir;
};
