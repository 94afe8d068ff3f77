// Data types beyond the RISC OS file types that the paste buffer, values and
// pictures carry.
#pragma once

// Metafiles: bit 24 and the letters "emf" or "wmf" (a placeable Windows
// metafile has bit 25 too).
inline constexpr int kTypeEnhMetafile = 0x1666D65;
inline constexpr int kTypeWinMetafile = 0x1666D77;
inline constexpr int kTypeWinMetafilePlaceable = 0x3666D77;
// Indirect data: the bytes are the name of a file that holds the data.
inline constexpr int kTypeIndirect = 0x42F86;
// Layout transfer data.
inline constexpr int kTypeLayoutData = 0x42F80;
