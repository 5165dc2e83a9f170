/*
 * Maps Specific Character Set text to a code page through a table searched by substring, and
 * converts values with the CodePage functions. A value holding '=' under a multi-valued character
 * set is split into up to three component groups. Each group is converted with the code page of
 * its own character set; any other value is converted as a whole. Korean values get extra
 * handling: ISO 2022 escape sequences are removed before decoding, and designations are inserted
 * after '^' and '=' when encoding. Encoded results come back as NUL-terminated malloc blocks.
 */
#include "dicom/DicomCharset.h"

#include <cstring>

#include "dicom/CodePage.h"

namespace {

// Up to four defined terms, with unused slots left null, and the code page they all map to.
struct CharsetRow {
    const char* terms[4];
    uint32_t nCodePage;
};

// Tried in this order; matching is by substring, so the longer terms that
// contain shorter ones ("ISO_IR 138" holds "ISO_IR 13") come first.
const CharsetRow kCharsetRows[] = {
    {{"ISO_IR 126", "ISO 2022 IR 126"}, 28597},
    {{"ISO_IR 100", "ISO 2022 IR 100"}, 28591},
    {{"ISO_IR 101", "ISO 2022 IR 101"}, 28592},
    {{"ISO_IR 109", "ISO 2022 IR 109"}, 28593},
    {{"ISO_IR 110", "ISO 2022 IR 110"}, 28594},
    {{"ISO_IR 148", "ISO 2022 IR 148"}, 28599},
    {{"ISO_IR 127", "ISO 2022 IR 127"}, 28596},
    {{"ISO_IR 138", "ISO 2022 IR 138"}, 28598},
    {{"ISO_IR 144", "ISO 2022 IR 144"}, 28595},
    {{"ISO_IR 149", "ISO 2022 IR 149"}, 949},
    {{"ISO_IR 192", "ISO 2022 IR 192"}, 65001},
    {{"GB18030"}, 54936},
    {{"ISO_IR 166", "ISO 2022 IR 166"}, 874},
    {{"ISO_IR 13", "ISO 2022 IR 13"}, 932},
    {{"ISO_IR 14", "ISO 2022 IR 14"}, 932},
    {{"ISO_IR 87", "ISO 2022 IR 87", "ISO_IR 159", "ISO 2022 IR 159"}, 50222},
};

constexpr uint32_t kCodePageKorean = 949;
// Inserted as 4 bytes, without its terminating NUL.
constexpr char kKoreanDesignation[] = "\x1b$)C";

// The three character sets of a multi-valued character set text (already
// trimmed, with a backslash that is not its first character).
struct GroupCodePages {
    uint32_t c[3];
};

// A missing or empty value repeats the one before it. Example: "A\B" gives A, B, B; "A\\C" gives
// A, A, C.
GroupCodePages SplitCharsets(const QString& strCharset)
{
    const qsizetype nFirst = strCharset.indexOf('\\');
    const QString v1 = strCharset.left(nFirst);
    const QString rest = strCharset.mid(nFirst + 1);
    QString v2 = rest;
    QString v3 = rest;
    const qsizetype nSecond = rest.indexOf('\\');
    if (nSecond >= 0) {
        v2 = rest.left(nSecond);
        v3 = rest.mid(nSecond + 1);
    }
    if (v2.isEmpty())
        v2 = v1;
    if (v3.isEmpty())
        v3 = v2;
    return {{CodePageFromCharset(v1), CodePageFromCharset(v2), CodePageFromCharset(v3)}};
}

// Cuts a value at its first two '=': group 3 keeps any further '='.
template <typename Text> void SplitGroups(const Text& value, Text groups[3], int* pnSeparators)
{
    const qsizetype nFirst = value.indexOf('=');
    // Searched only when a first '=' exists.
    const qsizetype nSecond = nFirst >= 0 ? value.indexOf('=', nFirst + 1) : -1;
    *pnSeparators = nFirst < 0 ? 0 : (nSecond < 0 ? 1 : 2);
    if (nFirst < 0) {
        groups[0] = value;
        return;
    }
    groups[0] = value.left(nFirst);
    if (nSecond < 0) {
        groups[1] = value.mid(nFirst + 1);
        return;
    }
    // Groups left unset stay empty, and callers read them as absent.
    groups[1] = value.mid(nFirst + 1, nSecond - nFirst - 1);
    groups[2] = value.mid(nSecond + 1);
}

QString DecodeBytes(uint32_t nCodePage, const QByteArray& bytes)
{
    // Code page 949 does not know the ISO 2022 designations of Korean values.
    const QByteArray plain = nCodePage == kCodePageKorean ? StripIso2022Escapes(bytes) : bytes;
    return DecodeCodePage(nCodePage, plain.constData(), static_cast<size_t>(plain.size()));
}

// Korean text: ESC $ ) C goes after every '^' or '=' from nStart on that is not
// already followed by ESC and is not the last byte.
void InsertKoreanDesignations(QByteArray& bytes, qsizetype nStart)
{
    // The bound rereads the size, so inserted bytes are walked over, and the ESC just inserted
    // stops a second insertion; a trailing separator gets no designation.
    for (qsizetype i = nStart; i + 1 < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if ((c == '^' || c == '=') && bytes.at(i + 1) != '\x1b')
            bytes.insert(i + 1, kKoreanDesignation, 4);
    }
}

MMallocPtr<char> ToMallocString(const QByteArray& bytes)
{
    // One extra byte for the NUL, so an empty value still gives a one-byte block.
    MMallocPtr<char> pResult = MallocBlock<char>(static_cast<size_t>(bytes.size()) + 1);
    if (!pResult)
        return nullptr;
    if (!bytes.isEmpty())
        std::memcpy(pResult.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    pResult.get()[bytes.size()] = '\0';
    return pResult;
}

} // namespace

QByteArray StripIso2022Escapes(const QByteArray& bytes)
{
    // Bytes without any ESC are returned as they are.
    if (!bytes.contains('\x1b'))
        return bytes;
    QByteArray result;
    result.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (bytes.at(i) == '\x1b') {
            qsizetype j = i + 1;
            while (j < n && uint8_t(bytes.at(j)) >= 0x20 && uint8_t(bytes.at(j)) <= 0x2F)
                ++j;
            // Dropped only when at least one intermediate byte and a final byte follow; a lone
            // ESC, or a sequence cut short, is copied through byte by byte.
            if (j > i + 1 && j < n && uint8_t(bytes.at(j)) >= 0x30 && uint8_t(bytes.at(j)) <= 0x7E) {
                i = j + 1;
                continue;
            }
        }
        result.append(bytes.at(i++));
    }
    return result;
}

