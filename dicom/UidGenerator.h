#pragma once

// New DICOM unique identifiers for the objects this program creates (the
// DICOMDIR's Media Storage SOP Instance UID). A UID has the form
// root.host.process.time.counter, at most 64 characters, never ending in '.'.

#include <cstddef>
#include <cstdint>

// Root of every UID we generate.
inline constexpr char kUidRoot[] = "1.2.276.0.7230010.3.1.4";
// A UID buffer holds at most 64 characters and the terminating NUL.
inline constexpr int kUidMaxLength = 64;
inline constexpr int kUidBufferSize = kUidMaxLength + 1;

// Process-wide counter: 1 at start, read and then incremented for every UID
// (wraps after 4294967295). Not locked: UIDs are generated on one thread only.
extern uint32_t g_uidCounter;

// The four machine values the host number is made of.
struct HostIdSources {
    uint8_t address[4]; // first non-loopback IPv4 address, network order; 01 00 00 00 when none
    uint32_t nVolumeSerial; // from /etc/machine-id; 0 when not available
    uint16_t nProcessorLevel; // processor family
    uint16_t nProcessorRevision; // model << 8 | stepping
    uint32_t nProcessorType; // 8664 on x86-64, 586 on x86, 0 elsewhere
};

// Writes a new UID into pszUid (at least kUidBufferSize bytes). Never fails.
void GenerateUid(char* pszUid);

// Appends as much of pszPiece as fits in 64 characters to the NUL-terminated
// text in pszUid, then removes every trailing '.'.
void AppendUidComponent(char* pszUid, const char* pszPiece);

// The host number: ComputeHostId of this machine's sources.
uint32_t GetHostId();

// This machine's host values, read once per process (no name look-up).
const HostIdSources& GetHostIdSources();

// CRC-32 over the 16 bytes address, serial (LE), level (LE), revision (LE),
// type (LE).
uint32_t ComputeHostId(const HostIdSources& sources);

// CRC over the reflected IEEE 802.3 table (EDB88320), register starting at 0
// and not inverted at the end (unlike the usual CRC-32).
uint32_t ComputeUidCrc32(const void* pData, std::size_t nBytes);
