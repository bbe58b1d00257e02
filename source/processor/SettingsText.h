#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace pelloric
{
// The white space XML allows around text.
constexpr std::string_view settingsWhiteSpace { " \t\r\n" };

// Host state and user preset text is checked with these before JUCE's XML reader sees it, which
// mishandles some input: it runs past the end of text with a broken last UTF-8 sequence, changes
// names holding overlong UTF-8 forms on every save, loops forever on a processing instruction
// followed by text inside an element, and runs past the end on a cut-off character reference.

// True when the bytes up to `numBytes` or the first zero byte are well-formed UTF-8: no stray or
// missing continuation bytes, no overlong forms, surrogates or code points above U+10FFFF.
inline bool isWellFormedUtf8 (const char* text, std::size_t numBytes) noexcept
{
    struct LeadRange
    {
        unsigned char first, last;
        std::size_t continuationBytes;
        unsigned char secondLow, secondHigh; // the first continuation byte's range
    };
    // RFC 3629's well-formed sequences, by lead byte.
    constexpr LeadRange leadRanges[] = {
        { 0xC2, 0xDF, 1, 0x80, 0xBF }, { 0xE0, 0xE0, 2, 0xA0, 0xBF }, { 0xE1, 0xEC, 2, 0x80, 0xBF },
        { 0xED, 0xED, 2, 0x80, 0x9F }, { 0xEE, 0xEF, 2, 0x80, 0xBF }, { 0xF0, 0xF0, 3, 0x90, 0xBF },
        { 0xF1, 0xF3, 3, 0x80, 0xBF }, { 0xF4, 0xF4, 3, 0x80, 0x8F },
    };
    constexpr unsigned char firstNonAscii = 0x80;
    constexpr unsigned char continuationMask = 0xC0, continuationTag = 0x80;

    const auto* s = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;
    while (i < numBytes && s[i] != 0)
    {
        if (s[i] < firstNonAscii)
        {
            ++i;
            continue;
        }
        const LeadRange* range = nullptr;
        for (const auto& r : leadRanges)
            if (s[i] >= r.first && s[i] <= r.last)
                range = &r;
        if (range == nullptr || numBytes - i <= range->continuationBytes)
            return false;
        if (s[i + 1] < range->secondLow || s[i + 1] > range->secondHigh)
            return false;
        for (std::size_t k = 2; k <= range->continuationBytes; ++k)
            if ((s[i + k] & continuationMask) != continuationTag)
                return false;
        i += range->continuationBytes + 1;
    }
    return true;
}

// True when every '&' starts a predefined entity or a character reference to a code point, each
// closed by ';'. JUCE's reader steps past the end of text on a hexadecimal reference that the end
// cuts off.
inline bool hasOnlyWellFormedReferences (std::string_view text) noexcept
{
    constexpr std::string_view entities[] { "amp;", "lt;", "gt;", "quot;", "apos;" };
    // The most digits JUCE's reader takes in a reference, hexadecimal and decimal.
    constexpr std::size_t maxHexDigits = 8, maxDecimalDigits = 12;
    // Any code point but 0 and the surrogates: JUCE's writer escapes control characters this way.
    const auto isCodePoint = [] (std::uint32_t c) { return c >= 1 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); };

    for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
    {
        auto rest = text.substr (at + 1);
        if (std::any_of (std::begin (entities), std::end (entities), [&] (std::string_view e) { return rest.substr (0, e.size()) == e; }))
            continue;
        if (rest.substr (0, 1) != "#")
            return false;
        rest.remove_prefix (1);
        const bool hex = rest.substr (0, 1) == "x";
        if (hex)
            rest.remove_prefix (1);
        const auto digits = rest.substr (0, rest.find (';'));
        std::uint32_t code = 0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars (digits.data(), end, code, hex ? 16 : 10);
        if (digits.size() == rest.size() || digits.empty() || digits.size() > (hex ? maxHexDigits : maxDecimalDigits)
            || error != std::errc {} || stop != end || ! isCodePoint (code))
            return false;
    }
    return true;
}

// True when the text up to `numBytes` or the first zero byte is well-formed UTF-8, holds no
// processing instruction other than a leading XML declaration, and no broken reference. The
// plug-in writes none of these.
inline bool isReadableSettingsText (const char* text, std::size_t numBytes) noexcept
{
    if (! isWellFormedUtf8 (text, numBytes))
        return false;
    const std::string_view view (text, ::strnlen (text, numBytes));
    if (! hasOnlyWellFormedReferences (view))
        return false;
    constexpr std::string_view byteOrderMark { "\xEF\xBB\xBF" }, instruction { "<?" };
    auto start = view.substr (0, byteOrderMark.size()) == byteOrderMark ? byteOrderMark.size() : 0;
    start = view.find_first_not_of (settingsWhiteSpace, start);
    if (start != std::string_view::npos && view.substr (start, instruction.size()) == instruction)
        start += instruction.size(); // the declaration
    return start == std::string_view::npos || view.find (instruction, start) == std::string_view::npos;
}

// The text without the white space XML allows around it.
inline std::string_view trimmedSettingsText (std::string_view text) noexcept
{
    const auto first = text.find_first_not_of (settingsWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (settingsWhiteSpace) - first + 1);
}

// The whole text read as one number of type T, or nothing: no trailing characters, no overflow.
template <typename T>
std::optional<T> readWholeNumber (std::string_view text) noexcept
{
    text = trimmedSettingsText (text);
    T value {};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

// A parameter value: a finite number that fits a float. "inf", "nan" and 1e400 are not.
inline std::optional<float> readSettingsValue (std::string_view text) noexcept
{
    const auto value = readWholeNumber<float> (text);
    if (! value || ! std::isfinite (*value))
        return std::nullopt;

    // The parameter tree then reads the text again with JUCE's reader, which gathers the exponent
    // in an int, overflowing past nine digits, and reads any exponent above 309 as infinity, even
    // on a zero ("0e400"). A written exponent must keep clear of both.
    constexpr std::size_t maxExponentDigits = 9;
    constexpr long largestExponent = 308; // a double's
    text = trimmedSettingsText (text);
    if (const auto e = text.find_first_of ("eE"); e != std::string_view::npos)
    {
        // The whole text read as a number, so an optional sign and digits follow.
        auto digits = text.substr (e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || negative)
            digits.remove_prefix (1);
        digits.remove_prefix (std::min (digits.find_first_not_of ('0'), digits.size()));
        if (digits.size() > maxExponentDigits)
            return std::nullopt;
        long exponent = 0;
        std::from_chars (digits.data(), digits.data() + digits.size(), exponent);
        if (! negative && exponent > largestExponent)
            return std::nullopt;
    }
    return value;
}

// A program number: a decimal integer that fits an int.
inline std::optional<int> readSettingsProgram (std::string_view text) noexcept { return readWholeNumber<int> (text); }
} // namespace pelloric