uint32_t CodePageFromCharset(const QString& strCharset)
{
    const QString strText = strCharset.trimmed();
    if (strText.isEmpty())
        return 0;
    for (const CharsetRow& row : kCharsetRows)
        for (const char* term : row.terms)
            if (term && strText.contains(QLatin1String(term), Qt::CaseSensitive))
                return row.nCodePage;
    return 0;
}

QString DecodeWithCharset(const char* pszBytes, const QString& strCharset)
{
    if (!pszBytes)
        return QString();
    return DecodeBytes(CodePageFromCharset(strCharset), QByteArray(pszBytes));
}

QString DecodeCharsetString(const char* pszBytes, const QString& strCharset)
{
    if (!pszBytes)
        return QString();
    const QString strText = strCharset.trimmed();
    const QByteArray value(pszBytes);
    // The whole value is decoded at once when it has no groups or the set names one character set;
    // a leading backslash (an empty first value) also takes this path.
    if (!value.contains('=') || !strText.contains('\\') || strText.startsWith('\\'))
        return DecodeWithCharset(pszBytes, strText);

    const GroupCodePages pages = SplitCharsets(strText);
    QByteArray groups[3];
    int nSeparators = 0;
    SplitGroups(value, groups, &nSeparators);
    QString strGroups[3];
    for (int i = 0; i < 3; ++i)
        if (!groups[i].isEmpty())
            strGroups[i] = DecodeBytes(pages.c[i], groups[i]);

    QString strResult = strGroups[0];
    // Rebuilds the separators the value had. Example: "A==C" keeps both '=' around an empty middle
    // group, and "A=" keeps its trailing '='.
    if (!strGroups[1].isEmpty())
        strResult += '=' + strGroups[1];
    else if (nSeparators >= 1)
        strResult += '=';
    if (!strGroups[2].isEmpty())
        strResult += '=' + strGroups[2];
    else if (nSeparators >= 2)
        strResult += '=';
    return strResult;
}

MMallocPtr<char> EncodeWithCharset(const QString& strText, const QString& strCharset)
{
    const uint32_t nCodePage = CodePageFromCharset(strCharset);
    QByteArray bytes = EncodeCodePage(nCodePage, strText);
    if (nCodePage == kCodePageKorean) {
        // Designations start at the first '=', so the alphabetic group before it gets none; with
        // no '=' the whole value is covered.
        const qsizetype nEquals = bytes.indexOf('=');
        InsertKoreanDesignations(bytes, nEquals < 0 ? 0 : nEquals);
    }
    return ToMallocString(bytes);
}

MMallocPtr<char> EncodeCharsetString(const QString& strText, const QString& strCharset)
{
    const QString strSet = strCharset.trimmed();
    if (!strText.contains('=') || !strSet.contains('\\') || strSet.startsWith('\\'))
        return EncodeWithCharset(strText, strSet);

    const GroupCodePages pages = SplitCharsets(strSet);
    QString groups[3];
    int nSeparators = 0;
    SplitGroups(strText, groups, &nSeparators);
    QByteArray result;
    for (int i = 0; i < 3; ++i) {
        // Stops after the groups the text had, so no '=' is added that was not there.
        if (i > 0 && nSeparators < i)
            break;
        const qsizetype nGroupStart = result.size();
        if (i > 0)
            result.append('=');
        if (!groups[i].isEmpty())
            result.append(EncodeCodePage(pages.c[i], groups[i]));
        // Korean ideographic and phonetic groups carry their designations, as
        // the same value encoded as a whole would.
        if (i > 0 && pages.c[i] == kCodePageKorean) {
            // Only this group's bytes, including its leading '=', get designations; earlier groups
            // are left alone.
            QByteArray group = result.mid(nGroupStart);
            InsertKoreanDesignations(group, 0);
            result.truncate(nGroupStart);
            result.append(group);
        }
    }
    return ToMallocString(result);
}
