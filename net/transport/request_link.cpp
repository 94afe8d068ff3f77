#include "net/transport/request_link.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "desktop/core/coroutine.h"
#include "desktop/core/progress.h"
#include "host/base/bytes.h"
#include "host/services/keys.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "net/client/busy_state.h"
#include "net/client/request_table.h"
#include "net/transport/rpc_calls.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "storage/files/update_bracket.h"
#include "net/layer.h"

namespace qb::net {

namespace {

thread_local ServerLink* t_current = nullptr;

// The links on one transport, and the client sockets it keeps per host.
class LinkList final : public TransportLinkOwner {
 public:
  std::mutex guard;
  std::vector<std::unique_ptr<ServerLink>> links;
  std::vector<std::pair<HostAddress, uint32_t>> client_sockets;
  bool connecting = false;  // one connect at a time uses the connect buffers

  // Under the list's mutex, so that no link is freed meanwhile.
  void close_station(const StationAddress& address) override {
    std::lock_guard<std::mutex> lock(guard);
    for (auto& link : links)
      if (link->address.host == address.host && link->address.listen_port == address.listen_port &&
          link->kind == kServerLink)
        close_from_transport(link.get());
  }
  void close_all() override {
    std::lock_guard<std::mutex> lock(guard);
    for (auto& link : links) close_from_transport(link.get());
  }
  // From the receiver thread or at exit, outside the program's turn: only
  // the station id (atomic) changes; the link's owner sees it and ends.
  static void close_from_transport(ServerLink* link) {
    address_close(link->address);
    link->transport->wake(link->address);
  }
  std::vector<StationAddress> client_links() override {
    std::vector<StationAddress> out;
    std::lock_guard<std::mutex> lock(guard);
    for (auto& link : links)
      if (link->kind == kClientLink && link->open()) {
        bool told = false;
        for (const StationAddress& a : out)
          told = told || (a.host == link->address.host && a.listen_port == link->address.listen_port &&
                          a.own_word == link->address.own_word);
        if (!told) out.push_back(link->address);
      }
    return out;
  }
  std::vector<StationEntry> stations() override {
    std::vector<StationEntry> out;
    std::lock_guard<std::mutex> lock(guard);
    for (auto& link : links)
      if (link->open()) out.push_back({address_id(link->address), link->address.host, {}});
    return out;
  }
  PortWord server_listen_port(HostAddress host, uint32_t own_word) override {
    std::lock_guard<std::mutex> lock(guard);
    for (auto& link : links)
      if (link->kind == kClientLink && link->address.host == host && link->address.own_word == own_word)
        return static_cast<PortWord>(link->address.listen_port);
    return kStationListenPort;
  }
  std::vector<ServerLink*> snapshot() {
    std::lock_guard<std::mutex> lock(guard);
    std::vector<ServerLink*> out;
    for (auto& link : links) out.push_back(link.get());
    return out;
  }
};

std::mutex g_install_guard;

LinkList& list_of(Transport& transport) {
  std::lock_guard<std::mutex> lock(g_install_guard);
  auto* list = dynamic_cast<LinkList*>(transport.link_owner());
  if (list == nullptr) {
    auto made = std::make_shared<LinkList>();
    list = made.get();
    transport.set_link_owner(std::move(made));
  }
  return *list;
}

// A wait on the network: the turn and the current link are given up for
// its length.  Giving the turn up wakes whoever waits for it; the waiter
// itself then blocks in the network call, so it does not also yield the
// processor (a yield on every packet was a third of a busy server's time,
// and under load handed the processor to other programs mid-call).
class NetworkWait {
 public:
  NetworkWait() : saved_(t_current) {
    t_current = nullptr;
    levels_ = coroutine_wait_begin();
  }
  ~NetworkWait() {
    coroutine_wait_end(levels_);
    t_current = saved_;
  }

