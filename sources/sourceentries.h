// Entries of a list box that hold file paths. A Linux path is a byte string that need not be
// valid UTF-8, so each entry keeps the exact bytes in its item data and shows a decoded form.
// Every reader of a path list uses the bytes.
#pragma once

#include <QByteArray>
#include <QString>

class QListWidget;

namespace sources {

void appendPath(QListWidget* list, const QByteArray& path);
// The path of the entry at `position`, or an empty array for a position outside the list.
QByteArray pathAt(const QListWidget* list, int position);
// Removes the entry at `position`; a position outside the list (-1 included) removes nothing.
void removeAt(QListWidget* list, int position);
// How a path is shown: UTF-8 where it is valid, otherwise GB18030 (names from Chinese Windows
// archives), otherwise with replacement characters.
QString displayPath(const QByteArray& path);

// The selected position, or -1 when no entry is selected. An entry that merely has the focus
// frame (Qt's current item after a removal, for instance) is not selected.
int selectedPosition(const QListWidget* list);
// Selects the entry at `position` (-1 selects none) as the program does it: no user-selection
// handler runs for it.
void selectPosition(QListWidget* list, int position);

} // namespace sources
