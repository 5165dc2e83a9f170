#pragma once

// A link text: blue, purple once visited, red under the mouse; a click opens
// its URL through the prompt service.

#include <QLabel>

class MCHyperlink : public QLabel {
    Q_OBJECT
public:
    MCHyperlink(const QString& text, const QString& url, QWidget* parent = nullptr);

    QString Url() const { return m_strUrl; }
    bool IsVisited() const { return m_bVisited; }
    // The colour the text is drawn in now.
    QColor CurrentColor() const;

    static inline const QColor kLinkColor{0, 0, 255};
    static inline const QColor kVisitedColor{128, 0, 128};
    static inline const QColor kHoverColor{255, 0, 0};

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColor();

    QString m_strUrl;
    bool m_bVisited = false;
    bool m_bHover = false;
};
