#pragma once

// Helpers of the imaging tests: small pictures, hand-built DIBs and Pillow as the
// independent reader of the .bmp files we write.

#include "imaging/Dib.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace halvora::test {

// A picture as R, G, B bytes, rows top-down.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* At(int x, int y) const { return rgb.data() + 3 * (size_t(y) * width + x); }
    friend bool operator==(const RgbPicture&, const RgbPicture&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const RgbPicture& p)
{
    os << p.width << "x" << p.height << " [";
    for (size_t i = 0; i < p.rgb.size() && i < 48; ++i)
        os << int(p.rgb[i]) << (i % 3 == 2 ? "; " : ",");
    return os << (p.rgb.size() > 48 ? "...]" : "]");
}

// A DIB built by hand from a picture, bottom-up, without our conversions. Palette
// depths take the colours' indices in `palette` (0xRRGGBB values, written to the
// colour table as B, G, R, 0 here).
inline MDibPtr HandBuiltDib(int bits, const RgbPicture& picture, const std::vector<uint32_t>& palette = {})
{
    auto dib = CreateDib(bits, picture.width, picture.height);
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    uint8_t* table = dib.get() + sizeof(MBitmapInfoHeader);
    for (size_t i = 0; i < palette.size(); ++i) {
        table[4 * i] = uint8_t(palette[i]); // blue
        table[4 * i + 1] = uint8_t(palette[i] >> 8); // green
        table[4 * i + 2] = uint8_t(palette[i] >> 16); // red
        table[4 * i + 3] = 0;
    }
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = dib.get() + info.nBitsOffset + size_t(picture.height - 1 - y) * info.nStride;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
            switch (bits) {
            case 4:
            case 8: {
                size_t index = 0;
                while (index < palette.size() && palette[index] != rgb)
                    ++index;
                if (bits == 8)
                    row[x] = uint8_t(index);
                else
                    row[x / 2] |= (x & 1) ? uint8_t(index) : uint8_t(index << 4);
                break;
            }
            case 16: {
                const uint16_t w = uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
                row[2 * x] = uint8_t(w);
                row[2 * x + 1] = uint8_t(w >> 8);
                break;
            }
            default:
                row[x * (bits / 8)] = p[2];
                row[x * (bits / 8) + 1] = p[1];
                row[x * (bits / 8) + 2] = p[0];
                if (bits == 32)
                    row[x * 4 + 3] = 0x5A;
                break;
            }
        }
    }
    return dib;
}

// The bytes of a .bmp file holding the DIB as it is: the 14-byte file header
// ("BM", the file size, the offset of the rows) and the DIB. Empty for a null
// or malformed DIB. The program writes no .bmp file; the tests write these for
// Pillow, and feed them to the reader.
inline QByteArray BmpFileBytes(const uint8_t* dib)
{
    MDibInfo info;
    const size_t size = GetDibSize(dib);
    if (!GetDibInfo(dib, &info) || size == 0 || size > 0x7FFFFFFF - sizeof(MBitmapFileHeader))
        return {};
    MBitmapFileHeader header{};
    header.nType = 0x4D42;
    header.nSize = uint32_t(sizeof header + size);
    header.nOffBits = uint32_t(sizeof header + info.nBitsOffset);
    QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(dib), qsizetype(size));
    return bytes;
}

// Writes the DIB as a .bmp file (BmpFileBytes); false for a DIB that gives none
// or a file that cannot be written.
inline bool WriteBmpTestFile(const QString& path, const uint8_t* dib)
{
    const QByteArray bytes = BmpFileBytes(dib);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Decodes every .bmp file of a folder with Pillow into R, G, B pictures (name -> picture).
inline std::map<std::string, RgbPicture> DecodeFolderWithPillow(const QString& folder)
{
    static const char* script = R"(
import sys, os
from PIL import Image
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    if not n.endswith('.bmp'):
        continue
    im = Image.open(os.path.join(d, n))
    im = im.convert('RGB')
    with open(os.path.join(d, n + '.rgb'), 'wb') as f:
        f.write(b'%d %d\n' % im.size)
        f.write(im.tobytes())
)";
    RunTool(Python(), {"-c", script, folder});
    std::map<std::string, RgbPicture> pictures;
    for (const QString& name : QDir(folder).entryList({"*.bmp.rgb"})) {
        const QByteArray bytes = ReadAll(folder + name);
        const qsizetype eol = bytes.indexOf('\n');
        const QList<QByteArray> size = bytes.left(eol).split(' ');
        RgbPicture p;
        p.width = size.value(0).toInt();
        p.height = size.value(1).toInt();
        p.rgb.assign(bytes.begin() + eol + 1, bytes.end());
        pictures[name.chopped(8).toStdString()] = p;
    }
    return pictures;
}

inline RgbPicture MakePicture(int width, int height, auto&& rgbAt)
{
    RgbPicture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = rgbAt(x, y);
            p.rgb.push_back(uint8_t(c >> 16));
            p.rgb.push_back(uint8_t(c >> 8));
            p.rgb.push_back(uint8_t(c));
        }
    return p;
}

} // namespace halvora::test
