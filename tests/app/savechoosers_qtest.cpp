// The widget prompt's save choosers in Qt's own file dialog, typed into as a
// user types: a name without extension gets the chooser's default suffix
// before the dialog asks about overwriting, so every name that would replace
// a file is asked about, and the name answered is the one asked about.

#include "app/MCWidgetPrompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs fn on the modal widget of type T once it shows; looks for it every
// 10 ms, about five seconds long, or until bGone says there is nothing more
// to wait for.
template <typename T>
void WhenShown(
    std::function<void(T&)> fn, std::function<bool()> bGone = [] { return false; }, int nTries = 500)
{
    QTimer::singleShot(10, [fn, bGone, nTries] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget()))
            fn(*widget);
        else if (!bGone() && nTries > 0)
            WhenShown<T>(fn, bGone, nTries - 1);
    });
}

} // namespace

class SaveChoosersTest : public QObject {
    Q_OBJECT

private slots:
    void nameTypedWithoutExtensionIsAskedAboutWithIt_data()
    {
        QTest::addColumn<bool>("bImage"); // the image chooser, else the text one
        QTest::addColumn<QString>("suffix"); // the text chooser's default suffix
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("bReplace"); // the answer to the question
        QTest::addColumn<QString>("asked"); // the name asked about; empty: none
        QTest::addColumn<QString>("chosen"); // empty: nothing chosen

        struct Row {
            const char* pszName;
            bool bImage;
            const char *pszSuffix, *pszExisting, *pszTyped;
            bool bReplace;
            const char *pszAsked, *pszChosen;
        };
        const Row rows[] = {
            {"no extension, kept", false, "mpr", "plan.mpr", "plan", false, "plan.mpr", ""},
            {"no extension, replaced", false, "mpr", "plan.mpr", "plan", true, "plan.mpr", "plan.mpr"},
            {"extension typed", false, "mpr", "plan.mpr", "plan.mpr", true, "plan.mpr", "plan.mpr"},
            {"new name", false, "mpr", "plan.mpr", "other", true, "", "other.mpr"},
            {"other extension typed", false, "mpr", "plan.mpr", "plan.bak", true, "", "plan.bak"},
            {"pdf", false, "pdf", "report.pdf", "report", false, "report.pdf", ""},
            {"no default suffix", false, "", "notes", "notes", false, "notes", ""},
            {"no default suffix, another file", false, "", "notes.txt", "notes", true, "", "notes"},
            {"image", true, "", "shot.bmp", "shot", false, "shot.bmp", ""},
        };
        for (const Row& row : rows)
            QTest::newRow(row.pszName)
                << row.bImage << QString(row.pszSuffix) << QString(row.pszExisting) << QString(row.pszTyped)
                << row.bReplace << QString(row.pszAsked) << QString(row.pszChosen);
    }

    void nameTypedWithoutExtensionIsAskedAboutWithIt()
    {
        QFETCH(bool, bImage);
        QFETCH(QString, suffix);
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, bReplace);
        QFETCH(QString, asked);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QString question;
        bool bTyped = false;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            if (!edit || !buttons || !dialog.testOption(QFileDialog::DontUseNativeDialog)) {
                dialog.reject();
                return;
            }
            // The name as the user leaves it in the edit (the dialog's
            // completion from the folder's names declined), typed into the
            // edit with the keyboard's focus as a user types.
            QApplication::setActiveWindow(&dialog);
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, typed);
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            edit->setText(typed);
            const QPointer<QFileDialog> guard(&dialog);
            WhenShown<QMessageBox>(
                [&question, bReplace](QMessageBox& box) {
                    question = box.text();
                    box.button(bReplace ? QMessageBox::Yes : QMessageBox::No)->click();
                },
                [guard] { return guard.isNull() || !guard->isVisible(); });
            QPushButton* save = buttons->button(QDialogButtonBox::Save);
            bTyped = save && save->isEnabled();
            if (bTyped)
                save->click();
            // Still open after "No": the user cancels.
            if (dialog.isVisible())
                dialog.reject();
        });

        MCQtPrompt prompt;
        int nQuality = 95;
        const QString result = bImage
            ? prompt.ChooseFileToSave(QStringLiteral("proposed"), dir.path(),
                QStringLiteral("Bitmap Files (*.bmp)|*.bmp||"), nQuality)
            : prompt.ChooseTextFileToSave(QStringLiteral("Save As"), dir.filePath(QStringLiteral("proposed")),
                QStringLiteral("Files (*)"), suffix);
        QVERIFY(bTyped);
        if (asked.isEmpty()) {
            QCOMPARE(question, QString());
        } else {
            QVERIFY2(question.startsWith(asked + QStringLiteral(" already exists")), qPrintable(question));
            // The words the print dialog asks in too.
            QCOMPARE(question, QString::fromLatin1(kReplaceFileQuestion).arg(asked));
        }
        QCOMPARE(result, chosen.isEmpty() ? QString() : dir.filePath(chosen));
    }

    // The same question asked through the widget prompt (the print dialog
    // asks it so) answers No to Enter, as the file dialog's does.
    void replaceQuestionAnswersNoToEnter()
    {
        QString text;
        WhenShown<QMessageBox>([&text](QMessageBox& box) {
            text = box.text();
            QTest::keyClick(&box, Qt::Key_Return);
        });
        MCQtPrompt prompt;
        const QString question = QString::fromLatin1(kReplaceFileQuestion).arg(QStringLiteral("one.pdf"));
        QCOMPARE(
            prompt.MessageBox(question, QStringLiteral("Print"), MPromptIcon::Warning, MPromptButtons::YesNo),
            int(kPromptNo));
        QCOMPARE(text, question);
    }
};

QTEST_MAIN(SaveChoosersTest)
#include "savechoosers_qtest.moc"
