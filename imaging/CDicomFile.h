#pragma once

// A DICOM image file in memory: a data set (CDicomHeader) with one decoded
// MCImage per frame. Frames are decoded from native pixel data here and from RLE,
// JPEG and JPEG 2000 fragments by the decoders (CDicomFileDecode.cpp); colour
// frames become interleaved RGB, every build finds the frame's value range and
// completes the stored window of the pixel description from it.
//
// Three ways of loading: every frame at load (LoadFile with decode now),
// deferred hand-over (LoadFileDeferred: frames are built on first request and
// taken over by the frame layers) and the first frame only (LoadFirstFrame).
//
// Frame building and the slot hand-over are serialised per file (m_frameMutex),
// so two threads may ask one file for frames at the same time.

#include <QString>

#include <cstdint>
#include <mutex>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/FrameConvert.h"
#include "imaging/MCImage.h"
#include "platform/Memory.h"

class CDicomTag7FE0;

class CDicomFile : public CDicomHeader {
public:
    CDicomFile();
    // Header-only copy: every element but those of group 7FE0, the pixel
    // description taken again from them, the encoding flags, the window values
    // and the load flags of the source. A null source gives the empty file.
    explicit CDicomFile(const CDicomFile* pSource);
    ~CDicomFile() override;
    CDicomFile(const CDicomFile&) = delete;
    CDicomFile& operator=(const CDicomFile&) = delete;

    // Loading. Each starts with ReleaseFrames; false when the file cannot be read
    // (the object is then empty).
    bool LoadFile(const QString& strPath, bool bDecodeNow);
    bool LoadFileDeferred(const QString& strPath);
    bool LoadFirstFrame(const QString& strPath);
    // Empties the data set, deletes the images in the slots (when the file owns
    // them) and releases the table.
    void ReleaseFrames();

    // Slot i, built first when empty; null without a table, for i not below the
    // number of frames, or when the frame cannot be built. The image stays in the
    // slot (and with the file while it owns its frames).
    MCImage* GetFrameImage(uint32_t nIndex);
    // Hand-over (deferred mode): slot i, built first when empty, is emptied and
    // its image given to the caller.
    MCImage* TakeFrameImage(uint32_t nIndex);
    // Decodes every frame into a new table; true in every case (look at the slots).
    bool BuildFrameImages();
    // Decodes frame i into slot i; true when the slot then holds an image.
    bool BuildFrameImage(uint32_t nIndex);

    // Samples per pixel, 0 read as 1.
    int GetSamplesPerPixel() const;
    // Range of a 16-bit frame (padding left out, limits applied; see
    // ComputeFrameRange16Samples); stores it in m_nFileMin and m_nFileMax and
    // returns the highest value.
    int32_t ComputeFrameRange16(
        uint16_t* pSamples, uint32_t nBytes, int32_t* pHighest, int32_t* pLowest, bool* pSigned);
    // The padding value and limits of the data set that the range follows.
    MFrameRangeRules GetFrameRangeRules() const;
    // Fills the eight window values of the pixel description from a range.
    void SetWindowFromRange(int32_t nHighest, int32_t nLowest);

    // Frame i of the frame list as interleaved 8-bit samples / as 16-bit samples.
    MMallocPtr<uint8_t> GetNativeFrame8(uint32_t nIndex, uint32_t* pBytes);
    MMallocPtr<uint16_t> GetNativeFrame16(uint32_t nIndex, uint32_t* pBytes);
    // One stored 8-bit frame of nFrameBytes bytes as interleaved bytes (see
    // ConvertColorFrameBytes); null for other depths or unsupported models.
    MMallocPtr<uint8_t> ConvertColorFrame(const uint8_t* pFrame, uint32_t nFrameBytes, uint32_t* pBytes);
    // rows x columns 16-bit samples of one stored frame (8, 12 or 16 bits allocated).
    MMallocPtr<uint16_t> ConvertTo16BitSamples(const uint8_t* pFrame, uint32_t nFrameBytes, uint32_t* pBytes);

    // Stored values and widths in modality units (rescale slope and intercept).
    int32_t RescaleValue(int32_t nValue) const;
    int32_t RescaleWidth(int32_t nWidth) const;
    bool GetPixelPaddingValue(int32_t* pValue) const;
    bool GetSmallestPixelValue(int32_t* pValue) const;
    bool GetLargestPixelValue(int32_t* pValue) const;

    // Deferred mode with the pixel data kept in memory; every image in the table
    // is deleted.
    void SwitchToDeferred();

