/*
 * Carries numbered datagrams between stations over UDP, resending until they are acknowledged and
 * dropping repeats. Senders list a PendingPacket and wait or poll; the receiver thread reads the
 * listening socket, marks packets acknowledged, queues change notices and accepts connect
 * requests. An accepted station gets a ConnectionRecord and a link socket of its own, to which its
 * request is passed on and from which the link's user reads through receive. Where locks nest,
 * connect_guard_ comes before connection_guard_ and that before socket_guard_, and notice_guard_
 * before pending_guard_.
 */
#include "net/transport/transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "desktop/core/coroutine.h"
#include "host/base/bytes.h"
#include "net/server/event_log.h"
#include "net/sharing/share_listing.h"
#include "platform/clock.h"
#include "platform/counting_semaphore.h"
#include "platform/host_thread.h"
#include "net/layer.h"

namespace qb::net {

// One datagram awaiting its acknowledgement.  Touched under the pending
// mutex by its sender and by the receiver thread; freed by the sender.
struct PendingPacket {
  PortWord port = 0;
  HostAddress host = 0;
  std::vector<uint8_t> datagram;  // data and trailer
  // The time allowed for an answer. pending_status counts it down, and below 0 the packet counts
  // as given up; send_end only reads it as its time limit.
  int32_t budget_ms = 0;
  uint16_t sequence = 0;  // 0 once acknowledged
  uint8_t type = 0;
  // Used only by packets that are polled through pending_status; send_end times its resends by its
  // own waits.
  uint32_t next_resend = 0;
  // Not 0 once the peer has asked for slower resends; a resend-now request sets it back to 0.
  int slow_countdown = 0;
  // Tells the two ways of sending apart: with a waiter the sender sleeps in send_end, without one
  // it polls pending_status, which does the resending.
  std::unique_ptr<CountingSemaphore> waiter;  // the waiting sender's, or none
  bool repeats_seen = false;  // the sender's check before found a new datagram (peek_repeats)
};

// One client station that sent a connect request to this station.
struct Transport::ConnectionRecord {
  StationAddress address;
  uint32_t datagram_size = kLargestDatagram;
  uint32_t data_size = kLargestDataPart;
  // False from the arrival of a request until accept_connect hands the record out.
  bool taken = false;
  // The same station process asked again (equal stamp): its socket is kept and no further server
  // is started.
  bool reconnect = false;
  // Set when a request is accepted and cleared by connection_idle. Meanwhile connection_end leaves
  // the record alone and its stamp is not cleared, since a connect is on its way to the link.
  bool in_use = false;
  // The stamp the station sent, which tells one process of it from the next. It is set to 0 to
  // make the next request count as one from a new process; clock_stamp never gives 0.
  uint32_t stamp = 0;
  uint16_t request_sequence = 0;
  uint32_t request_at = 0;  // when that request came
  // The request as it came, kept for pass_on_connect; a 20-byte one is filled up with zeros.
  uint8_t request[24] = {};
};

namespace {

constexpr size_t kReceiverBuffer = 1500;
constexpr size_t kPeekBuffer = kLargestDatagram;
constexpr uint32_t kReceiverStack = 256 * 1024;
constexpr uint32_t kStopWaitMs = 5000;

// The low word of the RISC OS time (centiseconds since 1900), once per
// station; stations made in the same centisecond still differ.
uint32_t clock_stamp() {
  static std::atomic<uint32_t> last{0};
  // Nanoseconds divided by 10,000,000 are centiseconds; 2208988800 is the number of seconds from
  // 1900 to 1970. The cast below keeps the low 32 bits.
  const int64_t cs = clock_now_unix_ns() / 10000000 + int64_t{2208988800} * 100;
  uint32_t stamp = static_cast<uint32_t>(cs);
  uint32_t previous = last.load();
  while (true) {
    // The difference tells a clock that stands still from one gone round. With 500 given last and
    // 500 on the clock, the stamp becomes 501; with 0xFFFFFFF0 last and 5 on the clock, the
    // difference is above 0x80000000 and 5 is kept.
    if (stamp <= previous && previous - stamp < 0x80000000u) stamp = previous + 1;
    if (stamp == 0) stamp = 1;
    // When another thread was first, the exchange loads its value into previous, and the stamp is
    // moved past that one on the next round.
    if (last.compare_exchange_weak(previous, stamp)) return stamp;
  }
}

Err protocol_size_error(uint32_t size) { return err_make(1, "RpcSize", static_cast<int>(size)); }

}  // namespace

// Fills `out` from a request of 20 bytes, or 24 with a listening port. Sizes that are too small
// are refused, while sizes that are too large are cut to this build's own. After an error `out`
// may be partly filled and must not be used.
Err connect_request_read(const uint8_t* data, size_t length, ConnectRequest* out) {
  if (length != 20 && length != 24) return protocol_size_error(static_cast<uint32_t>(length));
  out->level = get_le32(data);
  out->connection_word = get_le32(data + 4);
  out->datagram_size = get_le32(data + 8);
  out->data_size = get_le32(data + 12);
  out->stamp = get_le32(data + 16);
  // The marks travel in the two size fields, so they are compared with the raw values here, before
  // those are cut to the largest sizes below.
  out->marked_request = out->datagram_size == kConnectMarkRequest;
  out->marked_reply = out->data_size == kConnectMarkReply || out->data_size == kConnectKeyReply;
  out->keyed = out->data_size == kConnectKeyRequest || out->data_size == kConnectKeyReply;
  out->full = out->data_size == kConnectFullReply;
  out->has_port = length == 24;
  out->listen_port = out->has_port ? get_le32(data + 20) : kStationListenPort;
  if (out->datagram_size < kSmallestSize) return protocol_size_error(out->datagram_size);
  if (out->data_size < kSmallestSize) return protocol_size_error(out->data_size);
  out->datagram_size = std::min(out->datagram_size, kLargestDatagram);
  out->data_size = std::min(out->data_size, kLargestDataPart);
  // A port word is 16 bits; none given (0) is the well-known one.
  if (out->listen_port > 0xFFFF) return protocol_size_error(out->listen_port);
  if (out->listen_port == 0) out->listen_port = kStationListenPort;
  return {};
}

// Writes all 24 bytes even when it returns 20, so `out` must have room for 24 in either case.
size_t connect_request_write(const ConnectRequest& request, uint8_t out[24]) {
  put_le32(out, request.level);
  put_le32(out + 4, request.connection_word);
  put_le32(out + 8, request.datagram_size);
  put_le32(out + 12, request.data_size);
  put_le32(out + 16, request.stamp);
  put_le32(out + 20, request.listen_port);
  return request.has_port ? 24 : 20;
}

namespace {

// The transports of this process that are running (one in the program,
// several in tests), for those who walk every station's links.  Made on
// first use and never destroyed: the station's transport is itself held
// in a static, which stops it (and so leaves this list) at exit, after
// the statics of this file may already be gone.
struct RunningTransports {
  std::mutex guard;
  std::vector<Transport*> list;
};

RunningTransports& running_transports_list() {
  static RunningTransports* const running = new RunningTransports;
  return *running;
}

void list_running(Transport* t, bool running) {
  RunningTransports& r = running_transports_list();
  std::lock_guard<std::mutex> lock(r.guard);
  // Taking the transport out first means it is listed at most once, and serves both for adding and
  // for removing.
  r.list.erase(std::remove(r.list.begin(), r.list.end(), t), r.list.end());
  if (running) r.list.push_back(t);
}

}  // namespace

std::vector<Transport*> Transport::running_transports() {
  RunningTransports& r = running_transports_list();
  std::lock_guard<std::mutex> lock(r.guard);
  // A copy, so that callers walk it without the lock. It does not keep the transports alive.
  return r.list;
}

Transport::Transport(TransportConfig config) : config_(config) {
  // A stamp of 0 in the configuration means none given, and one is taken from the clock.
  stamp_ = config.instance_stamp ? config.instance_stamp : clock_stamp();
}

Transport::~Transport() {
  // stop does nothing for a transport that is not running, so the sockets are closed here once
  // more. The wake handle lasts over stops and starts and is closed only here.
  stop();
  close_sockets();
  Socket_CloseWake(&wake_);
}

HostAddress Transport::local_host() const {
  return config_.bind_host ? config_.bind_host : host_address(127, 0, 0, 1);
}

uint16_t Transport::next_sequence() {
  std::lock_guard<std::mutex> lock(sequence_guard_);
  const uint16_t value = sequence_;
  ++sequence_;
  // 65535 is followed by 1. The number 0 is kept out because it marks a PendingPacket as
  // acknowledged, and on the wire a datagram that wants no acknowledgement.
  if (sequence_ == 0) sequence_ = 1;
  return value;
}

void Transport::set_next_sequence(uint16_t value) {
  std::lock_guard<std::mutex> lock(sequence_guard_);
  sequence_ = value ? value : 1;
}

Err Transport::open_listening_socket() {
  // Also records the port really bound in listen_port_, which receive_one needs to bind the same
  // port again after a socket failure.
  QB_TRY(Socket_Create(&listen_socket_, kSocketDatagram));
  // The well-known port, or, when another station on this host has it, any.
  Err bound = config_.listen_port ? Socket_Bind(listen_socket_, config_.listen_port, config_.bind_host)
                                  : Err::status(1);
  if (bound) {
    QB_TRY(bindtoany(listen_socket_, &listen_port_, config_.bind_host));
  } else {
    listen_port_ = config_.listen_port;
  }
  return Socket_SetNonBlocking(listen_socket_, true);
}

// Opens the sending socket, then the listening one, then starts the receiver thread. A step that
// fails closes what the earlier ones opened. A second call on a running transport succeeds and
// changes nothing.
Err Transport::start() {
  if (started_.load()) return {};
  QB_TRY(net_startup());
  char name[256] = {};
  // A host without a readable name is no error: the station name stays empty.
  if (Socket_HostName(name, sizeof name)) name[0] = '\0';
  station_name_ = name;
  QB_TRY(Socket_Create(&send_socket_, kSocketDatagram));
  PortWord send_port;
  // Bound to the station's address, so that peers see datagrams come from
  // the address they answer to.
  if (Err e = bindtoany(send_socket_, &send_port, config_.bind_host)) {
    Socket_Close(&send_socket_).ignore();
    return e;
  }
  Socket_SetNonBlocking(send_socket_, true).ignore();
  if (Err e = open_listening_socket()) {
    Socket_Close(&send_socket_).ignore();
    Socket_Close(&listen_socket_).ignore();
    return e;
  }
  stop_.store(false);
  // Made at the first start and kept through stop, so a restart uses the same one.
  if (wake_ < 0) wake_ = Socket_MakeWake();
  // New for each run, as the receiver signals it once when it ends and stop takes that signal.
  receiver_ended_ = std::make_unique<CountingSemaphore>(0, 1);
  receiver_done_ = false;
  auto thread = HostThread::start([](void* self) { static_cast<Transport*>(self)->receiver_main(); }, this,
                                  kReceiverStack, false);
  if (!thread) {
    // There is no receiver to wait for, so stop must not wait for its signal.
    receiver_done_ = true;
    Socket_Close(&send_socket_).ignore();
    Socket_Close(&listen_socket_).ignore();
    return err_make(0, "NoThread");
  }
  started_.store(true);
  list_running(this, true);
  return {};
}

// Ends the links first, then the server coroutines, then the receiver, and closes the sockets
// last, since each of these may still use them. The exchange lets just one caller do the work;
// others return at once.
void Transport::stop() {
  if (!started_.exchange(false)) return;
  list_running(this, false);
  stop_.store(true);
  // The receiver may be sleeping without a time limit, so the flag alone would not be noticed
  // until the next datagram.
  Socket_Wake(wake_);
  if (TransportLinkOwner* owner = owner_.load()) {
    // The servers are told before close_all, while the links' addresses can still be listed.
    for (const StationAddress& link : owner->client_links()) say_quit(link);
    owner->close_all();
  }
  // Server coroutines see their links closed and end.
  // They need the program's turn to end, so it is given up meanwhile.
  const int levels = coroutine_wait_begin();
  // Looks every 5 ms, for at most kStopWaitMs (5 seconds). A server that has not ended by then no
  // longer holds the exit up.
  for (uint32_t waited = 0; running_servers.load() > 0 && waited < kStopWaitMs; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  coroutine_wait_end(levels);
  // The receiver reads the listening socket and uses the lists, so it must have ended before
  // close_sockets.
  if (!receiver_done_) receiver_ended_->wait();
  receiver_done_ = true;
  // Held acknowledgements go out now whether due or not, while the sending socket is still open;
  // otherwise their senders would keep resending to a station that is gone.
  send_due_acks(true);
  close_sockets();
}

void Transport::close_sockets() {
  {
    // Notices not yet answered go with the station.
    std::vector<NoticeOut> out;
    {
      std::lock_guard<std::mutex> lock(notice_guard_);
      // Taken out first, so that the packets are finished without holding the notice lock.
      out.swap(notices_out_);
    }
    for (NoticeOut& n : out)
      if (n.packet) pending_finish(n.packet, nullptr);
  }
  Socket_Close(&listen_socket_).ignore();
  Socket_Close(&send_socket_).ignore();
  {
    std::lock_guard<std::mutex> lock(socket_guard_);
    for (SocketRecord& r : sockets_) {
      SocketHandle s = connection_socket(r.word);
      Socket_Close(&s).ignore();
    }
    sockets_.clear();
    // Sockets that were replaced while a reader might still have held them. At stop they are
    // closed at last.
    for (SocketHandle& s : retired_) Socket_Close(&s).ignore();
    retired_.clear();
  }
  std::lock_guard<std::mutex> lock(connection_guard_);
  connections_.clear();
}

void Transport::set_server_starter(ServerStarter starter) {
  // The receiver calls the starter with this lock held, so it cannot be replaced in the middle of
  // a call.
  std::lock_guard<std::mutex> lock(connect_guard_);
  starter_ = std::move(starter);
}

void Transport::set_link_owner(std::shared_ptr<TransportLinkOwner> owner) {
  // The first owner stays for the life of the transport. owner_ is therefore a plain pointer that
  // threads may load without a lock, while owner_holder_ keeps the object alive.
  if (owner_holder_) return;
  owner_holder_ = std::move(owner);
  owner_.store(owner_holder_.get());
}

// ---- Sockets of links --------------------------------------------------

Err Transport::open_socket(uint32_t* word_out) {
  // Opens a socket for one link on any free port and records it with no sequence taken yet. The
  // word returned names both the handle and the port; close_socket later finds the record by it.
  SocketHandle s = 0;
  QB_TRY(Socket_Create(&s, kSocketDatagram));
  PortWord port = 0;
  if (Err e = bindtoany(s, &port, config_.bind_host)) {
    Socket_Close(&s).ignore();
    return e;
  }
  Socket_SetNonBlocking(s, true).ignore();
  *word_out = connection_word(s, port);
  std::lock_guard<std::mutex> lock(socket_guard_);
  sockets_.push_back({*word_out, 0, {}});
  return {};
}

void Transport::close_socket(uint32_t word) {
  std::lock_guard<std::mutex> lock(socket_guard_);
  auto it = std::find_if(sockets_.begin(), sockets_.end(), [&](const SocketRecord& r) { return r.word == word; });
  // A word that is not listed closes nothing. Its socket may be closed already, and the system may
  // have given the same handle number to another socket since.
  if (it == sockets_.end()) return;
  sockets_.erase(it);
  SocketHandle s = connection_socket(word);
  Socket_Close(&s).ignore();
}

uint16_t Transport::last_sequence(uint32_t word) {
  std::lock_guard<std::mutex> lock(socket_guard_);
  for (const SocketRecord& r : sockets_)
    if (r.word == word) return r.last_sequence;
  // 0 for a socket that is not listed, the same as for one that has received nothing yet.
  return 0;
}

void Transport::set_last_sequence(uint32_t word, uint16_t sequence) {
  std::lock_guard<std::mutex> lock(socket_guard_);
  for (SocketRecord& r : sockets_)
    if (r.word == word) r.last_sequence = sequence;
}

namespace {

// A station numbers every datagram it sends from one counter, and sends a
// link's next packet only once the last is acknowledged (or answered): a
// datagram on a link socket numbered behind the last one taken from the
// same sender is a late copy of one already had, however it was delayed
// (a resend that crossed its acknowledgement, a packet of a call the
// link has since started over).  Only close behind and within a short
// time, so that a counter gone round while a link was quiet never makes a
// new packet look old.
constexpr uint16_t kStaleWindow = 8192;
// Also the time within which accept_connect takes a connect request numbered behind the last one
// for a late copy.
constexpr uint32_t kStaleWindowMs = 1000;

bool behind(uint16_t sequence, uint16_t last) {
  // The subtraction goes round at 16 bits: with 5 taken last, 65533 has distance 8 and is behind,
  // 6 has distance 65535 and is new. An equal number has distance 0 and is not behind; callers
  // test that case themselves.
  const uint16_t distance = static_cast<uint16_t>(last - sequence);
  return distance >= 1 && distance <= kStaleWindow;
}

}  // namespace

bool Transport::stale_sequence(uint32_t word, uint16_t sequence, HostAddress sender, PortWord sender_port) {
  // Without the sender's port the sender cannot be told apart, so nothing is called stale. This
  // only asks; take_sequence is what records a number.
  if (sender_port == 0) return false;
  std::lock_guard<std::mutex> lock(socket_guard_);
  const uint32_t now = clock_tick_ms();
  for (const SocketRecord& r : sockets_)
    if (r.word == word)
      for (const SenderMark& m : r.senders)
        if (m.host == sender && m.port == sender_port)
          return now - m.taken_at < kStaleWindowMs && behind(sequence, m.last);
  return false;
}

// Records the number as the last one taken and returns true when it is new; false means a repeat
// or a late copy. A socket that is not listed has nothing to compare with, so its datagrams count
// as new.
bool Transport::take_sequence(uint32_t word, uint16_t sequence, HostAddress sender, PortWord sender_port) {
  std::lock_guard<std::mutex> lock(socket_guard_);
  for (SocketRecord& r : sockets_)
    if (r.word == word) {
      // This first test goes by the number alone, whoever sent it; the marks below are kept for
      // each sender's host and port.
      if (r.last_sequence == sequence) return false;
      if (sender_port != 0) {
        const uint32_t now = clock_tick_ms();
        auto m = std::find_if(r.senders.begin(), r.senders.end(),
                              [&](const SenderMark& x) { return x.host == sender && x.port == sender_port; });
        if (m != r.senders.end() && now - m->taken_at < kStaleWindowMs && behind(sequence, m->last)) return false;
        if (m == r.senders.end()) {
          // A few senders at most reach one socket; the oldest goes first.
          if (r.senders.size() >= 8) r.senders.erase(r.senders.begin());
          r.senders.push_back({sender, sender_port, sequence, now});
        } else {
          m->last = sequence;
          // The time is renewed with every number taken, so the window runs from the sender's
          // latest datagram.
          m->taken_at = now;
        }
      }
      r.last_sequence = sequence;
      return true;
    }
  return true;
}

// Sent once and not followed up: should it be lost, the peer resends, and the repeat is
// acknowledged again. It goes to the peer's listening port, where its receiver thread looks for
// the waiting packet.
void Transport::acknowledge(HostAddress host, PortWord port, uint16_t sequence) {
  uint8_t ack[kTrailerSize];
  datagram_seal(ack, 0, kTypeAck, sequence);
  Socket_SendTo(send_socket_, ack, sizeof ack, host, port).ignore();
}

// ---- Station texts -------------------------------------------------------

std::string Transport::station_text(const StationAddress& address, int status) {
  char dotted[16];
  Socket_DottedAddress(address.host, dotted);
  // -1 asks for the bare address; the two failure statuses give the full error text and any other
  // status an empty one.
  if (status == -1) return dotted;
  if (status == kStatusNotAnswered) return station_error(address, status).text();
  if (status == kStatusNoReply) return station_error(address, status).text();
  return "";
}

Err Transport::station_error(const StationAddress& address, int status) {
  char dotted[16];
  Socket_DottedAddress(address.host, dotted);
  return err_make(165, status == kStatusNotAnswered ? "NetStat3" : "NetStat10", dotted);
}

// ---- Sending -------------------------------------------------------------

Err Transport::send_pending(PendingPacket* p) {
  // Counts every sending made through here, first ones and resends alike; callers that resend
  // count that as well. No lock is needed, as the datagram and its address do not change once the
  // packet is listed.
  counts.sent++;
  return Socket_SendTo(send_socket_, p->datagram.data(), p->datagram.size(), p->host, p->port);
}

// Builds the packet, seals it and lists it before anything is sent, so that an acknowledgement
// that comes back at once finds it in the list. The caller owns the packet and must unlist it
// before it is freed.
PendingPacket* Transport::list_pending(const StationAddress& address, uint8_t type, const uint8_t* data,
                                      size_t length, int32_t budget_ms, bool waiting) {
  auto* p = new PendingPacket;
  p->sequence = next_sequence();
  p->type = type;
  // Notices go to the station's listening port, the rest to the link's socket.
  p->port = type == kTypeNotice ? static_cast<PortWord>(address.listen_port) : connection_port(address.peer_word);
  p->host = address.host;
  p->budget_ms = budget_ms;
  p->datagram.resize(length + kTrailerSize);
  if (length) std::memcpy(p->datagram.data(), data, length);
  datagram_seal(p->datagram.data(), length, type, p->sequence);
  // Only a sender that will sleep in send_end needs the semaphore. Its presence also keeps
  // pending_status from resending the packet.
  if (waiting) p->waiter = std::make_unique<CountingSemaphore>(0, 100);
  p->next_resend = clock_tick_ms() + kResendIntervalMs;
  std::lock_guard<std::mutex> lock(pending_guard_);
  pending_.push_back(p);
  return p;
}

void Transport::unlist(PendingPacket* p) {
  std::lock_guard<std::mutex> lock(pending_guard_);
  // The packet may be in either list, depending on whether it was acknowledged. After this the
  // receiver thread can no longer reach it, and it may be freed.
  pending_.remove(p);
  acknowledged_.remove(p);
}

Err Transport::send_wait(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type,
                         int32_t timeout_ms, bool check_before, int link_kind, const StaleFilter& stale) {
  PendingPacket* p = nullptr;
  QB_TRY(send_begin(address, data, length, type, timeout_ms, check_before, link_kind, stale, &p));
  return send_end(address, p, 0, check_before, link_kind, stale);
}

// The first half of send_wait, for callers that do something else while the packet is on its way.
// On success the caller owns *pending_out and must give it to send_end or send_drop; on an error
// it stays null and nothing is left listed.
Err Transport::send_begin(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type,
                          int32_t timeout_ms, bool check_before, int link_kind, const StaleFilter& stale,
                          PendingPacket** pending_out) {
  *pending_out = nullptr;
  bool seen = false;
  // Old datagrams are cleared from the link's socket before the packet goes out, so that they are
  // not taken for the answer to it.
  if (check_before) QB_TRY(peek_repeats(address, 0, link_kind, &seen, stale));
  std::unique_ptr<PendingPacket> p(list_pending(address, type, data, length, timeout_ms, true));
  p->repeats_seen = seen;
  if (Err error = send_pending(p.get())) {
    unlist(p.get());
    return error;
  }
  *pending_out = p.release();
  return {};
}

bool Transport::send_acknowledged(PendingPacket* p) {
  std::lock_guard<std::mutex> lock(pending_guard_);
  // The receiver sets the number to 0 when the acknowledgement comes, so this needs the lock it
  // does that under.
  return p->sequence == 0;
}

Err Transport::send_again(PendingPacket* p) {
  counts.resent++;
  return send_pending(p);
}

void Transport::send_drop(PendingPacket* p) {
  unlist(p);
  delete p;
}

// Waits for the acknowledgement, resending after each interval, and frees the packet however it
// ends. `elapsed` is the time the caller has already used since send_begin; it counts against the
// packet's budget.
Err Transport::send_end(const StationAddress& address, PendingPacket* pending, int32_t elapsed, bool check_before,
                        int link_kind, const StaleFilter& stale) {
  std::unique_ptr<PendingPacket> p(pending);
  PendingPacket* raw = p.get();
  const int32_t timeout_ms = raw->budget_ms;
  bool seen = raw->repeats_seen;
  Err error;
  bool closed = false;
  while (!error) {
    int slow;
    {
      std::lock_guard<std::mutex> lock(pending_guard_);
      slow = raw->slow_countdown;
      // The acknowledgement may have come before the first wait, between send_begin and this call.
      if (raw->sequence == 0) break;
    }
    if (elapsed >= timeout_ms) break;
    // A peer that asked for slower resends gets them kSlowResendFactor intervals apart. The value
    // is read anew each round, so such a request takes effect with the next wait.
    const uint32_t interval = slow ? kResendIntervalMs * kSlowResendFactor : kResendIntervalMs;
    const bool signalled = raw->waiter->wait_for(interval);
    // Another thread may close the link while this one sleeps. That ends the wait with a bare
    // status, not with the error for a station that does not answer.
    if (!address_open(address)) {
      closed = true;
      break;
    }
    elapsed += static_cast<int32_t>(interval);
    if (signalled) break;
    if (check_before) {
      // Mode 1: repeats are cleared away, but a datagram that is new stays in the socket for
      // receive. On a server's link, a new call or connect from the client ends the wait with an
      // error.
      error = peek_repeats(address, 1, link_kind, &seen, stale);
      if (error) break;
    }
    if (elapsed >= timeout_ms) break;
    counts.resent++;
    error = send_pending(raw);
  }

  int status;
  {
    std::lock_guard<std::mutex> lock(pending_guard_);
    // Read again after the loop, so that an acknowledgement that arrived just as the time ran out
    // still counts as success.
    status = (raw->sequence != 0 || raw->budget_ms < 0) ? kStatusNotAnswered : kStatusAcknowledged;
  }
  // This must come before the unique_ptr frees the packet, since the receiver may be searching the
  // lists.
  unlist(raw);
  if (error) return error;
  if (closed) return Err::status(1);
  if (status == kStatusAcknowledged) return {};
  return station_error(address, kStatusNotAnswered);
}

// Sends without waiting; the caller polls with pending_status. The packet is handed back even when
// the sending fails, so pending_finish is owed in either case.
Err Transport::send_nowait(const StationAddress& address, uint8_t type, const uint8_t* data, size_t length,
                           int32_t budget_ms, PendingPacket** pending_out) {
  PendingPacket* p = list_pending(address, type, data, length, budget_ms, false);
  *pending_out = p;
  return send_pending(p);
}

int Transport::pending_status(PendingPacket* p) {
  bool resend = false;
  int status;
  {
    std::lock_guard<std::mutex> lock(pending_guard_);
    // An acknowledged packet is settled. One with a waiter belongs to send_end and is only
    // reported on here, not resent.
    if (p->sequence == 0 || p->waiter) return (p->budget_ms < 0 || p->sequence != 0) ? kStatusNotAnswered
                                                                                      : kStatusAcknowledged;
    const uint32_t now = clock_tick_ms();
    // The signed difference stays right when the millisecond clock goes round.
    if (static_cast<int32_t>(now - p->next_resend) >= 0) {
      p->budget_ms -= static_cast<int32_t>(kResendIntervalMs);
      if (p->budget_ms < 0) return kStatusNotAnswered;
      if (p->slow_countdown == 0) {
        resend = true;
      } else if (--p->slow_countdown == 0) {
        p->slow_countdown = kSlowResendFactor;
        resend = true;
      }
      if (resend) p->next_resend = now + kResendIntervalMs;
    }
    status = kStatusWaiting;
  }
  // Sent after the lock is given up, so the receiver can mark other packets meanwhile. The caller
  // owns the packet, so it cannot vanish in between.
  if (resend) {
    counts.resent++;
    send_pending(p).ignore();
  }
  return status;
}

// Ends polling at any moment and frees the packet; one still unacknowledged then reports
// kStatusNotAnswered. Null is allowed and leaves *status_out as it was.
void Transport::pending_finish(PendingPacket* p, int* status_out) {
  if (p == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pending_guard_);
    if (status_out) *status_out = (p->sequence != 0 || p->budget_ms < 0) ? kStatusNotAnswered : kStatusAcknowledged;
  }
  unlist(p);
  delete p;
}

// ---- Link sockets --------------------------------------------------------

Err Transport::peek_repeats(const StationAddress& address, int mode, int link_kind, bool* seen,
                            const StaleFilter& stale) {
  // Goes through what waits on the link's socket without blocking. Mode 0 is the check before
  // sending and mode 1 the check between resends. Each datagram is only peeked at first, so that
  // one meant for receive can be left in place.
  const SocketHandle s = connection_socket(address.own_word);
  uint8_t buffer[kPeekBuffer + 1];
  for (;;) {
    size_t length = 0;
    HostAddress sender = 0;
    PortWord sender_port = 0;
    QB_TRY(Socket_RecvFromPort(s, buffer, kPeekBuffer, &sender, &sender_port, &length, true));
    if (length == 0) {
      // Nothing waits; or an empty datagram, which is removed.
      bool ready = false;
      // A length of 0 has two meanings: if the socket is ready, an empty datagram is in front and
      // must be read away, or it would hide those behind it.
      QB_TRY(Socket_Wait(s, 0, &ready));
      if (!ready) return {};
      Socket_RecvFromEx(s, buffer, kPeekBuffer, &sender, &length, false).ignore();
      continue;
    }
    auto remove = [&] {
      size_t dropped;
      Socket_RecvFromEx(s, buffer, kPeekBuffer, &sender, &dropped, false).ignore();
    };
    DatagramTrailer trailer;
    if (length > kPeekBuffer || !datagram_open(buffer, length, &trailer)) {
      counts.damaged++;
      remove();
      continue;
    }
    if (link_kind == kServerLink && !from_peer(address, sender, trailer.type)) {
      // Not the peer's (see receive): no sign of anything.
      counts.strangers++;
      remove();
      continue;
    }
    // Either the very number taken last, or one shortly behind the last from the same sender. Both
    // are copies of something already had.
    if (trailer.sequence == last_sequence(address.own_word) ||
        (trailer.sequence != 0 && stale_sequence(address.own_word, trailer.sequence, sender, sender_port))) {
      counts.repeats++;
      remove();
      // While *seen is set no acknowledgement goes out here: the client branch at the end of this
      // loop marks a leftover as taken, and the next round then removes it silently.
      if (!*seen && trailer.sequence != 0)
        acknowledge(sender, static_cast<PortWord>(address.listen_port), trailer.sequence);
      continue;
    }
    if (link_kind == kServerLink) {
      // A copy of a packet the link already had is no sign of a new call.
      // Datagrams removed here are acknowledged, so that no sender waits on them.
      if (stale && trailer.type != kTypeConnect && stale(buffer, trailer.data_length, trailer.type)) {
        counts.repeats++;
        remove();
        if (trailer.sequence != 0) acknowledge(sender, static_cast<PortWord>(address.listen_port), trailer.sequence);
        continue;
      }
      // The client has begun a new call or connected again, so it no longer waits for what is
      // being sent. The datagram was only peeked at and stays for the next receive.
      if (trailer.type == kTypeFirstPacket || trailer.type == kTypeConnect) return err_make(3, "BadConn");
      if (mode == 0) {
        // The call is over: a late Escape or stray packet means nothing now.
        remove();
        if (trailer.sequence != 0) acknowledge(sender, static_cast<PortWord>(address.listen_port), trailer.sequence);
        continue;
      }
      // Between resends a new datagram, such as an Escape, stays in the socket for whoever reads
      // the link next.
      return {};
    }
    // For a client, a new datagram at this point may be the answer it waits for, so it stays.
    if (mode == 1) return {};
    // A client drops whatever is left before it sends a new call.
    set_last_sequence(address.own_word, trailer.sequence);
    *seen = true;
  }
}

bool Transport::from_peer(const StationAddress& address, HostAddress sender, uint8_t type) const {
  // The connect request this transport passes on to a link comes from
  // its own sending socket.
  return sender == address.host || (type == kTypeConnect && sender == local_host());
}

namespace {

// Waits on one chosen thread are cut into slices with a turn taken between them; other threads
// wait in one piece.
std::atomic<WaitTurn> g_wait_turn{nullptr};
constexpr uint32_t kWaitBeforeTurnsMs = 250;
std::atomic<uint32_t> g_wait_turn_slice{40};
std::thread::id g_wait_turn_thread;

// The turn to take between slices of this thread's waits, or null.
WaitTurn wait_turn_here() {
  WaitTurn turn = g_wait_turn.load();
  return turn && std::this_thread::get_id() == g_wait_turn_thread ? turn : nullptr;
}

}  // namespace

void transport_set_wait_turn(WaitTurn turn, uint32_t slice_ms) {
  // Called on the thread whose waits shall take turns. The thread id and the slice are written
  // before the turn itself, so a thread that sees the turn sees them too.
  g_wait_turn_thread = std::this_thread::get_id();
  // A slice of 0 would make receive spin without sleeping, so the least is 1 ms.
  g_wait_turn_slice = slice_ms > 0 ? slice_ms : 1;
  g_wait_turn = turn;
}

// Waits for the next good datagram on the link's own socket and acknowledges it. Damaged ones,
// strangers' (with peer_only) and repeats are dropped and the wait goes on with the time that is
// left. A negative timeout waits without limit.
Err Transport::receive(const StationAddress& address, uint8_t* buffer, size_t size, int32_t timeout_ms,
                       size_t* length_out, uint8_t* type_out, bool peer_only, bool hold) {
  const SocketHandle s = connection_socket(address.own_word);
  const uint32_t began = clock_tick_ms();
  const WaitTurn turn = wait_turn_here();
  for (;;) {
    int32_t wait = -1;
    if (timeout_ms >= 0) {
      const uint32_t spent = clock_tick_ms() - began;
      // The time left of the whole timeout, not a fresh one for each datagram: with 1000 ms
      // allowed and 300 spent, 700. Once it is used up, 0 still takes a datagram that is already
      // there.
      wait = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int32_t>(spent);
    }
    // A call answered within a moment takes no turn: input that comes
    // meanwhile waits for the program (a turn drops it).
    const uint32_t spent = clock_tick_ms() - began;
    // The first slice ends when 250 ms have gone since the start: woken after 100 ms by a dropped
    // datagram, the next slice is 150 ms. From then on g_wait_turn_slice applies, 40 ms unless it
    // was set otherwise.
    const int32_t slice = spent < kWaitBeforeTurnsMs ? static_cast<int32_t>(kWaitBeforeTurnsMs - spent)
                                                     : static_cast<int32_t>(g_wait_turn_slice.load());
    // Only a wait longer than the slice is cut. The last stretch runs in one piece, and its end is
    // then the real timeout.
    const bool sliced = turn && (wait < 0 || wait > slice);
    bool ready = false;
    if (Err e = Socket_Wait(s, sliced ? slice : wait, &ready)) return err_make(1, "ErNet6", static_cast<int>(e.number()));
    // Looked at before reading, because a thread that closes the link wakes this one with a
    // datagram that carries nothing.
    if (!address_open(address)) return Err::status(1);
    if (!ready && sliced) {
      turn();
      continue;
    }
    if (!ready) return station_error(address, kStatusNoReply);
    size_t length = 0;
    HostAddress sender = 0;
    PortWord sender_port = 0;
    Err e = Socket_RecvFromPort(s, buffer, size, &sender, &sender_port, &length, false);
    if (e && e.number() == EMSGSIZE) continue;  // larger than any packet: dropped
    if (e) return e;
    if (!address_open(address)) return Err::status(1);
    if (length == 0) continue;  // spurious wake-up or an empty datagram
    DatagramTrailer trailer;
    if (!datagram_open(buffer, length, &trailer)) {
      counts.damaged++;
      continue;
    }
    if (peer_only && !from_peer(address, sender, trailer.type)) {
      counts.strangers++;
      continue;
    }
    if (trailer.sequence != 0) {
      // A number of 0 means that the sender wants no acknowledgement and that repeats cannot be
      // told, so such datagrams skip this block. With `hold`, a new call packet has its
      // acknowledgement put by for release_ack or the receiver thread; anything else is
      // acknowledged now.
      const bool fresh = take_sequence(address.own_word, trailer.sequence, sender, sender_port);
      // A repeat is acknowledged at once: its sender is waiting.
      if (hold && fresh && trailer.type >= kTypeFirstPacket && trailer.type <= 11)
        hold_ack(address, sender, trailer.sequence);
      else
        acknowledge(sender, static_cast<PortWord>(address.listen_port), trailer.sequence);
      if (!fresh) {
        counts.repeats++;
        continue;
      }
    }
    *length_out = trailer.data_length;
    *type_out = trailer.type;
    return {};
  }
}

// Keeps at most one acknowledgement for each link socket, due in kHeldAckMs. If the link already
// holds one, the new one takes its place and the earlier is sent at once, so that none is lost.
void Transport::hold_ack(const StationAddress& address, HostAddress sender, uint16_t sequence) {
  HeldAck earlier{};
  bool send_earlier = false;
  {
    std::lock_guard<std::mutex> lock(held_guard_);
    const HeldAck ack{address.own_word, sender, static_cast<PortWord>(address.listen_port), sequence,
                      clock_tick_ms() + kHeldAckMs};
    auto it = std::find_if(held_acks_.begin(), held_acks_.end(),
                           [&](const HeldAck& h) { return h.own_word == address.own_word; });
    if (it != held_acks_.end()) {
      earlier = *it;
      send_earlier = true;
      *it = ack;
    } else {
      held_acks_.push_back(ack);
    }
    // An atomic flag beside the list, so that release_ack and the receiver can see without the
    // lock that nothing is held.
    acks_held_ = true;
  }
  // The receiver sends it when due: it now waits no longer than that.
  wake_receiver();
  if (send_earlier) acknowledge(earlier.host, earlier.port, earlier.sequence);
}

// Takes back the link's held acknowledgement. With `send` false it is dropped, which is right only
// when the peer learns in another way, such as by the answer itself, that its packet came.
void Transport::release_ack(const StationAddress& address, bool send) {
  if (!acks_held_.load()) return;
  HeldAck ack{};
  {
    std::lock_guard<std::mutex> lock(held_guard_);
    auto it = std::find_if(held_acks_.begin(), held_acks_.end(),
                           [&](const HeldAck& h) { return h.own_word == address.own_word; });
    // The receiver may have sent it already, when it fell due.
    if (it == held_acks_.end()) return;
    ack = *it;
    held_acks_.erase(it);
    acks_held_ = !held_acks_.empty();
  }
  if (send) acknowledge(ack.host, ack.port, ack.sequence);
}

// Sends those that are due, or every one with `all`, and returns the milliseconds until the next
// falls due, or -1 when none is left. The receiver uses the result as its next wait.
int32_t Transport::send_due_acks(bool all) {
  std::vector<HeldAck> due;
  int32_t next = -1;
  {
    std::lock_guard<std::mutex> lock(held_guard_);
    const uint32_t now = clock_tick_ms();
    for (auto it = held_acks_.begin(); it != held_acks_.end();) {
      // Signed, so that a time already past comes out negative even when the clock has gone round.
      const int32_t left = static_cast<int32_t>(it->due - now);
      if (all || left <= 0) {
        due.push_back(*it);
        it = held_acks_.erase(it);
      } else {
        if (next < 0 || left < next) next = left;
        ++it;
      }
    }
    acks_held_ = !held_acks_.empty();
  }
  for (const HeldAck& a : due) acknowledge(a.host, a.port, a.sequence);
  return next;
}

// Looks at the first waiting datagram only and does not block. Anything but an Escape from the
// peer stays in the socket; an Escape is removed, acknowledged and returned as the error that ends
// the call.
Err Transport::escape_check(const StationAddress& address) {
  const SocketHandle s = connection_socket(address.own_word);
  uint8_t buffer[kPeekBuffer + 1];
  size_t length = 0;
  HostAddress sender = 0;
  QB_TRY(Socket_RecvFromEx(s, buffer, kPeekBuffer, &sender, &length, true));
  DatagramTrailer trailer;
  if (length == 0 || length > kPeekBuffer || !datagram_open(buffer, length, &trailer)) return {};
  // A stranger's datagram is left for receive to drop.
  if (!from_peer(address, sender, trailer.type)) return {};
  if (trailer.type != kTypeEscape) return {};
  Socket_RecvFromEx(s, buffer, kPeekBuffer, &sender, &length, false).ignore();
  if (trailer.sequence != 0) {
    acknowledge(sender, static_cast<PortWord>(address.listen_port), trailer.sequence);
    // Recorded as taken, so that a resent copy of this Escape is seen as a repeat and does not
    // interrupt the next call.
    take_sequence(address.own_word, trailer.sequence);
  }
  return err_make(27, "Escape");
}

// Brings a thread out of its wait in receive. The link's address must be closed first: receive
// tests it as soon as it wakes and would otherwise go back to waiting.
void Transport::wake(const StationAddress& address) {
  const uint8_t nothing[4] = {0, 0, 0, 0};
  Socket_SendLocal(send_socket_, nothing, sizeof nothing, local_host(), connection_port(address.own_word)).ignore();
}

Err Transport::send_local(const StationAddress& address, const uint8_t* data, size_t length, uint8_t type) {
  std::vector<uint8_t> datagram(length + kTrailerSize);
  if (length) std::memcpy(datagram.data(), data, length);
  // Number 0: a datagram to this station's own socket is not acknowledged, resent or checked for
  // repeats.
  datagram_seal(datagram.data(), length, type, 0);
  return Socket_SendLocal(send_socket_, datagram.data(), datagram.size(), local_host(),
                          connection_port(address.own_word));
}

// Answers a connect on the link, telling the client which socket to use from now on. The word for
// the data size also carries the marks: a key goes before a mark, and a mark before the plain
// size.
Err Transport::connect_reply(const StationAddress& address, uint32_t datagram_size, uint32_t data_size,
                             bool mark, uint32_t key) {
  ConnectRequest reply;
  reply.level = kProtocolLevel;
  reply.connection_word = address.own_word;
  reply.datagram_size = std::max(datagram_size, kLargestDatagram);
  reply.data_size = key ? kConnectKeyReply : mark ? kConnectMarkReply : std::max(data_size, kLargestDataPart);
  // With a key the stamp's place carries the key; otherwise it is this station's own stamp.
  reply.stamp = key ? key : stamp_;
  reply.has_port = true;
  reply.listen_port = 0;
  uint8_t bytes[24];
  connect_request_write(reply, bytes);
  return send_wait(address, bytes, 24, kTypeConnect, 5000, true, kServerLink);
}

// Sent once, with number 0 and no wait, so that a server that is down cannot delay the exit.
void Transport::say_quit(const StationAddress& client_link) {
  uint8_t bytes[12 + kTrailerSize] = {};
  // The host as this station knows itself without a look-up (which could
  // hold its exit up): a server of this build goes by the sender.
  put_le32(bytes + 4, config_.bind_host);
  // The server knows this word as the link's peer_word and finds the link by it, even with several
  // stations on one host.
  put_le32(bytes + 8, client_link.own_word);
  datagram_seal(bytes, 12, kTypeStationQuits, 0);
  Socket_SendTo(send_socket_, bytes, sizeof bytes, client_link.host, static_cast<PortWord>(client_link.listen_port))
      .ignore();
}

// Tells a client of a change and waits up to 5 seconds for the acknowledgement. As a notice it
// goes to the client's listening port, not to the link's socket; the two words at the end let the
// client find the link.
Err Transport::send_notice(const StationAddress& address, uint32_t object, int32_t mode) {
  uint8_t bytes[20] = {};
  put_le32(bytes + 4, object);
  put_le32(bytes + 8, static_cast<uint32_t>(mode));
  put_le32(bytes + 12, address.own_word);
  put_le32(bytes + 16, address.peer_word);
  return send_wait(address, bytes, sizeof bytes, kTypeNotice, 5000, false, kServerLink);
}

bool Transport::unanswered(PendingPacket* p) {
  std::lock_guard<std::mutex> lock(pending_guard_);
  // Still under way: neither acknowledged nor given up.
  return p && p->sequence != 0 && p->budget_ms >= 0;
}

// Sends a change notice without waiting; poll_notices follows it up. With `merge`, a notice equal
// to one still under way, or acknowledged within the last kNoticeGapMs, is not sent but noted on
// that one. Five equal changes in quick succession thus make two notices: the first, and one more
// for the other four.
Err Transport::send_notice_later(const StationAddress& address, uint32_t object, int32_t mode, bool merge) {
  if (merge) {
    const uint32_t now = clock_tick_ms();
    std::lock_guard<std::mutex> lock(notice_guard_);
    for (NoticeOut& n : notices_out_)
      if (n.merge && n.object == object && n.mode == mode && n.address.host == address.host &&
          n.address.listen_port == address.listen_port && n.address.own_word == address.own_word &&
          n.address.peer_word == address.peer_word) {
        const bool recent = now - n.sent_at < kNoticeGapMs;
        // An entry is passed over, and a new notice sent, when its packet was given up or its
        // acknowledged notice is older than the gap.
        if (n.packet ? !unanswered(n.packet) && !(recent && send_acknowledged(n.packet)) : !(n.told && recent))
          continue;
        n.again = true;
        // Makes the receiver look every 10 ms, so the follow-up goes out even if nobody else
        // polls.
        merged_waiting_ = true;
        wake_receiver();
        return {};
      }
  }
  uint8_t bytes[20] = {};
  put_le32(bytes + 4, object);
  put_le32(bytes + 8, static_cast<uint32_t>(mode));
  put_le32(bytes + 12, address.own_word);
  put_le32(bytes + 16, address.peer_word);
  PendingPacket* p = nullptr;
  Err e = send_nowait(address, kTypeNotice, bytes, sizeof bytes, kNoticeBudgetMs, &p);
  std::lock_guard<std::mutex> lock(notice_guard_);
  // Listed even when the sending failed, since poll_notices is what resends the packet and in the
  // end frees it.
  notices_out_.push_back({p, address, object, mode, merge, false, false, clock_tick_ms()});
  return e;
}

size_t Transport::poll_notices() {
  std::vector<NoticeOut> out;
  {
    std::lock_guard<std::mutex> lock(notice_guard_);
    // Each call takes the whole list, so when the receiver and a server poll at the same time, no
    // entry is handled twice.
    out.swap(notices_out_);
  }
  const uint32_t now = clock_tick_ms();
  std::vector<NoticeOut> waiting, again;
  // An entry goes one of three ways: it waits, because it is unanswered or still inside the gap;
  // it is sent again, because equal news came meanwhile; or it is dropped as done.
  for (NoticeOut& n : out) {
    if (n.packet) {
      if (pending_status(n.packet) == kStatusWaiting) {
        waiting.push_back(n);
        continue;
      }
      int status = kStatusNotAnswered;
      pending_finish(n.packet, &status);
      n.packet = nullptr;
      n.told = status == kStatusAcknowledged;
    }
    // A station that never answered is not told again.
    if (!n.told) continue;
    if (n.merge && now - n.sent_at < kNoticeGapMs) {
      // Told a moment ago: equal news waits for the gap to pass.
      waiting.push_back(n);
      continue;
    }
    if (n.again) again.push_back(n);
  }
  {
    std::lock_guard<std::mutex> lock(notice_guard_);
    // Put back behind the notices that other threads have added since the list was taken out.
    notices_out_.insert(notices_out_.end(), waiting.begin(), waiting.end());
    for (const NoticeOut& n : waiting)
      if (n.again) merged_waiting_ = true;
  }
  if (merged_waiting_.load()) wake_receiver();
  // Sent without the lock, which send_notice_later takes itself. The old entry is no longer
  // listed, so it cannot swallow its own follow-up.
  for (const NoticeOut& n : again) send_notice_later(n.address, n.object, n.mode, true).ignore();
  std::lock_guard<std::mutex> lock(notice_guard_);
  return notices_out_.size();
}

std::vector<Transport::ChangeNotice> Transport::take_notices() {
  std::lock_guard<std::mutex> lock(notice_guard_);
  std::vector<ChangeNotice> taken;
  taken.swap(notices_);
  return taken;
}

// A notice with object 0 and mode 0, sent only for its acknowledgement: the peer's receiver thread
// gives it at once, even while the program there is busy. An error means no answer within the
// budget.
Err Transport::probe_station(const StationAddress& address, int32_t budget_ms) {
  uint8_t bytes[20] = {};
  put_le32(bytes + 12, address.own_word);
  put_le32(bytes + 16, address.peer_word);
  return send_wait(address, bytes, sizeof bytes, kTypeNotice, budget_ms, false, kServerLink);
}

// Called when the link is finished, to drop its record and its socket. connect_guard_ keeps out
// accept_connect, which works with a bare pointer to the record.
void Transport::connection_end(const StationAddress& address) {
  bool ended = false;
  {
    std::lock_guard<std::mutex> connect(connect_guard_);
    std::lock_guard<std::mutex> lock(connection_guard_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      ConnectionRecord& r = **it;
      if (r.address.own_word != address.own_word || r.address.host != address.host) continue;
      if (r.in_use || !r.taken) break;  // a connect of the station is on its way to this socket
      connections_.erase(it);
      ended = true;
      break;
    }
  }
  // Closed after the locks are given up; close_socket takes the socket lock itself.
  if (ended) {
    close_socket(address.own_word);
    return;
  }
  // A socket that a newer connect of the station replaced was kept for
  // this link's reader; the link is gone, and so is the socket.
  std::lock_guard<std::mutex> lock(socket_guard_);
  const SocketHandle own = connection_socket(address.own_word);
  auto it = std::find(retired_.begin(), retired_.end(), own);
  if (it == retired_.end()) return;
  SocketHandle s = *it;
  retired_.erase(it);
  Socket_Close(&s).ignore();
}

size_t Transport::connection_count() {
  std::lock_guard<std::mutex> lock(connection_guard_);
  return connections_.size();
}

// The link has dealt with its connect, so the record may now be ended or replaced.
void Transport::connection_idle(const StationAddress& address) {
  std::lock_guard<std::mutex> lock(connection_guard_);
  for (auto& r : connections_)
    if (r->address.own_word == address.own_word && r->address.host == address.host) r->in_use = false;
}

// Lets go of a station's record while its link may still be read. With `forget` the record goes
// and the socket is set aside, not closed; without it only the stamp is cleared, so that the
// station's next connect gets a new socket and a new server.
void Transport::connection_release(const StationAddress& address, bool forget) {
  std::lock_guard<std::mutex> connect(connect_guard_);
  std::lock_guard<std::mutex> lock(connection_guard_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    ConnectionRecord& r = **it;
    if (r.address.own_word != address.own_word || r.address.host != address.host) continue;
    if (forget) {
      std::lock_guard<std::mutex> sockets(socket_guard_);
      auto s = std::find_if(sockets_.begin(), sockets_.end(), [&](const SocketRecord& x) { return x.word == r.address.own_word; });
      if (s != sockets_.end()) {
        retired_.push_back(connection_socket(s->word));
        sockets_.erase(s);
      }
      connections_.erase(it);
    } else if (!r.in_use) {
      r.stamp = 0;
    }
    return;
  }
}

bool Transport::connection_sizes(const StationAddress& address, uint32_t* datagram_size, uint32_t* data_size) {
  std::lock_guard<std::mutex> lock(connection_guard_);
  for (auto& r : connections_)
    if (r->address.own_word == address.own_word) {
      *datagram_size = r->datagram_size;
      *data_size = r->data_size;
      return true;
    }
  return false;
}

// ---- The receiver thread ---------------------------------------------------

void Transport::wake_receiver() {
  // The receiver itself looks again before it waits.
  if (std::this_thread::get_id() != receiver_thread_.load()) Socket_Wake(wake_);
}

void Transport::receiver_main() {
  receiver_thread_.store(std::this_thread::get_id());
  HostThread::set_priority_of_caller(2);
  std::vector<uint8_t> buffer(kReceiverBuffer + 1);
  int32_t held_wait = -1;  // until the next held acknowledgement is due
  while (!stop_.load()) {
    bool ready = false;
    // Idle is idle: without held acknowledgements or merged notices the
    // receiver sleeps until a datagram comes or another thread wakes it
    // (a new held acknowledgement or merged notice, the stop).  Merged
    // notices wait at most a gap between notices.
    int32_t wait = merged_waiting_.load() ? 10 : -1;
    // The nearer of the two times wins: with merged notices waiting (10 ms) and an acknowledgement
    // due in 3 ms, it waits 3 ms. The least is 1 ms.
    if (held_wait >= 0) wait = wait < 0 ? std::max<int32_t>(held_wait, 1) : std::min(wait, std::max<int32_t>(held_wait, 1));
    const Err waited = Socket_WaitOrWake(listen_socket_, wake_, wait, &ready);
    counts.receiver_wakes++;
    if (Err e = waited) {
      trace_printf("receiver: %s\n", e.text());
      continue;
    }
    // At most one datagram is read each round, so due acknowledgements and merged notices get
    // their turn even while datagrams keep coming.
    if (ready) receive_one(buffer.data(), kReceiverBuffer);
    // Acknowledgements held back too long go on their own.
    held_wait = acks_held_.load() ? send_due_acks(false) : -1;
    // A merged notice goes once its station has acknowledged the one it
    // waited for, whether or not the server polls meanwhile.
    if (merged_waiting_.exchange(false)) poll_notices();
  }
  // The last thing the thread does with the transport; stop closes the sockets once it has this
  // signal.
  receiver_ended_->signal();
}

void Transport::receive_one(uint8_t* buffer, size_t size) {
  size_t length = 0;
  HostAddress sender = 0;
  PortWord sender_port = 0;
  Err e = Socket_RecvFromPort(listen_socket_, buffer, size, &sender, &sender_port, &length, false);
  if (e && e.number() == EMSGSIZE) return;  // no station sends so much: dropped
  if (e) {
    // The socket failed: start it afresh on the same port.
    trace_printf("receiver: %s\n", e.text());
    Socket_Close(&listen_socket_).ignore();
    // Bound to listen_port_, the port in use so far and perhaps not the configured one, because
    // the peers already know it. If that fails, the pause keeps the loop from spinning.
    if (Socket_Create(&listen_socket_, kSocketDatagram) ||
        Socket_Bind(listen_socket_, listen_port_, config_.bind_host))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Socket_SetNonBlocking(listen_socket_, true).ignore();
    return;
  }
  dispatch_datagram(buffer, length, sender, sender_port);
}

// Runs on the receiver thread and sorts the listening socket's datagrams by type. What wants an
// acknowledgement gets it before the work is done, so that its sender does not resend meanwhile.
void Transport::dispatch_datagram(const uint8_t* buffer, size_t length, HostAddress sender, PortWord sender_port) {
  DatagramTrailer trailer;
  if (!datagram_open(buffer, length, &trailer)) {
    counts.damaged++;
    return;
  }
  const uint8_t* data = buffer;
  const size_t n = trailer.data_length;
  switch (trailer.type) {
    case kTypeConnect: {
      // Answered at the port the request names, else the well-known one.
      const PortWord port = n > 20 ? static_cast<PortWord>(get_le32(data + 20)) : kStationListenPort;
      acknowledge(sender, port, trailer.sequence);
      counts.connects++;
      // Held over the whole acceptance, so that connection_end and connection_release cannot
      // remove a record that accept_connect is working on.
      std::lock_guard<std::mutex> lock(connect_guard_);
      accept_connect(data, n, trailer.sequence, sender);
      return;
    }
    case kTypeNotice: {
      const uint32_t client_word = n >= 20 ? get_le32(data + 16) : 0;
      TransportLinkOwner* owner = owner_.load();
      // The owner looks up the port at which the sending server listens; before there is an owner,
      // the well-known one is used.
      acknowledge(sender, owner ? owner->server_listen_port(sender, client_word) : kStationListenPort,
                  trailer.sequence);
      if (n < 20) return;
      ChangeNotice notice;
      notice.sender = sender;
      notice.object = get_le32(data + 4);
      notice.mode = static_cast<int32_t>(get_le32(data + 8));
      notice.server_word = get_le32(data + 12);
      notice.client_word = get_le32(data + 16);
      {
        std::lock_guard<std::mutex> lock(notice_guard_);
        const std::pair<HostAddress, uint16_t> id{sender, trailer.sequence};
        // The acknowledgement above is sent for copies too, but a notice is queued once: the last
        // 32 pairs of sender and number are remembered.
        if (std::find(notices_seen_.begin(), notices_seen_.end(), id) != notices_seen_.end()) return;
        if (notices_seen_.size() >= 32) notices_seen_.erase(notices_seen_.begin());
        notices_seen_.push_back(id);
        // When nobody takes the notices, the queue stays bounded by losing the oldest.
        if (notices_.size() >= kNoticeQueueLimit) notices_.erase(notices_.begin());
        notices_.push_back(notice);
      }
      // Called after the notice lock is given up, so the hook may itself call take_notices.
      if (notice_hook_) notice_hook_();
      return;
    }
    case kTypeStationQuits: {
      if (n < 8) return;  // too short to name a station
      // A station quits only for itself: from its own host, and (this
      // build) naming the connection word of its link, so that one
      // station's quit never ends another's link on the same host.
      const HostAddress host = get_le32(data + 4);
      // The short form has no connection word, so the host it names must be the sender's. The
      // longer form is matched by the sender's address and the word.
      if (n < 12 && host != sender) return;
      const bool by_word = n >= 12;
      const uint32_t word = by_word ? get_le32(data + 8) : 0;
      StationAddress link;
      bool found = false;
      {
        std::lock_guard<std::mutex> connect(connect_guard_);
        std::lock_guard<std::mutex> lock(connection_guard_);
        for (auto& r : connections_)
          if (r->address.host == sender && (!by_word || r->address.peer_word == word)) {
            // Copied, because close_station is called below without the locks, when the record may
            // already be gone.
            link = r->address;
            if (!r->in_use) r->stamp = 0;
            found = true;
            break;
          }
      }
      if (TransportLinkOwner* owner = owner_.load(); found && owner) owner->close_station(link);
      return;
    }
    case kTypeStationQuery:
      if (n >= 8) answer_query(sender, static_cast<PortWord>(get_le32(data + 4)));
      return;
    case kTypeShareQuery:
      // Never acknowledged: the answer is the asker's receipt.
      if (trailer.sequence == 0 && sender_port != 0) answer_share_query(data, n, sender, sender_port);
      return;
    case kTypeResendNow:
    case kTypeSlowDown:
    case kTypeAck: {
      if (trailer.sequence == 0) return;
      PendingPacket* resend = nullptr;
      std::lock_guard<std::mutex> lock(pending_guard_);
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        PendingPacket* p = *it;
        // Numbers are this station's own, but the host must match too: an acknowledgement counts
        // only from the station the packet went to.
        if (p->sequence != trailer.sequence || p->host != sender) continue;
        if (trailer.type == kTypeAck) {
          counts.acknowledged++;
          // Marked, moved and signalled under one lock. The sender frees the packet only after
          // unlist has taken the same lock, so it cannot disappear during these steps.
          p->sequence = 0;
          pending_.erase(it);
          acknowledged_.push_back(p);
          if (p->waiter) p->waiter->signal();
        } else if (trailer.type == kTypeResendNow) {
          p->slow_countdown = 0;
          resend = p;
        } else {
          p->slow_countdown = kSlowResendFactor;
        }
        break;
      }
      if (resend) {
        counts.resent++;
        // Still under the pending lock, which keeps the sender from freeing the packet while it is
        // being sent.
        Socket_SendTo(send_socket_, resend->datagram.data(), resend->datagram.size(), resend->host, resend->port)
            .ignore();
      }
      return;
    }
    default:
      // A type not known here is still acknowledged, so that its sender stops resending it.
      acknowledge(sender, kStationListenPort, trailer.sequence);
      return;
  }
}

