#include "window/announce.h"

#include <QAccessible>
#include <QTreeWidget>

namespace velmo {

void announceCellText(QTreeWidget* tree, int row, int column)
{
    // Without a listener there is nobody to tell, and nothing is built for one.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tree);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(row, column) : nullptr;
    if (!cell)
        return;
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace velmo
