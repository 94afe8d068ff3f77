// Territory collation for the Latin-1 character set.
//
// Text is compared through two 256-entry tables: a fold table that maps each
// character to the one it is compared as (capitals and accented letters to
// their plain small letter), and a weight table (a permutation of 0-255) that
// gives each folded character its place in the sort order.  Comparing
// weight[fold[a]] with weight[fold[b]] therefore ignores case and accents.
//
// There is one territory, number 1; the territory argument is accepted
// everywhere so that others could select further table pairs.
#pragma once

#include <cstdint>

// Compares two byte strings byte by byte: the first pair that differs gives
// weight[fold[a]] - weight[fold[b]]; when either string runs out first the
// result is a_length - b_length, so a prefix sorts before a longer text.
int territory_compare(const void* a, long a_length, const void* b, long b_length,
                      const uint8_t* fold, const uint8_t* weights);

// territory_compare with the territory's own tables.
int territory_collate(int territory, const void* a, long a_length, const void* b, long b_length);

// The territory's fold table (256 entries).
const uint8_t* territory_casefold_table(int territory);

// The territory's weight table (256 entries, a permutation of 0-255).
const uint8_t* territory_weight_table(int territory);

// The number of the current territory: always 1.
int territory_current();

// The decimal point and the digit-group separator: "." and ",".
void territory_number_separators(int territory, const char** decimal_out, const char** thousands_out);