 private:
  ServerLink* saved_;
  int levels_ = 0;
};

void default_poll() {
  const int levels = coroutine_wait_begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  coroutine_wait_end(levels);
}
void no_desktop_turn() {}
PollHook g_poll = no_desktop_turn;
ProgressHook g_progress = nullptr;

// The progress of local work (no link): on from its first percentage to
// its end (101).  Only the desktop's thread runs local work with progress.
struct LocalProgress {
  bool on = false;
  unsigned escape_mark = 0;  // Escape presses before the work began
  uint32_t last_turn = 0;
  int percent = -1;     // last shown
  uint32_t calls = 0;   // the clock is read every kCallsPerClock calls
  bool stopped = false;  // an Escape was handed to the work: its end says so
};
// Loops poll once a record: a clock read each time was a tenth of a
// sort's time.  A loop slow enough for eight calls to matter polls seldom
// anyway (Escape waits at most as many calls).
constexpr uint32_t kCallsPerClock = 8;
thread_local LocalProgress t_local;
std::atomic<uint32_t> g_turn_interval{kDesktopTurnMs};

// The client link this thread waits on for an answer.
struct WaitingClient {
  ServerLink* link = nullptr;
};
thread_local WaitingClient t_waiting;

Err local_escape_poll(int percent) {
  LocalProgress& p = t_local;
  if (percent > 100) {
    if (!p.on) return {};
    p.on = false;
    if (g_progress) g_progress(p.stopped ? kHourglassStopped : 101);
    event_pump_busy_end();
    return {};
  }
  if (!p.on) {
    // An Escape pressed before the work began does not stop it.
    p.on = true;
    p.escape_mark = os_escape_presses();
    // The first turn at once: the wait pointer and the percentage show
    // as the work begins.
    p.last_turn = clock_tick_ms() - g_turn_interval.load(std::memory_order_relaxed);
    p.percent = -1;
    p.calls = 0;
    p.stopped = false;
  }
  const bool changed = percent != p.percent;
  if (changed) {
    p.percent = percent;
    if (g_progress) g_progress(percent);
  }
  // The desktop's turn every kDesktopTurnMs, the clock looked at only now
  // and then (and at every new percentage).
  // Escape is looked for at the same times.
  const uint32_t interval = g_turn_interval.load(std::memory_order_relaxed);
  if (!changed && ++p.calls < kCallsPerClock && interval != 0) return {};
  p.calls = 0;
  const uint32_t now = clock_tick_ms();
  if (now - p.last_turn >= interval) {
    p.last_turn = now;
    g_poll();
  }
  const unsigned presses = os_escape_presses();
  if (presses == p.escape_mark) return {};
  p.escape_mark = presses;
  p.stopped = true;
  return err_make(27, "Escape");
}
std::atomic<int> g_last_percent{0};

Err capacity_error(uint32_t size) { return err_make(1, "RpcSize", static_cast<int>(size)); }

bool capacity_ok(uint32_t size) { return size >= kSmallestSize && size <= kLargestDatagram; }

void reset_sender(ServerLink* link) {
  link->send_fill = 0;
  link->send_type = 8;
  link->message_open = false;
}

void reset_reader(ServerLink* link) {
  link->expected_type = 8;
  link->read_position = 0;
  link->received_length = 0;
  link->tag_ahead = -1;
}

void reset_counters(ServerLink* link) {
  link->out_counter = 0;
  link->in_counter = kFirstIncomingCounter;
}

// Whether a datagram waiting on the link's socket is a copy of a packet the
// link has already had (its counter not ahead of the last one).
StaleFilter stale_filter(ServerLink* link) {
  return [link](const uint8_t* data, size_t length, uint8_t type) {
    if (!link->sealed() || type < 8 || type > 12) return false;
    uint8_t counter;
    if (!packet_peek_counter(data, length, &counter, link->key)) return false;
    return !packet_counter_is_new(counter, link->in_counter);
  };
}

Err closed_while_sending(int tag) { return err_make(2, "BadRpc10a", tag); }

// The peer's dotted host address, for texts.
std::string dotted_host(const ServerLink* link) { return Transport::station_text(link->address, -1); }

// Reads `length` bytes of the message, receiving packets as needed.
Err read_raw(ServerLink* link, uint8_t* out, size_t length, int32_t timeout_ms) {
  while (length > 0) {
    if (link->read_position >= link->received_length) {
      if (Err e = rpc_recvpacket(link, -1, timeout_ms)) {
        reset_reader(link);
        return e;
      }
      continue;
    }
    const size_t n = std::min(length, link->received_length - link->read_position);
    if (out) {
      std::memcpy(out, link->receive_buffer.data() + link->read_position, n);
      out += n;
    }
    link->read_position += n;
    length -= n;
  }
  return {};
}

Err read_tag(ServerLink* link, int* tag, int32_t timeout_ms) {
  if (link->tag_ahead >= 0) {
    *tag = link->tag_ahead;
    link->tag_ahead = -1;
    return {};
  }
  uint8_t byte;
  QB_TRY(read_raw(link, &byte, 1, timeout_ms));
  *tag = byte;
  return {};
}

// The longest error text a peer reads.
constexpr uint32_t kErrorTextLimit = ErrorBlock::kTextSize - 2;

// An error group's body: {number, length}, then tag 66 and the text.
Err read_error_group(ServerLink* link, int32_t* number, std::string* text) {
  uint8_t head[8];
  QB_TRY(read_raw(link, head, sizeof head, kReplyTimeoutMs));
  *number = get_le32s(head);
  const uint32_t length = get_le32(head + 4);
  int tag;
  QB_TRY(read_tag(link, &tag, kReplyTimeoutMs));
  if (tag != kTagText) {
    reset_reader(link);
    return err_make(1, "BadRpc4", kTagText, tag);
  }
  return rpc_get_text(link, length, kErrorTextLimit, text);
}

Err put_error_group(ServerLink* link, int tag, uint32_t number, std::string_view text) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  uint8_t head[8];
  put_le32(head, number);
  put_le32(head + 4, length);
  QB_TRY(rpc_putargs(link, tag, head, sizeof head));
  return rpc_putargs(link, kTagText, text.data(), length);
}

// The text of an error group for the link's client: the error's text and,
// for a client that reads it, a NUL and the message token the error was
// made from.  A peer reads the text as a C string, so a client of an
// earlier build that marked its connect sees only the text; the token is
// left out where the two would pass the length every client reads.
std::string error_group_text(const ServerLink* link, const Err& error) {
  const char* text = error.text();
  if (text[0] == 1) ++text;
  std::string sent = text;
  const char* token = error.token();
  if (link->reads_tokens && *token && sent.size() + 1 + std::strlen(token) <= kErrorTextLimit) {
    sent += '\0';
    sent += token;
  }
  return sent;
}

// An error from the peer as this station shows it: the first text byte 1
// makes boxes say "Error from server: ...".  A token after the text (a
// server of this build) is kept as the error's own, so that what the
// program does on that error is what it does when it meets it locally.
Err peer_error(int32_t number, const std::string& text) {
  const size_t end = text.find('\0');
  const std::string marked = "\x01" + text.substr(0, end);
  if (end == std::string::npos || end + 1 >= text.size()) return Err::block(static_cast<uint32_t>(number), marked);
  const std::string token = text.substr(end + 1);
  return Err::block_from_token(static_cast<uint32_t>(number), marked, token.c_str());
}

}  // namespace

ServerLink* rpc_current_link() { return t_current; }
void rpc_set_current_link(ServerLink* link) { t_current = link; }

void rpc_set_poll_hook(PollHook hook) { g_poll = hook ? hook : no_desktop_turn; }
bool rpc_set_poll_hook_installed() { return g_poll != no_desktop_turn; }
PollHook rpc_poll_hook() { return g_poll; }

void rpc_local_progress_end() {
  if (!t_local.on) return;
  busy_set(101);
  local_escape_poll(101).ignore();
}
void rpc_set_desktop_turn_interval(uint32_t ms) { g_turn_interval = ms; }

void rpc_wait_turn() {
  g_poll();
  ServerLink* link = t_waiting.link;
  if (!link) return;
  const unsigned presses = os_escape_presses();
  if (presses == link->escape_mark) return;
  link->escape_mark = presses;
  // The server ends the call at its next poll and answers "Escape".
  rpc_send_escape(link).ignore();
}
void rpc_poll_wimp() { default_poll(); }
void rpc_set_progress_hook(ProgressHook hook) { g_progress = hook; }
bool rpc_set_progress_hook_installed() { return g_progress != nullptr; }
int rpc_progress_percent() { return std::min(g_last_percent.load(), 100); }

