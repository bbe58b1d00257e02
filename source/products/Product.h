#pragma once

#include "ProductTable.h"
#include "ProductTraits.h"

#ifndef PELLORIC_PRODUCT_INDEX
 #error "Each deliverable is built for one product: define PELLORIC_PRODUCT_INDEX"
#endif

namespace pelloric
{
// The build's product, fixed at compile time.
constexpr int productIndex = PELLORIC_PRODUCT_INDEX;
using Product = ProductTraits<productIndex>;

inline const ProductConfig& productRow() { return config()[productIndex]; }
} // namespace pelloric
