// TDesktopTask, the work a file manager hands to the program without its main window:
// extracting archives here, into a folder or into one asked for, and compressing files into a
// new archive or adding them to an existing one, behind one small progress window.
#pragma once

#include "ui/Prompts.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TProgressWindow;
class TZipArchive;

enum TDesktopMode : std::uint8_t { dmExtractHere, dmExtractTo, dmExtract, dmCompress, dmAddTo };

struct TDesktopRequest
{
    TDesktopMode Mode = dmExtractHere;
    QString Target;    // the folder of dmExtractTo, the archive of dmAddTo
    QStringList Paths; // the archives to extract, or the files and folders to compress
};

class TDesktopTask
{
public:
    TDesktopTask(TPrompts &Prompts, TDesktopRequest Request);
    ~TDesktopTask();
    TDesktopTask(const TDesktopTask &) = delete;
    TDesktopTask &operator=(const TDesktopTask &) = delete;

    // Does the work and gives the exit status: 0 done, 1 an archive has problems (damaged
    // entries, entries that could not be extracted), 2 an error, a stop or a cancel. Failures
    // are reported in one message at the end.
    int Run();
    // Asks the work under way to stop at its next progress event ("Interrompi", a signal).
    void Stop();

    TProgressWindow *Window() const { return FWindow.get(); }
    // What went wrong, one line per failure, as the final message lists them.
    const QStringList &Failures() const { return FFailures; }
    // The archive that compressing made or added to, once known.
    const QString &Archive() const { return FArchive; }

    // Called at every progress event, once the window shows it.
    std::function<void()> OnProgress;

private:
    enum TOutcome : std::uint8_t { toDone, toProblems, toFailed };

    TOutcome ExtractArchive(const QString &File, const QString &Folder);
    TOutcome Compress();
    TOutcome AddTo();
    // Builds the archive at Target aside (from a copy of Target when FromCopy) and puts it in
    // place once Adds ended; a failure or a stop leaves Target as it was.
    TOutcome BuildAside(const QString &Target, bool FromCopy, bool Replace,
                        const TCreateOptions &Options);
    void AddItems(TZipArchive &Zip, bool FollowLinks);
    bool ItemsExist();
    void Bind(TZipArchive &Zip);
    void Progress(std::int64_t Current, std::int64_t Total);
    void Fail(const QString &Subject, const QString &Reason);

    TPrompts &FPrompts;
    TDesktopRequest FRequest;
    std::unique_ptr<TProgressWindow> FWindow;
    TZipArchive *FRunning = nullptr;
    bool FStopped = false;
    bool FSkipPasswords = false;
    QString FPasswordAsked;
    QStringList FFailures;
    QString FArchive;
    QElapsedTimer FSincePaint;
};
