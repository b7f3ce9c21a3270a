// Text rules shared by the views: case folding, the locale's collation and the error box.
#pragma once

#include <QCollator>
#include <QString>
#include <QWidget>

#include <exception>

// Case-insensitive identity of a name: two names are the same folder when these agree.
inline QString FoldText(const QString &Text)
{
    return Text.toCaseFolded();
}
inline bool SameFoldedText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The locale whose collation orders names: the user's.
QLocale CollationLocale();
// The user's locale collation, case deciding only between otherwise equal texts.
const QCollator &LocaleCollator();
// The user's locale collation with case ignored altogether.
const QCollator &CaseInsensitiveCollator();
inline int CompareLocaleText(const QString &A, const QString &B)
{
    return LocaleCollator().compare(A, B);
}

// Restores redrawing however a load ends.
struct TUpdatesSuspended
{
    QWidget *Widget;
    bool Was;
    explicit TUpdatesSuspended(QWidget *W)
        : Widget(W)
        , Was(W->updatesEnabled())
    {
        Widget->setUpdatesEnabled(false);
    }
    ~TUpdatesSuspended() { Widget->setUpdatesEnabled(Was); }
};

// Shows an exception that reached a view's own event handler the way the platform's
// standard error box does, so that nothing escapes into Qt's event loop.
void ShowStandardError(QWidget *Parent, const std::exception &Error);

// Runs a handler of a view's event; what it raises is shown in the error box and ends there.
// False when it raised.
template <class THandler> bool RunViewHandler(QWidget *View, THandler &&Handler)
{
    try {
        Handler();
        return true;
    } catch (const std::exception &error) {
        ShowStandardError(View, error);
        return false;
    }
}
