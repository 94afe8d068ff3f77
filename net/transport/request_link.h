// The request link: calls, arguments, replies and errors between two
// stations, over the datagram transport.
//
// A link (`ServerLink`) joins this station to one other: a client's link to
// a data server (kind 1) or a server's link to one client (kind 0).  A
// message is made of argument groups, each a tag byte and bytes whose
// length both sides know from the request; groups are packed back to back
// into packets cut at the peer's largest data part (net/transport/link_packet.h).
// A call is a message from client to server that starts with its request
// number (a tag below 64, or 67 to 73: the requests past the three group
// tags); the reply is a message back.
//
// Tags: 0-63 and 67-73 request numbers; 64 a data block (a length word first, bit 31
// a flag); 65 a typed value; 66 a text or byte string; 11 a question for
// the user and 12 its answer (4 bytes); 13 a message for the user and 14
// its receipt; 15 the final error of a call.  An error group is the tag
// (11, 13 or 15) with 8 bytes {error number, text length}, then tag 66 and
// the text.
//
// Every wait on the network gives up the program's turn (the coroutine
// mutex) and the current link, and takes both back after.  Link fields are
// touched only by the holder of the turn; the link list has a mutex of its
// own.
//
// Errors: 1 protocol errors; 2 station replaced while sending; 3 link
// replaced or broken (never sent to the peer); 27 Escape; 165 station lost
// (never sent to the peer).  Peer lengths are never trusted: a size or text
// length out of range is a protocol error and nothing is read outside.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "net/transport/link_packet.h"
#include "net/transport/station_address.h"
#include "net/transport/transport.h"
#include "net/layer.h"

struct DatabaseHandle;

namespace qb::net {

struct PendingPacket;
struct HeldList;

inline constexpr int kTagDataBlock = 64;
inline constexpr int kTagValue = 65;
inline constexpr int kTagText = 66;
inline constexpr int kTagQuestion = 11;
inline constexpr int kTagAnswer = 12;
inline constexpr int kTagMessage = 13;
inline constexpr int kTagReceipt = 14;
inline constexpr int kTagError = 15;
inline constexpr int kEndMessage = -1;
// A merge's value question within request 47 (and its answer).
inline constexpr int kTagMergeQuestion = 48;
// Request numbers run to 73 around the group tags 64, 65 and 66.
inline constexpr int kLastCallTag = 73;
constexpr bool is_call_tag(int tag) {
  return tag >= 0 && (tag < kTagDataBlock || (tag > kTagText && tag <= kLastCallTag));
}
inline constexpr int32_t kReplyTimeoutMs = 25000;
inline constexpr int32_t kSendTimeoutMs = 5000;
// How often a station that waits for a server's connect reply asks again.
inline constexpr int32_t kConnectAskAgainMs = 500;

// Whether a link still exists, for those who keep its address beyond its
// life (a served file's cursors freed after their transport stopped).
using LinkLife = std::shared_ptr<const std::atomic<bool>>;

struct ServerLink {
  ServerLink() = default;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;
  ~ServerLink() { life->store(false); }

  Transport* transport = nullptr;
  StationAddress address;
  int users = 0;  // coroutines using the link

  // Sending: the packet being filled.
  std::vector<uint8_t> send_buffer;
  size_t send_fill = 0;
  uint32_t send_capacity = 0;
  uint8_t send_type = 8;
  bool message_open = false;  // groups were put and the message is not ended
  PendingPacket* pending_progress = nullptr;
  // The last packet of the last message sent, not yet acknowledged: the
  // sender went on to read the answer, which acknowledges it as well
  // (rpc_recvpacket resends it meanwhile); anything else sent first waits
  // for its acknowledgement.  `unanswered_since` is when it was sent.
  PendingPacket* unanswered = nullptr;
  uint32_t unanswered_since = 0;

