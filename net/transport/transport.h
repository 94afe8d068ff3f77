// The datagram transport: reliable single datagrams between stations.
//
// Every datagram carries the trailer of net/datagram.h.  One sent with a
// non-zero sequence number is resent every 170 ms (every 1020 ms after the
// receiver asked it to slow down) until the receiver acknowledges it or its
// time-out passes.  A station has one listening socket, served by a
// receiver thread, one shared sending socket, and one socket per link.
//
// The listening socket takes connect requests (type 3), acknowledgements
// (255), resend and slow-down requests (251, 252), change notices (4),
// station queries (250), share queries (248, answered at the asker's own
// port: net/sharing/share_listing.h) and quit notices (249).  Link sockets carry the
// request link's packets; only the coroutine that owns the link reads its
// socket (receive, peek_repeats, escape_check).
//
// Connect request (type 3 data, little-endian words), 20 or 24 bytes:
//   +0 client protocol level   +4 client's connection word
//   +8 largest datagram the client takes   +12 largest data part it sends
//   +16 the client's instance stamp   +20 its listening port word, sent only
//   when that is not 574
// Connect reply, 24 bytes: +0 level (122), +4 server link's connection
// word, +8 and +12 the two sizes, +16 the server's instance stamp, or the
// link's key for a client that asked for one (kConnectKeyRequest).
// Sizes below 64 are refused as protocol errors; larger ones than 1408 and
// 1404 are taken as 1408 and 1404.
//
// Each Transport is one station: the program makes one, tests make several
// in one process.  Sequence numbers start at 65520 and skip 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/base/error.h"
#include "net/transport/datagram.h"
#include "net/server/lock_waits.h"
#include "net/sharing/password_guesses.h"
#include "net/transport/sockets.h"
#include "net/transport/station_address.h"
#include "net/layer.h"

class CountingSemaphore;
class HostThread;

