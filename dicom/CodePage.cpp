#include "dicom/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unordered_map>
#include <vector>

#include <QtEndian>

namespace {

// Windows-1252, bytes 80 to 9F; the five bytes the code page leaves undefined
// decode to the C1 control with the same number, as the platform does.
// clang-format off
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

char16_t AnsiByteToUnit(uint8_t c)
{
    return (c >= 0x80 && c < 0xA0) ? kAnsiHigh[c - 0x80] : char16_t(c);
}

// -1 when the character has no Windows-1252 byte.
int UnitToAnsiByte(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (kAnsiHigh[i] == u)
            return 0x80 + i;
    return -1;
}

struct CodePageName {
    uint32_t nCodePage;
    const char* pszName;
};

// The C library's names of the code pages that DICOM character sets map to.
// Japanese ISO 2022 decodes every designation the library knows (JIS X 0212
// included).
const CodePageName kDecoderNames[] = {
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {874, "CP874"},
    {932, "CP932"},
    {949, "CP949"},
    {54936, "GB18030"},
    {65001, "UTF-8"},
    {50222, "ISO-2022-JP-2"},
};

const char* IconvName(uint32_t nCodePage, bool bEncode)
{
    // Japanese text is encoded with ASCII, JIS X 0201 Roman and JIS X 0208 only,
    // as the platform does: no G2 sets (ESC . A and the like) in a DICOM value.
    if (bEncode && nCodePage == 50222)
        return "ISO-2022-JP";
    for (const CodePageName& entry : kDecoderNames)
        if (entry.nCodePage == nCodePage)
            return entry.pszName;
    return nullptr;
}

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

// iconv handles are not thread-safe: each thread opens its own, once per code
// page and direction, and closes them when it ends.
class ThreadConverters {
public:
    ~ThreadConverters()
    {
        for (auto& entry : m_handles)
            if (entry.second != kNoHandle)
                iconv_close(entry.second);
    }
    iconv_t Get(uint32_t nCodePage, bool bEncode)
    {
        const uint64_t key = (uint64_t(nCodePage) << 1) | (bEncode ? 1 : 0);
        auto it = m_handles.find(key);
        if (it != m_handles.end())
            return it->second;
        iconv_t cd = kNoHandle;
        if (const char* name = IconvName(nCodePage, bEncode))
            cd = bEncode ? iconv_open(name, "UTF-16LE") : iconv_open("UTF-16LE", name);
        m_handles.emplace(key, cd);
        return cd;
    }

private:
    std::unordered_map<uint64_t, iconv_t> m_handles;
};

iconv_t ThreadHandle(uint32_t nCodePage, bool bEncode)
{
    thread_local ThreadConverters converters;
    return converters.Get(nCodePage, bEncode);
}

bool IsAnsi(uint32_t nCodePage)
{
    return nCodePage == kCodePageAnsi || nCodePage == 1252;
}

// The longest sequence that makes one character, or one escape sequence, in
// these code pages (GB18030 and UTF-8 characters, ESC $ ( D).
constexpr size_t kLongestSequence = 4;

// UTF-16LE output of the converter, grown as needed.
class Utf16Output {
public:
    // Room for two units per byte: as much as any of these code pages gives.
    explicit Utf16Output(size_t nInputBytes)
        : m_bytes(nInputBytes * 4 + 16)
    {
    }
    void Clear() { m_nUsed = 0; }
    // Free room of at least nBytes.
    void Reserve(size_t nBytes)
    {
        while (m_bytes.size() - m_nUsed < nBytes)
            m_bytes.resize(m_bytes.size() * 2);
    }
    void Grow() { m_bytes.resize(m_bytes.size() * 2); }
    char* End() { return m_bytes.data() + m_nUsed; }
    size_t Free() const { return m_bytes.size() - m_nUsed; }
    void SetEnd(const char* pEnd) { m_nUsed = static_cast<size_t>(pEnd - m_bytes.data()); }
    void AppendReplacement()
    {
        Reserve(2);
        m_bytes[m_nUsed++] = char(0xFD);
        m_bytes[m_nUsed++] = char(0xFF);
    }
    QString Text() const
    {
        return QString::fromUtf16(
            reinterpret_cast<const char16_t*>(m_bytes.data()), static_cast<qsizetype>(m_nUsed / 2));
    }

private:
    std::vector<char> m_bytes;
    size_t m_nUsed = 0;
};

// One call of the converter on n bytes at pIn; the bytes it took, and 0 or
// the error.
struct ConvertStep {
    size_t nTaken;
    int nError;
};

ConvertStep ConvertSome(iconv_t cd, const char* pIn, size_t n, Utf16Output& out)
{
    char* pNext = const_cast<char*>(pIn);
    size_t nInLeft = n;
    char* pOut = out.End();
    size_t nOutLeft = out.Free();
    const size_t r = iconv(cd, &pNext, &nInLeft, &pOut, &nOutLeft);
    const int nError = r == static_cast<size_t>(-1) ? errno : 0;
    out.SetEnd(pOut);
    return {n - nInLeft, nError};
}

// All bytes in as few calls as the output room allows; false at the first
// sequence the converter refuses or finds cut short.
bool ConvertWhole(iconv_t cd, const char* pBytes, size_t nLength, Utf16Output& out)
{
    size_t nDone = 0;
    while (nDone < nLength) {
        const ConvertStep step = ConvertSome(cd, pBytes + nDone, nLength - nDone, out);
        nDone += step.nTaken;
        if (step.nError == 0)
            return true;
        if (step.nError != E2BIG)
            return false;
        out.Grow();
    }
    return true;
}

// Converts one character (or escape sequence) at a time: the converter gets
// one byte, then one more while it finds the sequence incomplete. So each
// sequence it refuses is known exactly: it gives one U+FFFD, and the
// converter skips it when it has taken it (some converters take an
// unassigned two-byte code before refusing it), else one byte is skipped.
// Bytes left incomplete at the end give one U+FFFD each. Every step takes at
// least one byte and none reads past the end.
void ConvertBySequence(iconv_t cd, const char* pBytes, size_t nLength, Utf16Output& out)
{
    size_t nDone = 0;
    size_t nWindow = 1;
    while (nDone < nLength) {
        nWindow = std::min(nWindow, nLength - nDone);
        out.Reserve(4 * kLongestSequence);
        const ConvertStep step = ConvertSome(cd, pBytes + nDone, nWindow, out);
        nDone += step.nTaken;
        nWindow -= step.nTaken;
        if (step.nError == 0 || step.nError == E2BIG) {
            if (step.nError == E2BIG)
                out.Grow();
            nWindow = std::max<size_t>(nWindow, 1);
            continue;
        }
        if (step.nError == EINVAL && nDone + nWindow == nLength) {
            // Cut short by the end of the value.
            for (; nDone < nLength; ++nDone)
                out.AppendReplacement();
            break;
        }
        if (step.nError == EINVAL && nWindow < kLongestSequence) {
            ++nWindow;
            continue;
        }
        out.AppendReplacement();
        if (step.nTaken == 0)
            ++nDone;
        nWindow = 1;
    }
}

} // namespace

