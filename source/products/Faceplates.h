/*
 * Maps a product index to its embedded faceplate PNG bytes and their byte count at compile time,
 * through productIndex. A build can only use an index that has a specialisation, because the
 * primary template is never defined.
 */
#pragma once

#include "Product.h"

#include <BinaryData.h>

namespace pelloric
{
// The embedded faceplate picture of each built product.
template <int index>
struct Faceplate;

// Index 2 is the quendle row of the product table and ProductTraits<2>.
template <>
struct Faceplate<2>
{
    static const char* data() { return BinaryData::quendlefaceplate_png; }
    static int size() { return BinaryData::quendlefaceplate_pngSize; }
};

template <>
struct Faceplate<4>
{
    static const char* data() { return BinaryData::ombriskfaceplate_png; }
    static int size() { return BinaryData::ombriskfaceplate_pngSize; }
};

template <>
struct Faceplate<1>
{
    static const char* data() { return BinaryData::vellowayfaceplate_png; }
    static int size() { return BinaryData::vellowayfaceplate_pngSize; }
};

using ProductFaceplate = Faceplate<productIndex>;
} // namespace pelloric
