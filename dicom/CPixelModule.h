#pragma once

// The pixel description of a data set: image pixel attributes, the compression
// name taken from the transfer syntax, the palette colour lookup tables, the
// stored window and the rescale. First base of CTagArray, so every data set
// carries one; the frame decoders size, convert and decode frames by it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dicom/TransferSyntax.h"
#include "platform/Memory.h"

class CDicomTag;

// A data set's element list (and an item's): owning pointers in list order.
using DicomTagList = std::vector<std::unique_ptr<CDicomTag>>;

// Indices of the stored window values (CPixelModule::GetWindowValue), in the
// order of MCWindowLevel.
enum WindowIndex {
    kWindowCenter = 0,
    kWindowDefaultCenter,
    kWindowLowestCenter,
    kWindowHighestCenter,
    kWindowWidth,
    kWindowDefaultWidth,
    kWindowLowestWidth,
    kWindowHighestWidth,
};

// One colour's palette: descriptor values and the table bytes as stored (a
// segmented table is kept expanded).
struct PaletteColor {
    int32_t m_nEntries = 0;
    int16_t m_nBits = 0;
    MMallocPtr<uint8_t> m_pData;
    uint32_t m_nDataLength = 0;
};

enum class PaletteChannel { kRed, kGreen, kBlue };

class CPixelModule {
public:
    CPixelModule();
    virtual ~CPixelModule();
    CPixelModule(const CPixelModule&) = delete;
    CPixelModule& operator=(const CPixelModule&) = delete;

    // All fields back to zero; the palette blocks are released.
    void Clear();
    // Copies the plain values (not the palette blocks) of another description.
    void CopyValuesFrom(const CPixelModule& source);

    // Fills the description from the elements of groups up to 0028 (the walk
    // stops at the first element of a higher group). Sets the compression name to
    // "NONE" first; other fields keep what they held when their element is absent.
    void ReadFromTags(const DicomTagList& tags);
    // Takes one element into the description; elements of no interest and null
    // change nothing. Rewrites the VR of (0028,0104)-(0028,0111) by the pixel
    // representation.
    void ReadTag(CDicomTag* pTag);
    // Whether the description can size frame buffers: Bits Allocated 1, 8, 12
    // (packed), 16 or 32; Samples per Pixel 1, 3 or 4 (0 when absent, read as
    // 1); Bits Stored and High Bit within Bits Allocated. False with a short
    // reason naming the value otherwise.
    bool CheckImageDescription(QString* pReason = nullptr) const;
    // Reads palette descriptors and data (plain, large or segmented; segmented
    // tables are expanded). True when the three entry counts agree afterwards.
    bool ReadPalette(const DicomTagList& tags);

    // 8-bit palette values, one per entry, in a block the caller owns; null when
    // the colour has no data. Entries beyond the stored bytes are 0.
    MMallocPtr<uint8_t> GetRedPalette8() const { return GetPalette8(m_red); }
    MMallocPtr<uint8_t> GetGreenPalette8() const { return GetPalette8(m_green); }
    MMallocPtr<uint8_t> GetBluePalette8() const { return GetPalette8(m_blue); }
    // One colour's palette as ReadPalette stored it.
    const PaletteColor& GetPalette(PaletteChannel channel) const { return *Channel(channel); }

    // The compression of the pixel data, set from the Transfer Syntax UID
    // (TransferSyntax.h), and its name; a description not yet read has
    // kNotRead and an empty name.
    CompressionKind GetCompressionKind() const { return m_compression; }
    const char* GetCompression() const { return CompressionName(m_compression); }
    void SetCompression(CompressionKind kind) { m_compression = kind; }
    // Whether blue palette data is held (the colour tests' fallback).
    bool HasBluePaletteData() const { return m_blue.m_pData != nullptr; }