std::vector<ServerLink*> rpc_links(Transport& transport) { return list_of(transport).snapshot(); }

// ---- Links ---------------------------------------------------------------

Err rpc_link_create(Transport& transport, const StationAddress& address, int kind, const char* name,
                    uint32_t receive_capacity, uint32_t send_capacity, ServerLink** link_out) {
  *link_out = nullptr;
  if (!capacity_ok(receive_capacity)) return capacity_error(receive_capacity);
  if (!capacity_ok(send_capacity)) return capacity_error(send_capacity);
  auto link = std::make_unique<ServerLink>();
  link->transport = &transport;
  link->address = address;
  link->kind = static_cast<uint8_t>(kind);
  link->name = name ? name : "";
  link->receive_capacity = receive_capacity;
  link->send_capacity = std::min(send_capacity, kLargestDataPart);
  link->receive_buffer.resize(receive_capacity);
  link->send_buffer.resize(link->send_capacity + kPacketTrailerSize);
  link->last_packet_time = clock_tick_ms();
  LinkList& list = list_of(transport);
  std::lock_guard<std::mutex> lock(list.guard);
  *link_out = link.get();
  list.links.push_back(std::move(link));
  return {};
}

void rpc_link_close(ServerLink* link) {
  if (link->pending_progress) {
    link->transport->pending_finish(link->pending_progress, nullptr);
    link->pending_progress = nullptr;
  }
  address_close(link->address);
  link->transport->wake(link->address);
}

void rpc_link_free(ServerLink* link) {
  LinkList& list = list_of(*link->transport);
  std::unique_ptr<ServerLink> owned;
  {
    std::lock_guard<std::mutex> lock(list.guard);
    auto it = std::find_if(list.links.begin(), list.links.end(), [&](auto& l) { return l.get() == link; });
    if (it == list.links.end()) return;
    owned = std::move(*it);
    list.links.erase(it);
  }
  if (owned->pending_progress) owned->transport->pending_finish(owned->pending_progress, nullptr);
  if (owned->unanswered) owned->transport->send_drop(owned->unanswered);
  // The peer's last packet is acknowledged, so that it is not resent.
  owned->transport->release_ack(owned->address, true);
  if (t_current == link) t_current = nullptr;
}

// ---- Connecting ------------------------------------------------------------

namespace {

// Sends the connect request of `connect` and waits for the server's reply
// (kReplyTimeoutMs at most).  The request is resent, under its one
// sequence number, until the server's listening port acknowledges it and
// then every kConnectAskAgainMs until the reply comes: the server passes a
// request on to the station's link, and answers it there, only once, so a
// copy lost between the two (or a reply lost after the server stopped
// resending it) is made good by asking again, while a copy that comes
// after the reply is recognised by its number and changes nothing.
// "Station %s not listening" when nothing acknowledges the request within
// kSendTimeoutMs, "No reply from station %s" when no reply comes.
Err ask_to_connect(ServerLink* connect) {
  Transport& transport = *connect->transport;
  PendingPacket* asked = nullptr;
  {
    NetworkWait wait;
    QB_TRY(transport.send_begin(connect->address, connect->send_buffer.data(), connect->send_fill, kTypeConnect,
                                kSendTimeoutMs, true, kClientLink, {}, &asked));
  }
  const uint32_t began = clock_tick_ms();
  for (;;) {
    const bool acknowledged = transport.send_acknowledged(asked);
    const int32_t elapsed = static_cast<int32_t>(clock_tick_ms() - began);
    if (elapsed >= kReplyTimeoutMs || (!acknowledged && elapsed >= kSendTimeoutMs)) {
      transport.send_drop(asked);
      return Transport::station_error(connect->address, acknowledged ? kStatusNoReply : kStatusNotAnswered);
    }
    const int32_t slice = std::min<int32_t>(
        acknowledged ? kConnectAskAgainMs : static_cast<int32_t>(kResendIntervalMs), kReplyTimeoutMs - elapsed);
    size_t length = 0;
    uint8_t type = 0;
    Err e;
    {
      NetworkWait wait;
      e = transport.receive(connect->address, connect->receive_buffer.data(), connect->receive_capacity, slice,
                            &length, &type);
    }
    if (!e) {
      if (type != kTypeConnect) continue;  // a stray datagram of an earlier link
      transport.send_drop(asked);
      connect->received_length = length;
      connect->read_position = 0;
      return {};
    }
    if (!(e.is_error() && e.number() == 165)) {
      transport.send_drop(asked);
      return e;
    }
    if (Err again = transport.send_again(asked)) {
      transport.send_drop(asked);
      return again;
    }
  }
}

}  // namespace

