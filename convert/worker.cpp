#include "worker.h"

#include "destination.h"
#include "files.h"
#include "naming.h"
#include "preparers.h"
#include "repaintthrottle.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "window/mainwindow.h"
#include "window/status.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <deque>
#include <exception>
#include <future>
#include <set>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace convert {

namespace {

using sources::EngineOperation;

// The engine operation of the target type with the fixed extra arguments the program uses.
platform::EngineResult convertOne(platform::ImageEngine& engine, EngineOperation operation,
                                  const std::string& source, const std::string& output) {
    switch (operation) {
    case EngineOperation::convertToJpeg:
        return engine.convertToJpeg(source, output, false, 75, true, 0);
    case EngineOperation::convertToBmp:
        return engine.convertToBmp(source, output);
    case EngineOperation::convertToTiff:
        return engine.convertToTiff(source, output, false);
    case EngineOperation::convertToPng:
        return engine.convertToPng(source, output, 24);
    case EngineOperation::convertToPpm:
        return engine.convertToPpm(source, output, true);
    case EngineOperation::convertToPgm:
        return engine.convertToPgm(source, output, true);
    case EngineOperation::convertToPbm:
        return engine.convertToPbm(source, output);
    case EngineOperation::convertToPcx:
        return engine.convertToPcx(source, output);
    case EngineOperation::convertToPic:
        return engine.convertToPic(source, output);
    case EngineOperation::convertToSgi:
        return engine.convertToSgi(source, output);
    }
    return {false, "未知的目标类型"};
}

// A failed entry stays in the list in red, with the reason as its tooltip.
void markFailed(QListWidget* list, int position, const std::string& reason) {
    if (QListWidgetItem* item = list->item(position)) {
        item->setForeground(Qt::red);
        item->setToolTip(reason.empty() ? QStringLiteral("转换失败")
                                        : QString::fromStdString(reason));
    }
}

void clearFailureMarks(QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(Qt::ForegroundRole).isValid()) {
            item->setData(Qt::ForegroundRole, QVariant());
            item->setToolTip(item->text());
        }
    }
}

// Added to the status when the disk reported an error while the run's outputs were written
// back.
const QString notDurable = QStringLiteral("写入磁盘时出错,结果文件可能未保存到磁盘。");

// The source of an entry and the output it gets by the settings read at one moment.
struct Naming {
    QByteArray source, output;
};

// How many entries are in hand at once: the one being finished and two being prepared, one
// on each preparing thread.
constexpr int kPreparingThreads = 2;
constexpr int kInHand = kPreparingThreads + 1;

// The work done for an entry ahead of its turn, and what its source and the output's folder
// were before the source was read.
struct Prepared {
    std::unique_ptr<platform::PreparedConversion> conversion;
    FileState source, folder;
    bool steady = false; // neither changed while the work was done
};

// An entry named ahead of its turn and, unless it must wait for an entry before it, handed to
// the preparing threads.
struct Ahead {
    Naming named;
    std::future<Prepared> prepared; // not valid: converted only when its turn comes
};

class Worker {
public:
    Worker(ConversionRun& run, ui::MainWindow& window, platform::ImageEngine& engine,
           const ui::UiRequests& ui)
        : run_(run), w_(window), engine_(engine), ui_(ui) {}

    void run() {
        start();
        for (run_.fileNumber = 1; run_.fileNumber <= run_.fileCount; ++run_.fileNumber) {
            if (run_.stopRequested) {
                discardWorkAhead();
                stoppedEnding();
                // The preparations still under way are thrown away when they end, on their own
                // threads, and leave nothing behind: the next run need not wait for them.
                run_.workerFinished = true;
                return;
            }
            convertEntry();
        }
        normalEnding();
    }

private:
    void setEnabled(QWidget* control, bool enabled) const {
        ui_.call([control, enabled] { control->setEnabled(enabled); });
    }
    bool isChecked(QAbstractButton* control) const {
        return ui_.call([control] { return control->isChecked(); });
    }

    // UI thread: the destination folder, as the file system's bytes.
    QByteArray destinationFolder() const { return convert::destinationFolder(w_); }

    // UI thread: the entry at `position` and its output by the destination settings now.
    Naming nameEntry(int position) const {
        Naming n;
        n.source = sources::pathAt(w_.列表框1, position);
        const bool specified = w_.单选框11->isChecked();
        const QByteArray folder = specified ? destinationFolder() : QByteArray();
        n.output = outputPath(n.source, specified, folder, run_.targetType->outputExtension);
        return n;
    }