  // Receiving: the current packet.
  std::vector<uint8_t> receive_buffer;
  size_t read_position = 0;
  size_t received_length = 0;
  size_t kept_first_length = 0;  // a first packet of a call that broke another
  uint8_t expected_type = 8;
  uint32_t receive_capacity = 0;

  int last_call_tag = -1;
  // A client's Escape presses (os_escape_presses) as its last call began:
  // one pressed since, while the call waits, goes to the server.
  unsigned escape_mark = 0;
  int tag_ahead = -1;
  uint32_t last_packet_time = 0;
  uint32_t packet_count = 0;
  // A server link: the sequence number of the connect request it answered
  // last, and packet_count then (see rpc_recvpacket).
  bool connect_answered = false;
  uint16_t connect_sequence = 0;
  uint32_t packets_at_connect = 0;

  uint8_t kind = kClientLink;
  // The key its packets are sealed with (net/transport/link_packet.h): set by each
  // connect, the fixed key with a peer of an earlier build.
  LinkKey key = kFixedLinkKey;
  uint8_t out_counter = 0;
  uint8_t in_counter = kFirstIncomingCounter;

  int open_count = 0;
  int wait_token = -1;
  // The server's objects that this link's client holds (net/server/held_objects.h).
  struct HeldList* held = nullptr;
  bool lock_holder = false;
  // The file whose layouts this link's station is saving (request 39):
  // this station's windows on it stay suspended until the station says it
  // is done, or its link ends.
  std::string layout_save;
  // Set by a request that changed the records of a database the link
  // holds: the server tells the other stations holding it once the reply
  // is sent.
  struct DatabaseHandle* changed_database = nullptr;
  // Set by a request that changed the design of such a database.
  struct DatabaseHandle* design_changed = nullptr;
  bool reading = false;
  bool sending = false;
  bool fresh = true;
  // The station sends long names (net/transport/link_state.h).
  bool long_names = false;
  // A client link's server answered the waiting form of request 35, so it
  // takes this program's own forms of requests 35 and 31
  // (net/client/request_table.h).
  bool takes_own_forms = false;
  // The peer takes this link's next packet as the acknowledgement of the
  // last packet it sent (kConnectMark): that acknowledgement is held back
  // (Transport::hold_ack) until the next packet goes or the link reads on.
  bool holds_acks = false;
  // A server link's client marked its connect (kConnectMark): it reads the
  // message token that this server adds to an error's text (see rpc_reply).
  bool reads_tokens = false;
  int last_percent = 0;
  std::string name;
  // Where packets come from instead of the link's socket (tests and
  // fuzzing): fills the buffer, its length and type, as the transport does.
  std::function<Err(uint8_t* buffer, size_t size, size_t* length, uint8_t* type)> source;
  // Where packets go instead of the peer (fuzzing): the sealed packet and
  // its type.
  std::function<Err(const uint8_t* packet, size_t length, uint8_t type)> sink;
  // Shown every packet the link takes in, opened and unscrambled (tests
  // that look at what reached a station).
  std::function<void(const uint8_t* packet, size_t length)> tap;

  // Cleared when the link is freed; see LinkLife.
  std::shared_ptr<std::atomic<bool>> life = std::make_shared<std::atomic<bool>>(true);

