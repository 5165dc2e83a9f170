// The paraxial line properties: the millimetre labels, the spin steps and
// their limits, what OK stores, and the view command that runs the dialog
// with the limits of the current image.

#include "ViewSeriesHarness.h"
#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "platform/Profile.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/MCDlgParaxialProperties.h"
#include "view/MCViewState.h"
#include "view/PanoramicCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Replaces the text of a number box as typing would.
void TypeInto(QSpinBox* box, const QString& text)
{
    // If the spin box has no inner line edit, QVERIFY records the failure and returns from this
    // helper only, so the calling test goes on and fails at its next check.
    QLineEdit* edit = box->findChild<QLineEdit*>();
    QVERIFY(edit);
    // The text goes through the line edit rather than setValue, so the box reads it the way it
    // reads typed input, with no clamping done here.
    edit->setText(text);
}

} // namespace

// init and cleanup give each slot its own empty profile file, fresh user options and a fresh
// document and view, so no test sees what another stored.
class ParaxialPropertiesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void labelsRoundTheSpacingToHundredths_data();
    void labelsRoundTheSpacingToHundredths();
    void typedValuesShowTheirMillimetres();
    void spinStepsStayWithinTheirLimits_data();
    void spinStepsStayWithinTheirLimits();
    void okStoresTheValuesKeptInRange_data();
    void okStoresTheValuesKeptInRange();
    void viewRunsTheDialogWithTheImageLimits_data();
    void viewRunsTheDialogWithTheImageLimits();

private:
    // This holds the Halvora.ini that MProfile writes to. cleanup resets it only after the profile
    // path is cleared.
    std::unique_ptr<QTemporaryDir> m_dir;
    MCQuietPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void ParaxialPropertiesTest::init()
{
    // The profile file is set before CreateUserOptions, so the options start from an empty file.
    // The tests rely on the defaults this gives: distance 4 and length 100.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    MProfile::SetFileForTesting(m_dir->filePath("Halvora.ini"));
    QVERIFY(CreateUserOptions());
    // A fresh prompt starts each test with no recorded messages, so okStoresTheValuesKeptInRange
    // can compare the whole message list.
    m_prompt = MCQuietPrompt();
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
}

void ParaxialPropertiesTest::cleanup()
{
    // Teardown runs in the reverse order of init: the view first, then the options, then the
    // profile path, and the directory last.
    StopViewHarness(m_doc, m_view);
    DestroyUserOptions(false);
    MProfile::SetFileForTesting({});
    m_dir.reset();
}

void ParaxialPropertiesTest::labelsRoundTheSpacingToHundredths_data()
{
    QTest::addColumn<double>("row");
    QTest::addColumn<double>("column");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("label");
    // The spacing is rounded before it is multiplied. 0.125 becomes 0.13, and 0.13 x 4 gives 0.52.
    // In the third row 0.004 becomes 0.00, so 100 pixels read 0.00 mm.
    QTest::newRow("0.125 mm counts as 0.13") << 0.125 << 7.0 << 4 << "(0.52 mm)";
    QTest::newRow("0.5 mm") << 0.5 << 7.0 << 100 << "(50.00 mm)";
    QTest::newRow("0.004 mm counts as 0") << 0.004 << 7.0 << 100 << "(0.00 mm)";
    // The lines are made in pixels of the finer spacing, either one.
    QTest::newRow("0.5 by 0.25 mm") << 0.5 << 0.25 << 4 << "(1.00 mm)";
    QTest::newRow("0.25 by 0.5 mm") << 0.25 << 0.5 << 4 << "(1.00 mm)";
}

void ParaxialPropertiesTest::labelsRoundTheSpacingToHundredths()
{
    QFETCH(double, row);
    QFETCH(double, column);
    QFETCH(int, pixels);
    QFETCH(QString, label);
    // The stored option is set before the dialog is built. OnInitDialog loads it into the distance
    // edit, which the last check confirms.
    g_userOptions->m_nParaxialDistance = pixels;
    MCDlgParaxialProperties dialog;
    dialog.m_dPixelSpacing[0] = row;
    dialog.m_dPixelSpacing[1] = column;
    // In the first three rows the column spacing of 7.0 is never the finer one, so the row spacing
    // alone sets the label.
    QVERIFY(dialog.OnInitDialog());
    QCOMPARE(dialog.DistanceLabel()->text(), label);
    QCOMPARE(dialog.DistanceEdit()->value(), pixels);
}

