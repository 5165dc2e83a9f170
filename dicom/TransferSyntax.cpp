/*
 * Holds two constant tables and the lookups over them. One table has a row per compression kind
 * with its display name and two flags. The other has a row per known transfer syntax UID with its
 * VR form, byte order, deflation and compression kind. Lookups scan the rows in order. A kind that
 * is not listed falls back to the first row; a UID that is not listed gets a guessed encoding and
 * kUnknown.
 */
#include "dicom/TransferSyntax.h"

#include <QString>

namespace {

// bDecoded is what IsDecodedCompression reports; in the table, only kNotRead and the two JPEG-LS
// kinds have it false.
struct CompressionKindRow {
    CompressionKind kind;
    const char* pszName;
    bool bEncapsulated;
    bool bDecoded;
};

// The kNotRead row comes first because KindRow returns row 0 for any kind it does not find.
constexpr CompressionKindRow kCompressionKinds[] = {
    {CompressionKind::kNotRead, "", false, false},
    {CompressionKind::kNone, kCompressionNone, false, true},
    {CompressionKind::kUnknown, kCompressionUnknown, false, true},
    {CompressionKind::kJpeg, kCompressionJpeg, true, true},
    {CompressionKind::kJpegLossless, kCompressionJpegLossless, true, true},
    {CompressionKind::kJpegLsLossless, kCompressionJpegLsLossless, true, false},
    {CompressionKind::kJpegLsLossy, kCompressionJpegLsLossy, true, false},
    {CompressionKind::kJpeg2000Lossless, kCompressionJpeg2000Lossless, true, true},
    {CompressionKind::kJpeg2000Lossy, kCompressionJpeg2000Lossy, true, true},
    {CompressionKind::kRle, kCompressionRle, true, true},
};

constexpr const CompressionKindRow& KindRow(CompressionKind kind)
{
    // This is a linear scan; because it is constexpr, it can also run at compile time.
    for (const CompressionKindRow& row : kCompressionKinds) {
        if (row.kind == kind)
            return row;
    }
    return kCompressionKinds[0];
}

// Named flags for the columns of each row, which are UID, explicit VR, little endian, deflated and
// compression kind.
constexpr bool kExplicit = true;
constexpr bool kImplicit = false;
constexpr bool kLittle = true;
constexpr bool kBig = false;
constexpr bool kDeflated = true;
constexpr bool kPlain = false;

// The encapsulated syntaxes are all explicit VR little endian. The JPEG rows
// keep the names the program has always shown: 57 to 59, 65, 66 and 70 are
// "JPEG Lossless" (59, a lossy hierarchical process, among them), the other
// processes "JPEG".
constexpr MTransferSyntax kTransferSyntaxes[] = {
    {kImplicitVRLittleEndian, kImplicit, kLittle, kPlain, CompressionKind::kNone},
    {kExplicitVRLittleEndian, kExplicit, kLittle, kPlain, CompressionKind::kNone},
    {kDeflatedExplicitVRLittleEndian, kExplicit, kLittle, kDeflated, CompressionKind::kNone},
    {kExplicitVRBigEndian, kExplicit, kBig, kPlain, CompressionKind::kNone},
    // Papyrus 3 implicit VR little endian (retired).
    {"1.2.840.10008.1.20", kImplicit, kLittle, kPlain, CompressionKind::kNone},
    {"1.2.840.10008.1.2.4.50", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.51", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.52", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.53", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.54", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.55", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.56", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.57", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.58", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.59", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.60", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.61", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.62", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.63", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.64", kExplicit, kLittle, kPlain, CompressionKind::kJpeg},
    {"1.2.840.10008.1.2.4.65", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.66", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.70", kExplicit, kLittle, kPlain, CompressionKind::kJpegLossless},
    {"1.2.840.10008.1.2.4.80", kExplicit, kLittle, kPlain, CompressionKind::kJpegLsLossless},
    {"1.2.840.10008.1.2.4.81", kExplicit, kLittle, kPlain, CompressionKind::kJpegLsLossy},
    {"1.2.840.10008.1.2.4.90", kExplicit, kLittle, kPlain, CompressionKind::kJpeg2000Lossless},
    {"1.2.840.10008.1.2.4.91", kExplicit, kLittle, kPlain, CompressionKind::kJpeg2000Lossy},
    {"1.2.840.10008.1.2.5", kExplicit, kLittle, kPlain, CompressionKind::kRle},
};

// The root of the UIDs the standard defines.
constexpr char kDicomUidRoot[] = "1.2.840.10008";

} // namespace

const char* CompressionName(CompressionKind kind)
{
    // kNotRead and any kind not listed give an empty name.
    return KindRow(kind).pszName;
}

bool IsEncapsulatedCompression(CompressionKind kind)
{
    return KindRow(kind).bEncapsulated;
}

bool IsDecodedCompression(CompressionKind kind)
{
    return KindRow(kind).bDecoded;
}

std::span<const MTransferSyntax> KnownTransferSyntaxes()
{
    // The span views the static table, so it stays valid for the whole run.
    return kTransferSyntaxes;
}

const MTransferSyntax* FindTransferSyntax(QStringView uid)
{
    // An empty UID matches no row.
    if (uid.isEmpty())
        return nullptr;
    for (const MTransferSyntax& row : KnownTransferSyntaxes()) {
        // The UID must match a row whole, with case ignored; the first match is returned.
        if (uid.compare(QLatin1String(row.pszUid), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

MDataSetEncoding EncodingOfTransferSyntax(QStringView uid)
{
    if (const MTransferSyntax* pRow = FindTransferSyntax(uid))
        return MDataSetEncoding{pRow->bExplicitVR, pRow->bLittleEndian};
    // A UID that is not listed counts as explicit VR when it contains the standard's root, and is
    // always taken as little endian. "1.2.840.10008.1.2.4.100" gives explicit VR little endian; an
    // empty UID gives implicit VR little endian.
    return MDataSetEncoding{uid.contains(QLatin1String(kDicomUidRoot)), true};
}

CompressionKind CompressionOfTransferSyntax(QStringView uid)
{
    const MTransferSyntax* pRow = FindTransferSyntax(uid);
    // An empty or unlisted UID gives kUnknown, whose row is named kCompressionUnknown, is not
    // encapsulated and is marked decoded.
    return pRow ? pRow->kind : CompressionKind::kUnknown;
}
