/*
 * Marks a drag that starts in a view with the process id and the address of the component it began
 * in, and reads that mark back on the drop side. Registered components sit in one shared set;
 * optional makers of further drag data sit in a hash under the same pointers. StartViewDrag builds
 * its data through NewViewDragData and returns once the drag has ended, while ViewDragSource names
 * a component only if the mark fits a pointer still in the set.
 */
#include "views/ViewDrag.h"

#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QSet>

namespace {

const QString kDragFormat = QStringLiteral("application/x-velarczip-view-items");

QSet<const QWidget *> &Components()
{
    static QSet<const QWidget *> components;
    return components;
}

QHash<const QWidget *, std::function<QMimeData *()>> &DataSources()
{
    static QHash<const QWidget *, std::function<QMimeData *()>> sources;
    return sources;
}

// The component a widget belongs to: the list owns two inner views.
QWidget *ComponentOf(QObject *Object)
{
    for (; Object; Object = Object->parent())
        if (qobject_cast<TZipListView *>(Object) || qobject_cast<TZipTreeView *>(Object))
            return static_cast<QWidget *>(Object);
    return nullptr;
}

} // namespace

void RegisterDragComponent(QWidget *Component)
{
    Components().insert(Component);
}

void UnregisterDragComponent(QWidget *Component)
{
    Components().remove(Component);
    DataSources().remove(Component);
}

void SetDragDataSource(QWidget *Component, std::function<QMimeData *()> NewData)
{
    DataSources().insert(Component, std::move(NewData));
}

QMimeData *NewViewDragData(QWidget *Component)
{
    const auto source = DataSources().constFind(Component);
    QMimeData *data = source != DataSources().cend() && *source ? (*source)() : nullptr;
    // A maker that is unset or returns null still gives a drag, with the mark as its only format.
    if (!data)
        data = new QMimeData;
    // The process and the component: a drag from another program never names a view here.
    data->setData(kDragFormat, QByteArray::number(QCoreApplication::applicationPid()) + ' '
                                   + QByteArray::number(quintptr(Component)));
    return data;
}

void StartViewDrag(QAbstractItemView *View)
{
    // Qt deletes the drag object after the drag, and the data with it.
    auto *drag = new QDrag(View);
    QMimeData *data = NewViewDragData(ComponentOf(View));
    drag->setMimeData(data);
    // Files offered to other programs may also be copied there; inside the window it is a move.
    const Qt::DropActions actions =
        data->hasUrls() ? Qt::MoveAction | Qt::CopyAction : Qt::DropActions(Qt::MoveAction);
    drag->exec(actions, Qt::MoveAction);
}

QWidget *ViewDragSource(const QDropEvent *Event)
{
    const QMimeData *data = Event->mimeData();
    if (!data || !data->hasFormat(kDragFormat))
        return nullptr;
    const QList<QByteArray> parts = data->data(kDragFormat).split(' ');
    if (parts.size() != 2 || parts[0].toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    bool ok = false;
    const quintptr address = parts[1].toULongLong(&ok);
    // The address is only compared as a number, not followed, so a component unregistered during
    // the drag yields null.
    for (const QWidget *component : std::as_const(Components()))
        if (ok && quintptr(component) == address)
            return const_cast<QWidget *>(component);
    return nullptr;
}
