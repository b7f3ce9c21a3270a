#include "ViewText.h"

#include <QApplication>
#include <QMessageBox>

QLocale CollationLocale()
{
    // The C locale collates by code point, which puts "Zeta" before "alpha"; such a user gets
    // the common collation of the languages instead.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

const QCollator &LocaleCollator()
{
    static const QCollator collator = [] {
        QCollator c{CollationLocale()};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

void ShowStandardError(QWidget *Parent, const std::exception &Error)
{
    QString caption = QApplication::applicationDisplayName();
    if (caption.isEmpty())
        caption = QStringLiteral("Compressione/Decompressione files");
    QMessageBox::critical(Parent, caption, QString::fromUtf8(Error.what()));
}
