#pragma once

class QTreeWidget;

namespace velmo {

// Tells assistive technology that the text of a list cell changed. A list
// reports only that its data changed somewhere, which a screen reader does not
// read out; a row's status is news the user follows a batch by, so its cell
// announces its new name itself.
void announceCellText(QTreeWidget* tree, int row, int column);

} // namespace velmo