    // A Number of Frames that is not a positive integer ("-1", "0", "1.5",
    // "1e30", "NaN", an empty value) counts nothing: the number of frames is
    // then kFramesThePixelDataHolds, for the pixel data to decide, and
    // GetUnusableNumberOfFrames keeps the text to name it (empty for an empty
    // value). An absent Number of Frames is 0 (1 when there are rows), with no
    // text.
    static constexpr int32_t kFramesThePixelDataHolds = INT32_MAX;
    int32_t GetNumberOfFrames() const { return m_nNumberOfFrames; }
    const std::optional<QString>& GetUnusableNumberOfFrames() const { return m_unusableNumberOfFrames; }
    int32_t GetInstanceNumber() const { return m_nInstanceNumber; }
    // Rows, columns and the three bit counts are unsigned 16-bit values in the
    // file; they are kept as such (a value of 65535 is not -1).
    int32_t GetRows() const { return m_nRows; }
    int32_t GetColumns() const { return m_nColumns; }
    uint16_t GetBitsAllocated() const { return m_nBitsAllocated; }
    uint16_t GetBitsStored() const { return m_nBitsStored; }
    uint16_t GetHighBit() const { return m_nHighBit; }
    // Samples per Pixel as read: 0 when absent.
    uint16_t GetSamplesPerPixel() const { return m_nSamplesPerPixel; }
    // The samples of a pixel: an absent Samples per Pixel counts as 1.
    int GetSampleCount() const { return m_nSamplesPerPixel == 0 ? 1 : m_nSamplesPerPixel; }
    // Vertical / horizontal; 0 for none.
    double GetPixelAspectRatio() const { return m_dPixelAspectRatio; }
    uint8_t GetPlanarConfiguration() const { return m_nPlanarConfiguration; }
    // Above 0: signed pixels.
    int8_t GetPixelRepresentation() const { return m_nPixelRepresentation; }
    // The stored window: whether a Window Center or Width was read, and the
    // eight values (index WindowIndex) the frames' window/level starts from.
    bool HasWindow() const { return m_bHasWindow; }
    int32_t GetWindowValue(WindowIndex nIndex) const { return m_window[nIndex]; }
    bool HasRescale() const { return m_bHasRescale; }
    double GetRescaleIntercept() const { return m_dRescaleIntercept; }
    // 0 until read; users take 0 as 1.
    double GetRescaleSlope() const { return m_dRescaleSlope; }
    // The slope to rescale by: 1 for a slope of 0.
    double GetEffectiveRescaleSlope() const { return m_dRescaleSlope == 0.0 ? 1.0 : m_dRescaleSlope; }

protected:
    // What a data set derives after the read: the frames it holds, the window
    // it computes from the pixel range, the slope it starts from.
    void SetNumberOfFrames(int32_t nFrames) { m_nNumberOfFrames = nFrames; }
    void SetWindowValue(WindowIndex nIndex, int32_t nValue) { m_window[nIndex] = nValue; }
    // The stored window of another description (whether there is one, and the eight values).
    void CopyWindowFrom(const CPixelModule& source);
    void SetRescaleSlope(double dSlope) { m_dRescaleSlope = dSlope; }

private:
    static MMallocPtr<uint8_t> GetPalette8(const PaletteColor& color);
    const PaletteColor* Channel(PaletteChannel channel) const;

    int32_t m_nNumberOfFrames = 0;
    std::optional<QString> m_unusableNumberOfFrames;
    int32_t m_nInstanceNumber = 0;
    int32_t m_nRows = 0;
    int32_t m_nColumns = 0;
    uint16_t m_nBitsAllocated = 0;
    uint16_t m_nBitsStored = 0;
    uint16_t m_nHighBit = 0;
    uint16_t m_nSamplesPerPixel = 0;
    double m_dPixelAspectRatio = 0.0;
    CompressionKind m_compression = CompressionKind::kNotRead;
    uint8_t m_nPlanarConfiguration = 0;
    int8_t m_nPixelRepresentation = 0;
    PaletteColor m_red;
    PaletteColor m_green;
    PaletteColor m_blue;
    bool m_bHasWindow = false;
    int32_t m_window[8] = {};
    bool m_bHasRescale = false;
    double m_dRescaleIntercept = 0.0;
    double m_dRescaleSlope = 0.0;
};

// The first (0028,1050) / (0028,1051) of the list as an integer from its text; 0
// when absent.
int32_t FindWindowCenter(const DicomTagList& tags);
int32_t FindWindowWidth(const DicomTagList& tags);

// Expands a segmented palette table (segment opcodes 0 discrete, 1 linear,
// 2 indirect) of 8- or 16-bit words into nEntries little-endian entries of that
// width (nEntries 0: as many as the segments give, at most 65536). Empty on a
// malformed table.
std::vector<uint16_t> ExpandSegmentedPalette(
    const uint8_t* pData, size_t nLength, int nBits, size_t nEntries);
