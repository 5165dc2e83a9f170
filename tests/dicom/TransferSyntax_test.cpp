// The transfer-syntax table against the registry of DICOM unique identifiers
// as pydicom carries it (its UID dictionary): the name of each transfer
// syntax there says how a data set in it is encoded and which compression its
// pixel data has.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <map>

#include "dicom/TransferSyntax.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

// UID -> name of every transfer syntax of the registry.
std::map<QString, QString> RegistryTransferSyntaxes()
{
    const QByteArray listing = RunTool(Python(),
        {"-c",
            "from pydicom._uid_dict import UID_dictionary\n"
            "for uid, entry in UID_dictionary.items():\n"
            "    if entry[1] == 'Transfer Syntax':\n"
            "        print(uid + '\\t' + entry[0])\n"});
    std::map<QString, QString> syntaxes;
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2)
            syntaxes[QString::fromLatin1(fields[0])] = QString::fromLatin1(fields[1]);
    }
    return syntaxes;
}

// The family of compression a registry name names; empty for native data.
QString FamilyOfName(const QString& name)
{
    for (const char* family : {"JPEG 2000", "JPEG-LS", "JPEG", "RLE"}) {
        if (name.startsWith(QLatin1String(family)))
            return QLatin1String(family);
    }
    return QString();
}

QString FamilyOfKind(CompressionKind kind)
{
    switch (kind) {
    case CompressionKind::kJpeg:
    case CompressionKind::kJpegLossless:
        return QStringLiteral("JPEG");
    case CompressionKind::kJpegLsLossless:
    case CompressionKind::kJpegLsLossy:
        return QStringLiteral("JPEG-LS");
    case CompressionKind::kJpeg2000Lossless:
    case CompressionKind::kJpeg2000Lossy:
        return QStringLiteral("JPEG 2000");
    case CompressionKind::kRle:
        return QStringLiteral("RLE");
    default:
        return QString();
    }
}

bool IsLosslessKind(CompressionKind kind)
{
    return kind == CompressionKind::kJpegLossless || kind == CompressionKind::kJpegLsLossless
        || kind == CompressionKind::kJpeg2000Lossless;
}

} // namespace

// Every transfer syntax of the registry is read with the encoding its name
// spells (implicit VR, big endian) and explicit VR little endian otherwise,
// whether the table knows it or not. Every row of the table is a transfer
// syntax of the registry, deflated and compressed as its name says: the
// decoder family (JPEG, JPEG-LS, JPEG 2000, RLE) and lossless or not.
TEST(TransferSyntax, TableAgreesWithTheRegistry)
{
    const std::map<QString, QString> registry = RegistryTransferSyntaxes();
    ASSERT_GE(registry.size(), 40u);
    size_t nKnown = 0;
    for (const auto& [uid, name] : registry) {
        SCOPED_TRACE((uid + " " + name).toStdString());
        const MDataSetEncoding encoding = EncodingOfTransferSyntax(uid);
        EXPECT_EQ(encoding.bExplicitVR, !name.contains(QLatin1String("Implicit VR")));
        EXPECT_EQ(encoding.bLittleEndian, !name.contains(QLatin1String("Big Endian")));
        const MTransferSyntax* pRow = FindTransferSyntax(uid);
        if (pRow == nullptr) {
            EXPECT_EQ(CompressionOfTransferSyntax(uid), CompressionKind::kUnknown);
            continue;
        }
        ++nKnown;
        EXPECT_EQ(pRow->bDeflated, name.startsWith(QLatin1String("Deflated")));
        EXPECT_EQ(FamilyOfKind(pRow->kind), FamilyOfName(name));
        EXPECT_EQ(IsEncapsulatedCompression(pRow->kind), !FamilyOfName(name).isEmpty());
        // Process 16 and 18 (lossy, retired) has always been shown as "JPEG Lossless".
        const bool bLosslessName
            = (name.contains(QLatin1String("Lossless")) && !name.contains(QLatin1String("Near-Lossless")))
            || uid == QLatin1String("1.2.840.10008.1.2.4.59");
        if (!FamilyOfKind(pRow->kind).isEmpty() && pRow->kind != CompressionKind::kRle) {
            EXPECT_EQ(IsLosslessKind(pRow->kind), bLosslessName);
        }
    }
    EXPECT_EQ(nKnown, KnownTransferSyntaxes().size()) << "a row whose UID the registry does not hold";
}