void ParaxialPropertiesTest::typedValuesShowTheirMillimetres()
{
    // The finer spacing here is 0.25 mm. 20 x 0.25 gives 5.00 and 60 x 0.25 gives 15.00. The
    // distance label is checked again to show that typing a length leaves it as it was.
    MCDlgParaxialProperties dialog;
    dialog.m_dPixelSpacing[0] = 0.5;
    dialog.m_dPixelSpacing[1] = 0.25;
    dialog.OnInitDialog();
    TypeInto(dialog.DistanceEdit(), "20");
    QCOMPARE(dialog.DistanceLabel()->text(), QStringLiteral("(5.00 mm)"));
    TypeInto(dialog.LengthEdit(), "60");
    QCOMPARE(dialog.LengthLabel()->text(), QStringLiteral("(15.00 mm)"));
    QCOMPARE(dialog.DistanceLabel()->text(), QStringLiteral("(5.00 mm)"));
}

void ParaxialPropertiesTest::spinStepsStayWithinTheirLimits_data()
{
    QTest::addColumn<bool>("length");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("steps"); // up-arrow steps; negative: down
    QTest::addColumn<int>("expected");
    // Limits: 300 for both.
    QTest::newRow("distance up") << false << 4 << 1 << 5;
    QTest::newRow("distance down to 0 gives 1") << false << 1 << -1 << 1;
    QTest::newRow("distance above the limit") << false << 300 << 1 << 300;
    QTest::newRow("negative distance counts as too large") << false << -5 << -1 << 300;
    // The rows show that the length steps by 2 and the distance by 1. Going down stops at 1 for
    // the distance and at 2 for the length.
    QTest::newRow("length up by 2") << true << 100 << 1 << 102;
    QTest::newRow("length 3 down gives 2") << true << 3 << -1 << 2;
    QTest::newRow("length above the limit") << true << 299 << 1 << 300;
    QTest::newRow("negative length counts as too large") << true << -8 << 1 << 300;
}

void ParaxialPropertiesTest::spinStepsStayWithinTheirLimits()
{
    QFETCH(bool, length);
    QFETCH(int, start);
    QFETCH(int, steps);
    QFETCH(int, expected);
    MCDlgParaxialProperties dialog;
    // The limits must be set before OnInitDialog. The expected labels use 0.5 mm per pixel.
    dialog.m_nMaxDistance = 300;
    dialog.m_nMaxLength = 300;
    dialog.m_dPixelSpacing[0] = 0.5;
    dialog.OnInitDialog();
    MCUpDownEdit* edit = length ? dialog.LengthEdit() : dialog.DistanceEdit();
    // A typed value, then the arrows as the user clicks them.
    TypeInto(edit, QString::number(start));
    // stepBy acts like clicks on the arrows. The value, the dialog's own member and the label must
    // all follow it.
    edit->stepBy(steps);
    QCOMPARE(edit->value(), expected);
    QCOMPARE(length ? dialog.m_nLength : dialog.m_nDistance, expected);
    const QLabel* label = length ? dialog.LengthLabel() : dialog.DistanceLabel();
    QCOMPARE(label->text(), QString::asprintf("(%.2f mm)", expected * 0.5));
}

void ParaxialPropertiesTest::okStoresTheValuesKeptInRange_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("storedDistance");
    QTest::addColumn<int>("storedLength");
    QTest::addColumn<QString>("message");
    // Zero is raised to the lowest values, 1 and 10. 1000 is lowered to the 300 limit, with no
    // message.
    QTest::newRow("0 and 0") << 0 << 0 << 1 << 10 << "";
    QTest::newRow("typed values") << 7 << 64 << 7 << 64 << "";
    // Refused with a message: what was set (here the defaults) stays, and the
    // dialog stays open showing it.
    const QString refused = QStringLiteral("The distance and the length of the lines cannot be negative    ");
    QTest::newRow("negative") << -3 << -7 << 4 << 100 << refused;
    QTest::newRow("negative distance") << -3 << 64 << 4 << 100 << refused;
    QTest::newRow("negative length") << 7 << -1 << 4 << 100 << refused;
    QTest::newRow("beyond the image") << 1000 << 1000 << 300 << 300 << "";
}

