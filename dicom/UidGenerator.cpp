/*
 * Builds UIDs by appending the root, a host number, the process id, the current time and a counter
 * as decimal components into the caller's buffer, capped at 64 characters. The host number is a
 * CRC over 16 bytes packed from the first non-loopback IPv4 address, the machine-id prefix and
 * processor values. Those values are read once per process by GetHostIdSources, but the CRC is
 * worked out again for each UID. g_uidCounter is the only shared mutable state; it is read before
 * it is incremented, so UIDs made by one process within one second get successive counter
 * components.
 */
#include "dicom/UidGenerator.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

uint32_t g_uidCounter = 1;

namespace {

// Each entry is the register after byte i is shifted through eight reflected steps, so the CRC
// loop can consume a whole byte per lookup.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The first IPv4 address of an interface that is not a loopback, in network
// order. getifaddrs asks the kernel only: a host-name look-up can hang here.
void ReadPrimaryAddress(uint8_t address[4])
{
    // The fallback is written before the look-up so that every early return, and a list with no
    // usable entry, leaves it in place.
    address[0] = 1;
    address[1] = address[2] = address[3] = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address and non-IPv4 families are skipped; the first match in the
        // kernel's list order wins.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::memcpy(address, &in->sin_addr.s_addr, 4);
        break;
    }
    freeifaddrs(list);
}

// The machine's identity stands in for the system volume's serial number: the
// first 32 bits of /etc/machine-id (hex text), 0 when it cannot be read.
uint32_t ReadVolumeSerial()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Eight hex characters make exactly 32 bits; from_chars must consume all eight, so a non-hex
    // character anywhere gives 0. For example, text starting "0a1b2c3d" gives 0x0A1B2C3D.
    const QByteArray text = file.read(8);
    if (text.size() < 8)
        return 0;
    uint32_t serial = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + 8, serial, 16);
    if (error != std::errc() || end != text.constData() + 8)
        return 0;
    return serial;
}

void ReadProcessorValues(HostIdSources& sources)
{
    // Zero is what remains on non-x86 builds, or when CPUID leaf 1 is unavailable.
    sources.nProcessorLevel = 0;
    sources.nProcessorRevision = 0;
    sources.nProcessorType = 0;
#if defined(__x86_64__) || defined(__i386__)
#if defined(__x86_64__)
    sources.nProcessorType = 8664;
#else
    sources.nProcessorType = 586;
#endif
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return;
    // The fields come from the CPUID leaf 1 EAX. For example, eax 0x000906EA gives stepping 0xA,
    // model 0xE and family 6; family 6 adds the extended model 9, giving model 0x9E, level 6 and
    // revision 0x9E0A.
    const unsigned int stepping = eax & 0xF;
    unsigned int model = (eax >> 4) & 0xF;
    unsigned int family = (eax >> 8) & 0xF;
    if (family == 0xF)
        family += (eax >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF)
        model |= ((eax >> 16) & 0xF) << 4;
    sources.nProcessorLevel = static_cast<uint16_t>(family);
    sources.nProcessorRevision = static_cast<uint16_t>((model << 8) | stepping);
#endif
}

HostIdSources ReadHostIdSources()
{
    HostIdSources sources{};
    ReadPrimaryAddress(sources.address);
    sources.nVolumeSerial = ReadVolumeSerial();
    ReadProcessorValues(sources);
    return sources;
}

void PutLittleEndian(uint8_t* pOut, uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        pOut[i] = static_cast<uint8_t>(nValue >> (8 * i));
}

// |value| of a signed 32-bit number, also for INT32_MIN.
uint32_t Magnitude(int32_t nValue)
{
    // The negation is done in unsigned arithmetic, so INT32_MIN gives 2147483648 with no signed
    // overflow.
    return nValue < 0 ? 0u - static_cast<uint32_t>(nValue) : static_cast<uint32_t>(nValue);
}

void AppendNumber(char* pszUid, uint32_t nValue)
{
    // The piece is '.', at most ten digits and the NUL, which is 12 of 16 bytes; the range passed
    // to to_chars ends one byte early to keep room for the NUL. For example, 42 becomes ".42".
    char piece[16] = ".";
    const auto result = std::to_chars(piece + 1, piece + sizeof(piece) - 1, nValue);
    *result.ptr = '\0';
    AppendUidComponent(pszUid, piece);
}

} // namespace

uint32_t ComputeUidCrc32(const void* pData, std::size_t nBytes)
{
    const auto* bytes = static_cast<const uint8_t*>(pData);
    uint32_t crc = 0;
    for (std::size_t i = 0; i < nBytes; ++i)
        crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t ComputeHostId(const HostIdSources& sources)
{
    uint8_t block[16];
    std::memcpy(block, sources.address, 4);
    // The fields are packed byte by byte in little-endian order, so the host number does not
    // depend on the machine's byte order.
    PutLittleEndian(block + 4, sources.nVolumeSerial, 4);
    PutLittleEndian(block + 8, sources.nProcessorLevel, 2);
    PutLittleEndian(block + 10, sources.nProcessorRevision, 2);
    PutLittleEndian(block + 12, sources.nProcessorType, 4);
    return ComputeUidCrc32(block, sizeof(block));
}

const HostIdSources& GetHostIdSources()
{
    // A function-local static is initialised on the first call only; later calls return the same
    // values.
    static const HostIdSources sources = ReadHostIdSources();
    return sources;
}

uint32_t GetHostId()
{
    return ComputeHostId(GetHostIdSources());
}

void AppendUidComponent(char* pszUid, const char* pszPiece)
{
    std::size_t length = std::strlen(pszUid);
    // When the text already holds 64 characters, nothing is appended, but trailing dots are still
    // removed. For example, with 63 characters and the piece ".5", only "." fits and it is then
    // trimmed away.
    if (length < static_cast<std::size_t>(kUidMaxLength)) {
        const std::size_t room = kUidMaxLength - length;
        const std::size_t take = std::min(std::strlen(pszPiece), room);
        std::memcpy(pszUid + length, pszPiece, take);
        length += take;
        pszUid[length] = '\0';
    }
    while (length > 0 && pszUid[length - 1] == '.')
        pszUid[--length] = '\0';
}

void GenerateUid(char* pszUid)
{
    // Emptying the buffer makes the first strlen in AppendUidComponent start at 0, whatever the
    // caller's buffer held.
    pszUid[0] = '\0';
    const uint32_t host = GetHostId();
    const uint32_t counter = g_uidCounter++;
    AppendUidComponent(pszUid, kUidRoot);
    AppendNumber(pszUid, host);
    AppendNumber(pszUid, Magnitude(static_cast<int32_t>(getpid())));
    // Only the low 32 bits of the time are kept; when the top bit is set, they come out as their
    // two's-complement magnitude.
    AppendNumber(pszUid, Magnitude(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)))));
    AppendNumber(pszUid, counter);
}
