/*
 * Writes a text into the status label 标签4, replacing its whole content.
 */
#include "status.h"

#include "mainwindow.h"

#include <QLabel>

namespace ui {

void showStatus(MainWindow& window, const QString& text) {
    window.标签4->setText(text);
}

} // namespace ui
