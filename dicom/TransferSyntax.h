#pragma once

// The transfer syntaxes the program knows, in one table: for each UID how a
// data set in it is encoded (VR, byte order, deflated) and what its pixel data
// is (the compression kind, with the name shown for it and whether its frames
// are decoded). The reader's encoding rule, the pixel description's
// compression name, the data set's transfer-syntax tests and the frame
// decoders (imaging) all read it: a new transfer syntax is a row here, and a
// new kind of compression also a decoder there.

#include <QStringView>

#include <cstdint>
#include <span>

// Transfer syntaxes the program writes or names itself.
inline constexpr char kImplicitVRLittleEndian[] = "1.2.840.10008.1.2";
inline constexpr char kExplicitVRLittleEndian[] = "1.2.840.10008.1.2.1";
inline constexpr char kDeflatedExplicitVRLittleEndian[] = "1.2.840.10008.1.2.1.99";
inline constexpr char kExplicitVRBigEndian[] = "1.2.840.10008.1.2.2";

// Compression names, shown for the pixel data and in the reason a frame is not
// decoded (compared without regard to letter case).
inline constexpr char kCompressionNone[] = "NONE";
inline constexpr char kCompressionUnknown[] = "UNKNOWN";
inline constexpr char kCompressionJpeg[] = "JPEG";
inline constexpr char kCompressionJpegLossless[] = "JPEG Lossless";
inline constexpr char kCompressionJpegLsLossless[] = "JPEG-LS Lossless";
inline constexpr char kCompressionJpegLsLossy[] = "JPEG-LS Lossy";
inline constexpr char kCompressionJpeg2000Lossless[] = "JPEG2000 Lossless";
inline constexpr char kCompressionJpeg2000Lossy[] = "JPEG2000 Lossy";
inline constexpr char kCompressionRle[] = "RLE";

// What the pixel data of a transfer syntax is; the frame decoders dispatch on it.
enum class CompressionKind : uint8_t {
    kNotRead, // a pixel description not yet taken from elements: no name
    kNone, // native frames
    kUnknown, // a UID no row names, or an empty one: its frames are read as native
    kJpeg,
    kJpegLossless,
    kJpegLsLossless,
    kJpegLsLossy,
    kJpeg2000Lossless,
    kJpeg2000Lossy,
    kRle,
};

// The name shown for a kind: "" for kNotRead.
const char* CompressionName(CompressionKind kind);
// Whether the pixel data of this kind is encapsulated: its frames are
// compressed streams in fragments, not the samples as stored.
bool IsEncapsulatedCompression(CompressionKind kind);
// Whether frames of this kind are decoded (native frames are); the others
// (JPEG-LS, and a description not yet read) stay empty, with the reason that
// their transfer syntax is not supported.
bool IsDecodedCompression(CompressionKind kind);

struct MTransferSyntax {
    const char* pszUid;
    bool bExplicitVR;
    bool bLittleEndian;
    // The data set after the meta group is one deflate stream.
    bool bDeflated;
    CompressionKind kind;
};

// Every row, retired syntaxes among them.
std::span<const MTransferSyntax> KnownTransferSyntaxes();
// The row of a UID (compared without regard to letter case; the caller trims
// it); null for an empty UID and one no row names.
const MTransferSyntax* FindTransferSyntax(QStringView uid);

struct MDataSetEncoding {
    bool bExplicitVR = true;
    bool bLittleEndian = true;
};

// How a data set in this transfer syntax is encoded: a row's encoding; any
// other UID is little endian, explicit VR when it is a standard one (under
// the DICOM root 1.2.840.10008, whose syntaxes all carry their VR but the
// two implicit ones of the table) and implicit VR otherwise.
MDataSetEncoding EncodingOfTransferSyntax(QStringView uid);
// The compression kind of a UID: its row's, kUnknown for an empty UID and one
// no row names.
CompressionKind CompressionOfTransferSyntax(QStringView uid);
