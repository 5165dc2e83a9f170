/*
 * Renders element values as display text and builds the header viewer's listing from them.
 * ValueToText picks a form by VR: a binary number for a short value with no VR, decoded text, a
 * placeholder for sequences and bulk data, or numbers joined by JoinValues. DumpTagText walks the
 * element tree depth-first and carries the character set down. DumpTag encodes the result as
 * UTF-16LE. The editability tests look only at group and element, plus the dictionary VR for
 * annotation text.
 */
#include "dicom/TagListing.h"

#include <cstring>

#include <QIODevice>
#include <QtEndian>

#include "dicom/CDicomTag.h"
#include "dicom/DicomCharset.h"

namespace {

// Text values longer than this many bytes are shown as a placeholder and are not read.
constexpr uint32_t kLongTextLimit = 127;
// Names of 48 characters or more are cut to 45 plus "...", then padded to 48.
constexpr int kNameColumn = 48;

template <typename T> T ReadLittle(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

QString Hex4(uint32_t n)
{
    // E.g. 0x7fe0 gives "7FE0" and 0x10 gives "0010".
    return QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper();
}

QString FixedNumber(double value)
{
    return QString::number(value, 'f', 6);
}

// Every value of the given size read by 'format', each followed by a blank,
// with 'separator' between them.
template <typename T, typename Format>
QString JoinValues(const uint8_t* p, uint32_t nLength, const QString& separator, Format format)
{
    QString strText;
    // Bytes beyond the last whole value are ignored: 5 bytes of US give 2 values, e.g. "1 \2 "
    // with a backslash separator.
    const uint32_t nCount = nLength / sizeof(T);
    for (uint32_t i = 0; i < nCount; ++i) {
        if (i > 0)
            strText += separator;
        strText += format(ReadLittle<T>(p + size_t(i) * sizeof(T)));
        strText += ' ';
    }
    return strText;
}

QString IntegerValues(const QString& vr, const uint8_t* p, uint32_t nLength, const QString& separator)
{
    if (vr == QLatin1String("US"))
        return JoinValues<uint16_t>(p, nLength, separator, [](uint16_t v) { return QString::number(v); });
    if (vr == QLatin1String("SS"))
        return JoinValues<int16_t>(p, nLength, separator, [](int16_t v) { return QString::number(v); });
    if (vr == QLatin1String("UL"))
        return JoinValues<uint32_t>(p, nLength, separator, [](uint32_t v) { return QString::number(v); });
    // Any other integer VR is read as signed 32-bit.
    return JoinValues<int32_t>(p, nLength, separator, [](int32_t v) { return QString::number(v); });
}

QString FloatValues(const QString& vr, const uint8_t* p, uint32_t nLength, const QString& separator)
{
    if (vr == QLatin1String("FL"))
        return JoinValues<float>(p, nLength, separator, [](float v) { return FixedNumber(v); });
    return JoinValues<double>(p, nLength, separator, [](double v) { return FixedNumber(v); });
}

// An AT value: "gggg, eeee". A value shorter than its 4 bytes shows the bytes
// that are there.
QString AttributeTagText(const uint8_t* p, uint32_t nLength)
{
    if (nLength >= 4)
        return Hex4(ReadLittle<uint16_t>(p)) + QStringLiteral(", ") + Hex4(ReadLittle<uint16_t>(p + 2));
    // A one-byte value shows that byte as two hex digits. Two or three bytes show the first pair
    // as one 16-bit number, then the third byte if there is one.
    if (nLength == 1)
        return QStringLiteral("%1").arg(p[0], 2, 16, QLatin1Char('0')).toUpper();
    QString strText = Hex4(ReadLittle<uint16_t>(p));
    if (nLength == 3)
        strText += QStringLiteral(", ") + QStringLiteral("%1").arg(p[2], 2, 16, QLatin1Char('0')).toUpper();
    return strText;
}

void WriteText(QIODevice* pFile, const QString& strText)
{
    // Each UTF-16 unit becomes two little-endian bytes; no byte order mark is written here.
    QByteArray bytes(strText.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < strText.size(); ++i)
        qToLittleEndian<uint16_t>(strText.at(i).unicode(), bytes.data() + 2 * i);
    pFile->write(bytes);
}

bool IsItemGroup(const CDicomTag* pTag)
{
    return pTag->GetGroup() == kItemGroup;
}

} // namespace

QString CDicomTag::ValueToText(const QString& strCharset) const
{
    const uint32_t nLength = GetLength();
    if (nLength == 0)
        return QString();
    const QString& vr = m_vr.GetVR();
    const uint8_t* p = m_value.GetBytes();

    // With no VR, a value of 1, 2, 4 or 8 bytes that has any byte below 32 or above 200 is taken
    // as a number: bytes 01 00 give 1, and eight-byte values print "0". Values made only of
    // printable bytes fall through.
    if (vr.isEmpty() && p && (nLength == 1 || nLength == 2 || nLength == 4 || nLength == 8)) {
        bool bBinary = false;
        for (uint32_t i = 0; i < nLength; ++i)
            bBinary = bBinary || p[i] < 32 || p[i] > 200;
        if (bBinary) {
            switch (nLength) {
            case 1:
                return QString::number(ReadLittle<int8_t>(p));
            case 2:
                return QString::number(ReadLittle<int16_t>(p));
            case 4:
                return QString::number(ReadLittle<int32_t>(p));
            default:
                return QStringLiteral("0");
            }
        }
    }
    if (CDicomVR::IsTextVR(vr)) {
        // E.g. a 128-byte text value gives "(Long Size Data)".
        if (nLength > kLongTextLimit)
            return QStringLiteral("(Long Size Data)");
        MMallocPtr<char> pText = GetValueString();
        return pText ? DecodeCharsetString(pText.get(), strCharset) : QString();
    }
    if (vr == QLatin1String("SQ"))
        return QStringLiteral("(Sequence Data)");
    if (vr == QLatin1String("OB") || vr == QLatin1String("OW"))
        return IsPixelData() ? QStringLiteral("(Frame Data)") : QStringLiteral("(Sequence Data)");
    if (!p)
        return QString();
    const QString separator = QStringLiteral("\\");
    // IntegerValues compares VRs case-sensitively, so they are upper-cased here; values are joined
    // by a backslash.
    if (CDicomVR::IsIntegerVR(vr))
        return IntegerValues(vr.toUpper(), p, nLength, separator);
    if (CDicomVR::IsFloatVR(vr))
        return FloatValues(vr.toUpper(), p, nLength, separator);
    if (CDicomVR::IsAT(vr))
        return AttributeTagText(p, nLength);
    return QString();
}

QString DumpTagText(const CDicomTag* pTag, int nDepth, const QString& strCharset)
{
    if (!pTag)
        return QString();
    QString strText;
    if (!IsItemGroup(pTag)) {
        // A top-level element (nDepth -1) gets no tab, and each level adds one.
        strText.fill('\t', nDepth + 1 > 0 ? nDepth + 1 : 0);
        strText += QStringLiteral("(%1,%2)\t").arg(Hex4(pTag->GetGroup()), Hex4(pTag->GetElement()));
        QString strName = pTag->GetName();
        if (strName.isEmpty())
            strName = QStringLiteral("<Unknown Tag>");
        if (strName.size() >= kNameColumn)
            strName = strName.left(kNameColumn - 3) + QStringLiteral("...");
        strText += strName.leftJustified(kNameColumn, ' ') + '\t';
        const QString vr = pTag->GetVR();
        strText += QStringLiteral("VR: ") + vr + '\t';
        if (pTag->IsUndefinedLength())
            strText += QStringLiteral("Length: FFFFFFFF\t");
        else
            strText += QStringLiteral("Length: %1\t").arg(pTag->GetLength());
        strText += ' ';

        const uint32_t nLength = pTag->GetLength();
        const uint8_t* p = pTag->GetValueBytes();
        // Elements with no value bytes, or with an undefined length, list no value.
        if (p && nLength != kUndefinedLength) {
            const QString value = QStringLiteral("Value: ");
            if (vr == QLatin1String("OW")) {
                QStringList bytes;
                // OW shows at most its first four bytes in unpadded lower-case hex: 0A 00 FF 01
                // gives "a,0,ff,1".
                for (uint32_t i = 0; i < nLength && i < 4; ++i)
                    bytes << QString::number(p[i], 16);
                strText += value + bytes.join(',');
            } else if (CDicomVR::Is16BitIntegerVR(vr) && nLength >= 2) {
                strText += value + IntegerValues(vr, p, nLength, QString());
            } else if (CDicomVR::Is32BitIntegerVR(vr) && nLength >= 4) {
                strText += value + IntegerValues(vr, p, nLength, QString());
            } else if ((CDicomVR::IsFL(vr) && nLength >= 4) || (CDicomVR::IsFD(vr) && nLength >= 8)) {
                strText += value + FloatValues(vr, p, nLength, QString());
            } else if (!CDicomVR::IsIntegerVR(vr) && !CDicomVR::IsFloatVR(vr)) {
                // Every other VR uses the display text; an empty text adds no "Value: ".
                const QString strValue = pTag->ValueToText(strCharset);
                if (!strValue.isEmpty())
                    strText += value + strValue;
            }
        }
        strText += QStringLiteral("\r\n");
    }

    // The elements below take the character set of their own item when it has a
    // (0008,0005); otherwise they keep the one that applies here.
    QString strChildCharset = strCharset;
    for (size_t i = 0; i < pTag->GetChildCount(); ++i) {
        const CDicomTag* pChild = pTag->GetChild(i);
        // Only direct children are checked, and the last (0008,0005) among them wins; its own
        // value is read with no character set.
        if (pChild && pChild->IsTag(0x0008, 0x0005))
            strChildCharset = pChild->ValueToText(QString());
    }
    // Items add no depth: a top-level sequence (nDepth -1) passes 0 to its items, they pass 0 on,
    // and so their elements get one tab.
    const int nChildDepth = IsItemGroup(pTag) ? nDepth : nDepth + 1;
    for (size_t i = 0; i < pTag->GetChildCount(); ++i)
        strText += DumpTagText(pTag->GetChild(i), nChildDepth, strChildCharset);
    return strText;
}

void DumpTag(QIODevice* pFile, const CDicomTag* pTag, int nDepth, const QString& strCharset)
{
    if (!pFile || !pTag)
        return;
    WriteText(pFile, DumpTagText(pTag, nDepth, strCharset));
}

bool IsTagEditable(uint16_t nGroup, uint16_t nElement)
{
    // E.g. (0010,0010) is editable, while (0010,0000) and (0028,0008) are not.
    return nElement != 0x0000 && !(nGroup == 0x0028 && nElement == 0x0008);
}

bool IsTagFreelyEditable(uint16_t nGroup, uint16_t nElement)
{
    if (nElement == 0x0000)
        return false;
    // Locked are 0001, 0010, 0012 and 0013 in group 0002, the listed elements in group 0028, and
    // only 0010 in group 7FE0.
    switch (nGroup) {
    case 0x0002:
        return nElement != 0x0001 && nElement != 0x0010 && nElement != 0x0012 && nElement != 0x0013;
    case 0x0028:
        switch (nElement) {
        case 0x0002:
        case 0x0004:
        case 0x0008:
        case 0x0010:
        case 0x0011:
        case 0x0100:
        case 0x0101:
        case 0x0102:
        case 0x0103:
            return false;
        default:
            return true;
        }
    case 0x7FE0:
        return nElement != 0x0010;
    default:
        return true;
    }
}

bool IsTagTextEditable(uint16_t nGroup, uint16_t nElement)
{
    if (nGroup == 0x0028 || nElement == 0x0000 || (nGroup == 0x0002 && nElement == 0x0010))
        return false;
    // An empty dictionary VR is refused just like OB, OW, SQ and UN.
    const QString vr = LookupTagVR(nGroup, nElement);
    return !(vr.isEmpty() || vr == QLatin1String("OB") || vr == QLatin1String("OW")
        || vr == QLatin1String("SQ") || vr == QLatin1String("UN"));
}