Err rpc_connect(Transport& transport, const StationAddress& address, const char* name, ServerLink** link_out) {
  *link_out = nullptr;
  LinkList& list = list_of(transport);
  // One connect at a time: the others let the desktop run meanwhile.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(list.guard);
      if (!list.connecting) {
        list.connecting = true;
        break;
      }
    }
    rpc_poll_wimp();
  }
  struct Done {
    LinkList& list;
    ~Done() {
      std::lock_guard<std::mutex> lock(list.guard);
      list.connecting = false;
    }
  } done{list};

  const uint32_t station_id = address.station_id ? address.station_id : kAcceptedStationId;
  uint32_t client_word = 0;
  ServerLink* existing = nullptr;
  {
    std::lock_guard<std::mutex> lock(list.guard);
    for (auto& [host, word] : list.client_sockets)
      if (host == address.host) client_word = word;
    for (auto& link : list.links)
      if (link->kind == kClientLink && link->open() && address_id(link->address) == station_id &&
          link->address.listen_port == address.listen_port && link->address.host == address.host &&
          link->address.reserved == address.reserved)
        existing = link.get();
  }
  if (client_word == 0) {
    QB_TRY(transport.open_socket(&client_word));
    std::lock_guard<std::mutex> lock(list.guard);
    list.client_sockets.emplace_back(address.host, client_word);
  }

  // The connect request goes through a link of level 0: no trailer, no
  // scrambling, to the server's listening port.
  ConnectRequest request;
  request.level = kProtocolLevel;
  request.connection_word = client_word;
  // Marked: this station takes the server's reply as the acknowledgement
  // of its call (every server reads the word as 1408).
  request.datagram_size = transport.holds_acks() ? kConnectMarkRequest : kLargestDatagram;
  // And asks for a key of its own for the link (every server reads 1404).
  request.data_size = transport.holds_acks() ? kConnectKeyRequest : kLargestDataPart;
  request.stamp = transport.instance_stamp();
  request.has_port = transport.listen_port() != kStationListenPort;
  request.listen_port = transport.listen_port();

  ServerLink connect;
  connect.transport = &transport;
  connect.address = address;
  connect.address.station_id = station_id;
  connect.address.own_word = client_word;
  connect.address.peer_word = address.listen_port;
  connect.address.level = 0;
  connect.kind = kClientLink;
  connect.send_type = kTypeConnect;
  connect.expected_type = kTypeConnect;
  connect.send_capacity = 36;
  connect.receive_capacity = 64;
  connect.send_buffer.resize(36 + kPacketTrailerSize);
  connect.receive_buffer.resize(64);
  connect.send_fill = connect_request_write(request, connect.send_buffer.data());
  if (Err e = ask_to_connect(&connect)) {
    trace_printf("connect: %s\n", e.text());
    return e;
  }
  ConnectRequest reply;
  QB_TRY(connect_request_read(connect.receive_buffer.data(), connect.received_length, &reply));
  if (reply.full) return err_make(1, "NetFull", dotted_host(&connect).c_str());
  if (reply.level < kProtocolLevel) return err_make(1, "BadRpc1a");
  if (reply.level > kProtocolLevel) return err_make(1, "BadRpc1b");

  StationAddress linked = connect.address;
  linked.peer_word = reply.connection_word;
  linked.level = reply.level;
  if (existing && address_equal(existing->address, linked)) {
    // The server started its side afresh: so does this one.
    reset_counters(existing);
    reset_sender(existing);
    reset_reader(existing);
    existing->kept_first_length = 0;
    existing->holds_acks = reply.marked_reply && transport.holds_acks();
    existing->takes_own_forms = existing->takes_own_forms || reply.marked_reply;
    existing->key = reply.keyed ? link_key_from_word(reply.stamp) : kFixedLinkKey;
    *link_out = existing;
    return {};
  }
  if (existing) rpc_link_close(existing);
  QB_TRY(rpc_link_create(transport, linked, kClientLink, name, reply.datagram_size, reply.data_size, link_out));
  (*link_out)->holds_acks = reply.marked_reply && transport.holds_acks();
  (*link_out)->key = reply.keyed ? link_key_from_word(reply.stamp) : kFixedLinkKey;
  // A server of this build: it takes the own forms of requests 35 and 31.
  (*link_out)->takes_own_forms = reply.marked_reply;
  return {};
}

// ---- Sending -----------------------------------------------------------

namespace {

// The last packet sent waits for its acknowledgement, as every packet does
// before another goes; the time since it went counts.
Err settle_unanswered(ServerLink* link) {
  PendingPacket* p = link->unanswered;
  if (!p) return {};
  link->unanswered = nullptr;
  const int32_t waited = static_cast<int32_t>(clock_tick_ms() - link->unanswered_since);
  NetworkWait wait;
  return link->transport->send_end(link->address, p, std::max<int32_t>(waited, 0), true, link->kind,
                                   stale_filter(link));
}

Err send_packet(ServerLink* link, int tag, bool last) {
  if (!link->open()) return closed_while_sending(tag);
  if (link->pending_progress && link->kind == kClientLink)
    trace_printf("Warning: rpc_sendpacket() called again on the same serverptr\n");
  const bool connect = link->send_type == kTypeConnect;
  Err error = connect || link->sink ? Err() : settle_unanswered(link);
  if (error.is_status()) return closed_while_sending(tag);
  if (error) return error;
  // This packet stands for the acknowledgement held back for the peer.
  if (link->holds_acks && !connect && !link->sink) link->transport->release_ack(link->address, false);
  const size_t length =
      packet_seal(link->send_buffer.data(), link->send_fill, link->out_counter, link->scrambled() && !connect,
                  link->sealed() && !connect, link->key);
  if (link->sealed() && !connect) ++link->out_counter;
  link->sending = true;
  if (link->sink) {
    error = link->sink(link->send_buffer.data(), length, link->send_type);
  } else if (last && !connect) {
    // The peer answers a whole message: its answer acknowledges the last
    // packet too, so the reader need not first wait for the
    // acknowledgement (one hand-off between threads less on each side of
    // every call).  Sent at once, without giving up the turn.
    error = link->transport->send_begin(link->address, link->send_buffer.data(), length, link->send_type,
                                        kSendTimeoutMs, true, link->kind, stale_filter(link), &link->unanswered);
    link->unanswered_since = clock_tick_ms();
  } else {
    NetworkWait wait;
    error = link->transport->send_wait(link->address, link->send_buffer.data(), length, link->send_type,
                                       kSendTimeoutMs, true, link->kind, stale_filter(link));
  }
  link->sending = false;
  if (error.is_status()) return closed_while_sending(tag);
  if (error) return error;
  link->last_packet_time = clock_tick_ms();
  return {};
}

}  // namespace

Err rpc_sendpacket(ServerLink* link, int tag) { return send_packet(link, tag, false); }

namespace {

// Appends bytes to the message, sending each packet as it fills.
Err put_raw(ServerLink* link, int tag, const uint8_t* bytes, size_t length) {
  // The packet trailer, where the peer takes one, counts against its size.
  const size_t room = link->send_capacity - (link->sealed() ? kPacketTrailerSize : 0);
  while (length > 0) {
    const size_t chunk = std::min(room - link->send_fill, length);
    std::memcpy(link->send_buffer.data() + link->send_fill, bytes, chunk);
    link->send_fill += chunk;
    bytes += chunk;
    length -= chunk;
    // A packet that is full goes at once, even when the group ends with it.
    if (link->send_fill == room) {
      if (Err e = rpc_sendpacket(link, tag)) {
        link->send_type = 8;
        link->send_fill = 0;
        return e;
      }
      link->send_fill = 0;
      link->send_type = next_packet_type(link->send_type, link->address.level);
    }
  }
  return {};
}

// A progress send still going is seen to its end before more is sent.
void finish_progress(ServerLink* link) {
  while (link->pending_progress) {
    if (link->transport->pending_status(link->pending_progress) != kStatusWaiting) {
      link->transport->pending_finish(link->pending_progress, nullptr);
      link->pending_progress = nullptr;
      break;
    }
    rpc_poll_wimp();
  }
}

}  // namespace

