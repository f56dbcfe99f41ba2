#include "worker.h"

#include "destination.h"
#include "files.h"
#include "naming.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "window/mainwindow.h"
#include "window/status.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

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

class Worker {
public:
    Worker(ConversionRun& run, ui::MainWindow& window, platform::ImageEngine& engine,
           const ui::UiRequests& ui)
        : run_(run), w_(window), engine_(engine), ui_(ui) {}

    void run() {
        start();
        for (run_.fileNumber = 1; run_.fileNumber <= run_.fileCount; ++run_.fileNumber) {
            if (run_.stopRequested) {
                stoppedEnding();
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

    void start() {
        for (QWidget* control : {static_cast<QWidget*>(w_.按钮3), static_cast<QWidget*>(w_.按钮5),
                                 static_cast<QWidget*>(w_.按钮1), static_cast<QWidget*>(w_.按钮2),
                                 static_cast<QWidget*>(w_.选择框1)})
            setEnabled(control, false);
        run_.targetType = &chooseTargetType();
        run_.fileCount = ui_.call([this] { return w_.列表框1->count(); });
        // Failures of an earlier run are tried again and no longer shown as failed.
        ui_.call([this] { clearFailureMarks(w_.列表框1); });
    }

    // The first convert-to button that is on, each tested by a request of its own; JPEG's
    // button is not read: JPEG is the type left when none of the others is on.
    const sources::ImageType& chooseTargetType() const {
        for (int index : sources::targetRadioOrder) {
            const sources::ImageType& type = sources::imageTypes[index];
            if (isChecked(w_.*type.convertRadio))
                return type;
        }
        return sources::imageType("JPEG");
    }

    void convertEntry() {
        QListWidget* list = w_.列表框1;
        const bool deleteSources = isChecked(w_.选择框1);
        // With delete-sources on, converted entries have been removed and failed ones are
        // kept at the front: the next entry follows them.
        const int position = deleteSources ? failed_ : run_.fileNumber - 1;
        const QByteArray source =
            ui_.call([list, position] { return sources::pathAt(list, position); });

        const bool specified = isChecked(w_.单选框11);
        QByteArray folder;
        if (specified)
            folder = ui_.call([this] { return destinationFolder(w_); });
        const QByteArray output =
            outputPath(source, specified, folder, run_.targetType->outputExtension);

        ui_.call([list, position, launcher = run_.launcher, done = run_.fileNumber - 1,
                  total = run_.fileCount] {
            list->setCurrentRow(position);
            if (launcher)
                launcher->showProgress(done, total);
        });

        platform::EngineResult result = convertOne(engine_, run_.targetType->engineOperation,
                                                   source.toStdString(), output.toStdString());
        if (result.ok && deleteSources && !sameFile(source, output)) {
            // The source goes only once its output is safely on the disk.
            if (makeDurable(output))
                deleteFile(source); // a source that cannot be deleted simply stays
            else
                result = {false, "无法确认结果文件已写入磁盘,源文件未删除"};
        }
        if (!result.ok) {
            ui_.call([list, position, &result] { markFailed(list, position, result.reason); });
            ++failed_;
        } else if (deleteSources) {
            ui_.call([list, position] { list->model()->removeRow(position); });
        }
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
            w_.按钮4->setText(QStringLiteral("开始转换"));
            if (run_.launcher)
                run_.launcher->clearProgress();
        });
    }

    void normalEnding() {
        const QString message =
            failed_ == 0 ? QStringLiteral("已完成转换!")
                         : QStringLiteral("已完成转换!其中%1个文件转换失败。").arg(failed_);
        ui_.call([this, &message] { ui::showStatus(w_, message); });
        setCaption();
        if (isChecked(w_.选择框1)) {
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
        setCaption();
        giveControlsBack();
    }

    ConversionRun& run_;
    ui::MainWindow& w_;
    platform::ImageEngine& engine_;
    const ui::UiRequests& ui_;
    int failed_ = 0;
};

} // namespace

void runConversion(std::shared_ptr<ConversionRun> run, ui::MainWindow& window,
                   platform::ImageEngine& engine, const ui::UiRequests& ui) {
    Worker(*run, window, engine, ui).run();
}

} // namespace convert