  bool open() const { return address_open(address); }
  // The packet trailer and scrambling that this link's peer expects.
  bool sealed() const { return address.level >= kLevelPacketTrailer; }
  bool scrambled() const { return address.peer_word != address.listen_port; }
};
// The current link of the calling coroutine: null when it serves nobody,
// kAllLinks inside rpc_run_coroutine (where errors are never forwarded).
ServerLink* rpc_current_link();
void rpc_set_current_link(ServerLink* link);
inline ServerLink* const kAllLinks = reinterpret_cast<ServerLink*>(~uintptr_t{0});

// rpc_link_create: a new link on `transport`, listed there.  Receive and
// send capacities must be 64..1408; else a protocol error.
Err rpc_link_create(Transport& transport, const StationAddress& address, int kind, const char* name,
                    uint32_t receive_capacity, uint32_t send_capacity, ServerLink** link_out);
// rpc_link_close: finishes a pending progress send, clears the station id
// and wakes a reader; the link stays listed until rpc_link_free.
void rpc_link_close(ServerLink* link);
// Unlists and frees a closed link.
void rpc_link_free(ServerLink* link);

// rpc_connect: connects to the data server at `address` (its host and
// listening port) and gives its client link, reusing an open one.  Levels
// other than 122 are refused ("BadRpc1a" below, "BadRpc1b" above).  A server
// that does not answer gives "No reply from station %s" (165).
Err rpc_connect(Transport& transport, const StationAddress& address, const char* name, ServerLink** link_out);

// rpc_call: starts a call with the request tag and its argument block.
Err rpc_call(ServerLink* link, int request, const void* data, size_t length);
// Appends a group (tag and bytes); tag -1 sends the rest and ends the
// message.
Err rpc_putbytes(ServerLink* link, int tag, const void* data, size_t offset, size_t length);
Err rpc_putargs(ServerLink* link, int tag, const void* data, size_t length);
// Waits for the group of `tag` and reads `length` bytes of it; tag -1 reads
// further bytes of the current group.  Error groups from the peer end it
// with the peer's error (shown as "Error from server: ..."; a message
// token sent after its text, see rpc_reply, is the error's token), or
// answer a question or message where the user is and go on.
Err rpc_getargs(ServerLink* link, int tag, void* data, size_t length);
// The server's wait for the next call: its request number.  The wait for
// a call's first packet gives up after `quiet_ms` (negative: never) with
// "No reply from station %s" (165), the link still open: the caller may
// ask whether the station is there (rpc_link_alive).
Err rpc_read_call(ServerLink* link, int* request_out, int32_t quiet_ms = -1);
// Whether the station at the other end of a server link still answers
// (Transport::probe_station, kProbeBudgetMs), the program's turn given up
// meanwhile.  A link closed meanwhile counts as answered: its end is
// already under way.
bool rpc_link_alive(ServerLink* link);
// rpc_reply: ends a call on the server with its result.  To a client that
// marked its connect (reads_tokens) an error's text is followed by a NUL
// and the message token it was made from, within the text's length word
// and the 250 bytes every client reads; a client of an earlier build reads
// the text up to the NUL, as before.
Err rpc_reply(ServerLink* link, int request, const Err& result);
// A data block: length word (bit 31 set when the first byte is 128 or
// more) and bytes.  Reading refuses a block longer than `limit`.
Err rpc_put_block(ServerLink* link, const void* data, uint32_t length);
Err rpc_get_block(ServerLink* link, std::vector<uint8_t>* out, uint32_t limit);
// A text (tag 66) whose length the reader was told; refused above `limit`.
Err rpc_get_text(ServerLink* link, uint32_t length, uint32_t limit, std::string* out);

// One packet out (the fill) and one packet in.
Err rpc_sendpacket(ServerLink* link, int tag);
Err rpc_recvpacket(ServerLink* link, int tag, int32_t timeout_ms);

// rpc_wait: takes (token >= 1), waits for or ends (-1) the link's turn.
Err rpc_wait(ServerLink* link, int token, bool flag, int32_t timeout_ms);

// A value question of a merge that the server runs for this station
// (group 48 within request 47): {length of the field's name, the 1-based
// record, length of the reason, length of the old contents} and the three
// texts that are not empty; the answer is group 48 {answer, length} and the
// text that is not empty.  Each text is at most 255 bytes.
inline constexpr uint32_t kMergeQuestionTextLimit = 255;
// A merge the server runs in a turn of its own ends with group 48 whose
// second word is this (no texts), else with an error as request 47's reply.
inline constexpr int32_t kMergeExchangeEnd = -7;
struct MergeValueGroup {
  std::string field;
  int32_t record = 0;
  std::string message;
  std::string old_contents;
};
// The answer: 0 try the text for this record, 1 use it on every later
// error of the pair, 2 give up (the merge stops quietly).
using MergeValueAnswerer = std::function<uint32_t(const MergeValueGroup& question, std::string* text)>;
// This thread's answerer for the calls it makes (null: every question is
// given up); the one it replaces comes back.
const MergeValueAnswerer* rpc_set_value_answerer(const MergeValueAnswerer* answerer);

// Errors and questions where the user is: sent to the client while serving
// one, shown locally otherwise.  rpc_ask answers true for yes.
Err rpc_raise_error(const Err& error);
bool rpc_ask(const Err& error);
// Progress and Escape of long operations (percent 0-100, 101 the end,
// above 100 the long-wait path).  Installed into the engine's poll hook by
// rpc_links_install().
Err link_escape_poll(int percent);
void rpc_links_install();
// Asks the server of a client link to end the running call with "Escape":
// an escape datagram to the server link, which sees it at its next poll.
Err rpc_send_escape(ServerLink* link);
// The last percentage passed, at most 100.  (Named apart from the busy
// indication's busy_percent, net/client/busy_state.h: one program links both.)
int rpc_progress_percent();

// rpc_run_coroutine: runs `proc(argument)` as a coroutine on the caller's
// turn, with the current link set to kAllLinks, so that its errors are
// never forwarded to a station.
Err rpc_run_coroutine(void (*proc)(void* argument), void* argument, size_t stack_size);

// One turn of the desktop, never waiting: windows redraw and key states
// (Escape) follow the host, while nothing that could touch the data of the
// work under way runs (platform/event_pump.h's busy turn).  Installed at
// start-up (net_install_desktop_hooks); until then nothing.  The progress
// poll of local work takes the turn at most every kDesktopTurnMs, and so do
// slow network waits on the desktop's thread (transport_set_wait_turn).
// rpc_poll_wimp, in the short waits between steps of a call: the program's
// turn given up for a moment.
using PollHook = void (*)();
void rpc_set_poll_hook(PollHook hook);
bool rpc_set_poll_hook_installed();  // something is installed (the start-up check)
PollHook rpc_poll_hook();            // what is installed (tests wrap it)
void rpc_poll_wimp();
inline constexpr uint32_t kDesktopTurnMs = 40;
// How often the progress poll of local work takes the turn (kDesktopTurnMs;
// tests take it at every poll, to stop the work at a point of their choice).
void rpc_set_desktop_turn_interval(uint32_t ms);
// The turn taken between slices of a network wait (transport_set_wait_turn):
// the desktop's turn, and an Escape pressed while a client waits for its
// server's answer goes to the server (rpc_send_escape).
void rpc_wait_turn();
// Ends the progress of local work that stopped without saying so (an error
// part-way skipped its 101): called as the desktop finishes each event, so
// that no wait pointer or busy state outlives the work.
void rpc_local_progress_end();
// Shows the percentage of a progress packet from the server, and of local
// work: 101 at its end, kHourglassStopped (desktop/core/progress.h) at the
// end of local work that an Escape stopped.
using ProgressHook = void (*)(int percent);
void rpc_set_progress_hook(ProgressHook hook);
bool rpc_set_progress_hook_installed();  // something is installed (the start-up check)

// The dotted host of the station, or "Station" when the id is 0.
std::string station_name(const StationAddress& address, uint32_t id);
// The quit warning: 0 when no station uses this one as a server, else 1
// with "RpcQuit1" or "RpcQuit" in the buffer.
int station_quit_message(Transport& transport, char* buffer, size_t size);

// Every link listed on a transport (tests, quit query).
std::vector<ServerLink*> rpc_links(Transport& transport);

}  // namespace qb::net