// Takes in one connect request: finds or makes the station's record, gives it a socket, starts a
// server for a new station process and passes the request on to the link. The caller holds
// connect_guard_.
void Transport::accept_connect(const uint8_t* data, size_t length, uint16_t sequence, HostAddress sender) {
  ConnectRequest request;
  if (Err e = connect_request_read(data, length, &request)) {
    // At most one entry a minute: a flood of them would fill the log.
    const uint32_t now = clock_tick_ms();
    if (!malformed_logged_ || now - malformed_logged_at_ >= 60000) {
      event_log_warning("Connect request refused: %.200s", e.text());
      malformed_logged_ = true;
      malformed_logged_at_ = now;
    }
    return;
  }
  const PortWord reply_port = static_cast<PortWord>(request.listen_port);
  // Used below without connection_guard_ at times; that holds because records are removed only
  // under connect_guard_ while the receiver runs.
  ConnectionRecord* record = nullptr;
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(connection_guard_);
    for (auto& r : connections_)
      if (r->address.host == sender && r->address.listen_port == reply_port) record = r.get();
    if (record == nullptr) {
      size_t of_host = 0;
      for (auto& r : connections_) of_host += r->address.host == sender;
      // Only a new record is subject to the limits; a station already known can connect again even
      // when the table is full.
      if (connections_.size() >= config_.max_stations || of_host >= config_.max_stations_per_host) {
        // Said once for a run of refusals, not once for each.
        if (!refusing_) {
          char dotted[16];
          Socket_DottedAddress(sender, dotted);
          event_log_warning("Connect requests refused: %d stations are served, %d of them from %s",
                            static_cast<int>(connections_.size()), static_cast<int>(of_host), dotted);
        }
        refusing_ = true;
        answer_full(request, sender);
        return;
      }
      refusing_ = false;
      connections_.push_back(std::make_unique<ConnectionRecord>());
      record = connections_.back().get();
      record->address.station_id = kAcceptedStationId;
      record->address.listen_port = reply_port;
      record->address.host = sender;
      created = true;
    }
    // A late copy of an earlier request of the same station process: the
    // link it asked for is long answered, and counting afresh now would
    // break the calls under way on it.
    if (!created && record->stamp == request.stamp && clock_tick_ms() - record->request_at < kStaleWindowMs &&
        behind(sequence, record->request_sequence))
      return;
    if (!created && record->request_sequence == sequence && record->stamp == request.stamp) {
      // A repeat.  While the station's link has not yet answered, the copy
      // passed on to it may have been lost: it is passed on again (the link
      // knows a second copy by its number).
      if (record->in_use && record->taken && record->address.own_word != 0) pass_on_connect(*record);
      return;
    }
    record->request_sequence = sequence;
    record->request_at = clock_tick_ms();
    record->in_use = true;
    // Puts the record among those handed out at the end of this method.
    record->taken = false;
    std::memset(record->request, 0, sizeof record->request);
    std::memcpy(record->request, data, std::min<size_t>(length, 24));
  }

  if (created || record->stamp != request.stamp) {
    // A new client process: a fresh socket, and its old link is finished.
    if (TransportLinkOwner* owner = owner_.load(); !created && owner) owner->close_station(record->address);
    const uint32_t old_word = record->address.own_word;
    if (old_word) {
      std::lock_guard<std::mutex> lock(socket_guard_);
      auto s = std::find_if(sockets_.begin(), sockets_.end(), [&](const SocketRecord& x) { return x.word == old_word; });
      if (s != sockets_.end()) {
        // Closed at stop, not now: the old link's reader may still hold it.
        retired_.push_back(connection_socket(s->word));
        sockets_.erase(s);
      }
    }
    uint32_t word = 0;
    if (Err e = open_socket(&word)) {
      event_log_warning("Cannot open a socket for a station: %.200s", e.text());
      // Without a socket the record is not handed out, and with its stamp at 0 the station's next
      // resend is treated as a new request and tries again.
      std::lock_guard<std::mutex> lock(connection_guard_);
      record->address.own_word = 0;
      record->stamp = 0;
      return;
    }
    std::lock_guard<std::mutex> lock(connection_guard_);
    record->address.own_word = word;
    record->reconnect = false;
  } else {
    std::lock_guard<std::mutex> lock(connection_guard_);
    record->reconnect = true;
  }

  std::vector<ConnectionRecord*> to_hand_out;
  {
    std::lock_guard<std::mutex> lock(connection_guard_);
    record->address.station_id = kAcceptedStationId;
    // The client may come back with another socket, so the word is renewed even when the link
    // keeps its own.
    record->address.peer_word = request.connection_word;
    record->address.level = kProtocolLevel;
    record->datagram_size = request.datagram_size;
    record->data_size = request.data_size;
    record->stamp = request.stamp;
    for (auto& r : connections_)
      if (!r->taken && r->address.own_word != 0) {
        r->taken = true;
        to_hand_out.push_back(r.get());
      }
  }
  // Done without connection_guard_, as the starter may call back into methods that take it.
  for (ConnectionRecord* r : to_hand_out) {
    // A reconnecting station keeps its server, which finds the new request on its socket like any
    // other datagram.
    if (!r->reconnect) {
      if (starter_) {
        if (Err e = starter_(r->address, r->datagram_size, r->data_size)) {
          event_log_warning("Cannot serve a station: %.200s", e.text());
        } else {
          counts.servers_started++;
        }
      }
    }
    pass_on_connect(*r);
  }
}

