// The About box, the read-only field that never takes the caret, and the
// link controls.

#include "AppFixture.h"

#include "app/MCDlgAbout.h"
#include "app/MCEditDisabled.h"
#include "app/MCHyperlink.h"
#include "app/MakerInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

// Each case runs on a fresh fixture, whose recording prompt catches the link's request instead of
// the desktop opening it.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    // TearDown removes the prompt and the settings folder, so the next case starts empty again.
    void cleanup() { m_fixture.TearDown(); }

    void aboutBoxShowsNameVersionAndLegalTexts()
    {
        MCDlgAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Halvora"));
        QStringList labels;
        // The label texts are matched whole, so "Version 1.2.0" and "(64 bit)" must each be the
        // entire text of one label.
        for (const QLabel* label : about.findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains("Halvora"));
        QVERIFY(labels.contains("Version 1.2.0"));
        QVERIFY(labels.contains("(64 bit)"));

        const QString legal = about.GetLegalEdit()->toPlainText();
        QCOMPARE(legal, MCDlgAbout::LegalText());
        // Paragraphs are split on blank lines: four are expected, the third being the disclaimer
        // and the fourth the maker's notice.
        const QStringList paragraphs = legal.split("\n\n");
        QCOMPARE(paragraphs.size(), 4);
        QCOMPARE(paragraphs[2],
            QStringLiteral("Disclaimer. This program has no CE mark or FDA approval, and is not "
                           "to be used for clinical purposes,or in any way to affect patient "
                           "management."));
        QCOMPARE(paragraphs[3], QString::fromLatin1(kMakerNotice));

        QCOMPARE(about.GetMailLink()->text(), QString::fromLatin1(kMakerEmail));
        // The shown text is the bare address, while the URL adds the mailto: scheme in front of
        // it.
        QCOMPARE(about.GetMailLink()->Url(), QStringLiteral("mailto:") + kMakerEmail);
        QVERIFY(QUrl(about.GetMailLink()->Url()).isValid());
        QCOMPARE(about.GetWebLink()->Url(), QString::fromLatin1(kMakerWebAddress));
    }

    void linksOpenThroughThePromptAndChangeColour()
    {
        MCHyperlink link("mail me", "mailto:halvora@example.org");
        link.resize(100, 20);
        // Colours traced: unvisited blue (0,0,255), purple (128,0,128) once clicked, red (255,0,0)
        // while hovered, and purple again after leaving.
        QCOMPARE(link.CurrentColor(), QColor(0, 0, 255));
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // The click goes through the installed prompt's OpenUrl, so m_urls holds exactly the one
        // address.
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(m_fixture.m_prompt.m_urls, QStringList({"mailto:halvora@example.org"}));
        QVERIFY(link.IsVisited());
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(128, 0, 128));
        // Enter and leave events are sent directly, so hovering is tested without moving the real
        // pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&link, &enter);
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&link, &leave);
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(128, 0, 128));
    }

    void readOnlyFieldNeverTakesTheCaret()
    {
        QWidget host;
        // The line edit gives focus another place to stay, which makes the failed click and
        // setFocus checks meaningful.
        auto* other = new QLineEdit(&host);
        auto* field = new MCEditDisabled(&host);
        field->setPlainText("C:/some/folder/");
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(other);
        layout->addWidget(field);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QApplication::setActiveWindow(&host);
        other->setFocus();

        QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(!field->hasFocus());
        field->setFocus();
        QVERIFY(!field->hasFocus());
        QCOMPARE(field->textInteractionFlags(), Qt::NoTextInteraction);
        QVERIFY(field->isReadOnly());
        QCOMPARE(field->viewport()->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(field->palette().color(QPalette::Base), field->BackgroundColor());
        QCOMPARE(field->BackgroundColor(), host.palette().color(QPalette::Button));
        // Typed keys leave the text unchanged, because the field is read-only and has no text
        // interaction.
        QTest::keyClicks(field, "typed");
        QCOMPARE(field->toPlainText(), QStringLiteral("C:/some/folder/"));

        field->SetSingleLine();
        QCOMPARE(field->lineWrapMode(), QPlainTextEdit::NoWrap);
        // Single-line mode turns wrapping off and shrinks the field below three line spacings.
        QVERIFY(field->height() < 3 * field->fontMetrics().lineSpacing());
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_qtest.moc"
