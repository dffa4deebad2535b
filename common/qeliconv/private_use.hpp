// SPDX-License-Identifier: MIT
// Private-use values shared by the table sets. Each character of the series has one value,
// the same in every set that contains it, whatever its code there; the series numbers the
// marks in its own order, so a value is never computed from a code. Values the series
// skips (U+E000, U+E001, U+E004, U+E014, U+E01C, U+E020, U+E021, U+E024) belong to no set.
#ifndef QELICONV_PRIVATE_USE_HPP
#define QELICONV_PRIVATE_USE_HPP

#include <cstdint>

namespace qel::pua {

inline constexpr uint16_t UNIT_SPACE_A = 0xE002;
inline constexpr uint16_t UNIT_SPACE_B = 0xE003;
inline constexpr uint16_t DIAERESIS_WITH_ACCENT = 0xE005;  // non-spacing
inline constexpr uint16_t GRAVE = 0xE006;                  // non-spacing marks from here
inline constexpr uint16_t ACUTE = 0xE007;
inline constexpr uint16_t CIRCUMFLEX = 0xE008;
inline constexpr uint16_t TILDE = 0xE009;
inline constexpr uint16_t MACRON = 0xE00A;
inline constexpr uint16_t BREVE = 0xE00B;
inline constexpr uint16_t DOT_ABOVE = 0xE00C;
inline constexpr uint16_t DIAERESIS = 0xE00D;
inline constexpr uint16_t RING_ABOVE = 0xE00E;
inline constexpr uint16_t DOUBLE_ACUTE = 0xE00F;
inline constexpr uint16_t CARON = 0xE010;
inline constexpr uint16_t CEDILLA = 0xE011;
inline constexpr uint16_t OGONEK = 0xE012;
inline constexpr uint16_t LOW_LINE = 0xE013;
inline constexpr uint16_t LONG_SOLIDUS_OVERLAY = 0xE015;
inline constexpr uint16_t GREEK_IOTA_BELOW = 0xE016;  // non-spacing
inline constexpr uint16_t GREEK_DASIA = 0xE017;       // non-spacing rough breathing
inline constexpr uint16_t GREEK_PSILI = 0xE018;       // non-spacing smooth breathing
inline constexpr uint16_t GREEK_DASIA_SPACING = 0xE019;
inline constexpr uint16_t GREEK_PSILI_SPACING = 0xE01A;
inline constexpr uint16_t GREEK_SMALL_MIDDLE_BETA = 0xE01B;  // curled beta
inline constexpr uint16_t FUNCTION_SIGN = 0xE01D;            // small f with hook, not the florin
inline constexpr uint16_t SMALL_EZH = 0xE01E;
inline constexpr uint16_t FORINT_SIGN = 0xE01F;                // Ft, the Hungarian forint (CWI-2)
inline constexpr uint16_t ARABIC_ALEF_FINAL_VARIANT = 0xE022;  // not the ordinary final alef
inline constexpr uint16_t FLORIN = 0xE023;
inline constexpr uint16_t VECTOR_SIGN = 0xE025;  // rightwards harpoon with barb upwards

}  // namespace qel::pua

#endif
