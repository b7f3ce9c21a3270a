/*
 * Takes a mask and passes each search to the main window, which does the work and keeps the busy
 * state. An event filter on that window makes this one follow its moves.
 */
#include "ui/FindWindow.h"

#include "ui/MainWindow.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>

TFindWindow::TFindWindow(TMainWindow *Owner)
    : QDialog(Owner)
    , FOwner(Owner)
{
    setObjectName("findWindow");
    setWindowTitle("Cerca file");
    setFixedSize(388, 73);
    setModal(false);

    MaskLabel = new QLabel("&File:", this);
    MaskLabel->setObjectName("maskLabel");
    MaskLabel->setGeometry(8, 12, 36, 16);
    MaskEdit = new QLineEdit(this);
    MaskEdit->setObjectName("maskEdit");
    MaskEdit->setGeometry(48, 8, 332, 23);
    MaskLabel->setBuddy(MaskEdit);
    FindNextButton = new QPushButton("Cerca prossimo", this);
    FindNextButton->setObjectName("findNextButton");
    FindNextButton->setGeometry(184, 40, 104, 25);
    FindNextButton->setDefault(true);
    CancelButton = new QPushButton("&Annulla", this);
    CancelButton->setObjectName("cancelButton");
    CancelButton->setGeometry(296, 40, 84, 25);
    // Otherwise this button would become the default while it has the focus.
    CancelButton->setAutoDefault(false);
    connect(FindNextButton, &QPushButton::clicked, this, &TFindWindow::FindNextClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TFindWindow::CancelClicked);
    MaskEdit->setFocus();

    // The window lies over the main window's area and keeps its place there when that moves.
    const QRect area = Owner->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
    Owner->installEventFilter(this);
}

void TFindWindow::FindNextClicked()
{
    const QString mask = MaskEdit->text();
    if (mask.isEmpty())
        return;
    // RunCommand beeps and skips the search while another command runs, and reports what the
    // search throws. It calls the body before it returns, so capturing the local mask by reference
    // holds.
    FOwner->RunCommand([&] { FOwner->FindNext(mask, MaskEdit); });
}

void TFindWindow::CancelClicked()
{
    close();
}

bool TFindWindow::eventFilter(QObject *Watched, QEvent *Event)
{
    // Shifts by the owner's own offset: a move from (100, 100) to (130, 90) adds (30, -10),
    // keeping wherever the user dragged this window.
    if (Watched == FOwner && Event->type() == QEvent::Move) {
        const auto *moved = static_cast<QMoveEvent *>(Event);
        move(pos() + moved->pos() - moved->oldPos());
    }
    return QDialog::eventFilter(Watched, Event);
}
