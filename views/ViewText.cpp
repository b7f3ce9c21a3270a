#include "views/ViewText.h"

QLocale CollationLocale()
{
    // The C locale collates by code point, which puts "Zeta" before "alpha"; such a user gets
    // the common collation of the languages instead.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

namespace {

QCollator MakeCollator(Qt::CaseSensitivity Sensitivity)
{
    QCollator collator{CollationLocale()};
    collator.setCaseSensitivity(Sensitivity);
    return collator;
}

} // namespace

const QCollator &LocaleCollator()
{
    static const QCollator collator = MakeCollator(Qt::CaseSensitive);
    return collator;
}

const QCollator &CaseInsensitiveCollator()
{
    static const QCollator collator = MakeCollator(Qt::CaseInsensitive);
    return collator;
}
