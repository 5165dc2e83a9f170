/*
 * Loads the sample phantom into a document for the annotation tests and makes the annotation
 * records they add. The constructor loads the series once and stores the outcome in loaded, so
 * tests should check that before calling Frame or SelectedPerFrame.
 */
#pragma once

// A document over the sample phantom for the annotation tests, and the
// records they add to it.

#include <QDir>

#include <vector>

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "study/CHalvoraDoc.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"
#include "tests/study/DocTestSupport.h"

namespace doctest {

// A document holding the 12 frames of the sample phantom (48 x 48).
struct AnnotationFixture : DocFixture {
    AnnotationFixture()
    {
        view.m_bBuildVolume = false;
        const QString folder = halvora::test::FixtureFile("series/sample/CBCT");
        CDicomDir tree;
        // Only the folder's plain files, not its subfolders, go into the tree.
        BuildTreeOfFiles(tree, folder, QDir(folder).entryList(QDir::Files));
        // A failed load leaves loaded false rather than throwing.
        loaded = doc.LoadSeries(std::move(tree), 0, 0, 0).IsLoaded();
    }

    // p must be below GetFrameCount; nothing here checks it.
    MCFrame* Frame(uint32_t p) { return doc.GetSeries().GetFrame(p); }
    std::vector<int> SelectedPerFrame()
    {
        std::vector<int> selected;
        for (uint32_t p = 0; p < doc.GetFrameCount(); ++p) {
            int n = 0;
            for (const MCAnnotation* pItem : Frame(p)->Annotations().Items())
                n += pItem->IsSelected();
            selected.push_back(n);
        }
        return selected;
    }

    bool loaded = false;
};

inline MCAnnotation TextTemplate(const QString& text)
{
    MCAnnotation t = NewAnnotation(kAnnotationText);
    t.SetText(text);
    t.SetFont(QStringLiteral("DejaVu Sans"), 0.0);
    t.SetFontSize(12);
    t.SetOffset(MPoint{2, 2});
    return t;
}

inline MCAnnotation TwoPoints(int32_t kind, MPoint a, MPoint b)
{
    MCAnnotation t = NewAnnotation(kind);
    t.SetPoint(0, a);
    t.SetPoint(1, b);
    return t;
}

} // namespace doctest
