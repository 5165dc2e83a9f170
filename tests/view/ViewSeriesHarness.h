#pragma once

// A study view on a fresh document, shown offscreen, and the pydicom-made
// fixture series of tests/fixtures/make-viewseries, for the widget tests.

#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/MCViewState.h"

#include "support/RecordingPrompt.h"
#include <QDir>

#include <QtTest>

#include <memory>

using MCQuietPrompt = halvora::test::MCRecordingPrompt;

// Makes the document (from the options, as the application makes it) and its
// view (600 x 500, shown) with the prompt installed; false when the window
// was never exposed.
inline bool StartViewHarness(std::unique_ptr<CHalvoraDoc>& doc, std::unique_ptr<CHalvoraView>& view,
    MCUserPrompt& prompt, const MCUserOptions& options = MCUserOptions(MCUserOptions::Init::DefaultsOnly))
{
    SetUserPrompt(&prompt);
    doc = std::make_unique<CHalvoraDoc>(options);
    doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
    view = std::make_unique<CHalvoraView>();
    view->SetDocument(doc.get());
    doc->SetView(view.get());
    view->resize(600, 500);
    view->show();
    return QTest::qWaitForWindowExposed(view.get());
}

inline void StopViewHarness(std::unique_ptr<CHalvoraDoc>& doc, std::unique_ptr<CHalvoraView>& view)
{
    view.reset();
    doc.reset();
    SetUserPrompt(nullptr);
}

// Sets one field of the view's current text styles.
template <typename Field, typename Value>
void SetTextStyle(CHalvoraView& view, Field MCTextStyles::*field, const Value& value)
{
    MCTextStyles styles = view.State().Styles();
    styles.*field = value;
    view.State().SetStyles(styles);
}

// Sets one current colour of the view's text styles.
inline void SetTextColor(CHalvoraView& view, int32_t kind, MColorRef color)
{
    MCTextStyles styles = view.State().Styles();
    styles.SetColor(kind, color);
    view.State().SetStyles(styles);
}

// Loads the files of a fixture folder (relative to the fixtures, in name
// order) as one series.
inline bool LoadFixtureSeries(CHalvoraDoc& doc, const QString& folder)
{
    const QDir dir(halvora::test::FixtureFile(folder));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    return doc.LoadSeries(std::move(tree), 0, 0, 0).IsLoaded();
}

// Loads the fixture series viewseries/<series>.
inline bool LoadViewSeries(CHalvoraDoc& doc, const QString& series)
{
    return LoadFixtureSeries(doc, "viewseries/" + series);
}