    // One request: the controls the run takes are disabled (in this order), the target type,
    // the entry count and delete-sources are read, and the marks of an earlier run go.
    void start() {
        ui_.call([this] {
            for (QWidget* control :
                 {static_cast<QWidget*>(w_.按钮3), static_cast<QWidget*>(w_.按钮5),
                  static_cast<QWidget*>(w_.按钮1), static_cast<QWidget*>(w_.按钮2),
                  static_cast<QWidget*>(w_.选择框1)})
                control->setEnabled(false);
            run_.targetType = &chooseTargetType();
            run_.fileCount = w_.列表框1->count();
            // Disabled for the whole run, so what it says now holds to the end.
            deleteSources_ = w_.选择框1->isChecked();
            // Failures of an earlier run are tried again and no longer shown as failed.
            clearFailureMarks(w_.列表框1);
            throttle_ = std::make_unique<RepaintThrottle>(w_.列表框1);
        });
    }

    // UI thread: the first convert-to button that is on; JPEG's button is not read: JPEG is
    // the type left when none of the others is on.
    const sources::ImageType& chooseTargetType() const {
        for (int index : sources::targetRadioOrder) {
            const sources::ImageType& type = sources::imageTypes[index];
            if ((w_.*type.convertRadio)->isChecked())
                return type;
        }
        return sources::imageType("JPEG");
    }

    void convertEntry() {
        QListWidget* list = w_.列表框1;
        // With delete-sources on, converted entries have been removed and failed ones are
        // kept at the front: the next entry follows them.
        const int position = deleteSources_ ? failed_ : run_.fileNumber - 1;
        const int inHand = int(ahead_.size());
        const int wanted = std::min(kInHand, run_.fileCount - run_.fileNumber + 1) - inHand;

        // One request: this entry is named by the settings now and selected; the entries after
        // it that are not in hand yet are named to be prepared.
        struct Named {
            Naming current;
            std::vector<Naming> next;
        };
        const Named named = ui_.call([&] {
            Named n;
            n.current = nameEntry(position);
            list->setCurrentRow(position);
            if (run_.launcher)
                run_.launcher->showProgress(run_.fileNumber - 1, run_.fileCount);
            for (int i = 0; i < wanted; ++i)
                n.next.push_back(nameEntry(position + inHand + i));
            return n;
        });
        removeLeftovers(named.current.output);
        for (const Naming& next : named.next) {
            removeLeftovers(next.output);
            prepareAhead(next);
        }

        Ahead entry = std::move(ahead_.front());
        ahead_.pop_front();
        const QByteArray& source = named.current.source;
        const QByteArray& output = named.current.output;
        FileState read; // the source before it was read for this output
        platform::EngineResult result = finish(entry, named.current, read);
        const bool made = result.ok;
        bool durable = false; // flushed on its own
        if (result.ok) {
            // Named elsewhere than foreseen: an entry in hand that reads this file was read too
            // early and is converted again at its turn.
            if (output != entry.named.output)
                for (Ahead& later : ahead_)
                    if (namesSameFile(later.named.source, output))
                        later.prepared = {};
        }
        if (result.ok && deleteSources_ && !sameFile(source, output)) {
            // The source goes only once its output is safely on the disk, and only while it is
            // still the file the output was made from.
            durable = makeDurable(output);
            if (!durable)
                result = {false, "无法确认结果文件已写入磁盘,源文件未删除"};
            else if (!(fileState(source) == read))
                result = {false, "源文件在转换时被其他程序修改,源文件未删除"};
            else
                deleteFile(source); // a source that cannot be deleted simply stays
        }
        if (made && !durable)
            written_.note(output);
        // One request for the list.
        if (!result.ok) {
            ui_.call([list, position, &result] { markFailed(list, position, result.reason); });
            ++failed_;
        } else if (deleteSources_) {
            ui_.call([list, position] { list->model()->removeRow(position); });
        }
    }

    // The first time the run meets the folder of `output`: what a killed run left there goes
    // before anything is written into it.
    void removeLeftovers(const QByteArray& output) {
        const QByteArray folder = folderOf(output);
        if (cleaned_.insert(folder).second)
            engine_.removeLeftovers(folder.toStdString());
    }

    // Takes `named` in hand: handed to the preparing threads, unless its source is the output,
    // or a source to be deleted, of an entry in hand before it; then it waits for its turn.
    void prepareAhead(const Naming& named) {
        Ahead ahead{named, {}};
        for (const Ahead& earlier : ahead_)
            if (namesSameFile(named.source, earlier.named.output) ||
                (deleteSources_ && namesSameFile(named.source, earlier.named.source))) {
                ahead_.push_back(std::move(ahead));
                return;
            }
        const EngineOperation operation = run_.targetType->engineOperation;
        platform::ImageEngine& engine = engine_;
        const std::atomic<bool>& stopped = run_.stopRequested;
        ahead.prepared = preparers_.submit<Prepared>([&engine, &stopped, operation, named] {
            // Once Stop is pressed, a thread that comes free begins nothing more: an entry in
            // hand that was not prepared is converted at its turn.
            if (stopped)
                return Prepared{};
            const QByteArray folder = folderOf(named.output);
            Prepared p;
            p.source = fileState(named.source);
            p.folder = fileState(folder);
            p.conversion = engine.prepare(
                [operation](platform::ImageEngine& e, const std::string& s, const std::string& o) {
                    return convertOne(e, operation, s, o);
                },
                named.source.toStdString(), named.output.toStdString());
            p.steady = fileState(named.source) == p.source && fileState(folder).sameFile(p.folder);
            return p;
        });
        ahead_.push_back(std::move(ahead));
    }