// Tells a client at once that no more stations are taken, so it need not wait for its timeout. No
// link exists, so the answer goes straight to the client's own socket, with number 0 and no
// resend.
void Transport::answer_full(const ConnectRequest& request, HostAddress sender) {
  ConnectRequest full;
  full.level = 0;
  full.datagram_size = kLargestDatagram;
  full.data_size = kConnectFullReply;
  full.has_port = true;
  full.listen_port = 0;
  uint8_t bytes[24 + kTrailerSize];
  connect_request_write(full, bytes);
  datagram_seal(bytes, 24, kTypeConnect, 0);
  Socket_SendTo(send_socket_, bytes, sizeof bytes, sender, connection_port(request.connection_word)).ignore();
}

void Transport::pass_on_connect(const ConnectionRecord& record) {
  uint8_t copy[kPassedConnectSize];
  std::memcpy(copy, record.request, 24);
  // The request's number goes behind its 24 bytes, low byte first: 0x1234 becomes 0x34, 0x12. The
  // local datagram itself has number 0, so the link can tell a second copy only by these two
  // bytes.
  copy[24] = static_cast<uint8_t>(record.request_sequence);
  copy[25] = static_cast<uint8_t>(record.request_sequence >> 8);
  send_local(record.address, copy, sizeof copy, kTypeConnect).ignore();
}

