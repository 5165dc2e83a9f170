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
// so two threads may ask one file for frames at the same time. The series
// load alone builds the frames of one file on several threads at once, each
// into its own slot (LoadFileFramesApart).

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/FrameConvert.h"
#include "imaging/FrameFragments.h"
#include "imaging/FrameStreamCheck.h"
#include "imaging/MCImage.h"
#include "imaging/RleDecoder.h"
#include "platform/Memory.h"

class CDicomTag7FE0;
class MCFrameArena;
struct MFramesNeed;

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
    // (the object is then empty; GetLoadError says why). Before frames are
    // decoded their decoded size is held against the available memory
    // (DecodeBudget): a load that decodes now fails when every frame does not
    // fit, LoadFirstFrame and each frame built on demand when one does not.
    // Frames decoded at load take their blocks from pArena while it has room
    // (the caller keeps it alive until the load has ended).
    //
    // LoadFileFramesApart reads the file and holds its frames against the
    // memory; a file of several frames that a codec decodes is left with
    // GetFramesApart() frames to build, the others are decoded at once.
    // BuildFrameApart builds frame i into its slot; it runs for different
    // frames on several threads at once and takes no lock of the file (each
    // frame holds its own share of the memory while it is built).
    // EndFramesApart, on one thread once every BuildFrameApart has returned,
    // leaves the file as the frames built one after the other would: the
    // reasons noted in frame order, the value range and window of the last
    // frame, the pixel data dropped once every frame has its image. pArena is
    // kept until then. The series load runs these steps on its workers.
    bool LoadFileFramesApart(const QString& strPath, MCFrameArena* pArena);
    uint32_t GetFramesApart() const { return uint32_t(m_framesApart.size()); }
    void BuildFrameApart(uint32_t nIndex);
    void EndFramesApart();
    // The same steps on this thread (bDecodeNow), or the file read with its
    // frames left to be built on demand.
    bool LoadFile(const QString& strPath, bool bDecodeNow, MCFrameArena* pArena = nullptr);
    bool LoadFileDeferred(const QString& strPath);
    bool LoadFirstFrame(const QString& strPath);
    // Empties the data set, deletes the images in the slots (when the file owns
    // them) and releases the table.
    void ReleaseFrames();
    // Why the last load failed: the reader's reason, or the memory the frames
    // would need. Empty after a successful load.
    QString GetLoadError() const { return m_strLoadError; }
    // Why a frame of this file was left without an image since it was loaded
    // (the first such reason: an unsupported transfer syntax, a damaged stream,
    // a missing frame...); empty while every frame built has an image, and on
    // a thread that may not wait while another builds a frame of the file.
    QString GetFrameError() const;

    // Slot i, built first when empty; null without a table, for i not below the
    // number of frames, or when the frame cannot be built (or, on a thread that
    // may not wait, is being built by another thread). The image stays in the
    // slot (and with the file while it owns its frames).
    MCImage* GetFrameImage(uint32_t nIndex);
    // Hand-over (deferred mode): slot i, built first when empty, is emptied and
    // its image given to the caller.
    MCImage* TakeFrameImage(uint32_t nIndex);
    // Decodes every frame into a new table; true in every case (look at the slots).
    bool BuildFrameImages();
    // Decodes frame i into slot i; true when the slot then holds an image.
    bool BuildFrameImage(uint32_t nIndex);

    // The padding value and limits of the data set that the range follows.
    MFrameRangeRules GetFrameRangeRules() const;
    // Fills the eight window values of the pixel description from a range (or
    // those of the frame, while it is built apart).
    void SetWindowFromRange(int32_t nHighest, int32_t nLowest);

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

    // Decoders of one encapsulated frame: a new buffer of GetExpectedFrameSize()
    // bytes; they fail when the frame does not decode. The frame builds use
    // them for frames that are not decoded straight into their image.
    bool DecodeRleSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    bool DecodeJpegSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    bool DecodeJpeg2000SingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);
    // Expected decoded frame size E in bytes (0 when it does not fit 32 bits).
    uint32_t GetExpectedFrameSize() const;
    // The same in 64 bits, never cut: what the memory check counts per frame.
    uint64_t GetDecodedFrameBytes() const;
    // Why the most recent frame decoding failed (empty when it did not).
    QString GetLastDecodeError() const { return m_strLastDecodeError; }

    // The number of frame slots (0 without a table).
    uint32_t GetFrameImageCount() const { return m_nFrameImages; }
    // What slot i holds now, without building it: null for an empty slot, an
    // index out of range or no table.
    MCImage* PeekFrameImage(uint32_t nIndex) const
    {
        return m_frameImages && nIndex < m_nFrameImages ? m_frameImages.get()[nIndex] : nullptr;
    }
    // The images built into the slots from now on belong to whoever takes them
    // (the frames of the series); the file no longer deletes them.
    void DisownFrames() { m_bOwnsFrames = false; }
    // Whether the frames are decoded as part of the load (tests: the loads set
    // it themselves): BuildFrameImages then drops the pixel data once every
    // frame is built (or goes deferred when one is not), and native 16-bit
    // frames may be read straight into their blocks.
    void SetDecodeAtLoad(bool bDecodeAtLoad) { m_bDecodeAtLoad = bDecodeAtLoad; }
    // Deferred mode: frames built on first request and handed over.
    bool IsDeferred() const { return m_bDeferred; }
    // The value range of the last frame built.
    int32_t GetFileMin() const { return m_nFileMin; }
    int32_t GetFileMax() const { return m_nFileMax; }