    // The entry's conversion under the name read at its turn: its prepared output committed
    // while the source is still the file that was read, unchanged, and the output's folder the
    // one it was prepared in; otherwise the file is converted now, as it is now. `read` gets
    // the source's state before it was read.
    platform::EngineResult finish(Ahead& entry, const Naming& now, FileState& read) {
        const std::string source = now.source.toStdString(), output = now.output.toStdString();
        Prepared prepared;
        if (entry.prepared.valid() && entry.named.source == now.source) {
            try {
                prepared = entry.prepared.get();
            } catch (const std::exception&) {
                // Not prepared (no memory for it, for instance): converted here instead.
            }
        }
        if (prepared.conversion && prepared.steady && fileState(now.source) == prepared.source &&
            fileState(folderOf(now.output)).sameFile(prepared.folder)) {
            read = prepared.source;
            return prepared.conversion->commit(output);
        }
        prepared.conversion.reset(); // its temporary file and memory go first
        read = fileState(now.source);
        return convertOne(engine_, run_.targetType->engineOperation, source, output);
    }

    void discardWorkAhead() {
        ahead_.clear();
        preparers_.discard();
    }

    void giveControlsBack() {
        for (QWidget* control :
             {static_cast<QWidget*>(w_.按钮5), static_cast<QWidget*>(w_.按钮1),
              static_cast<QWidget*>(w_.按钮2), static_cast<QWidget*>(w_.选择框1)})
            setEnabled(control, true);
        // Browse stays disabled in source-location mode, as the mode switch left it.
        if (!isChecked(w_.单选框12))
            setEnabled(w_.按钮3, true);
    }

    // Both endings: the caption, and the launcher entry, show that no run is active.
    void setCaption() {
        ui_.call([this] {
            // The list shows its final state from here on.
            throttle_.reset();
            w_.按钮4->setText(QStringLiteral("开始转换"));
            if (run_.launcher)
                run_.launcher->clearProgress();
        });
    }

    void normalEnding() {
        // The outputs that no deletion made durable one by one reach the disk together.
        const bool durable = written_.sync();
        QString message = failed_ == 0
                              ? QStringLiteral("已完成转换!")
                              : QStringLiteral("已完成转换!其中%1个文件转换失败。").arg(failed_);
        if (!durable)
            message += notDurable;
        ui_.call([this, &message] { ui::showStatus(w_, message); });
        setCaption();
        if (deleteSources_) {
            // Everything goes, entries dropped during the run included, except the failed
            // entries kept at the front.
            QListWidget* list = w_.列表框1;
            const int keep = failed_;
            ui_.call([list, keep] {
                if (keep == 0)
                    list->clear();
                else
                    list->model()->removeRows(keep, list->count() - keep);
            });
        }
        giveControlsBack();
    }

    void stoppedEnding() {
        if (!written_.sync())
            ui_.call([this] { ui::showStatus(w_, notDurable); });
        setCaption();
        giveControlsBack();
    }

    ConversionRun& run_;
    ui::MainWindow& w_;
    platform::ImageEngine& engine_;
    const ui::UiRequests& ui_;
    bool deleteSources_ = false;
    int failed_ = 0;
    std::unique_ptr<RepaintThrottle> throttle_; // created and destroyed on the UI thread
    WrittenFileSystems written_;
    std::deque<Ahead> ahead_;      // the entries in hand after the one being finished, in order
    std::set<QByteArray> cleaned_; // the output folders rid of what killed runs left
    // Last, so that it goes first: no preparing thread outlives what it works with.
    Preparers preparers_{kPreparingThreads};
};

} // namespace

void runConversion(std::shared_ptr<ConversionRun> run, ui::MainWindow& window,
                   platform::ImageEngine& engine, const ui::UiRequests& ui) {
    // Made before the engine keeps anything for this thread, so it goes after all of that when
    // the thread ends: what the run's pictures took then goes back to the system instead of
    // waiting, in malloc's free lists, for a run that may never come.
#ifdef __GLIBC__
    thread_local const struct GiveMemoryBack {
        ~GiveMemoryBack() { ::malloc_trim(0); }
    } giveMemoryBack;
    (void)giveMemoryBack;
#endif
    Worker(*run, window, engine, ui).run();
    // Only now has the worker done its last step: the run control may start the next run.
    run->workerFinished = true;
}

} // namespace convert
