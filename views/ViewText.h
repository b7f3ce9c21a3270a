// Text rules shared by the views: case folding, the locale's collation, and the run of a view's
// event handlers.
#pragma once

#include <QCollator>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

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

// Runs a handler of a view's event. What it raises ends here, so that nothing escapes into Qt's
// event loop: the view shows no message box itself but hands the failure to OnError, the event
// its owner tells the user through (nothing happens when none is set). False when it raised.
template <class THandler>
bool RunViewHandler(const std::function<void(std::exception_ptr Error)> &OnError,
                    THandler &&Handler)
{
    try {
        Handler();
        return true;
    } catch (...) {
        if (OnError)
            OnError(std::current_exception());
        return false;
    }
}
