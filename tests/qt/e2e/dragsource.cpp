// A small drag source for the end-to-end test: it starts a real drag-and-drop carrying a
// text/uri-list, as a file manager does, when the left mouse button goes down in its window.
//
//   e2e_dragsource URILIST_FILE
//
// The bytes of URILIST_FILE are offered unchanged as text/uri-list. The program reports on
// standard output, one line each: "ready" once its window is shown, "started" when the drag
// begins, "accepted" when a target under the pointer has agreed to take the drop, and
// "finished copy" or "finished none" with the outcome. It keeps running after the drop, as a
// file manager does: the target fetches the dropped data from the source after the drop, so
// the source must still be there to hand it over. The caller ends it. Exit status 2 on a
// usage error.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class DragSource : public QLabel {
public:
    explicit DragSource(QByteArray uriList)
        : QLabel(QStringLiteral("drag me")), uriList_(std::move(uriList)) {
        setAlignment(Qt::AlignCenter);
        setFixedSize(120, 80);
        setWindowTitle(QStringLiteral("e2e drag source"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || started_)
            return;
        started_ = true;
        // The drag is started right away rather than after a move, so that the driver's
        // pointer moves all belong to the drag. Leaving the event loop of this handler first
        // keeps the press fully delivered before the drag takes the pointer.
        QTimer::singleShot(0, this, [this] { runDrag(); });
    }

private:
    void runDrag() {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("text/uri-list"), uriList_);
        auto* drag = new QDrag(this); // owned by this widget until exec() deletes it
        drag->setMimeData(mime.release());
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            if (action == Qt::CopyAction)
                report("accepted");
        });
        report("started");
        const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
        report(result == Qt::CopyAction ? "finished copy" : "finished none");
    }

    QByteArray uriList_;
    bool started_ = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URILIST_FILE\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    DragSource source(file.readAll());
    source.show();
    QTimer::singleShot(0, &source, [] { report("ready"); });
    return QApplication::exec();
}
