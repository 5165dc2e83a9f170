#pragma once

// The About box: program name, version, the legal texts in a read-only field,
// and the maker's e-mail and web links.

#include <QDialog>

class MCEditDisabled;
class MCHyperlink;

class MCDlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgAbout(QWidget* parent = nullptr);

    // The four paragraphs of the read-only field: warning, libraries,
    // disclaimer, maker's notice.
    static QString LegalText();

    MCEditDisabled* GetLegalEdit() const { return m_pLegal; }
    MCHyperlink* GetMailLink() const { return m_pMail; }
    MCHyperlink* GetWebLink() const { return m_pWeb; }

private:
    MCEditDisabled* m_pLegal; // edit 1067
    MCHyperlink* m_pMail; // 1065
    MCHyperlink* m_pWeb; // 1066
};
