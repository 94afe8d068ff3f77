// Packets of the request link: their types, counter, checksum and
// scrambling.
//
// A packet is the data of a transport datagram of type 8 to 11 (or 12,
// progress).  On links whose peer speaks protocol level 115 or more, two
// bytes close every packet: the sender's packet counter (counting up from
// 0, modulo 256) and a checksum of all bytes before it, started at 0 with
// the 8-bit value rotated left by one bit before each byte is XORed in
// ("abc" gives 0x22).  On an established link the packet's own bytes are
// scrambled (host/scramble.h, scramble_range from the seed 55665 with every
// byte transformed) before the two trailer bytes are added; the receiver checks and strips
// the trailer, then unscrambles.  Connect packets (type 3) are never
// scrambled.
//
// Packet types of one message: it starts with 8; below level 116 they go
// 8, 9, 10, 11, 8, ...; from 116 on 8, 9, 10, 11, 9, 10, 11, ...
//
// A packet whose counter is not 1 to 128 ahead of the last one taken
// (modulo 256) is a copy of one already had, whatever its type.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kLevelPacketTrailer = 115;
inline constexpr uint32_t kLevelTypeCycle = 116;
inline constexpr size_t kPacketTrailerSize = 2;
inline constexpr uint8_t kFirstIncomingCounter = 128;

uint8_t packet_checksum(const uint8_t* bytes, size_t length);

uint8_t next_packet_type(uint8_t type, uint32_t level);

// Whether `counter` is 1 to 128 ahead of `last`, modulo 256.
bool packet_counter_is_new(uint8_t counter, uint8_t last);

// Scrambles `length` bytes when `scramble` and adds the trailer with
// `counter` when `trailer`; `buffer` has room for 2 more bytes.  Returns the
// packet's length.
size_t packet_seal(uint8_t* buffer, size_t length, uint8_t counter, bool scramble, bool trailer);

enum class PacketCheck { kGood, kDamaged };
// Checks and strips the trailer (when `trailer`) into *counter_out and
// *length_inout; then unscrambles when `scramble`.  kDamaged (nothing
// changed) when the packet is too short or its checksum is wrong.
PacketCheck packet_open(uint8_t* buffer, size_t* length_inout, uint8_t* counter_out, bool scramble, bool trailer);

// Reads the counter of a sealed packet without changing it; false when it
// is damaged.
bool packet_peek_counter(const uint8_t* buffer, size_t length, uint8_t* counter_out);
