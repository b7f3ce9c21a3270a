// Dragging between the views: a move drag that names the view it came from.
#pragma once

#include <functional>

class QAbstractItemView;
class QDropEvent;
class QMimeData;
class QWidget;

// The views that may be named as a drag's source register themselves while they live.
void RegisterDragComponent(QWidget *Component);
void UnregisterDragComponent(QWidget *Component);
// The data of a drag that started in Component (a registered view).
QMimeData *NewViewDragData(QWidget *Component);
// The owner of a component may give its drags data of its own (files for other programs, say);
// the views' format is added to what NewData makes.
void SetDragDataSource(QWidget *Component, std::function<QMimeData *()> NewData);
// Starts a move drag of View's selection and returns when it has ended; the views themselves
// never remove what was dragged, their owner decides in its drop handler.
void StartViewDrag(QAbstractItemView *View);
// The live TZipListView or TZipTreeView of this program a drag started from, null for any
// other drag.
QWidget *ViewDragSource(const QDropEvent *Event);