Err rpc_putbytes(ServerLink* link, int tag, const void* data, size_t offset, size_t length) {
  finish_progress(link);
  if (!link->open()) return closed_while_sending(tag);
  if (tag < 0) {
    // The rest goes.  An empty message still sends its one empty packet; a
    // message whose last packet went out full sends nothing more, since the
    // reader knows every length and would never read an empty tail (which
    // the peer, busy with the call, could leave unacknowledged too long).
    Err e;
    if (link->send_fill > 0 || link->send_type == 8) e = send_packet(link, tag, true);
    reset_sender(link);
    reset_reader(link);
    return e;
  }
  link->message_open = true;
  if (is_call_tag(tag)) link->last_call_tag = tag;
  const uint8_t tag_byte = static_cast<uint8_t>(tag);
  QB_TRY(put_raw(link, tag, &tag_byte, 1));
  return put_raw(link, tag, static_cast<const uint8_t*>(data) + offset, length);
}

Err rpc_putargs(ServerLink* link, int tag, const void* data, size_t length) {
  return rpc_putbytes(link, tag, data, 0, length);
}

Err rpc_call(ServerLink* link, int request, const void* data, size_t length) {
  reset_sender(link);
  reset_reader(link);
  link->last_call_tag = -1;
  link->escape_mark = os_escape_presses();
  return rpc_putargs(link, request, data, length);
}

Err rpc_put_block(ServerLink* link, const void* data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length > 0x7FFFFFFF) return capacity_error(length);
  uint8_t word[4];
  put_le32(word, length | ((length > 0 && bytes[0] >= 128) ? 0x80000000u : 0));
  QB_TRY(rpc_putargs(link, kTagDataBlock, word, sizeof word));
  return put_raw(link, kTagDataBlock, bytes, length);
}

// ---- Receiving -------------------------------------------------------------

namespace {

// A receive while the last packet sent waits for its acknowledgement: in
// slices of the resend interval, resending it when a slice passes without
// its acknowledgement, until a datagram comes or the packet is
// acknowledged.  A packet never acknowledged within
// the send's time-out fails as a send would.  `*timeout_ms` (negative:
// none) is what is left of the receive's own time-out.
Err receive_while_unanswered(ServerLink* link, int32_t* timeout_ms, size_t* length, uint8_t* type) {
  Transport& transport = *link->transport;
  for (;;) {
    PendingPacket* p = link->unanswered;
    if (!p || transport.send_acknowledged(p)) {
      if (p) transport.send_drop(p);
      link->unanswered = nullptr;
      NetworkWait wait;
      return transport.receive(link->address, link->receive_buffer.data(), link->receive_capacity, *timeout_ms,
                               length, type, link->kind == kServerLink, link->holds_acks);
    }
    const int32_t slice =
        *timeout_ms < 0 ? static_cast<int32_t>(kResendIntervalMs)
                        : std::min<int32_t>(*timeout_ms, static_cast<int32_t>(kResendIntervalMs));
    Err error;
    {
      NetworkWait wait;
      error = transport.receive(link->address, link->receive_buffer.data(), link->receive_capacity, slice, length,
                                type, link->kind == kServerLink, link->holds_acks);
    }
    if (link->unanswered != p) continue;  // settled meanwhile by another coroutine of the link
    // A datagram: rpc_recvpacket judges whether it is the peer's answer
    // (which settles the packet) or a stale copy.
    if (!error) return error;
    if (!(error.is_error() && error.number() == 165)) return error;  // closed, or the socket failed
    if (*timeout_ms >= 0) {
      *timeout_ms -= slice;
      if (*timeout_ms <= 0) return error;
    }
    if (transport.send_acknowledged(p)) continue;
    const int32_t waited = static_cast<int32_t>(clock_tick_ms() - link->unanswered_since);
    if (waited >= kSendTimeoutMs) {
      // Never acknowledged: the peer is not there.
      link->unanswered = nullptr;
      NetworkWait wait;
      return transport.send_end(link->address, p, waited, false, link->kind, stale_filter(link));
    }
    if (Err resend = transport.send_again(p)) return resend;
  }
}

}  // namespace

