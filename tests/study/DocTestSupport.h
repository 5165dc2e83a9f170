#pragma once

// Stand-ins for the neighbours of the series loader and the document: a
// message recorder, a progress recorder, a fake view and a fake main frame;
// and the trees of the test series.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCDocMainFrame.h"
#include "study/MCDocView.h"
#include "study/MCProgress.h"
#include "study/MCSeriesLoadResult.h"
#include "support/TestData.h"
#include "tests/study/FileSetHelpers.h"

namespace doctest {

// Keeps every message box text (with its icon) while it lives.
class RecordingPrompt final : public MCUserPrompt {
public:
    RecordingPrompt() { SetUserPrompt(this); }
    ~RecordingPrompt() override { SetUserPrompt(nullptr); }

    int MessageBox(const QString& text, const QString&, MPromptIcon icon, MPromptButtons) override
    {
        m_messages << text;
        m_icons.push_back(icon);
        return kPromptOk;
    }
    bool OpenUrl(const QString&) override { return false; }

    QStringList m_messages;
    std::vector<MPromptIcon> m_icons;
};

// The messages of the load results a test has seen, in the order the
// application shows them.
struct LoadMessages {
    // Notes the result's messages and hands the result on.
    const MCSeriesLoadResult& Note(const MCSeriesLoadResult& result)
    {
        for (const MCLoadMessage& message : result.GetMessages()) {
            m_messages << message.m_strText;
            m_icons.push_back(message.m_icon);
        }
        return result;
    }

    QStringList m_messages;
    std::vector<MPromptIcon> m_icons;
};

// Records the calls of a loop as lines: "open", "range N", "text T",
// "position N", "close". As the program's window does, it lets events run
// when a step's position is set: each such pump is recorded as "pump" and may
// run a hook.
class RecordingProgress final : public MCProgress {
public:
    void Open() override { m_calls << QStringLiteral("open"); }
    void Close() override { m_calls << QStringLiteral("close"); }
    void SetRange(int n) override { m_calls << QStringLiteral("range %1").arg(n); }
    void SetText(const QString& text) override
    {
        m_calls << QStringLiteral("text ") + text;
        m_texts << text;
    }
    void SetPosition(int n) override
    {
        m_calls << QStringLiteral("position %1").arg(n);
        m_calls << QStringLiteral("pump");
        ++m_nPumps;
        if (m_onPump)
            m_onPump();
    }

    QStringList m_calls;
    QStringList m_texts;
    int m_nPumps = 0;
    std::function<void()> m_onPump;
};

// The view as the document sees it: a four-frame page, repaint counting, and
// after a load the float volume built as the real view does.
class FakeView final : public MCDocView {
public:
    void OnSeriesLoaded(CHalvoraDoc& doc) override
    {
        ++m_nSeriesLoaded;
        doc.GetSeries().ResetOrthoMpr();
        if (m_bBuildVolume && !doc.GetVolume())
            m_bVolumeBuilt = doc.BuildVolume();
    }
    void OnSeriesClosed() override { ++m_nSeriesClosed; }
    void Repaint() override { ++m_nRepaints; }
    bool GetFourFramePage(int32_t& nFirst, int32_t& nCells) const override
    {
        nFirst = m_nFirst;
        nCells = m_nCells;
        return m_bHasPage;
    }
    void SetFourFramePageFirst(int32_t nFirst) override { m_nFirst = nFirst; }
    void ResetCurrentLayoutFirst() override { ++m_nLayoutResets; }

    bool m_bHasPage = true;
    int32_t m_nFirst = 0;
    int32_t m_nCells = 4;
    int m_nRepaints = 0;
    int m_nSeriesLoaded = 0;
    int m_nSeriesClosed = 0;
    int m_nLayoutResets = 0;
    bool m_bBuildVolume = true;
    bool m_bVolumeBuilt = false;
};

class FakeMainFrame final : public MCDocMainFrame {
public:
    void BindDocument(CHalvoraDoc* pDoc) override
    {
        ++m_nBinds;
        m_pBound = pDoc;
        m_nBoundFrames = pDoc ? pDoc->GetFrameCount() : 0;
    }
    void SyncCurrentFrame() override { ++m_nSyncs; }
    void ShowBusy(bool bBusy) override { m_busy.push_back(bBusy); }

    int m_nBinds = 0;
    int m_nSyncs = 0;
    std::vector<bool> m_busy; // ShowBusy's calls
    CHalvoraDoc* m_pBound = nullptr;
    uint32_t m_nBoundFrames = 0;
};

// A document wired to the fakes, with a memory figure of its own, made from
// the options' defaults or from the options given (as the application makes
// it from the user's).
struct DocFixture {
    DocFixture()
        : DocFixture(MCUserOptions(MCUserOptions::Init::DefaultsOnly))
    {
    }
    explicit DocFixture(const MCUserOptions& options)
        : doc(options)
    {
        doc.SetView(&view);
        doc.SetMainFrame(&frame);
        doc.SetProgress(&progress);
        doc.GetSeries().SetMemoryQuery([this] { return m_dAvailableMB; });
    }

    RecordingPrompt prompt;
    LoadMessages loads;
    RecordingProgress progress;
    FakeView view;
    FakeMainFrame frame;
    std::optional<double> m_dAvailableMB = 1.0e6; // empty: not known
    CHalvoraDoc doc;
};

// A tree read from a DICOMDIR.
inline bool LoadDicomdirTree(CDicomDir& tree, const QString& path)
{
    CDicomHeader dicomdir;
    if (!dicomdir.OpenDirectory(path))
        return false;
    tree.LoadFromDicomdir(QFileInfo(path).path(), dicomdir);
    return true;
}

// A tree of the files of one folder, in the given order (no further sorting).
inline void BuildTreeOfFiles(CDicomDir& tree, const QString& folder, const QStringList& names)
{
    CFileNames files;
    for (const QString& name : names)
        files.AddUnique(QDir(folder).filePath(name));
    tree.AddFiles(files, QString());
}

struct SeriesIndex {
    uint32_t patient = 0, study = 0, series = 0;
    bool found = false;
};

// The first series whose first image lies in a folder ending in folderSuffix.
inline SeriesIndex FindSeries(const CDicomDir& tree, const QString& folderSuffix)
{
    for (uint32_t p = 0; p < tree.GetPatients().size(); ++p)
        for (uint32_t s = 0; s < tree.GetPatients()[p]->GetStudies().size(); ++s) {
            const auto& study = tree.GetPatients()[p]->GetStudies()[s];
            for (uint32_t r = 0; r < study->GetSeriesList().size(); ++r) {
                const auto& series = study->GetSeriesList()[r];
                if (!series->GetImages().empty()
                    && QFileInfo(series->GetImageFileName(0)).path().endsWith(folderSuffix))
                    return {p, s, r, true};
            }
        }
    return {};
}

inline CDicomDirSeries* SeriesAt(const CDicomDir& tree, const SeriesIndex& index)
{
    return tree.GetPatients()[index.patient]->GetStudies()[index.study]->GetSeriesList()[index.series].get();
}

// Opens a series of a copy of tree: the document takes the copy over, as it
// takes the series dialog's tree, and tree stays for the loads that follow.
inline MCSeriesLoadResult LoadSeriesCopy(
    CHalvoraDoc& doc, const CDicomDir& tree, uint32_t nPatient, uint32_t nStudy, uint32_t nSeries)
{
    CDicomDir copy;
    copy.Copy(tree);
    return doc.LoadSeries(std::move(copy), nPatient, nStudy, nSeries);
}

} // namespace doctest
