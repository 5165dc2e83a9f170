/*
 * Builds small data sets in a CDicomFile one element at a time through chained calls, each of
 * which adds a tag to the file at once. Image writes the pixel-description elements, and
 * NativeFrames or Fragments adds the pixel data element. Finish then has the file read its pixel
 * description from its own tags, so it comes after all the elements.
 */
#pragma once

// Small data sets built in memory for the frame-build tests: elements with
// their values, native frames or encapsulated fragments.

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/CDicomFile.h"

class DataSetBuilder {
public:
    // Only a reference is kept, so the file must outlive the builder.
    explicit DataSetBuilder(CDicomFile& file)
        : m_file(file)
    {
    }

    DataSetBuilder& Text(uint16_t group, uint16_t element, const char* text)
    {
        auto tag = std::make_unique<CDicomTag>(group, element);
        const size_t n = std::strlen(text);
        // An empty text still adds the tag, but without a value.
        if (n > 0)
            tag->SetValue(group, element, n, text);
        m_file.AddTag(std::move(tag));
        return *this;
    }
    DataSetBuilder& US(uint16_t group, uint16_t element, uint16_t value)
    {
        auto tag = std::make_unique<CDicomTag>(group, element);
        // The address of the local value goes with a length of 2, so the bytes are in host order.
        tag->SetValue(group, element, 2, &value);
        m_file.AddTag(std::move(tag));
        return *this;
    }
    DataSetBuilder& SS(uint16_t group, uint16_t element, int16_t value)
    {
        auto tag = std::make_unique<CDicomTag>(group, element);
        tag->SetValue(group, element, 2, &value);
        // Unlike US, this also sets the VR, here to SS.
        tag->SetVR(QStringLiteral("SS"));
        m_file.AddTag(std::move(tag));
        return *this;
    }
    DataSetBuilder& Bytes(uint16_t group, uint16_t element, const std::vector<uint8_t>& bytes)
    {
        auto tag = std::make_unique<CDicomTag>(group, element);
        tag->SetValue(group, element, bytes.size(), bytes.data());
        m_file.AddTag(std::move(tag));
        return *this;
    }
    // An image description: rows, columns, bits allocated (stored alike), samples,
    // photometric interpretation, pixel representation.
    DataSetBuilder& Image(
        int rows, int columns, int bits, int samples, const char* photometric, int signedPixels = 0)
    {
        US(0x0028, 0x0002, uint16_t(samples));
        Text(0x0028, 0x0004, photometric);
        US(0x0028, 0x0010, uint16_t(rows));
        US(0x0028, 0x0011, uint16_t(columns));
        US(0x0028, 0x0100, uint16_t(bits));
        // Bits stored equal bits allocated and the high bit is one less: 16 gives 16, 16, 15.
        US(0x0028, 0x0101, uint16_t(bits));
        US(0x0028, 0x0102, uint16_t(bits - 1));
        US(0x0028, 0x0103, uint16_t(signedPixels));
        return *this;
    }
    // Native frames, one buffer each.
    DataSetBuilder& NativeFrames(const std::vector<std::vector<uint8_t>>& frames)
    {
        auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
        for (const auto& frame : frames) {
            // Each frame is copied into its own block, whose ownership moves to the pixel element;
            // the size is narrowed to uint32_t.
            MMallocPtr<uint8_t> buffer = MallocBlock<uint8_t>(frame.size());
            std::memcpy(buffer.get(), frame.data(), frame.size());
            pixels->AddFrame(std::move(buffer), uint32_t(frame.size()));
        }
        m_file.AddTag(std::move(pixels));
        return *this;
    }
    // Encapsulated pixel data: an empty offset table, then the fragments.
    DataSetBuilder& Fragments(const std::vector<std::vector<uint8_t>>& fragments)
    {
        auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
        // This first item, with no value, is the empty offset table; each fragment follows as an
        // item of its own.
        pixels->AddChild(std::make_unique<CDicomTag>(0xFFFE, 0xE000));
        for (const auto& bytes : fragments) {
            auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
            // An empty fragment is still added, as an item with no value.
            if (!bytes.empty())
                item->SetValueBytes(bytes.data(), bytes.size());
            pixels->AddChild(std::move(item));
        }
        m_file.AddTag(std::move(pixels));
        return *this;
    }
    // Takes the pixel description from the elements.
    void Finish() { m_file.ReadFromTags(m_file.GetTags()); }

private:
    CDicomFile& m_file;
};
