#pragma once

// What OpenJPEG will take to decode a JPEG 2000 codestream, worked out from its
// headers before anything is decoded. Its coding structures (tiles,
// resolutions, bands, precincts, code-blocks, the packet iterator's table of
// layers by precincts) grow with what the headers declare, not with the data
// that follows: a few hundred bytes can declare a frame of 2048 x 2048 in 2 x 2
// precincts, millions of code-blocks that take gigabytes and seconds to set up
// before the decoder finds that no tile has any data.

#include <cstddef>
#include <cstdint>
#include <string>

struct MJ2kFootprint {
    uint64_t nSamples = 0; // image width x height x components
    uint64_t nTiles = 0;
    uint64_t nCodeBlocks = 0; // of the largest tile, all its components
    uint64_t nPrecincts = 0; // precincts of every band, of the largest tile
    uint64_t nPacketSteps = 0; // the packet iterator's steps, all tiles together
    uint64_t nStructureBytes = 0; // coding structures at their largest
    uint64_t nMarkerBytes = 0; // of them, what the marker segments leave: records, index
    uint64_t nCarriedTileBytes = 0; // of them, the parameters of the tiles the stream carries
    uint64_t nSampleBytes = 0; // OpenJPEG's own sample buffers (32-bit samples)
    uint64_t GetBytes() const { return nStructureBytes + nSampleBytes; }
};

// The footprint of the codestream from its main header (SIZ, COD, COC) and
// the headers of its tile-parts (their own COD and COC), read as OpenJPEG 2.5
// reads them (past segments it does not know, to where it stops), with sizes
// measured from OpenJPEG 2.5 decoding on one thread. What OpenJPEG keeps for
// the segments themselves is counted with the structures: the main header's
// component transformation records (MCT, MCC, MCO), which it copies into
// every tile, and its index of every segment it reads. False with a reason
// when the headers cannot be read.
bool EstimateJpeg2000Footprint(
    const uint8_t* pStream, size_t nLength, MJ2kFootprint* pFootprint, std::string* pReason);

// True when the coding structures are in proportion to the frame: no encoder
// needs more than some tens of bytes of structures, or a fraction of a packet
// step, per sample (the smallest code-blocks the standard allows, 4 x 4, take
// about 25 bytes a sample), besides the parameters of the tiles it writes.
// False with a reason naming the figures otherwise: such a stream takes more
// memory and time than its frame is worth.
bool IsJpeg2000FootprintInProportion(const MJ2kFootprint& footprint, std::string* pReason);