QString AnsiToText(const char* pBytes, size_t nLength)
{
    QString strText(static_cast<qsizetype>(nLength), Qt::Uninitialized);
    char16_t* pOut = reinterpret_cast<char16_t*>(strText.data());
    for (size_t i = 0; i < nLength; ++i)
        pOut[i] = AnsiByteToUnit(static_cast<uint8_t>(pBytes[i]));
    return strText;
}

QByteArray TextToAnsi(const QString& strText)
{
    QByteArray result;
    result.reserve(strText.size());
    for (qsizetype i = 0; i < strText.size(); ++i) {
        const char16_t u = strText.at(i).unicode();
        // A surrogate pair is one character: one '?'.
        if (QChar::isHighSurrogate(u) && i + 1 < strText.size()
            && QChar::isLowSurrogate(strText.at(i + 1).unicode()))
            ++i;
        const int c = UnitToAnsiByte(u);
        result.append(c < 0 ? '?' : static_cast<char>(c));
    }
    return result;
}

QString DecodeCodePage(uint32_t nCodePage, const char* pBytes, size_t nLength)
{
    if (IsAnsi(nCodePage))
        return AnsiToText(pBytes, nLength);
    iconv_t cd = ThreadHandle(nCodePage, false);
    if (cd == kNoHandle)
        return QString();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (nLength == 0)
        return QString();

    Utf16Output out(nLength);
    if (!ConvertWhole(cd, pBytes, nLength, out)) {
        // Where the converter stopped does not say how much of the sequence it
        // refused it has taken: once more from the start, one sequence at a time.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.Clear();
        ConvertBySequence(cd, pBytes, nLength, out);
    }
    return out.Text();
}

QByteArray EncodeCodePage(uint32_t nCodePage, const QString& strText)
{
    if (IsAnsi(nCodePage))
        return TextToAnsi(strText);
    iconv_t cd = ThreadHandle(nCodePage, true);
    if (cd == kNoHandle)
        return QByteArray();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    std::vector<char16_t> units(static_cast<size_t>(strText.size()));
    for (qsizetype i = 0; i < strText.size(); ++i)
        qToLittleEndian<char16_t>(strText.at(i).unicode(), &units[static_cast<size_t>(i)]);
    QByteArray out(strText.size() * 4 + 16, Qt::Uninitialized);
    qsizetype nUsed = 0;
    char* pIn = reinterpret_cast<char*>(units.data());
    size_t nInLeft = units.size() * 2;

    // Runs one conversion step (or the final reset when bFlush), growing the output as needed.
    auto convert = [&](bool bFlush) -> int {
        for (;;) {
            char* pOut = out.data() + nUsed;
            size_t nOutLeft = static_cast<size_t>(out.size() - nUsed);
            const size_t r = bFlush ? iconv(cd, nullptr, nullptr, &pOut, &nOutLeft)
                                    : iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft);
            nUsed = pOut - out.data();
            if (r != static_cast<size_t>(-1))
                return 0;
            if (errno != E2BIG)
                return errno;
            out.resize(out.size() * 2);
        }
    };
    while (nInLeft > 0) {
        const int err = convert(false);
        if (err == 0)
            break;
        // A character the code page cannot represent: back to the initial shift
        // state, then the default character '?'.
        convert(true);
        if (out.size() - nUsed < 1)
            out.resize(out.size() * 2);
        out[nUsed++] = '?';
        if (err == EILSEQ && nInLeft >= 4) {
            char16_t u0, u1;
            std::memcpy(&u0, pIn, 2);
            std::memcpy(&u1, pIn + 2, 2);
            u0 = qFromLittleEndian(u0);
            u1 = qFromLittleEndian(u1);
            const size_t nSkip = (QChar::isHighSurrogate(u0) && QChar::isLowSurrogate(u1)) ? 4 : 2;
            pIn += nSkip;
            nInLeft -= nSkip;
        } else if (err == EILSEQ && nInLeft >= 2) {
            pIn += 2;
            nInLeft -= 2;
        } else {
            break;
        }
    }
    convert(true);
    out.truncate(nUsed);
    return out;
}
