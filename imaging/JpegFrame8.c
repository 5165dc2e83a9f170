/* The 8-bit IJG build (symbols mangled by its own headers). */
#define HALVORA_JPEG_DECODER DecodeJpegFrame8
#define HALVORA_JPEG_CREATE CreateJpegDecompressor8
#define HALVORA_JPEG_DESTROY DestroyJpegDecompressor8

/* jpeglib.h needs FILE before it. */
#include <stdio.h>

#include <gdcm-3.0/gdcmjpeg/8/jpeglib.h>

#include <gdcm-3.0/gdcmjpeg/8/jerror.h>

#include "imaging/JpegFrameBody.inc"