// Undoes what pass_on_connect added: gives the number and cuts the length back to the 24 bytes of
// the request. Data of another length did not come that way and is left unchanged.
bool passed_connect_sequence(const uint8_t* data, size_t* length, uint16_t* sequence_out) {
  if (*length != kPassedConnectSize) return false;
  *sequence_out = static_cast<uint16_t>(data[24] | (data[25] << 8));
  *length = 24;
  return true;
}

void Transport::answer_share_query(const uint8_t* data, size_t length, HostAddress asker, PortWord port) {
  std::vector<uint8_t> answer = share_query_answer(data, length, station_name_);
  // An empty answer means that nothing is to be said to this query, and nothing is sent.
  if (answer.empty()) return;
  const size_t n = answer.size();
  answer.resize(n + kTrailerSize);
  datagram_seal(answer.data(), n, kTypeShareQuery, 0);
  // Goes back to the port the question came from, not to a listening port.
  Socket_SendTo(send_socket_, answer.data(), answer.size(), asker, port).ignore();
}

// Lists the owner's stations and their files as plain datagrams without trailer or number. The
// first word tells them apart: 0 a station, 1 a file of that station, 2 the end of the list.
void Transport::answer_query(HostAddress asker, PortWord port) {
  TransportLinkOwner* owner = owner_.load();
  if (!owner) return;
  for (const auto& station : owner->stations()) {
    uint8_t entry[8];
    put_le32(entry, 0);
    put_le32(entry + 4, station.host);
    Socket_SendTo(send_socket_, entry, sizeof entry, asker, port).ignore();
    for (const std::string& file : station.files) {
      uint8_t record[256] = {};
      put_le32(record, 1);
      put_le32(record + 4, station.host);
      // The record is zeroed and at most 247 bytes go in from offset 8, so the last of its 256
      // bytes stays 0 and ends the name.
      std::memcpy(record + 8, file.data(), std::min<size_t>(file.size(), 247));
      Socket_SendTo(send_socket_, record, sizeof record, asker, port).ignore();
    }
  }
  uint8_t end[4];
  put_le32(end, 2);
  Socket_SendTo(send_socket_, end, sizeof end, asker, port).ignore();
}

}  // namespace qb::net