Err rpc_recvpacket(ServerLink* link, int tag, int32_t timeout_ms) {
  for (;;) {
    if (!link->open()) return err_make(3, "BadRpc11a", tag);
    if (link->fresh && timeout_ms < 0) timeout_ms = kReplyTimeoutMs;
    size_t length = 0;
    uint8_t type = 0;
    Err error;
    link->reading = true;
    // Reading on: the packet last taken was not the end of the peer's
    // message, and the peer waits for its acknowledgement.
    if (link->holds_acks) link->transport->release_ack(link->address, true);
    // While a client waits for its server, the desktop's turns may send
    // the server an Escape (rpc_wait_turn).
    struct Waiting {
      ServerLink* saved = t_waiting.link;
      explicit Waiting(ServerLink* link) {
        if (link->kind == kClientLink) t_waiting.link = link;
      }
      ~Waiting() { t_waiting.link = saved; }
    } waiting(link);
    if (link->unanswered && !link->source) {
      error = receive_while_unanswered(link, &timeout_ms, &length, &type);
    } else {
      NetworkWait wait;
      error = link->source ? link->source(link->receive_buffer.data(), link->receive_capacity, &length, &type)
                           : link->transport->receive(link->address, link->receive_buffer.data(),
                                                      link->receive_capacity, timeout_ms, &length, &type,
                                                      link->kind == kServerLink, link->holds_acks);
    }
    link->reading = false;
    if (error.is_error() && error.number() == 165 && link->fresh && link->kind == kServerLink) {
      // A station that never came: its link ends.
      link->transport->connection_release(link->address, false);
      address_close(link->address);
    }
    if (!link->open()) {
      return err_make(3, "BadRpc11", dotted_host(link).c_str(), static_cast<int>(port_word_to_udp(connection_port(link->address.peer_word))), tag);
    }
    if (error) return error;

    if (type == kTypeConnect && link->kind == kServerLink) {
      // The client (re)connects: answer, and both sides count afresh.
      uint16_t sequence = 0;
      const bool numbered = passed_connect_sequence(link->receive_buffer.data(), &length, &sequence);
      ConnectRequest request;
      if (connect_request_read(link->receive_buffer.data(), length, &request)) continue;
      // A second copy of the request last answered: answered again while
      // the station has sent nothing since (the reply may be lost), and
      // dropped once it has (the station has its link and calls on it).
      if (numbered && link->connect_answered && sequence == link->connect_sequence &&
          link->packet_count != link->packets_at_connect)
        continue;
      link->connect_answered = numbered;
      link->connect_sequence = sequence;
      link->packets_at_connect = link->packet_count;
      link->transport->connection_idle(link->address);
      // The station started afresh: what it was last sent no longer matters.
      if (link->unanswered) {
        link->transport->send_drop(link->unanswered);
        link->unanswered = nullptr;
      }
      reset_counters(link);
      reset_sender(link);
      reset_reader(link);
      link->kept_first_length = 0;
      // A marked station's call is acknowledged by the reply to it.
      link->holds_acks = request.marked_request && link->transport->holds_acks() &&
                         link->transport->serves_own_forms();
      link->reads_tokens = request.marked_request && link->transport->serves_own_forms();
      // A key of this connect's own: what was recorded on an earlier link
      // is damaged on this one.
      const uint32_t key = request.keyed && link->holds_acks ? link_key_word_new() : 0;
      link->key = key ? link_key_from_word(key) : kFixedLinkKey;
      Err replied;
      {
        NetworkWait wait;
        replied = link->transport->connect_reply(link->address, request.datagram_size, request.data_size,
                                                 link->holds_acks, key);
      }
      if (replied.is_error()) {
        trace_printf("connect reply: %s\n", replied.text());
        // A station that never takes its reply is not there (or never
        // was: a forged connect); its link ends now, not after the quiet
        // time, so that a flood of such connects holds nothing for long.
        if (replied.number() == 165 && link->fresh && link->kind == kServerLink) {
          link->transport->connection_release(link->address, false);
          address_close(link->address);
        }
      }
      continue;
    }

    link->last_packet_time = clock_tick_ms();
    ++link->packet_count;
    if (type >= 8 && type <= 12 && link->sealed()) {
      uint8_t counter = 0;
      if (packet_open(link->receive_buffer.data(), &length, &counter, false, true, link->key) == PacketCheck::kDamaged)
        return err_make(1, "BadRpc14");
      if (!packet_counter_is_new(counter, link->in_counter)) {
        trace_printf("Duplicate packet ignored\n");
        continue;
      }
      link->in_counter = counter;
      if (link->scrambled()) packet_unscramble(link->receive_buffer.data(), length, link->key);
    }
    if (link->tap) link->tap(link->receive_buffer.data(), length);
    // A new packet of the peer's answer (or its progress) shows that the
    // last packet sent arrived: its acknowledgement is no longer waited for.
    if (link->unanswered && (type == link->expected_type || type == kTypeProgress)) {
      link->transport->send_drop(link->unanswered);
      link->unanswered = nullptr;
    }

    if (type != link->expected_type) {
      if (type == kTypeProgress) {
        if (length >= 4 && g_progress) g_progress(std::clamp(get_le32s(link->receive_buffer.data()), 0, 100));
        continue;
      }
      if (type == kTypeEscape) continue;
      // The empty packet that ended the last message after a full one.
      if (length == 0 && link->expected_type == 8 && type > 8 && type <= 11) continue;
      trace_printf("rpc_recvpacket: expected flag %d but received %d\n", link->expected_type, type);
      if (link->kind == kServerLink && link->expected_type != kTypeConnect) {
        if (link->address.level >= kLevelTypeCycle && type == kTypeFirstPacket) {
          // The client gave its call up and began another: kept for the next read.
          link->kept_first_length = length;
          link->read_position = 0;
          link->received_length = 0;
          return err_make(3, "BadConn");
        }
        return err_make(1, "BadRpc13", link->expected_type, type);
      }
      continue;
    }
    link->fresh = false;
    link->received_length = length;
    link->read_position = 0;
    if (type != kTypeConnect) link->expected_type = next_packet_type(type, link->address.level);
    return {};
  }
}

Err rpc_read_call(ServerLink* link, int* request_out, int32_t quiet_ms) {
  if (link->message_open) QB_TRY(rpc_putbytes(link, kEndMessage, nullptr, 0, 0));
  reset_reader(link);
  link->last_call_tag = -1;
  if (link->kept_first_length) {
    link->received_length = link->kept_first_length;
    link->kept_first_length = 0;
    link->expected_type = next_packet_type(8, link->address.level);
  }
  int tag = 0;
  // The next call may be long in coming; a message, once begun, is not.
  if (link->received_length == 0) {
    // A fresh link keeps its own limit (a station that never calls).
    if (Err e = rpc_recvpacket(link, -2, quiet_ms > 0 && !link->fresh ? quiet_ms : -1)) {
      reset_reader(link);
      return e;
    }
  }
  QB_TRY(read_tag(link, &tag, kReplyTimeoutMs));
  if (!is_call_tag(tag)) {
    reset_reader(link);
    return err_make(1, "BadRpc4", 0, tag);
  }
  *request_out = tag;
  return {};
}

bool rpc_link_alive(ServerLink* link) {
  Err answered;
  {
    NetworkWait wait;
    answered = link->transport->probe_station(link->address, kProbeBudgetMs);
  }
  return !answered.is_error();
}

