#pragma once

// Elements and small data sets built in memory for the data-set tests.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

// An element with the given value bytes (padded by its VR as any stored value),
// with its VR replaced when one is given.
inline std::unique_ptr<CDicomTag> MakeTag(
    uint16_t g, uint16_t e, const QByteArray& bytes, const char* vr = nullptr)
{
    auto tag = std::make_unique<CDicomTag>(g, e);
    if (vr)
        tag->SetVR(QString::fromLatin1(vr));
    if (!bytes.isEmpty())
        tag->SetValueBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    return tag;
}

inline std::unique_ptr<CDicomTag> MakeUS(uint16_t g, uint16_t e, uint16_t value)
{
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    return MakeTag(g, e, QByteArray(bytes, 2), "US");
}

inline std::unique_ptr<CDicomTag> MakeUSList(uint16_t g, uint16_t e, std::initializer_list<uint16_t> values)
{
    QByteArray bytes;
    for (uint16_t v : values)
        bytes.append(char(v & 0xFF)).append(char(v >> 8));
    return MakeTag(g, e, bytes, "US");
}

inline QByteArray ValueOf(const CDicomTag* tag)
{
    if (!tag || !tag->HasValueBytes())
        return {};
    return QByteArray(reinterpret_cast<const char*>(tag->GetValueBytes()), tag->GetLength());
}

// An item holding the given elements (released pointers; the item takes them).
inline std::unique_ptr<CDicomTag> MakeItem(std::initializer_list<CDicomTag*> elements, uint32_t length = 0)
{
    auto item = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
    item->SetLength(length, true);
    for (CDicomTag* element : elements)
        item->AddChild(std::unique_ptr<CDicomTag>(element));
    return item;
}
