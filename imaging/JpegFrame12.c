/* The 12-bit IJG build (symbols mangled by its own headers). */
#define HALVORA_JPEG_DECODER DecodeJpegFrame12
#define HALVORA_JPEG_CREATE CreateJpegDecompressor12
#define HALVORA_JPEG_DESTROY DestroyJpegDecompressor12

/* jpeglib.h needs FILE before it. */
#include <stdio.h>

#include <gdcm-3.0/gdcmjpeg/12/jpeglib.h>

#include <gdcm-3.0/gdcmjpeg/12/jerror.h>

#include "imaging/JpegFrameBody.inc"
