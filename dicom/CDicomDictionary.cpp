/*
 * Indexes the built-in dictionary table by key at static initialisation and answers lookups by
 * binary search. Load gathers one pointer per row, sorts them and keeps the first row of each key;
 * Find and the text getters rely on that order.
 */
#include "dicom/CDicomDictionary.h"

#include <algorithm>
#include <cstring>

#include "dicom/CodePage.h"

namespace {

uint32_t KeyOf(const CDicomDictionaryRow* row)
{
    return DictionaryKey(row->nGroup, row->nElement);
}

} // namespace

const CDicomDictionary g_dicomDictionary;

CDicomDictionary::CDicomDictionary()
{
    Load();
}

bool CDicomDictionary::Load()
{
    m_rows.clear();
    m_rows.reserve(g_nDicomDictionaryTableRows);
    for (std::size_t i = 0; i < g_nDicomDictionaryTableRows; ++i)
        m_rows.push_back(&g_dicomDictionaryTable[i]);
    // A stable sort keeps the table order within a key, so the first row wins.
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [](const CDicomDictionaryRow* a, const CDicomDictionaryRow* b) { return KeyOf(a) < KeyOf(b); });
    m_rows.erase(
        std::unique(m_rows.begin(), m_rows.end(),
            [](const CDicomDictionaryRow* a, const CDicomDictionaryRow* b) { return KeyOf(a) == KeyOf(b); }),
        m_rows.end());
    return true;
}

const CDicomDictionaryRow* CDicomDictionary::Find(uint32_t nKey) const
{
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), nKey,
        [](const CDicomDictionaryRow* row, uint32_t key) { return KeyOf(row) < key; });
    return (it != m_rows.end() && KeyOf(*it) == nKey) ? *it : nullptr;
}

QString CDicomDictionary::RowVR(const CDicomDictionaryRow& row)
{
    // strnlen stops at the first NUL, so only the first VR of a list such as US then SS is
    // returned, and a field filled to its end without a NUL is never read past.
    return AnsiToText(row.szVR, strnlen(row.szVR, sizeof(row.szVR)));
}

QString CDicomDictionary::RowName(const CDicomDictionaryRow& row)
{
    return AnsiToText(row.szName, strnlen(row.szName, sizeof(row.szName)));
}

QString CDicomDictionary::GetVR(uint16_t nGroup, uint16_t nElement) const
{
    const CDicomDictionaryRow* row = Find(nGroup, nElement);
    return row ? RowVR(*row) : QString();
}

QString CDicomDictionary::GetName(uint16_t nGroup, uint16_t nElement) const
{
    const CDicomDictionaryRow* row = Find(nGroup, nElement);
    return row ? RowName(*row) : QString();
}
