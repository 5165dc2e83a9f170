#pragma once

// The data dictionary: names and default VRs of the PS3.6 data elements, from a
// static table built into the program. g_dicomDictionary is loaded before main
// runs and never changes afterwards, so any number of threads may read it
// (static initialisers of other files must not rely on it: it may still be empty
// then, and every lookup finds nothing).

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QString>

// One row of the static table (142 bytes, no padding).
struct CDicomDictionaryRow {
    uint16_t nGroup;
    uint16_t nElement;
    char szName[128]; // NUL-terminated, Windows-1252
    char szVR[10]; // one or more two-letter VRs, each followed by NUL ("US\0SS\0")
};
static_assert(sizeof(CDicomDictionaryRow) == 142);

extern const CDicomDictionaryRow g_dicomDictionaryTable[];
extern const std::size_t g_nDicomDictionaryTableRows;

// The map key: group in the low 16 bits, element in the high 16 bits.
constexpr uint32_t DictionaryKey(uint16_t nGroup, uint16_t nElement)
{
    return uint32_t(nGroup) | (uint32_t(nElement) << 16);
}

class CDicomDictionary {
public:
    CDicomDictionary(); // loads the static table
    virtual ~CDicomDictionary() = default;
    CDicomDictionary(const CDicomDictionary&) = delete;
    CDicomDictionary& operator=(const CDicomDictionary&) = delete;

    // Empties the map, then inserts the static rows in table order; a key that
    // occurs twice keeps its first row. Always true.
    bool Load();

    // The row of a key, null for a tag the dictionary does not know. Unlike the
    // original find-or-insert lookup this never changes the map.
    const CDicomDictionaryRow* Find(uint32_t nKey) const;
    const CDicomDictionaryRow* Find(uint16_t nGroup, uint16_t nElement) const
    {
        return Find(DictionaryKey(nGroup, nElement));
    }
    // First VR text and name of the row (no group folding), converted from the
    // row's 8-bit text with the ANSI code page; empty for an unknown tag.
    QString GetVR(uint16_t nGroup, uint16_t nElement) const;
    QString GetName(uint16_t nGroup, uint16_t nElement) const;
    // The same texts of a row.
    static QString RowVR(const CDicomDictionaryRow& row);
    static QString RowName(const CDicomDictionaryRow& row);

    std::size_t GetCount() const { return m_rows.size(); }

private:
    // Ordered by key; each key once.
    std::vector<const CDicomDictionaryRow*> m_rows;
};

extern const CDicomDictionary g_dicomDictionary;
