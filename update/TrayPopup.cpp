/*
 * Shows small notifications that slide up from the bottom right of the work area and stack above
 * one another. TTrayPopup holds the settings; ShowPopUp picks a free slot and builds a
 * TPopUpWindow, which takes its own copy, so later changes do not reach windows already on screen.
 * From there each window runs by itself: slide in, wait, slide out, close. A click on its
 * TPopUpLink opens the address and closes it at once.
 */
#include "update/TrayPopup.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>

#include <algorithm>

TPopUpLink::TPopUpLink(const QColor &TextColor, const QColor &HoverColor, QWidget *parent)
    : QLabel(parent)
    , FTextColor(TextColor)
    , FHoverColor(HoverColor)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    // Applies the normal colour from the start; until a mouse event the label would otherwise show
    // the default palette.
    SetHot(false);
}

void TPopUpLink::SetHot(bool Hot)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Hot ? FHoverColor : FTextColor);
    setPalette(colours);
    QFont textFont = font();
    textFont.setUnderline(Hot);
    setFont(textFont);
}

void TPopUpLink::enterEvent(QEnterEvent *event)
{
    SetHot(true);
    QLabel::enterEvent(event);
}

void TPopUpLink::leaveEvent(QEvent *event)
{
    SetHot(false);
    QLabel::leaveEvent(event);
}

void TPopUpLink::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even if the mouse has moved off it, so a
    // press dragged outside the text does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    else
        QLabel::mouseReleaseEvent(event);
}

TPopUpWindow::TPopUpWindow(const TTrayPopup &Owner, int Slot)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus)
    , FSlot(Slot)
    , FURL(Owner.URL)
    , FOpener(Owner.Opener)
    , FGradientStart(Owner.GradientStart)
    , FGradientEnd(Owner.GradientEnd)
    , FAnimation(new QPropertyAnimation(this, "pos", this))
{
    setObjectName(QStringLiteral("popUpWindow"));
    // Closing is what frees the window; the QPointer kept in TTrayPopup then turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A notification left on screen must not keep the program running after its main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(Owner.Width, Owner.Height);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconImage"));
    icon->setGeometry(4, 4, 32, 32);
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon->setPixmap(picture.pixmap(32, 32));

    TitleLabel = new QLabel(Owner.Title, this);
    TitleLabel->setObjectName(QStringLiteral("titleLabel"));
    TitleLabel->setGeometry(40, 4, width() - 44, 32);
    QFont titleFont = TitleLabel->font();
    titleFont.setBold(true);
    TitleLabel->setFont(titleFont);

    TextLabel = new TPopUpLink(Owner.TextColor, Owner.HoverColor, this);
    TextLabel->setObjectName(QStringLiteral("textLabel"));
    TextLabel->setGeometry(6, 40, width() - 12, height() - 46);
    TextLabel->setText(QString(Owner.Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    connect(TextLabel, &TPopUpLink::clicked, this, &TPopUpWindow::TextClicked);

    // Stack from the corner of the work area nearest the task bar's usual place.
    QRect area(0, 0, 800, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    const int x = area.x() + area.width() - width();
    const int edge = area.y() + area.height();
    // Just below the work area: the slide in starts here and the slide out ends here.
    FOutside = QPoint(x, edge);
    move(FOutside);

    FStayTimer.setSingleShot(true);
    FStayTimer.setInterval(Owner.TimeToShowMs);
    connect(&FStayTimer, &QTimer::timeout, this, [this] { SlideTo(FOutside, true); });

    FAnimation->setDuration(Owner.AnimationMs);
    // Each slot is one window height further up. With a work area 1040 high from 0 and a height of
    // 121, slot 0 rests at y 919 and slot 1 at 798.
    SlideTo(QPoint(x, edge - height() * (FSlot + 1)), false);
}

void TPopUpWindow::SlideTo(const QPoint &Target, bool CloseWhenDone)
{
    FAnimation->stop();
    // Drops the handler of the previous slide. Without this both would run at the end of the slide
    // out, and handlers would pile up.
    FAnimation->disconnect(this);
    // Starts from the present position, so a slide begun midway does not jump.
    FAnimation->setStartValue(pos());
    FAnimation->setEndValue(Target);
    connect(FAnimation, &QPropertyAnimation::finished, this, [this, CloseWhenDone] {
        if (CloseWhenDone)
            close();
        else if (!underMouse())
            FStayTimer.start();
    });
    FAnimation->start();
}

void TPopUpWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, FGradientStart);
    gradient.setColorAt(1, FGradientEnd);
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(128, 128, 128));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
    // reduced by one to keep the right and bottom edges inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TPopUpWindow::enterEvent(QEnterEvent *event)
{
    FStayTimer.stop();
    QWidget::enterEvent(event);
}

void TPopUpWindow::leaveEvent(QEvent *event)
{
    // During a slide the finished handler decides about the timer. At rest, leaving starts the
    // full waiting time again, not the remainder.
    if (FAnimation->state() != QAbstractAnimation::Running)
        FStayTimer.start();
    QWidget::leaveEvent(event);
}

void TPopUpWindow::TextClicked()
{
    const QUrl url(FURL);
    if (FOpener)
        FOpener(url);
    else
        QDesktopServices::openUrl(url);
    close();
}

TTrayPopup::TTrayPopup(QObject *parent)
    : QObject(parent)
{}

TTrayPopup::~TTrayPopup()
{
    // The windows are created without a parent, so Qt does not delete them along with this object.
    // Those already gone are null here, and deleting null does nothing.
    for (const QPointer<TPopUpWindow> &popUp : FPopUps)
        delete popUp.data();
}

void TTrayPopup::ShowPopUp()
{
    FPopUps.removeAll(nullptr);
    // The lowest place no notification holds, so a gap left by a closed one is filled first.
    const QList<TPopUpWindow *> shown = PopUps();
    int slot = 0;
    // With slots 0 and 2 taken, the search stops at 1.
    while (std::any_of(shown.begin(), shown.end(),
                       [slot](TPopUpWindow *p) { return p->Slot() == slot; }))
        ++slot;
    auto *popUp = new TPopUpWindow(*this, slot);
    FPopUps.append(popUp);
    popUp->show();
}

QList<TPopUpWindow *> TTrayPopup::PopUps() const
{
    QList<TPopUpWindow *> visible;
    // A closed window may still await its deletion, so a non-null pointer alone does not mean it
    // is on screen.
    for (const QPointer<TPopUpWindow> &popUp : FPopUps)
        if (popUp && popUp->isVisible())
            visible.append(popUp);
    return visible;
}