namespace qb::net {

inline constexpr uint32_t kLargestDatagram = 1408;
inline constexpr uint32_t kLargestDataPart = 1404;
inline constexpr uint32_t kSmallestSize = 64;
inline constexpr uint32_t kResendIntervalMs = 170;
inline constexpr int kSlowResendFactor = 6;
// Connect requests from more stations than this are refused, so that a
// flood of them cannot take every socket of the process; and so are those
// from more than kMaxStationsPerHost stations of one host, so that one
// machine (or one sender forging connects) cannot take them all.  A
// refused station is answered at once that the server is full
// (kConnectFullReply), and nothing is kept for it.
inline constexpr size_t kMaxStations = 256;
inline constexpr size_t kMaxStationsPerHost = 64;

// Link kinds, as the request link names them.
inline constexpr int kServerLink = 0;
inline constexpr int kClientLink = 1;

// Status words of the send and its poll.
inline constexpr int kStatusAcknowledged = 0;
inline constexpr int kStatusNotAnswered = 3;
inline constexpr int kStatusWaiting = 6;
inline constexpr int kStatusNoReply = 10;

// A server link whose station has sent nothing for this long is asked
// whether the station is still there (probe_station); one that does not
// answer within kProbeBudgetMs is taken as gone, and its link ends, so that
// the record locks its station held are free again.
inline constexpr int32_t kQuietLinkMs = 30000;
inline constexpr int32_t kProbeBudgetMs = 5000;

struct TransportConfig {
  HostAddress bind_host = kAnyHost;          // every socket is bound here
  PortWord listen_port = kStationListenPort;  // 0: any port
  uint32_t instance_stamp = 0;                // 0: from the clock
  int32_t quiet_link_ms = kQuietLinkMs;       // see kQuietLinkMs; below 1: never asked
  // False: the station serves as a server of an earlier build did, never
  // reading the words of this program's own forms of requests 35 and 31
  // (net/client/request_table.h); tests of newer stations against it.
  bool own_forms = true;
  // False: the station neither marks its connect requests and replies nor
  // holds acknowledgements back (kConnectMark), as one of an earlier build;
  // tests of newer stations against it.
  bool hold_acks = true;
  // See kMaxStations.
  size_t max_stations = kMaxStations;
  size_t max_stations_per_host = kMaxStationsPerHost;
};

// Says whether a datagram waiting on a link socket is stale for the link
// (already delivered once), from the link's own numbering.
using StaleFilter = std::function<bool(const uint8_t* data, size_t length, uint8_t type)>;

// What the transport needs of the links standing on it.
class TransportLinkOwner {
 public:
  virtual ~TransportLinkOwner() = default;
  // Close every link to the station with this address block (quit notice,
  // replaced connection).
  virtual void close_station(const StationAddress& address) = 0;
  virtual void close_all() = 0;
  // Open links for a station query: (station id, host) of each, and the
  // names of the files each holds.
  struct StationEntry {
    uint32_t station_id;
    uint32_t host;
    std::vector<std::string> files;
  };
  virtual std::vector<StationEntry> stations() = 0;
  // The listening port of the station at the other end of this station's
  // client link from `host` whose own connection word is `own_word`:
  // where a change notice from that server is acknowledged.  The
  // well-known port when no such link is open.
  virtual PortWord server_listen_port(HostAddress host, uint32_t own_word) { return kStationListenPort; }
  // The address blocks of this station's open links to servers: told that
  // this station quits when it stops.
  virtual std::vector<StationAddress> client_links() { return {}; }
};

struct PendingPacket;

// This program's own mark in a connect request and its reply: the station
// takes a packet of the peer's answer (the reply to its call, or the next
// call after its reply) as the acknowledgement of the last packet it sent,
// so that the peer need not acknowledge that packet on its own (two
// datagrams less on every call).  A client marks word +8 of its request
// (kConnectMarkRequest, which every server reads as 1408); a server that
// reads the mark answers with word +12 marked (kConnectMarkReply, read as
// 1404 by every client), and then both sides hold back such
// acknowledgements.  A peer of an earlier build neither marks nor holds
// back, and is acknowledged as before.  A marked reply also tells the
// client that its server takes this program's own forms of requests 35
// and 31 (net/client/request_table.h), which came before the mark.
inline constexpr uint32_t kConnectMark = 0x4C420000;
inline constexpr uint32_t kConnectMarkRequest = kConnectMark | kLargestDatagram;
inline constexpr uint32_t kConnectMarkReply = kConnectMark | kLargestDataPart;
// A client of this build also asks for a key of its link (net/transport/link_packet.h)
// with word +12 of its request (kConnectKeyRequest, read as 1404 by every
// server); a server that reads it answers with word +12 kConnectKeyReply
// (marked as kConnectMarkReply is, and read as 1404 by every client) and
// the link's key in word +16, where a server of an earlier build sends its
// instance stamp.  Both sides then seal the link's packets with the key.
inline constexpr uint32_t kConnectKeyMark = 0x4C4B0000;
inline constexpr uint32_t kConnectKeyRequest = kConnectKeyMark | kLargestDataPart;
inline constexpr uint32_t kConnectKeyReply = kConnectKeyMark | 0x8000 | kLargestDataPart;
// The answer of a full server (kMaxStations) to a connect request, sent
// with sequence number 0 to the client's connection port: level 0 (which
// a client of an earlier build refuses at once as a server too old) and
// word +12 kConnectFullReply, which this build's client reports as
// "NetFull".
inline constexpr uint32_t kConnectFullReply = kConnectKeyMark | 0x4000 | kLargestDataPart;
// A held-back acknowledgement goes on its own after this long, when no
// packet to the peer has taken it along.
inline constexpr uint32_t kHeldAckMs = 20;

struct ConnectRequest {
  uint32_t level = 0;
  uint32_t connection_word = 0;
  uint32_t datagram_size = 0;
  uint32_t data_size = 0;
  uint32_t stamp = 0;
  bool has_port = false;
  uint32_t listen_port = kStationListenPort;
  // Read: word +8 was kConnectMarkRequest; word +12 was kConnectMarkReply.
  bool marked_request = false;
  bool marked_reply = false;
  // Word +12 was kConnectKeyRequest (a request asking for a link key) or
  // kConnectKeyReply (a reply whose +16 is the key).
  bool keyed = false;
  // Word +12 was kConnectFullReply: the server is full.
  bool full = false;
};
// Reads a connect request or reply; a protocol error (number 1) when its
// length is not 20 or 24 or a size is below 64.  Sizes above the largest
// are cut to 1408 and 1404.
Err connect_request_read(const uint8_t* data, size_t length, ConnectRequest* out);
// Writes 20 or 24 bytes (24 when has_port) and returns the length.
size_t connect_request_write(const ConnectRequest& request, uint8_t out[24]);
// A connect request as the receiver thread passes it on to a server's link
// socket: its 24 bytes and the sequence number of the datagram that
// brought it (16 bits, low byte first), so that the link knows a second
// copy of a request it has answered.  The copy never leaves the station.
inline constexpr size_t kPassedConnectSize = 26;
// The sequence number of such a copy, its length set to that of the
// request; false (nothing changed) for a datagram of another length.
bool passed_connect_sequence(const uint8_t* data, size_t* length, uint16_t* sequence_out);

// A wait for a datagram on the thread that set this (the desktop's) that
// lasts beyond a quarter of a second is cut into slices of `slice_ms`,
// `turn` run between them: the desktop's windows redraw and its Escape is
// seen while a slow call waits for its answer.  Other
// threads (a server's coroutines) wait whole.  Null: no turns.
using WaitTurn = void (*)();
void transport_set_wait_turn(WaitTurn turn, uint32_t slice_ms);

class Transport {
 public:
  explicit Transport(TransportConfig config = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // transport_start: sockets, mutexes and the receiver thread; a second
  // call does nothing.
  Err start();
  // transport_at_exit: tells every server this station has a link to that
  // it quits (say_quit), stops the receiver, closes every link, waits a
  // while for server coroutines to end, closes the sockets.
  void stop();
  bool running() const { return started_.load(); }
  // The transports of this process between start() and stop().
  static std::vector<Transport*> running_transports();

  PortWord listen_port() const { return listen_port_; }
  HostAddress bind_host() const { return config_.bind_host; }
  // The host to which this station sends datagrams for its own sockets.
  HostAddress local_host() const;
  uint32_t instance_stamp() const { return stamp_; }
  int32_t quiet_link_ms() const { return config_.quiet_link_ms; }
  bool serves_own_forms() const { return config_.own_forms; }
  bool holds_acks() const { return config_.hold_acks; }
  // transport_listen_word: the listening socket with port 574.
  uint32_t listen_word() const { return connection_word(listen_socket_, kStationListenPort); }

  // transport_next_sequence.
  uint16_t next_sequence();
  void set_next_sequence(uint16_t value);

  // transport_open_socket / transport_socket_close.
  Err open_socket(uint32_t* word_out);
  void close_socket(uint32_t word);

  // transport_send_wait: sends reliably and waits for the acknowledgement.
  // Success, Err::status(1) when the link closed meanwhile, or "Station %s
  // not listening" (number 165).  `stale` tells peek_repeats which waiting
  // datagrams the link has already had.
  Err send_wait(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type,
                int32_t timeout_ms, bool check_before, int link_kind, const StaleFilter& stale = {});
  // send_wait in two halves, so that a sender may go on meanwhile: the
  // datagram goes now; its wait comes later (send_end, with the time the
  // sender has already waited), or not at all when the peer's answer shows
  // that it arrived (send_drop).  Until then the sender resends it every
  // kResendIntervalMs without an acknowledgement (send_again).
  Err send_begin(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type,
                 int32_t timeout_ms, bool check_before, int link_kind, const StaleFilter& stale,
                 PendingPacket** pending_out);
  bool send_acknowledged(PendingPacket* pending);
  Err send_again(PendingPacket* pending);
  void send_drop(PendingPacket* pending);
  Err send_end(const StationAddress& address, PendingPacket* pending, int32_t elapsed_ms, bool check_before,
               int link_kind, const StaleFilter& stale);
  // transport_send_nowait / transport_pending_status / transport_pending_finish.
  Err send_nowait(const StationAddress& address, uint8_t type, const uint8_t* data, size_t length,
                  int32_t budget_ms, PendingPacket** pending_out);
  int pending_status(PendingPacket* pending);
  void pending_finish(PendingPacket* pending, int* status_out);

  // transport_rpcreceive: the next new datagram on the link's socket into
  // `buffer` (its data length and type).  A negative time-out waits without
  // limit.  Err::status(1) when the link closed, "No reply from station %s"
  // (165) on time-out.  `peer_only`: a datagram from any host but the
  // link's peer is dropped unseen and unacknowledged (a server's link, whose
  // peer sends every packet from the host it connected from): a socket's
  // port may have served another link before, whose stations still resend
  // to it, and their calls must never run as this peer's.
  // `hold_ack`: a request-link packet (types 8 to 11) is not acknowledged
  // at once; its acknowledgement is held for the link (see hold_ack).
  Err receive(const StationAddress& address, uint8_t* buffer, size_t size, int32_t timeout_ms,
              size_t* length_out, uint8_t* type_out, bool peer_only = false, bool hold_ack = false);
  // The acknowledgement of the last packet a link took, held back for a
  // peer that takes the link's next packet as that acknowledgement
  // (kConnectMark): dropped when such a packet goes (release_ack with
  // send false), sent when the link reads on instead (send true), and sent
  // by the receiver thread once kHeldAckMs have passed.  One per link
  // socket; a second one sends the first.
  void hold_ack(const StationAddress& address, HostAddress sender, uint16_t sequence);
  void release_ack(const StationAddress& address, bool send);
  // transport_peek_repeats: drops repeats waiting on the link's socket;
  // "BadConn" (3) when the peer has started over.  On a server's link a
  // datagram from another host than the peer is dropped, as receive's
  // `peer_only` drops it.
  Err peek_repeats(const StationAddress& address, int mode, int link_kind, bool* seen, const StaleFilter& stale);
  // Whether a datagram on a server's link socket is its peer's: sent from
  // the peer's host, or the connect request passed on from this transport.
  bool from_peer(const StationAddress& address, HostAddress sender, uint8_t type) const;
  // transport_escape_check: "Escape" (27) when an escape datagram waits.
  Err escape_check(const StationAddress& address);
  // transport_wake: makes a wait in receive() return.
  void wake(const StationAddress& address);
  // transport_send_local: data with a trailer (sequence 0) to the link's
  // own socket.
  Err send_local(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type);
  // The station quits (type 249, sequence 0, to the server's listening
  // port): +0 0, +4 this station's bound host (0: any), +8 its connection
  // word for the link.  The server ends the link at once, freeing what the
  // station held, instead of after the quiet time.  A server of an earlier
  // build reads only the host.
  void say_quit(const StationAddress& client_link);
  // transport_connect_reply.
  // `mark`: the reply says that this station holds acknowledgements back
  // (kConnectMarkReply), to a client that marked its request.
  // `key`: not 0, the link's key word (kConnectKeyReply), to a client that
  // asked for one.
  Err connect_reply(const StationAddress& address, uint32_t datagram_size, uint32_t data_size, bool mark = false,
                    uint32_t key = 0);
  // transport_send_notice: a change notice to the station's listening port.
  Err send_notice(const StationAddress& address, uint32_t object, int32_t mode);
  // The same without waiting: the notice is resent by poll_notices() until
  // it is acknowledged or its budget (kNoticeBudgetMs) has gone, so that a
  // server tells many stations without waiting on any.  With `merge`, a
  // notice that the station has not yet acknowledged an equal one of (same
  // object and mode, sent with `merge`) is not sent beside it: once that
  // one is acknowledged, poll_notices() sends the notice again, so that the
  // station hears of every change after the change, however many came
  // meanwhile (a station among many writers heard of every write of every
  // other).  For news whose every copy means the same; the receiver thread
  // polls while merged notices wait.  Equal news within kNoticeGapMs of the
  // last such notice also waits, and goes once that gap has passed: a
  // station among fifty writers was told of every write of every other, a
  // hundred notices and acknowledgements for each operation, where a window
  // needs to hear at most every tenth of a second (at fifty stations a
  // gap of 40 ms still made the notices half the server's datagrams).
  static constexpr int32_t kNoticeBudgetMs = 5000;
  static constexpr uint32_t kNoticeGapMs = 100;
  Err send_notice_later(const StationAddress& address, uint32_t object, int32_t mode, bool merge = false);
  // Resends the notices that are due and forgets those answered or out of
  // budget; the number still waiting.
  size_t poll_notices();
  // Asks the station at the other end of a server link whether it is still
  // there: a change notice naming no file (object 0, mode 0) to its
  // listening port, which its receiver acknowledges whatever its program
  // is doing, and which changes nothing there.  Success once acknowledged;
  // "No reply from station %s" (165) when `budget_ms` passes first;
  // Err::status(1) when the link closed meanwhile.
  Err probe_station(const StationAddress& address, int32_t budget_ms);
  // A server link's end: its station's connection record is forgotten (its
  // next connect counts as new) and the link's socket closed, so that
  // neither outlives the link.  A record that a newer connect of the
  // station has taken over meanwhile (another socket, or a connect being
  // handed out) is left to it.
  void connection_end(const StationAddress& address);
  // Connection records held now (tests).
  size_t connection_count();
  // transport_connection_idle: the server link has answered its connect.
  void connection_idle(const StationAddress& address);
  // transport_connection_release: forget the station's record (its next
  // connect counts as new), or only its stamp when not in use.
  void connection_release(const StationAddress& address, bool forget);
  // The connection record of a server link: the sizes of its request.
  bool connection_sizes(const StationAddress& address, uint32_t* datagram_size, uint32_t* data_size);

  // transport_station_text: -1 the dotted host, 3 "Station %s not
  // listening", 10 "No reply from station %s", else "".
  static std::string station_text(const StationAddress& address, int status);
  static Err station_error(const StationAddress& address, int status);

  // What the receiver thread does with one datagram from `sender` (from
  // its port `sender_port`, 0 when unknown: nothing is answered there)
  // taken at the listening socket (also for fuzzing: it trusts nothing in
  // it).
  void dispatch_datagram(const uint8_t* bytes, size_t length, HostAddress sender, PortWord sender_port = 0);

  // Starts a server coroutine for an accepted station (the multi-user
  // server installs it); without one, accepted stations are not served.
  using ServerStarter = std::function<Err(const StationAddress& address, uint32_t datagram_size,
                                          uint32_t data_size)>;
  void set_server_starter(ServerStarter starter);
  // Set once, by the first link made on this station.
  void set_link_owner(std::shared_ptr<TransportLinkOwner> owner);
  TransportLinkOwner* link_owner() const { return owner_.load(); }
  // Counted by server coroutines; stop() waits for 0.
  std::atomic<int> running_servers{0};
  // The record locks this station's server links wait for (net/server/lock_waits.h).
  LockWaits lock_waits;
  // Wrong passwords its stations typed (net/sharing/password_guesses.h).
  PasswordGuesses password_guesses;

  // Counters for tests and benchmarks.
  struct Counts {
    std::atomic<uint64_t> sent{0}, resent{0}, acknowledged{0}, repeats{0}, damaged{0}, connects{0},
        servers_started{0};
    // Datagrams on a server's link socket from another host than its peer.
    std::atomic<uint64_t> strangers{0};
    // Times the receiver thread woke (a datagram, a timer or another
    // thread's signal): an idle station's receiver sleeps.
    std::atomic<uint64_t> receiver_wakes{0};
  };
  Counts counts;

  // A change notice taken at the listening socket (type 4, 20 bytes: +4
  // the object, the receiver's handle of the changed file; +8 the mode;
  // +12 and +16 the server's and the client's connection words of the
  // link).  Shorter ones are acknowledged and dropped.  At most
  // kNoticeQueueLimit wait; beyond that the oldest go, so that a flood of
  // notices cannot take the memory.
  struct ChangeNotice {
    HostAddress sender = 0;
    uint32_t object = 0;
    int32_t mode = 0;
    uint32_t server_word = 0;
    uint32_t client_word = 0;
  };
  static constexpr size_t kNoticeQueueLimit = 256;
  // Called by the receiver thread once a notice is queued, so that whoever
  // takes them need not poll (the program wakes its idle procedures).  Set
  // before start().
  void set_notice_hook(std::function<void()> hook) { notice_hook_ = std::move(hook); }
  // The notices that came since the last call, oldest first.
  std::vector<ChangeNotice> take_notices();

 private:
  // The last sequence number taken on a link socket from one sender (its
  // host and the port it sends from), and when.
  struct SenderMark {
    HostAddress host;
    PortWord port;
    uint16_t last;
    uint32_t taken_at;
  };
  struct SocketRecord {
    uint32_t word;
    uint16_t last_sequence;
    std::vector<SenderMark> senders;
  };
  struct ConnectionRecord;

  void receiver_main();
  void receive_one(uint8_t* buffer, size_t size);
  void close_sockets();
  void accept_connect(const uint8_t* data, size_t length, uint16_t sequence, HostAddress sender);
  // Tells a station whose connect is refused that this server is full.
  void answer_full(const ConnectRequest& request, HostAddress sender);
  // Passes the station's connect request on to its link's socket, with the
  // request's sequence number (see passed_connect_sequence).
  void pass_on_connect(const ConnectionRecord& record);
  void answer_query(HostAddress asker, PortWord port);
  void answer_share_query(const uint8_t* data, size_t length, HostAddress asker, PortWord port);
  void acknowledge(HostAddress host, PortWord port, uint16_t sequence);
  // A new pending packet (with a semaphore for a waiting sender), listed.
  PendingPacket* list_pending(const StationAddress& address, uint8_t type, const uint8_t* data, size_t length,
                              int32_t budget_ms, bool waiting);
  Err send_pending(PendingPacket* pending);
  void unlist(PendingPacket* pending);
  // False: a repeat, or a copy of a datagram older than the last one
  // taken from the same sender (see kStaleWindow).
  bool take_sequence(uint32_t word, uint16_t sequence, HostAddress sender = 0, PortWord sender_port = 0);
  // Whether the datagram is such a copy, without taking it.
  bool stale_sequence(uint32_t word, uint16_t sequence, HostAddress sender, PortWord sender_port);
  uint16_t last_sequence(uint32_t word);
  void set_last_sequence(uint32_t word, uint16_t sequence);
  Err open_listening_socket();

  TransportConfig config_;
  uint32_t stamp_ = 0;
  std::string station_name_;  // this host's name, as share queries are answered
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  SocketHandle send_socket_ = 0;
  SocketHandle listen_socket_ = 0;
  PortWord listen_port_ = 0;

  std::mutex sequence_guard_;
  uint16_t sequence_ = 65520;

  std::mutex pending_guard_;
  std::list<PendingPacket*> pending_;
  std::list<PendingPacket*> acknowledged_;

  std::mutex socket_guard_;
  std::vector<SocketRecord> sockets_;
  // Replaced sockets: closed when the link that read them ends
  // (connection_end), or at stop.
  std::vector<SocketHandle> retired_;

  std::mutex connection_guard_;  // the list
  std::mutex notice_guard_;
  // Sent by send_notice_later, under notice_guard_: `again` when an equal
  // notice came while the station had not acknowledged this one.
  struct NoticeOut {
    PendingPacket* packet;
    StationAddress address;
    uint32_t object;
    int32_t mode;
    bool merge;
    bool again;
    // Once its packet is finished (null): whether the station acknowledged
    // it.  A told merged notice is kept until kNoticeGapMs after `sent_at`,
    // so that equal news meanwhile waits for it.
    bool told;
    uint32_t sent_at;
  };
  std::vector<NoticeOut> notices_out_;
  // Some notice of notices_out_ has `again`: the receiver polls them.
  std::atomic<bool> merged_waiting_{false};
  bool unanswered(PendingPacket* p);
  std::vector<ChangeNotice> notices_;
  // The last notices taken (sender and sequence): a resent copy of one is
  // acknowledged again but not queued twice.
  std::vector<std::pair<HostAddress, uint16_t>> notices_seen_;
  std::mutex connect_guard_;     // connect handling
  std::vector<std::unique_ptr<ConnectionRecord>> connections_;
  bool refusing_ = false;  // the last new station was refused (connection_guard_)
  // When a malformed connect request was last logged (connect_guard_).
  bool malformed_logged_ = false;
  uint32_t malformed_logged_at_ = 0;

  ServerStarter starter_;
  std::shared_ptr<TransportLinkOwner> owner_holder_;
  std::atomic<TransportLinkOwner*> owner_{nullptr};  // read by the receiver thread

  // Held-back acknowledgements (hold_ack), under held_guard_.
  struct HeldAck {
    uint32_t own_word;
    HostAddress host;
    PortWord port;
    uint16_t sequence;
    uint32_t due;
  };
  std::mutex held_guard_;
  std::vector<HeldAck> held_acks_;
  std::atomic<bool> acks_held_{false};
  // Sends the held acknowledgements that are due (all with `all`); the ms
  // until the next is due, or -1 when none is held.
  int32_t send_due_acks(bool all);

  std::function<void()> notice_hook_;
  // Wakes the receiver's wait (Socket_WaitOrWake); -1 when none.
  int wake_ = -1;
  std::atomic<std::thread::id> receiver_thread_{};
  // Signals wake_, unless the receiver thread itself calls.
  void wake_receiver();
  std::mutex receiver_guard_;
  bool receiver_done_ = true;
  std::unique_ptr<CountingSemaphore> receiver_ended_;
};

}  // namespace qb::net
