#pragma once

// The modeless progress window of series loading and of the float-volume
// build: a small window without caption, centred over its parent, with an
// etched frame around a text ("Please wait..." at first) and a smooth progress
// bar. There is no cancel button.
//
// MCWaitProgress is the program's MCProgress: it shows the window when a loop
// opens it and hides it when the loop closes it; the window is made at the
// first opening, or before by Prepare, and kept. The loops run no events: each
// step's position pumps them here, so the window repaints while the loop
// runs. Pumping runs pending events and drops the user's input (clicks, keys,
// wheel, drops), so that nothing the user did during the progress runs in the
// middle of the loop or after it.
// Events run, and the text and the bar take the latest step, at most once a
// screen refresh: a loop that steps through hundreds of files in a fraction
// of a second is not held up by as many repaints (the last step is shown by
// Close before its pump).
// With a show delay the window appears only once a loop is still running that
// long after it opened, at its next step or at its next word that it waits
// for its workers (which comes every few milliseconds, however long one file
// takes), with its latest step: a series read from the page cache in a
// fraction of a second shows no window flashing up and going, and its
// workers do not share the processors with the window's first paint and the
// display server. Until then the steps are kept and the events pumped as
// usual, so the user's input is dropped all the same.
// A window that shows stays for a shortest time (half a second), so that it
// can be read: it shows only while the loop has at least that long to go by
// its pace so far (the time since it opened spread over the steps done) or
// by its latest step (one that has taken that long may take as long again),
// and a loop that ends sooner all the same keeps it up until then, its last
// step shown and the events pumped, the user's input dropped.

#include "study/MCProgress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;

class MCDlgWaitProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr char kDefaultText[] = "Please wait...";

    explicit MCDlgWaitProgress(QWidget* parent = nullptr);
    ~MCDlgWaitProgress() override;

    // Pushes m_strText into the text control.
    void UpdateData();

    QProgressBar* m_progress = nullptr;
    QString m_strText;

private:
    QLabel* m_pText = nullptr;
};

class MCWaitProgress final : public MCProgress {
public:
    static constexpr int kDefaultMinShownMs = 500;

    // pParent: the main window the progress window is centred over (may be
    // null); nShowDelayMs: how long a loop runs before its window shows (0:
    // at once); nMinShownMs: the shortest time a shown window stays.
    explicit MCWaitProgress(
        QWidget* pParent = nullptr, int nShowDelayMs = 0, int nMinShownMs = kDefaultMinShownMs);
    ~MCWaitProgress() override;
    MCWaitProgress(const MCWaitProgress&) = delete;
    MCWaitProgress& operator=(const MCWaitProgress&) = delete;

    // Makes the window, hidden, with its window on the screen's side, so that
    // the first loop only shows it.
    void Prepare();

    void Open() override;
    void Close() override;
    void SetRange(int nSteps) override;
    void SetText(const QString& strText) override;
    // Ends the step: the position is kept, then events are pumped.
    void SetPosition(int nPosition) override;
    // Pumps events as a step does.
    void Wait() override;
    // Shows the text and position set since the last pump and runs pending
    // events, the user's input dropped.
    void PumpEvents();

    // The window while a loop runs (hidden until the show delay has passed);
    // null otherwise.
    MCDlgWaitProgress* GetDialog() const { return m_bOpen ? m_pDialog.data() : nullptr; }

private:
    QPointer<QWidget> m_pParent;
    // Ours, unless the parent has deleted it first.
    QPointer<MCDlgWaitProgress> m_pDialog;
    bool m_bOpen = false;
    // Puts the text and position set since the last pump into the window.
    void ShowPending();
    // Centres the window over the parent and shows it.
    void ShowWindow();
    // Whether the loop, past its show delay, has long enough to go for its
    // window to stay the shortest time.
    bool HasLongToGo() const;

    int m_nShowDelayMs = 0;
    int m_nMinShownMs = 0;
    QElapsedTimer m_sinceOpen; // of the loop now running
    bool m_bShown = false; // this loop's window is on the screen
    QElapsedTimer m_sinceShown;
    // The loop's steps and its latest position (-1 before the first), and
    // since when it has stood there.
    int m_nRange = 0;
    int m_nPosition = -1;
    QElapsedTimer m_sinceStep;

    QElapsedTimer m_sincePump; // invalid until the first pump of a loop
    bool m_bTextPending = false;
    std::optional<int> m_nPendingPosition;
};
