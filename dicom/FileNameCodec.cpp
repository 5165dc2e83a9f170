/*
 * Converts file-name bytes to text and back without losing any byte. DecodeFileName first tries a
 * strict UTF-8 decode of the whole name. Only when that fails does it walk the bytes, keeping each
 * sequence that SequenceLength accepts as text and every other byte of 0x80 or more as the unit
 * 0xDC00 plus the byte. EncodeFileName reverses this, and IsKeptByte tells those units apart from
 * the low half of a real surrogate pair.
 */
#include "dicom/FileNameCodec.h"

#include <QStringDecoder>

#include <cstring>

namespace {

constexpr char16_t kFirstKeptByte = 0xDC80; // byte 0x80
constexpr char16_t kLastKeptByte = 0xDCFF; // byte 0xFF

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF); 0 when there is none.
int SequenceLength(const unsigned char* p, size_t nLeft)
{
    const unsigned char c = p[0];
    int n = 0;
    // lo and hi narrow the second byte for the leads whose ranges differ; e.g. ED A0 80 would
    // encode a surrogate and fails because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // This also rejects a sequence cut short by the end of the name.
    if (size_t(n) > nLeft || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return n;
}

// Whether the unit at i is a byte kept by DecodeFileName (not the low half of
// a surrogate pair).
bool IsKeptByte(const QString& strPath, qsizetype i)
{
    const char16_t u = strPath[i].unicode();
    // E.g. U+10080 is the pair D800 DC80: its DC80 follows a high surrogate, so it is not a kept
    // byte.
    return u >= kFirstKeptByte && u <= kLastKeptByte
        && (i == 0 || !QChar::isHighSurrogate(strPath[i - 1].unicode()));
}

} // namespace

QString DecodeFileName(const QByteArray& name)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString strText = decoder.decode(name);
    if (!decoder.hasError())
        return strText;
    strText.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
    const size_t nSize = size_t(name.size());
    for (size_t i = 0; i < nSize;) {
        if (p[i] < 0x80) {
            strText += QChar(p[i]);
            ++i;
            continue;
        }
        const int n = SequenceLength(p + i, nSize - i);
        if (n == 0) {
            // Only bytes of 0x80 or more reach this point, so the unit lands in U+DC80..U+DCFF.
            // E.g. "a\xE9b" gives a, U+DCE9, b: E9 expects two continuation bytes and 'b' is not
            // one.
            strText += QChar(char16_t(0xDC00 + p[i]));
            ++i;
            continue;
        }
        strText += QString::fromUtf8(reinterpret_cast<const char*>(p + i), n);
        i += size_t(n);
    }
    return strText;
}

QString DecodeFileName(const char* pszName)
{
    return pszName ? DecodeFileName(QByteArray(pszName, qsizetype(std::strlen(pszName)))) : QString();
}

QByteArray EncodeFileName(const QString& strPath)
{
    // A name with no kept bytes takes the plain UTF-8 path.
    if (!HoldsUndecodedBytes(strPath))
        return strPath.toUtf8();
    QByteArray bytes;
    bytes.reserve(strPath.size());
    qsizetype nStart = 0; // of the text not yet encoded
    for (qsizetype i = 0; i < strPath.size(); ++i) {
        if (!IsKeptByte(strPath, i))
            continue;
        const char16_t u = strPath[i].unicode();
        // The text since the last kept byte is encoded first, then the byte itself; a, U+DCE9, b
        // gives back 61 E9 62.
        bytes += QStringView(strPath).mid(nStart, i - nStart).toUtf8();
        bytes += char(u - 0xDC00);
        nStart = i + 1;
    }
    bytes += QStringView(strPath).mid(nStart).toUtf8();
    return bytes;
}

bool HoldsUndecodedBytes(const QString& strPath)
{
    for (qsizetype i = 0; i < strPath.size(); ++i) {
        if (IsKeptByte(strPath, i))
            return true;
    }
    return false;
}

QString FileNameForDisplay(const QString& strPath)
{
    QString strText;
    strText.reserve(strPath.size());
    for (qsizetype i = 0; i < strPath.size(); ++i) {
        const char16_t u = strPath[i].unicode();
        if (IsKeptByte(strPath, i) || u < 0x20 || u == 0x7F)
            strText += QStringLiteral("\\x") + QString::asprintf("%02X", unsigned(u & 0xFF));
        else
            strText += strPath[i];
    }
    return strText;
}
