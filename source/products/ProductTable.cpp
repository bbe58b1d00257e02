/*
 * Defines the family's one product table, with a row per product in index order. Each row holds
 * the name, three parameter names, eight preset names and five ARGB colours. A build reads only
 * its own row through productRow. Row positions must therefore match the ProductTraits and
 * Faceplate indices: velloway 1, quendle 2, ombrisk 4.
 */
#include "ProductTable.h"

namespace pelloric
{
// The double braces initialise std::array's inner aggregate. More rows than numProducts would not
// compile.
const std::array<ProductConfig, numProducts>& config()
{
    // Function-local static: the first caller builds it, thread-safely.
    static const std::array<ProductConfig, numProducts> table {{
        { "lumbrette",
          { "exposure", "decay", "drift" },
          { "pale remnants", "long exposure", "violet burn", "slow retina", "blue residue", "held light",
            "distant trace", "last colour" },
          { 0xFF10182Bu, 0xFF222B50u, 0xFF8BE9FFu, 0xFFB18CFFu, 0xFF86A8FFu } },
        { "velloway",
          { "age", "fragments", "mix" },
          { "faded duplicate", "wrong detail", "half remembered", "old answer", "missing pieces",
            "blurred event", "false memory", "worn copy" },
          { 0xFF2A1B12u, 0xFF6A4527u, 0xFFFFB45Eu, 0xFF8DE1DFu, 0xFFFFEAD2u } },
        { "quendle",
          { "size", "shape", "mix" },
          { "tilted hall", "inside outside", "narrow cathedral", "soft geometry", "reverse corner",
            "deep ceiling", "glass corridor", "room 0" },
          { 0xFF6E8795u, 0xFFC0D0D7u, 0xFF5ECBFFu, 0xFF71F0C7u, 0xFFF1F7FFu } },
        { "gastrel",
          { "mass", "orbit", "mix" },
          { "near orbit", "wide drift", "lunar chorus", "slow satellite", "parallax", "rotating hall",
            "deep orbit", "event horizon" },
          { 0xFF18201Fu, 0xFF314642u, 0xFF78FFD0u, 0xFF74B9FFu, 0xFFFFD36Fu } },
        { "ombrisk",
          { "absence", "contour", "mix" },
          { "residual", "hollow centre", "room without source", "peripheral vision", "missing attack",
            "spectral vacancy", "ghost stereo", "event horizon" },
          { 0xFF17151Du, 0xFF3E354Cu, 0xFFC79CFFu, 0xFF7EE7FFu, 0xFFD9F0B0u } },
    }};
    // The table is static, so the returned reference stays valid for the rest of the program.
    return table;
}
} // namespace pelloric
