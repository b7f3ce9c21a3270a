// Where the update check looks and how long it may take: the one place for the maker's host names.
#pragma once

#include <QString>

struct TUpdateSettings
{
    // The maker's web server. The paths below are fixed by the published page; the hosts are ours
    // to change. A host may name a port ("127.0.0.1:8080"); without one the check uses port 80.
    QString UpdateHost = QStringLiteral("www.torvi.it");
    QString ProductHost = QStringLiteral("www.torvi.it");

    // A whole check, redirections included, ends after this time: the first check runs before
    // the main window appears, so an unreachable server must not hold it back for long.
    int TimeoutMs = 5000;
    // A page may send the check elsewhere this many times; a longer chain (or a loop) ends it.
    int MaxRedirections = 3;

    QString PageAddress() const
    {
        return QStringLiteral("http://") + UpdateHost
               + QStringLiteral("/downloads/velarc/updates/velarczip.html");
    }
    QString ProductAddress() const
    {
        return QStringLiteral("http://") + ProductHost + QStringLiteral("/velarczip.php");
    }
};