void ParaxialPropertiesTest::okStoresTheValuesKeptInRange()
{
    QFETCH(int, distance);
    QFETCH(int, length);
    QFETCH(int, storedDistance);
    QFETCH(int, storedLength);
    QFETCH(QString, message);
    MCDlgParaxialProperties dialog;
    dialog.m_nMaxDistance = 300;
    dialog.m_nMaxLength = 300;
    dialog.OnInitDialog();
    TypeInto(dialog.DistanceEdit(), QString::number(distance));
    TypeInto(dialog.LengthEdit(), QString::number(length));
    // accept runs the dialog's own check. A refusal shows the message through the prompt and
    // leaves the result Rejected.
    dialog.accept();
    QCOMPARE(m_prompt.m_texts, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialog.result(), int(message.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    if (!message.isEmpty()) {
        QCOMPARE(dialog.DistanceEdit()->value(), storedDistance);
        QCOMPARE(dialog.LengthEdit()->value(), storedLength);
    }
    // This is checked on both paths. After a refusal the options still hold the defaults 4 and
    // 100.
    QCOMPARE(g_userOptions->m_nParaxialDistance, storedDistance);
    QCOMPARE(g_userOptions->m_nParaxialLength, storedLength);
    // And they reach the profile with the other options.
    g_userOptions->Save();
    QCOMPARE(MProfile::GetInt("UserOptions", "Paraxial Distance", -1), storedDistance);
    QCOMPARE(MProfile::GetInt("UserOptions", "Paraxial Length", -1), storedLength);
}

void ParaxialPropertiesTest::viewRunsTheDialogWithTheImageLimits_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("label"); // of the default distance 4
    // With no series, the limit is 512 and 4 pixels read 4.00 mm. The "wide" series is limited by
    // its 48 rows, and 0.13 x 4 gives 0.52.
    QTest::newRow("no series") << QString() << 512 << "(4.00 mm)";
    QTest::newRow("80 x 48 at 0.125 mm") << "wide" << 48 << "(0.52 mm)";
}

void ParaxialPropertiesTest::viewRunsTheDialogWithTheImageLimits()
{
    QFETCH(QString, series);
    QFETCH(int, limit);
    QFETCH(QString, label);
    if (!series.isEmpty())
        QVERIFY(LoadViewSeries(*m_doc, series));
    // The runner stores -2 when the two limits differ, so unequal limits fail the comparison with
    // the single expected limit.
    int seenLimit = -1;
    QString seenLabel;
    bool accept = false;
    // The runner stands in for the modal run and returns its result code. Any other dialog the
    // view might run is rejected.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto* properties = qobject_cast<MCDlgParaxialProperties*>(&dialog);
        if (!properties)
            return int(QDialog::Rejected);
        seenLimit = properties->m_nMaxDistance == properties->m_nMaxLength ? properties->m_nMaxLength : -2;
        seenLabel = properties->DistanceLabel()->text();
        // 40 is typed in both runs. Only the accepting run may store it.
        TypeInto(properties->LengthEdit(), "40");
        if (!accept)
            return int(QDialog::Rejected);
        properties->accept();
        return properties->result();
    });
    // Cancel changes nothing.
    m_view->PanoramicCommands().OnParaxialProperties();
    QCOMPARE(seenLimit, limit);
    QCOMPARE(seenLabel, label);
    // The length stays at the default 100 after the cancelled run.
    QCOMPARE(m_view->PanoramicCommands().ParaxialLength(), 100);
    accept = true;
    // The second run accepts. The distance stays 4 because only the length was typed, and the user
    // option takes the new length as well.
    m_view->PanoramicCommands().OnParaxialProperties();
    QCOMPARE(m_view->PanoramicCommands().ParaxialLength(), 40);
    QCOMPARE(m_view->PanoramicCommands().ParaxialDistance(), 4);
    QCOMPARE(g_userOptions->m_nParaxialLength, 40);
}

// QTEST_MAIN provides main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ParaxialPropertiesTest)
#include "paraxialproperties_qtest.moc"