namespace {

thread_local const MergeValueAnswerer* t_value_answerer = nullptr;

// Group 48 from the server in the middle of a call: its question read
// within its limits, answered, and the call goes on; or the end of the
// merge (*ended).
Err answer_value_question(ServerLink* link, bool* ended) {
  *ended = false;
  uint8_t head[16];
  QB_TRY(read_raw(link, head, sizeof head, kReplyTimeoutMs));
  if (static_cast<int32_t>(get_le32(head + 4)) == kMergeExchangeEnd) {
    *ended = true;
    return {};
  }
  MergeValueGroup question;
  question.record = static_cast<int32_t>(get_le32(head + 4));
  const uint32_t lengths[3] = {get_le32(head), get_le32(head + 8), get_le32(head + 12)};
  std::string* texts[3] = {&question.field, &question.message, &question.old_contents};
  for (int i = 0; i < 3; ++i) {
    if (lengths[i] == 0) continue;
    if (lengths[i] > kMergeQuestionTextLimit) return rpc_get_text(link, lengths[i], kMergeQuestionTextLimit, texts[i]);
    QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
    QB_TRY(rpc_get_text(link, lengths[i], kMergeQuestionTextLimit, texts[i]));
  }
  uint32_t answer = 2;
  std::string text;
  if (t_value_answerer && *t_value_answerer) answer = (*t_value_answerer)(question, &text);
  if (answer > 2) answer = 2;
  if (text.size() > kMergeQuestionTextLimit) text.resize(kMergeQuestionTextLimit);
  uint8_t reply[8];
  put_le32(reply, answer);
  put_le32(reply + 4, static_cast<uint32_t>(text.size()));
  QB_TRY(rpc_putargs(link, kTagMergeQuestion, reply, sizeof reply));
  if (!text.empty()) QB_TRY(rpc_putargs(link, kTagText, text.data(), text.size()));
  return rpc_putbytes(link, kEndMessage, nullptr, 0, 0);
}

}  // namespace

const MergeValueAnswerer* rpc_set_value_answerer(const MergeValueAnswerer* answerer) {
  const MergeValueAnswerer* before = t_value_answerer;
  t_value_answerer = answerer;
  return before;
}

Err rpc_getargs(ServerLink* link, int tag, void* data, size_t length) {
  auto* out = static_cast<uint8_t*>(data);
  if (link->message_open) QB_TRY(rpc_putbytes(link, kEndMessage, nullptr, 0, 0));
  if (tag < 0) return read_raw(link, out, length, kReplyTimeoutMs);
  for (;;) {
    int got;
    QB_TRY(read_tag(link, &got, kReplyTimeoutMs));
    if (got == tag) return read_raw(link, out, length, kReplyTimeoutMs);
    if (got == kTagMergeQuestion && link->kind != kServerLink) {
      bool ended = false;
      QB_TRY(answer_value_question(link, &ended));
      // The end of a merge stands for request 47's reply.
      if (ended) return tag == kReqMerge ? Err() : err_make(1, "BadRpc4", tag, got);
      continue;
    }
    if (got == kTagQuestion || got == kTagMessage || got == kTagError) {
      int32_t number = 0;
      std::string text;
      QB_TRY(read_error_group(link, &number, &text));
      if ((number == -1 || number == -2) && text.empty()) return Err::status(1);
      const Err error = peer_error(number, text);
      if (got == kTagError) return error;
      if (got == kTagQuestion) {
        uint8_t answer[4];
        put_le32(answer, rpc_ask(error) ? 1 : 0);
        QB_TRY(rpc_putargs(link, kTagAnswer, answer, sizeof answer));
      } else {
        report_error_box(error).ignore();
        QB_TRY(rpc_putargs(link, kTagReceipt, nullptr, 0));
      }
      QB_TRY(rpc_putbytes(link, kEndMessage, nullptr, 0, 0));
      continue;
    }
    link->tag_ahead = got;
    return err_make(1, "BadRpc4", tag, got);
  }
}

Err rpc_get_text(ServerLink* link, uint32_t length, uint32_t limit, std::string* out) {
  if (length > limit) {
    reset_reader(link);
    return capacity_error(length);
  }
  out->assign(length, '\0');
  return read_raw(link, reinterpret_cast<uint8_t*>(out->data()), length, kReplyTimeoutMs);
}

Err rpc_get_block(ServerLink* link, std::vector<uint8_t>* out, uint32_t limit) {
  uint8_t word[4];
  QB_TRY(rpc_getargs(link, kTagDataBlock, word, sizeof word));
  const uint32_t length = get_le32(word) & 0x7FFFFFFF;
  if (length > limit) {
    reset_reader(link);
    return capacity_error(length);
  }
  out->resize(length);
  return read_raw(link, out->data(), length, kReplyTimeoutMs);
}

Err rpc_reply(ServerLink* link, int request, const Err& result) {
  if (result.is_error() && (result.number() == 3 || result.number() == 165)) {
    // The link is broken: nothing can reach the client.
    reset_sender(link);
    return result;
  }
  if (result.is_status()) {
    QB_TRY(put_error_group(link, kTagError, static_cast<uint32_t>(-1), ""));
  } else if (result.is_error()) {
    QB_TRY(put_error_group(link, kTagError, result.number(), error_group_text(link, result)));
  } else if (link->last_call_tag != request) {
    QB_TRY(rpc_putargs(link, request, nullptr, 0));
  }
  return rpc_putbytes(link, kEndMessage, nullptr, 0, 0);
}

// ---- Turns -----------------------------------------------------------------

Err rpc_wait(ServerLink* link, int token, bool flag, int32_t timeout_ms) {
  if (token == -1) {
    Err e = rpc_putbytes(link, kEndMessage, nullptr, 0, 0);
    link->wait_token = -1;
    return e;
  }
  link->wait_token = token;
  if (token < 1) return {};
  const uint32_t began = clock_tick_ms();
  while (link->wait_token == token) {
    if (!link->open()) return err_make(3, "EndWait", dotted_host(link).c_str(), token);
    if (timeout_ms >= 0 && clock_tick_ms() - began >= static_cast<uint32_t>(timeout_ms)) {
      reset_reader(link);
      link->wait_token = -1;
      link->tag_ahead = -1;
      return err_make(1, "BadRpc2a", dotted_host(link).c_str());
    }
    rpc_poll_wimp();
  }
  return {};
}

// ---- Errors where the user is --------------------------------------------

