// TProgressWindow, the small window that a task started from the file manager shows instead
// of the main window: what it does, the current item, a progress bar and "Interrompi".
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressWindow : public QWidget
{
public:
    explicit TProgressWindow(QWidget *Parent = nullptr);

    void SetTask(const QString &Text);
    void SetItem(const QString &Name);
    // Total 0 or less: the bar shows that work goes on without telling how much is left.
    void SetProgress(std::int64_t Current, std::int64_t Total);

    // Called when the user clicks "Interrompi" or closes the window.
    std::function<void()> OnStop;

    QLabel *TaskLabel = nullptr;
    QLabel *ItemLabel = nullptr;
    QProgressBar *Bar = nullptr;
    QPushButton *StopButton = nullptr;

protected:
    void closeEvent(QCloseEvent *Event) override;
};
