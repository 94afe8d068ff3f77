// What the lower layers reach of the language, installed by one call at
// start-up (the program, qbtool and tests that compile): the check
// expressions of fields (storage's field checks), the fields read by
// compiled code (record buffers), the compiled formulas and code lists of
// field descriptors, the release of a catalogue's compiled script, the
// working out of formula fields (storage's field values) and whether a
// script's QueryDef object is null; and the seed of Random's generator.
#pragma once

void language_install_services();