    // Decoders of the encapsulated pixel data. The all-frames forms append one
    // decoded frame per frame to the pixel data element (an empty one for a frame
    // that does not decode, so later frames keep their index) and fail only
    // without pixel data, at a missing fragment or when memory is short. The
    // single-frame forms return a new buffer of GetExpectedFrameSize() bytes and
    // fail when the frame does not decode.
    bool DecodeRle();
    bool DecodeRleSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    bool DecodeJpeg();
    bool DecodeJpegSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    bool DecodeJpeg2000();
    bool DecodeJpeg2000SingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    // Expected decoded frame size E in bytes (0 when it does not fit 32 bits).
    uint32_t GetExpectedFrameSize() const;
    // Why the most recent frame decoding failed (empty when it did not).
    QString GetLastDecodeError() const { return m_strLastDecodeError; }

    // One slot per frame; a null slot is a frame not (yet) built or handed over.
    MMallocPtr<MCImage*> m_frameImages;
    uint32_t m_nFrameImages = 0;
    bool m_bOwnsFrames = true;
    bool m_bDecodeAtLoad = true;
    bool m_bPixelDataKept = false;
    bool m_bDeferred = false;
    int32_t m_nFileMin = 0;
    int32_t m_nFileMax = 0;

private:
    enum class FrameSource { kNative, kRle, kDecoded };

    CDicomTag7FE0* GetPixelDataElement() const;
    int GetOutputDepth() const;
    FramePhotometric GetPhotometric() const;
    FrameSampleOrder GetSampleOrder(FrameSource source) const;
    bool AllocateTable(uint32_t nSlots);
    void DeleteSlotImages(uint32_t nCount);
    uint32_t GetFramesToDecode() const;
    // One frame's bytes to the 8-bit or 16-bit road, the image into slot i.
    bool BuildFromFrameBytes(
        uint32_t nIndex, const uint8_t* pFrame, uint32_t nFrameBytes, FrameSource source, bool bPaletteStep);
    // A frame's image with its pixels converted straight into its block.
    MCImage* BuildEightBitImage(const uint8_t* pFrame, uint32_t nFrameBytes, const MColorFrameSpec& shape,
        int nDepth, bool bPaletteStep);
    MCImage* BuildSixteenBitImage(const uint8_t* pFrame, uint32_t nFrameBytes);
    // The range, window and header of a block whose pixels are written; the
    // 8-bit road then applies the palette of PALETTE COLOR.
    MCImage* FinishEightBitImage(MRawImagePtr block, size_t nBytes, int nDepth, bool bPaletteStep);
    // With pCopyFrom the stored 16-bit samples are copied into the block in
    // the pass that finds their range.
    MCImage* FinishSixteenBitImage(MRawImagePtr block, const uint8_t* pCopyFrom = nullptr);
    // Puts a built image into slot i (deleting an image the file owned there);
    // false, and the image deleted, when it has no block.
    bool StoreFrameImage(uint32_t nIndex, MCImage* pImage);
    // The stream of frame i: fragment i + 1, or every fragment of a single-frame
    // image whose stream spans several. Null when a fragment is missing.
    const uint8_t* GetFrameStream(uint32_t nIndex, QByteArray* pJoined, size_t* pLength) const;
    // Native frame i read straight from the file (deferred mode).
    MMallocPtr<uint8_t> ReadNativeFrameFromFile(uint32_t nIndex, uint32_t* pLength);
    void RememberNativeFrameLocation();
    bool DecodeOneRle(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    bool DecodeOneJpeg(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    bool DecodeOneJpeg2000(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    using FrameDecoder = bool (CDicomFile::*)(const uint8_t*, size_t, uint8_t*, uint32_t);
    bool DecodeAllFrames(FrameDecoder decoder);
    // Frame i decoded into slot i: straight into the image's block where the
    // decoder delivers the image's layout, else through a frame buffer.
    bool BuildDecodedFrame(uint32_t nIndex, FrameDecoder decoder, FrameSource source);
    bool DecodeSingleFrame(
        FrameDecoder decoder, uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);

    // Where the native frames lie in the file, for deferred reads of one frame.
    uint64_t m_nPixelDataOffset = 0;
    uint32_t m_nNativeFrameBytes = 0;
    bool m_bNativeFrameSwap16 = false;
    bool m_bHasNativeFrameLocation = false;
    QString m_strLastDecodeError;
    std::recursive_mutex m_frameMutex;
};
