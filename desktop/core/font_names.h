// Font identifiers taken apart.
//
// A font string is a plain name ("Trinity.Medium") or a sequence of fields,
// each a backslash, a field letter and the field's text up to the next
// backslash: \F the font identifier, \f its localised name, \E the
// encoding, \e the localised encoding ("\FTrinity.Medium\ELatin1").  Text
// before the first backslash counts as the \F field.  An identifier is a
// family, a weight and a style joined by dots: part 1 "Trinity", part 2
// "Bold", part 3 "Italic".  Field texts end at a backslash or a control
// character, so no operation here reads past a string's end.
#pragma once

#include <cstddef>
#include <string>

// The text of the field of that letter, pointing into `identifier`; the end
// of the string when there is none.
const char* font_field(const char* identifier, char letter);
// The length of a field's text (up to the next backslash or control character).
size_t font_field_length(const char* field);
// Part n (1 family, 2 weight, 3 style) of the \F field; "" when it has fewer.
std::string font_name_part(const char* identifier, int n);
// 0 when the \F fields are equal without regard to case (each ending at a
// backslash or a character below 33).
int font_names_equal(const char* a, const char* b);
// The same, comparing only the families (ending at "." too).
int font_families_equal(const char* a, const char* b);
// Bold when the weight part is one of the words of the message "Font$Bold",
// italic when the style part is one of "Font$Italic".
void font_style_flags(const char* name, bool* bold, bool* italic);
// The family of `name` with the style words of weight 700 (bold) or 500 and
// the italic flag, as the font map composes them; then bold and italic as
// the result's words say.
std::string font_resolve(const char* name, bool* bold, bool* italic);
// "\F", the family of `family_source` and the rest of `style_source`'s name
// after its family, resolved.
std::string font_combine(const char* style_source, const char* family_source, bool* bold, bool* italic);
// True when `word` (of `length` bytes) is one of the space-separated words
// of `list`, compared without regard to case.
bool font_word_listed(const char* list, const char* word, size_t length);
