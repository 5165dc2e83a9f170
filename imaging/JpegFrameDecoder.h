#pragma once

/* One JPEG stream (baseline, extended or lossless) decoded into a caller's
 * buffer by one of the three IJG builds: 8-bit samples, 12-bit samples and the
 * 16-bit lossless build. The three decoders share one body (JpegFrameBody.inc)
 * compiled once per build; the library's longjmp error exit never leaves its
 * own C translation unit. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the colour space of a three-component stream is chosen. */
enum {
    /* The library's own rule: JFIF or Adobe markers, else the component ids. */
    kJpegColorLibraryRule = 0,
    /* A stream without JFIF and Adobe markers whose component ids are not
     * JFIF's 1, 2, 3 holds RGB (the data set says RGB). */
    kJpegColorRgbWithoutMarkers = 1
};

typedef struct MJpegFrameRequest {
    unsigned char* pDest; /* decoded rows, top-down, components interleaved */
    size_t nDestBytes; /* capacity of pDest: nothing is written beyond it */
    int nDestSampleBytes; /* 1 or 2: bytes written per sample (little-endian) */
    int nColorRule; /* kJpegColor... */
} MJpegFrameRequest;

typedef struct MJpegFrameResult {
    int nWidth;
    int nHeight;
    int nComponents;
    int nPrecision;
    int bLossless;
    int nWarnings; /* warnings of damaged or missing data the library decoded past */
    char szReason[200]; /* why the stream was rejected, or the first of those warnings */
} MJpegFrameResult;

/* Each returns 1 when the stream was decoded into the request's buffer and 0
 * when the library rejected it or the image does not fit; the reason is in the
 * result. pDecompressor is a decompressor of the same build kept for further
 * frames (it stays usable after a rejected stream), or null for one made for
 * this frame alone. */
int DecodeJpegFrame8(void* pDecompressor, const unsigned char* pSrc, size_t nSrc,
    const MJpegFrameRequest* pRequest, MJpegFrameResult* pResult);
int DecodeJpegFrame12(void* pDecompressor, const unsigned char* pSrc, size_t nSrc,
    const MJpegFrameRequest* pRequest, MJpegFrameResult* pResult);
int DecodeJpegFrame16(void* pDecompressor, const unsigned char* pSrc, size_t nSrc,
    const MJpegFrameRequest* pRequest, MJpegFrameResult* pResult);

/* A decompressor of one build to keep for further frames (null when memory is
 * short), and its end. */
void* CreateJpegDecompressor8(void);
void* CreateJpegDecompressor12(void);
void* CreateJpegDecompressor16(void);
void DestroyJpegDecompressor8(void* pDecompressor);
void DestroyJpegDecompressor12(void* pDecompressor);
void DestroyJpegDecompressor16(void* pDecompressor);

#ifdef __cplusplus
}
#endif
