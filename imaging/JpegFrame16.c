/* The 16-bit IJG build (symbols mangled by its own headers). */
#define HALVORA_JPEG_DECODER DecodeJpegFrame16
#define HALVORA_JPEG_CREATE CreateJpegDecompressor16
#define HALVORA_JPEG_DESTROY DestroyJpegDecompressor16

/* jpeglib.h needs FILE before it. */
#include <stdio.h>

#include <gdcm-3.0/gdcmjpeg/16/jpeglib.h>

#include <gdcm-3.0/gdcmjpeg/16/jerror.h>

#include "imaging/JpegFrameBody.inc"
