#pragma once

// Stand-ins for the document, the view and the prompt service, so the shell
// runs in tests without the real document and view and without blocking.

#include "app/CMainFrame.h"
#include "app/MCShellDocument.h"
#include "app/MCShellView.h"
#include "app/MCWidgetPrompt.h"

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>

// Answers at once and keeps everything it was asked.
class RecordingPrompt final : public MCWidgetPrompt {
public:
    struct Message {
        QString strText;
        QString strCaption;
        MPromptIcon icon;
    };

    int MessageBox(const QString& text, const QString& caption, MPromptIcon icon, MPromptButtons) override
    {
        m_messages.append({text, caption, icon});
        return m_nAnswer;
    }
    bool OpenUrl(const QString& url) override
    {
        m_urls.append(url);
        return m_bUrlOpens;
    }
    // What the callback does with the dialog (accept() it, click its buttons)
    // decides the result; a dialog left alone is rejected.
    int ExecDialog(QDialog& dialog) override
    {
        m_dialogs.append(dialog.windowTitle());
        if (m_onDialog)
            m_onDialog(dialog);
        return dialog.result();
    }
    // Answers file and folder choices from the queues (empty: cancelled).
    QStringList ChooseFilesToOpen(const QString& strCaption, const QString& strFolder,
        const QString& strFilter, bool bMultiple) override
    {
        m_fileChoices.append({strCaption, strFolder, strFilter, bMultiple});
        return m_fileAnswers.isEmpty() ? QStringList() : m_fileAnswers.takeFirst();
    }
    QString ChooseFolder(const QString& strCaption, const QString& strFolder) override
    {
        m_folderChoices.append({strCaption, strFolder, QString(), false});
        return m_folderAnswers.isEmpty() ? QString() : m_folderAnswers.takeFirst();
    }
    // The answer gets the default suffix as Qt's dialog adds it: to a file
    // name without a dot.
    QString ChooseTextFileToSave(const QString& strCaption, const QString& strPath, const QString& strFilter,
        const QString& strDefaultSuffix) override
    {
        m_saveChoices.append({strCaption, strPath, strFilter, false, strDefaultSuffix});
        QString answer = m_saveAnswers.isEmpty() ? QString() : m_saveAnswers.takeFirst();
        if (!answer.isEmpty() && !strDefaultSuffix.isEmpty() && !QFileInfo(answer).fileName().contains('.'))
            answer += QLatin1Char('.') + strDefaultSuffix;
        return answer;
    }
    // Save As Image's choice: the same queue; the quality stays as offered.
    QString ChooseFileToSave(
        const QString& strName, const QString& strFolder, const QString& strFilter, int& nQuality) override
    {
        Q_UNUSED(nQuality);
        m_saveChoices.append({strName, strFolder, strFilter, false});
        return m_saveAnswers.isEmpty() ? QString() : m_saveAnswers.takeFirst();
    }
    // Answers popup menus from the queue (empty: nothing chosen).
    int TrackPopupMenu(const QList<MPopupItem>& items, MPoint) override
    {
        m_popups.append(items);
        return m_popupAnswers.isEmpty() ? 0 : m_popupAnswers.takeFirst();
    }

    struct Choice {
        QString strCaption;
        QString strFolder;
        QString strFilter;
        bool bMultiple;
        QString strSuffix = {}; // a save chooser's default suffix
    };

    QList<Message> m_messages;
    QStringList m_urls;
    QStringList m_dialogs;
    int m_nAnswer = kPromptOk;
    bool m_bUrlOpens = true; // false: the desktop has no program for links
    std::function<void(QDialog&)> m_onDialog;
    QList<QStringList> m_fileAnswers;
    QStringList m_folderAnswers;
    QList<Choice> m_fileChoices;
    QList<Choice> m_folderChoices;
    QStringList m_saveAnswers;
    QList<Choice> m_saveChoices; // strFolder: the proposed path
    QList<int> m_popupAnswers;
    QList<QList<MPopupItem>> m_popups;
};

// A document with a frame count, a current position and, optionally, a header.
// Like the real document, SetCurrentFrame refreshes the bound frame.
class FakeDocument final : public MCShellDocument {
public:
    explicit FakeDocument(int nFrames = 0, int nCurrent = 0, const CTagArray* pHeader = nullptr)
        : m_nFrames(nFrames)
        , m_nCurrent(nCurrent)
        , m_pHeader(pHeader)
    {
    }

    int GetFrameCount() const override { return m_nFrames; }
    int GetCurrentFrame() override { return m_nCurrent; }
    void SetCurrentFrame(int position) override
    {
        ++m_nSetCurrentFrameCalls;
        m_nCurrent = std::clamp(position, 0, std::max(0, m_nFrames - 1));
        if (m_pFrame)
            m_pFrame->SyncCurrentFrame();
    }
    void SetCurrentFrameNoRefresh(int position) override
    {
        ++m_nNoRefreshCalls;
        m_nCurrent = std::clamp(position, 0, std::max(0, m_nFrames - 1));
    }
    void SyncViewPage() override
    {
        ++m_nSyncViewPageCalls;
        if (m_pFrame)
            m_pFrame->SyncCurrentFrame();
    }
    const CTagArray* GetMergedHeader() const override { return m_pHeader; }

    int m_nFrames;
    int m_nCurrent;
    const CTagArray* m_pHeader;
    CMainFrame* m_pFrame = nullptr;
    int m_nSetCurrentFrameCalls = 0;
    int m_nNoRefreshCalls = 0;
    int m_nSyncViewPageCalls = 0;
};

// A view that records what the frame asks of it.
class FakeView final : public QWidget, public MCShellView {
public:
    QWidget* GetWidget() override { return this; }
    ViewMode GetViewMode() const override { return m_mode; }
    void SetViewMode(ViewMode mode) override { m_mode = mode; }
    void SetZoomAllCells(double zoom) override { m_zooms.append(zoom); }

    ViewMode m_mode = kViewModeEdit;
    QList<double> m_zooms;
};
