#include "ui/ProgressWindow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TProgressWindow::TProgressWindow(QWidget *Parent)
    : QWidget(Parent, Qt::Window)
{
    setObjectName("progressWindow");
    setWindowTitle(QStringLiteral("Velarc Zip"));
    auto *column = new QVBoxLayout(this);
    TaskLabel = new QLabel(this);
    TaskLabel->setObjectName("taskLabel");
    QFont bold = TaskLabel->font();
    bold.setBold(true);
    TaskLabel->setFont(bold);
    column->addWidget(TaskLabel);
    ItemLabel = new QLabel(this);
    ItemLabel->setObjectName("itemLabel");
    // A long name is cut in its middle; the label does not widen the window.
    ItemLabel->setMinimumWidth(1);
    ItemLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(ItemLabel);
    Bar = new QProgressBar(this);
    Bar->setObjectName("progressBar");
    Bar->setRange(0, 0);
    column->addWidget(Bar);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    StopButton = new QPushButton(QStringLiteral("Interrompi"), this);
    StopButton->setObjectName("stopButton");
    row->addWidget(StopButton);
    column->addLayout(row);
    connect(StopButton, &QPushButton::clicked, this, [this] {
        if (OnStop)
            OnStop();
    });
    resize(440, sizeHint().height());
}

void TProgressWindow::SetTask(const QString &Text)
{
    TaskLabel->setText(Text);
}

void TProgressWindow::SetItem(const QString &Name)
{
    ItemLabel->setToolTip(Name);
    const int room = std::max(ItemLabel->width(), 200);
    ItemLabel->setText(ItemLabel->fontMetrics().elidedText(Name, Qt::ElideMiddle, room));
}

void TProgressWindow::SetProgress(std::int64_t Current, std::int64_t Total)
{
    if (Total <= 0) {
        Bar->setRange(0, 0);
        return;
    }
    // The bar counts in thousandths: sizes above 2 GiB do not fit its int.
    Bar->setRange(0, 1000);
    const std::int64_t done = std::clamp<std::int64_t>(Current, 0, Total);
    Bar->setValue(static_cast<int>(done * 1000 / Total));
}

void TProgressWindow::closeEvent(QCloseEvent *Event)
{
    // The work ends through its own clean-up; the task closes the window when it has.
    Event->ignore();
    if (OnStop)
        OnStop();
}