private:
    enum class FrameSource { kNative, kRle, kDecoded };

    CDicomTag7FE0* GetPixelDataElement() const;
    int GetOutputDepth() const;
    FramePhotometric GetPhotometric() const;
    FrameSampleOrder GetSampleOrder(FrameSource source) const;
    bool AllocateTable(uint32_t nSlots);
    // Frames the pixel data can hold: native frames in the value's length, the
    // frames found among the fragments of encapsulated data (MapFragments
    // first); 0 without pixel data.
    uint32_t GetFramesInPixelData() const;
    // A header may declare more frames than the file holds: the frame count
    // (slots, frames of the series) is cut to what is there, with a reason
    // when frames are missing.
    void CapFramesToPixelData();
    // Whether the pixel data lacks frames it was to hold although the data
    // set's Number of Frames is empty (it declares no count): no whole frame
    // at all, or native bytes past the last whole frame (beyond a pad byte).
    bool LacksFramesOfAnEmptyCount(uint32_t nHeld) const;
    // Which fragments make each frame of encapsulated pixel data, found once
    // per load (FrameFragments) and only read after it: frames decoded on
    // several threads find their streams without a lock. EnsureFragmentsMapped
    // maps them for a data set that was built in memory, not loaded.
    void MapFragments();
    void EnsureFragmentsMapped();
    FrameStartMarker GetFrameStartMarker() const;
    void DeleteSlotImages(uint32_t nCount);
    uint32_t GetFramesToDecode() const;
    // One frame's bytes to the 8-bit or 16-bit road, the image into slot i.
    bool BuildFromFrameBytes(
        uint32_t nIndex, const uint8_t* pFrame, uint32_t nFrameBytes, FrameSource source, bool bPaletteStep);
    // A frame's image with its pixels converted straight into its block.
    MCImage* BuildEightBitImage(const uint8_t* pFrame, uint32_t nFrameBytes, const MColorFrameSpec& shape,
        int nDepth, bool bPaletteStep);
    // A placed block holds the frame's samples already: it becomes the image.
    MCImage* BuildSixteenBitImage(const uint8_t* pFrame, uint32_t nFrameBytes, MRawImagePtr placed = nullptr);
    // Native frames that are the pixels of their image as stored (16 bits, one
    // sample, no palette), read by LoadFile to be decoded at once, are read
    // straight into the block of their image; the file keeps the blocks in
    // m_placedBlocks until the images take them.
    uint8_t* PlaceNativeFrame(uint32_t nIndex, uint32_t nBytes) override;
    // The block frame i was read into, when pFrame is its pixels; the pixel
    // data element lets go of the frame.
    MRawImagePtr TakePlacedBlock(uint32_t nIndex, const uint8_t* pFrame);
    // The range, window and header of a block whose pixels are written; the
    // 8-bit road then applies the palette of PALETTE COLOR.
    MCImage* FinishEightBitImage(MRawImagePtr block, size_t nBytes, int nDepth, bool bPaletteStep);
    // With pCopyFrom the stored 16-bit samples are copied into the block in
    // the pass that finds their range.
    MCImage* FinishSixteenBitImage(MRawImagePtr block, const uint8_t* pCopyFrom = nullptr);
    // Puts a built image into slot i (deleting an image the file owned there);
    // false, and the image deleted, when it has no block.
    bool StoreFrameImage(uint32_t nIndex, MCImage* pImage);
    // The stream of frame i: its fragment, or its fragments joined into
    // *pJoined when it spans several. Null, with the reason, when its
    // fragments are missing or cannot be joined.
    const uint8_t* GetFrameStream(
        uint32_t nIndex, MMallocPtr<uint8_t>* pJoined, size_t* pLength, QString* pReason) const;
    // Native frame i read straight from the file (deferred mode).
    MMallocPtr<uint8_t> ReadNativeFrameFromFile(uint32_t nIndex, uint32_t* pLength);
    void RememberNativeFrameLocation();
    // The frame's stream held against the data set before a buffer is
    // allocated for it (FrameStreamCheck, CheckRleFragment); the reason goes to
    // m_strLastDecodeError.
    // The result of a check or decode; a failure's reason goes to
    // m_strLastDecodeError.
    bool KeepReason(bool bOk, const std::string& strReason);
    MFrameShape GetFrameShape() const;
    MRleFrameLayout RleLayout() const;
    bool CheckOneRle(const uint8_t* pStream, size_t nLength);
    bool CheckOneJpeg(const uint8_t* pStream, size_t nLength);
    bool CheckOneJpeg2000(const uint8_t* pStream, size_t nLength);
    // Keeps the first reason a frame was left without an image.
    void NoteFrameError(const QString& strReason);
    // The eight window values of the pixel description, by WindowIndex.
    using MWindowValues = std::array<int32_t, kWindowHighestWidth + 1>;
    // What building one frame leaves in the file besides its slot (the last
    // decode's reason, the first reason the frame has no image, a refusal for
    // memory, the frame's value range and window): while the frame is built
    // apart (BuildFrameApart) it is kept with the frame, and EndFramesApart
    // puts it into the file in frame order, as building the frames one after
    // the other leaves it.
    struct MFrameApart {
        QString strLastDecodeError;
        QString strFrameError;
        bool bRefusedForMemory = false;
        bool bRange = false;
        int32_t nMin = 0;
        int32_t nMax = 0;
        bool bWindow = false;
        MWindowValues window{};
    };
    // The frame the calling thread builds apart, when it is one of this file's.
    MFrameApart* FrameApart() const { return t_pApartFile == this ? t_pApart : nullptr; }
    QString& LastDecodeError();
    void NoteRefusedForMemory();
    // The range of a frame just built, and the window it gives (as
    // SetWindowFromRange): into the file, or into the frame built apart.
    // Returns the window values.
    MWindowValues KeepFrameRange(int32_t nHighest, int32_t nLowest);
    MWindowValues KeepFrameWindow(int32_t nHighest, int32_t nLowest);
    // The window values a frame's range gives.
    MWindowValues WindowFromRange(int32_t nHighest, int32_t nLowest) const;
    // LoadFile's way once the file is read: the frames held against the memory
    // while every frame is decoded (on this thread).
    bool DecodeAllAtLoad();
    // Once the frames are built at load: a frame left without an image is
    // tried once more; then the pixel data is dropped when every frame has
    // its image, or the file goes deferred.
    void KeepOrDropPixelData(uint32_t nSlots);
    // Frame i's image resized to the Pixel Aspect Ratio's height.
    void ResizeToAspectRatio(uint32_t nIndex);
    // Builds slot i from the frame's data; true when it then holds an image.
    bool BuildFrameSlot(uint32_t nIndex);
    // Whether nFrames decoded frames fit the memory; notes the reason when not.
    bool FitsMemory(uint64_t nFrames);
    // What decoding nFrames frames together and keeping them takes: each
    // frame as it is kept (after the Pixel Aspect Ratio's resize), and at the
    // peak of the build the frame buffer of a decoder that does not decode
    // into the image, or a frame's original beside its resized copy; with the
    // JPEG 2000 decoder the first frame asks for.
    // nFirst: the frame whose decoder the need names.
    MFramesNeed GetFramesNeed(uint32_t nFrames, uint32_t nFirst = 0) const;
    // The bytes the JPEG 2000 decoder of a frame is held with (0 when its
    // headers cannot be read): the one figure it is checked and reserved by.
    uint64_t GetJpeg2000DecoderBytes(uint32_t nIndex) const;
    bool DecodeOneRle(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    bool DecodeOneJpeg(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    bool DecodeOneJpeg2000(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest);
    using FrameDecoder = bool (CDicomFile::*)(const uint8_t*, size_t, uint8_t*, uint32_t);
    using FrameChecker = bool (CDicomFile::*)(const uint8_t*, size_t);
    using DecoderFootprint = uint64_t (CDicomFile::*)(uint32_t) const;
    using SingleFrameDecoder = bool (CDicomFile::*)(uint32_t, MMallocPtr<uint8_t>*, uint32_t*);
    struct MFrameCodec {
        FrameChecker check;
        FrameDecoder decode;
        // What the decoder takes beside the frame while it decodes frame i,
        // where that is held in the decode budget (0: not known); null for a
        // decoder whose own memory is small.
        DecoderFootprint decoderBytes;
        // Frame i checked and decoded into a new frame buffer: the codec's
        // Decode*SingleFrame.
        SingleFrameDecoder decodeFrame;
    };
    // The stream of frame i when it is there, the frame has a size and the
    // stream's own header says what the data set says; else null, with the
    // reason in m_strLastDecodeError.
    const uint8_t* CheckedFrameStream(
        const MFrameCodec& codec, uint32_t nIndex, MMallocPtr<uint8_t>* pJoined, size_t* pLength);
    static const MFrameCodec kRleCodec;
    static const MFrameCodec kJpegCodec;
    static const MFrameCodec kJpeg2000Codec;
    // How the frames of a compression kind become images (one table, in
    // CDicomFileCodecs.cpp): where their bytes come from and, for
    // encapsulated frames, the codec that checks and decodes each stream.
    struct MFrameRoute {
        CompressionKind kind;
        FrameSource source;
        const MFrameCodec* pCodec; // null: native frames, taken as stored
    };
    // The route of the data set's compression; null when its frames are not
    // decoded (IsDecodedCompression), and every slot stays empty.
    const MFrameRoute* FindFrameRoute() const;
    // Frame i decoded into slot i: straight into the image's block where the
    // decoder delivers the image's layout, else through a frame buffer; the
    // stream is checked against the data set before either is allocated.
    bool BuildDecodedFrame(uint32_t nIndex, const MFrameCodec& codec, FrameSource source);
    // Whether frames from this source are decoded straight into their image.
    bool DecodesIntoImage(FrameSource source) const;
    bool DecodeSingleFrame(
        const MFrameCodec& codec, uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength);

    // One slot per frame; a null slot is a frame not (yet) built or handed over.
    MMallocPtr<MCImage*> m_frameImages;
    uint32_t m_nFrameImages = 0;
    // Slots whose frame failed to build from its data (not for want of memory).
    std::vector<bool> m_failedFrames;
    // Frame i's fragments (encapsulated pixel data); set while the load holds
    // m_frameMutex, read without it once m_bFragmentsMapped says so.
    std::vector<MFragmentRun> m_frameFragments;
    std::atomic<bool> m_bFragmentsMapped{false};
    // The memory budget refused the last frame build (it may fit later).
    bool m_bRefusedForMemory = false;
    // One entry per frame while the frames are built apart (the series load);
    // empty otherwise.
    std::vector<MFrameApart> m_framesApart;
    static thread_local const CDicomFile* t_pApartFile;
    static thread_local MFrameApart* t_pApart;
    bool m_bOwnsFrames = true;
    bool m_bDecodeAtLoad = true;
    bool m_bPixelDataKept = false;
    bool m_bDeferred = false;
    int32_t m_nFileMin = 0;
    int32_t m_nFileMax = 0;

    // Where the native frames lie in the file, for deferred reads of one frame.
    uint64_t m_nPixelDataOffset = 0;
    uint32_t m_nNativeFrameBytes = 0;
    bool m_bNativeFrameSwap16 = false;
    bool m_bHasNativeFrameLocation = false;
    QString m_strLastDecodeError;
    QString m_strFrameError;
    QString m_strLoadError;
    mutable std::recursive_mutex m_frameMutex;
    // Where the frames LoadFile decodes take their blocks from; null otherwise.
    MCFrameArena* m_pFrameArena = nullptr;
    // By frame: the blocks native frames were read into, while the pixel data
    // element points into them and no image has taken them.
    std::vector<MRawImagePtr> m_placedBlocks;
};
