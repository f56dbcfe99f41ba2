// Edit boxes that hold a folder path. A Linux path is a byte string that need not be valid
// UTF-8, so a folder the program writes into a box keeps its exact bytes next to the readable
// form the box shows. Text typed into the box stands for the bytes of its local 8-bit encoding.
#pragma once

#include <QByteArray>

class QLineEdit;

namespace ui {

// Shows `folder` in `box` (as displayPath shows it) and keeps its bytes; an empty folder
// empties the box.
void setFolder(QLineEdit* box, const QByteArray& folder);
// The folder `box` names: the bytes last written by setFolder while the box still shows what
// setFolder wrote, otherwise the box's text in its local 8-bit encoding.
QByteArray folderOf(const QLineEdit* box);

} // namespace ui
