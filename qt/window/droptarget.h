#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QAbstractItemView;

namespace ui {

// Receives files dropped on a list box. A drop arrives as a text/uri-list; each entry becomes
// one line: the exact bytes of a local file's path, or an empty line for anything that is not
// a local file. The bytes are taken from the URL's percent-encoding, so names that are not
// valid UTF-8 survive.
class DropTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void registerOn(QAbstractItemView* list);
    void switchOn() { on_ = true; }
    bool isOn() const { return on_; }

    // The lines of one text/uri-list, as described above.
    static QList<QByteArray> pathsFromUriList(const QByteArray& uriList);

signals:
    void filesDropped(const QList<QByteArray>& lines);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* viewport_ = nullptr;
    bool on_ = false;
};

} // namespace ui
