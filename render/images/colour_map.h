// Colour maps: nearest colours of a fixed palette, used to reduce pictures
// of more than 256 colours to one byte a pixel when films are made.
// The program has one map, the RISC OS 256-colour palette's.
#pragma once

#include <cstdint>

class ColourMap {
 public:
  virtual ~ColourMap() = default;
  // The nearest colour of the map to a palette word 0xBBGGRR00.
  virtual uint32_t nearest(uint32_t word) const = 0;
  // The colour number of that nearest colour.
  virtual uint32_t number(uint32_t word) const = 0;
  // Fills the map's palette (at most 256 words); answers its size.
  virtual int palette(uint32_t* words) const = 0;
};

// The map's nearest colour, or the word itself when there is no map.
uint32_t colour_map_apply(const ColourMap* map, uint32_t word);
uint32_t colour_map_number(const ColourMap* map, uint32_t word);
int colour_map_palette(const ColourMap* map, uint32_t words[256]);

// The RISC OS 256-colour palette: four tints of 64 colours, components
// snapped to the tint that costs least (green weighs most).
const ColourMap* colour_map_riscos256();
