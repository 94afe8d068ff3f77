// Write sinks: open files whose writes go to a function instead of a disc.
//
// Such a file is opened by a pseudo name, the byte 1 followed by two
// numbers in lower-case hexadecimal with one space between them: the sink's
// id and an argument that is passed to it with every write
// ("\x01" "3 1f").  The id names a function of the registry below: a name
// never carries an address, and a name whose id was never given out is
// refused, so no text can make the program call anything but a registered
// sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

// Receives `length` bytes written to the file.
using WriteSink = Err (*)(const uint8_t* data, uint32_t length, uint32_t argument);

inline constexpr uint32_t kMaxWriteSinks = 64;

// The id of a sink function, registering it the first time (ids 1 to 64).
// Fails with "BadF" when the registry is full.
Err write_sink_id(WriteSink sink, uint32_t* id_out);
// The sink of an id; null for an id never given out.
WriteSink write_sink_by_id(uint32_t id);

// True for a name that begins with the byte 1.
bool blockfile_is_pseudo_name(const char* name);
// Writes the pseudo name of a sink and its argument into `buffer` of
// `size` bytes ("ErBuffOv" when it does not fit).
Err blockfile_sink_name(char* buffer, size_t size, WriteSink sink, uint32_t argument);
// Reads a pseudo name back: false for a malformed one or an id that names
// no sink.
bool blockfile_parse_sink_name(const char* name, uint32_t* id_out, uint32_t* argument_out);