namespace {

// Sends an error or a question to the client of the current link and reads
// its answer; false when it could not be sent.
bool forward_to_client(ServerLink* link, const Err& error, bool question, int* answer) {
  if (!link->open()) return false;
  link_escape_poll(101).ignore();
  t_current = nullptr;
  const char* text = error.text();
  if (text[0] == 1) ++text;
  Err e = put_error_group(link, question ? kTagQuestion : kTagMessage, error.number(), text);
  uint8_t reply[4] = {0, 0, 0, 0};
  if (!e) e = rpc_getargs(link, question ? kTagAnswer : kTagReceipt, reply, question ? 4 : 0);
  t_current = link;
  if (e) {
    trace_printf("Could not send '%.200s' to %.160s\n", text, dotted_host(link).c_str());
    return false;
  }
  *answer = static_cast<int>(get_le32(reply));
  return true;
}

}  // namespace

Err rpc_raise_error(const Err& error) {
  if (!error.is_error()) return error;
  ServerLink* link = t_current;
  if (link == kAllLinks) return error;
  if (link) {
    int answer = 0;
    forward_to_client(link, error, false, &answer);
    return error;
  }
  return report_error_box(error);
}

bool rpc_ask(const Err& error) {
  if (!error.is_error()) return false;
  ServerLink* link = t_current;
  if (link == kAllLinks) return false;
  if (link) {
    int answer = 0;
    return forward_to_client(link, error, true, &answer) && answer == 1;
  }
  const char* text = error.text();
  if (text[0] == 1) ++text;
  return ask_question_box(text, {msgs_lookup("Yes:Yes"), msgs_lookup("No:No")}) == 0;
}

// ---- Progress and Escape ---------------------------------------------------

Err link_escape_poll(int percent) {
  ServerLink* link = t_current;
  if (link == kAllLinks) return {};
  if (g_last_percent.load(std::memory_order_relaxed) != percent) g_last_percent.store(percent, std::memory_order_relaxed);
  // The busy indication follows the operation: on with its percentage,
  // off at its end.
  if ((percent <= 100 && busy_state_word.load(std::memory_order_relaxed) != static_cast<uint32_t>(percent < 0 ? 0 : percent)) ||
      percent == 101)
    busy_set(percent);
  if (link) {
    if (!link->open()) return {};
    // Inside an update bracket the turn is kept: a request of another
    // station run meanwhile would join the bracket, its acknowledged
    // change taken back with a statement refused later, and would see
    // records the statement has not yet committed.  The look for an Escape
    // never waits; only the wait for a progress packet's end is left for
    // the bracket's end.
    const bool in_bracket = blockfile_update_depth() > 0;
    if (percent <= 100) {
      Err escape;
      if (in_bracket) {
        escape = link->transport->escape_check(link->address);
      } else {
        NetworkWait wait;
        escape = link->transport->escape_check(link->address);
      }
      if (escape) return escape;
    }
    // A progress send still going is looked at first, so that a finished
    // one makes room for the next.
    if (link->pending_progress) {
      if (percent > 100) {
        if (!in_bracket) finish_progress(link);
      } else if (link->transport->pending_status(link->pending_progress) != kStatusWaiting) {
        link->transport->pending_finish(link->pending_progress, nullptr);
        link->pending_progress = nullptr;
      }
    }
    const uint32_t now = clock_tick_ms();
    const uint32_t gap = percent >= 100 ? 5000 : 500;
    if (!link->pending_progress && now - link->last_packet_time >= gap && percent <= 100) {
      uint8_t packet[4 + kPacketTrailerSize];
      put_le32(packet, static_cast<uint32_t>(percent));
      const size_t length = packet_seal(packet, 4, link->out_counter, link->scrambled(), link->sealed(), link->key);
      if (link->sealed()) ++link->out_counter;
      link->last_packet_time = now;
      PendingPacket* pending = nullptr;
      if (!link->transport->send_nowait(link->address, kTypeProgress, packet, length, 5000, &pending))
        link->pending_progress = pending;
      else if (pending)
        link->transport->pending_finish(pending, nullptr);
    }
    return {};
  }
  return local_escape_poll(percent);
}

namespace {

struct CoroutineStart {
  void (*proc)(void*);
  void* argument;
};

void run_with_all_links(void* block) {
  const CoroutineStart start = *static_cast<CoroutineStart*>(block);
  delete static_cast<CoroutineStart*>(block);
  t_current = kAllLinks;
  start.proc(start.argument);
}

}  // namespace

Err rpc_run_coroutine(void (*proc)(void* argument), void* argument, size_t stack_size) {
  auto* start = new CoroutineStart{proc, argument};
  // Stacks are never smaller than the host's threads need.
  Err e = coroutine_start(run_with_all_links, start, std::max<size_t>(stack_size, 256 * 1024));
  if (e) delete start;
  return e;
}

Err rpc_send_escape(ServerLink* link) {
  if (!link->open()) return closed_while_sending(kTypeEscape);
  finish_progress(link);
  PendingPacket* pending = nullptr;
  Err e = link->transport->send_nowait(link->address, kTypeEscape, nullptr, 0, kSendTimeoutMs, &pending);
  if (e) {
    link->transport->pending_finish(pending, nullptr);
    return e;
  }
  link->pending_progress = pending;
  return {};
}

void rpc_links_install() { escape_poll_hook = link_escape_poll; }

// ---- Stations ----------------------------------------------------------------

std::string station_name(const StationAddress& address, uint32_t id) {
  if (id == 0) return msgs_lookup("Station:Station");
  return Transport::station_text(address, -1);
}

int station_quit_message(Transport& transport, char* buffer, size_t size) {
  int count = 0;
  ServerLink* one = nullptr;
  for (ServerLink* link : rpc_links(transport))
    if (link->kind == kServerLink && link->open() && link->open_count > 0) {
      ++count;
      one = link;
    }
  if (count == 0) return 0;
  Err text = count == 1 ? err_make(0, "RpcQuit1", station_name(one->address, address_id(one->address)).c_str())
                        : err_make(0, "RpcQuit", count);
  snprintf(buffer, size, "%s", text.text());
  return 1;
}

}  // namespace qb::net
