// Qt's own dialogs in Simplified Chinese: the folder dialog the program opens (Qt's own, as
// on a desktop without a platform dialog) and the buttons of message boxes and button boxes.
#include "app/qttranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// A text a Chinese reader reads: not empty and without Latin letters, apart from the key of a
// shortcut, which Chinese texts add in brackets: "选择(&C)".
bool readsChinese(QString text) {
    static const QRegularExpression shortcut(QStringLiteral("\\(&[A-Za-z]\\)$"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    text.remove(shortcut);
    return !text.isEmpty() && !latin.match(text).hasMatch();
}

} // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

    std::unique_ptr<QTranslator> translator_;

private slots:
    void initTestCase() {
        translator_ = app::installQtTranslations();
        QVERIFY2(translator_, "Qt's Chinese catalogue qtbase_zh_CN is not installed "
                              "(Debian package qt6-translations-l10n)");
    }

    void folderDialogSpeaksChinese() {
        // The dialog as QFileDialog::getExistingDirectory builds it when the platform has no
        // dialog of its own.
        QFileDialog dialog(nullptr, QStringLiteral("请选择..."), QDir::tempPath());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(label, name);
            QVERIFY2(readsChinese(label->text()), qPrintable(name + (": " + label->text())));
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->buttons().size(), 2);
        for (QAbstractButton* button : buttons->buttons())
            QVERIFY2(readsChinese(button->text()), qPrintable(button->text()));
        // The tool buttons' tips ("Back", "Create New Folder", ...) too.
        for (auto* button : dialog.findChildren<QAbstractButton*>())
            if (!button->toolTip().isEmpty())
                QVERIFY2(readsChinese(button->toolTip()), qPrintable(button->toolTip()));
    }

    void messageBoxButtonsSpeakChinese() {
        QMessageBox box(QMessageBox::Information, QStringLiteral("标题"), QStringLiteral("内容"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QDialogButtonBox others(QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                                QDialogButtonBox::No | QDialogButtonBox::Close);
        for (QAbstractButton* button : others.buttons())
            QVERIFY2(readsChinese(button->text()), qPrintable(button->text()));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "test_qttranslations.moc"
