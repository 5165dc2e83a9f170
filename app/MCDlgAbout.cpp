/*
 * Builds the About dialog in its constructor: a header grid with the program icon beside the name,
 * the version, a "(64 bit)" line and the maker's notice, then the read-only legal field, the
 * e-mail and web links and an OK button. LegalText is static, so its paragraphs can be had without
 * a dialog. The constructor puts those paragraphs into the field, and the getters hand out the
 * field and the two links.
 */
#include "app/MCDlgAbout.h"

#include "app/MCEditDisabled.h"
#include "app/MCHyperlink.h"
#include "app/MakerInfo.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

MCDlgAbout::MCDlgAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("AboutDialog");
    setWindowTitle(QStringLiteral("About Halvora"));

    auto* icon = new QLabel(this);
    // The SVG resource is rendered at 48 by 48 pixels, and the label keeps that pixmap rather than
    // the icon.
    icon->setPixmap(QIcon(QStringLiteral(":/icons/halvora.svg")).pixmap(48, 48));

    auto* name = new QLabel(QString::fromLatin1(kAppTitle), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* version = new QLabel(QString::fromLatin1(kAppVersionText), this);
    auto* bits = new QLabel(QStringLiteral("(64 bit)"), this); // static 1068
    bits->setObjectName("1068");
    auto* notice = new QLabel(QString::fromLatin1(kMakerNotice), this);

    m_pLegal = new MCEditDisabled(this);
    m_pLegal->setObjectName("1067");
    m_pLegal->setPlainText(LegalText());
    m_pLegal->setMinimumSize(420, 160);

    // The link shows the bare address and opens a target built from it: "mailto:" followed by the
    // same address.
    m_pMail = new MCHyperlink(QString::fromLatin1(kMakerEmail),
        QStringLiteral("mailto:%1").arg(QString::fromLatin1(kMakerEmail)), this);
    m_pMail->setObjectName("1065");
    m_pWeb
        = new MCHyperlink(QString::fromLatin1(kMakerWebAddress), QString::fromLatin1(kMakerWebAddress), this);
    m_pWeb->setObjectName("1066");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* header = new QGridLayout;
    // The icon spans all four rows of column 0, aligned to the top, and column 1 takes all spare
    // width.
    header->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    header->addWidget(name, 0, 1);
    header->addWidget(version, 1, 1);
    header->addWidget(bits, 2, 1);
    header->addWidget(notice, 3, 1);
    header->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    // Stretch 1 gives the legal field all extra height when the dialog grows, while the links and
    // buttons keep their size.
    layout->addWidget(m_pLegal, 1);
    layout->addWidget(m_pMail);
    layout->addWidget(m_pWeb);
    layout->addWidget(buttons);

    // The read-only field is meant to have the focus; it refuses it, so no caret shows.
    m_pLegal->setFocus();
}

QString MCDlgAbout::LegalText()
{
    // The paragraphs are joined by blank lines, and the maker's notice closes the text, so it
    // shows both in the header and at the end of the field.
    return QStringLiteral(
               "Warning: this program is protected by copyright. It is provided as it is, without "
               "warranty of any kind; its makers are not liable for any damage that comes from its use.\n\n")
        + QStringLiteral("This program decodes JPEG and lossless JPEG images with the JPEG library of the "
                         "Independent JPEG Group and reads and writes JPEG 2000 images with the OpenJPEG "
                         "library.\n\n")
        + QStringLiteral("Disclaimer. This program has no CE mark or FDA approval, and is not to be used for "
                         "clinical purposes,or in any way to affect patient management.\n\n")
        + QString::fromLatin1(kMakerNotice);
}
