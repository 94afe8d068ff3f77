// The request link between two stations on loopback: calls, replies,
// errors and questions, over a network that drops, repeats, reorders and
// delays datagrams.
//
// The server side here is a small stand-in for the multi-user server: one
// coroutine per accepted station reading calls and answering them.
#include <gtest/gtest.h>

#include "netem_run.h"

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "desktop/core/coroutine.h"
#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "net/transport/request_link.h"
#include "net/transport/socket_faults.h"
#include "net/transport/transport.h"
#include "platform/keyboard.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

// The servers below run their links in coroutines, so coroutine_init() has to come before the
// first test; gtest runs an environment's SetUp() ahead of them all.
class TurnEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { coroutine_init(); }
};
// Registered while statics are initialised, since gtest needs its environments before
// RUN_ALL_TESTS. gtest takes ownership of the object, so nothing here deletes it.
const auto* const kTurn = ::testing::AddGlobalTestEnvironment(new TurnEnvironment);

// The listening port is left 0 and read back with listen_port() after the start, so no test relies
// on a fixed port. The stamp tells one run of a client from the next: see the test with 501 and
// 502.
TransportConfig loopback(uint32_t stamp = 0) {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  c.instance_stamp = stamp;
  return c;
}

enum Request { kEcho = 20, kFail = 21, kDecline = 22, kTell = 23, kAsk = 24, kLong = 25 };

TransportConfig holding(bool hold_acks) {
  TransportConfig c = loopback();
  c.hold_acks = hold_acks;
  return c;
}

// The server half of the tests. The transport calls the starter for an accepted station, and each
// such station gets a coroutine in serve(), which reads calls and has handle() work them. The
// object must outlive those coroutines, as they reach it through Start::server.
struct TestServer {
  Transport transport;
  std::map<uint32_t, int> runs;  // echo calls run, by call id (touched in the turn)

  struct Start {
    TestServer* server;
    StationAddress address;
    uint32_t datagram_size, data_size;
  };

  explicit TestServer(TransportConfig config = loopback()) : transport(config) {
    // Set before start(), so that no station can arrive while there is nobody to serve it.
    transport.set_server_starter([this](const StationAddress& a, uint32_t datagram, uint32_t data) {
      Start start{this, a, datagram, data};
      return coroutine_spawn(serve, &start, sizeof start, 256 * 1024);
    });
    EXPECT_FALSE(transport.start());
  }

  // Works one request. Results are written to the link here, but the outcome is only returned:
  // serve() hands it to rpc_reply(), so an error returned here is what the client's rpc_getargs()
  // gives back.
  static Err handle(TestServer* s, ServerLink* link, int request) {
    switch (request) {
      // The arguments are the call's id and the text's length, 4 bytes each, then the text under
      // its own tag. The reply is the id and the sum of the bytes, then the text as a block. The
      // sum shows that the text arrived right, the block that it also came back right.
      case kEcho: {
        uint8_t args[8];
        QB_TRY(rpc_getargs(link, -1, args, sizeof args));
        const uint32_t id = get_le32(args), length = get_le32(args + 4);
        std::string text;
        uint8_t none[1];
        // Reads the tag alone, with no bytes after it. The text is fetched apart because its
        // length came from the client and is held to 65536 there.
        QB_TRY(rpc_getargs(link, kTagText, none, 0));
        QB_TRY(rpc_get_text(link, length, 1 << 16, &text));
        // Counted once the whole text has been read, so a call broken off halfway is not a run.
        // The tests on bad networks look for exactly 1 here.
        ++s->runs[id];
        uint32_t sum = 0;
        for (unsigned char c : text) sum += c;
        uint8_t reply[8];
        put_le32(reply, id);
        put_le32(reply + 4, sum);
        QB_TRY(rpc_putargs(link, kEcho, reply, sizeof reply));
        return rpc_put_block(link, text.data(), static_cast<uint32_t>(text.size()));
      }
      case kFail: return Err::block(77, "Table locked");
      // Not an error with a text but a bare status: the client finds 1 in status_code().
      case kDecline: return Err::status(1);
      // The message goes to the client's user while the call itself succeeds, so the client sees
      // an error box and still gets no error from rpc_getargs().
      case kTell: {
        (void)rpc_raise_error(Err::block(5, "Disc full"));
        return {};
      }
      case kAsk: {
        // Waits for the answer of the client's user in the middle of the call; yes goes back as 1
        // and no as 0.
        const bool yes = rpc_ask(Err::block(6, "Delete the table?"));
        uint8_t reply[4];
        put_le32(reply, yes ? 1 : 0);
        return rpc_putargs(link, kAsk, reply, sizeof reply);
      }
      case kLong: {
        // A long operation: progress every 300 ms, and Escape from the client.
        for (int percent : {10, 50, 90}) {
          // What coroutine_wait_begin() returned goes back to coroutine_wait_end() before the link
          // is used again. Three sleeps of 600 ms make the call last 1.8 s at least, which leaves
          // the Escape tests time to break in.
          const int levels = coroutine_wait_begin();
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          coroutine_wait_end(levels);
          // An Escape from the client comes out of the poll as an error, and QB_TRY ends the
          // operation with it. Otherwise the percentage goes to the client's progress hook.
          QB_TRY(link_escape_poll(percent));
        }
        // A last look for Escape after the work is done. The 101 does not show up at the client,
        // whose hook sees 10, 50 and 90.
        return link_escape_poll(101);
      }
      default: return Err::block(1, "Unknown server command");
    }
  }

  static void serve(void* argument) {
    // Copied into the coroutine's own frame first, so that nothing later reads through the
    // argument.
    const Start start = *static_cast<Start*>(argument);
    coroutine_acquire();
    Transport& t = start.server->transport;
    // Counted up before the link is made and down on the way out whether or not that worked, so 0
    // means that no serve() is still at work. The quit test waits for that.
    t.running_servers++;
    ServerLink* link = nullptr;
    if (!rpc_link_create(t, start.address, kServerLink, "", start.datagram_size, start.data_size, &link)) {
      while (link->open()) {
        int request = 0;
        // A call that could not be read gets no reply. The loop goes back to link->open(), which
        // alone decides whether there is a next call.
        if (rpc_read_call(link, &request)) continue;
        // rpc_raise_error(), rpc_ask() and link_escape_poll() take no link, so the one being
        // served is made current for as long as handle() runs.
        rpc_set_current_link(link);
        Err result = handle(start.server, link, request);
        rpc_set_current_link(nullptr);
        rpc_reply(link, request, result).ignore();
      }
      rpc_link_free(link);
    }
    t.running_servers--;
  }
};

// A client station with a transport of its own, so one process can hold several. The links it
// makes belong to that transport: connecting again to the same server gives the same link.
struct Client {
  Transport transport;
  explicit Client(uint32_t stamp = 0) : transport(loopback(stamp)) { EXPECT_FALSE(transport.start()); }
  explicit Client(TransportConfig config) : transport(config) { EXPECT_FALSE(transport.start()); }
  Err connect(const TestServer& s, ServerLink** link) {
    StationAddress to{kAcceptedStationId, s.transport.listen_port(), kLoopback, 0, 0, 0, 0};
    return rpc_connect(transport, to, "127.0.0.1", link);
  }
};

// The client half of kEcho. The order of the puts and gets must match the handler's. On any error
// it returns early, and what sum and back hold is then not to be used.
Err echo(ServerLink* link, uint32_t id, const std::string& text, uint32_t* sum, std::string* back) {
  uint8_t args[8];
  put_le32(args, id);
  put_le32(args + 4, static_cast<uint32_t>(text.size()));
  QB_TRY(rpc_call(link, kEcho, args, sizeof args));
  QB_TRY(rpc_putargs(link, kTagText, text.data(), text.size()));
  uint8_t reply[8];
  QB_TRY(rpc_getargs(link, kEcho, reply, sizeof reply));
  // A late reply to an earlier call would be well formed, so only the id gives it away; it becomes
  // error 99.
  if (get_le32(reply) != id) return Err::block(99, "wrong call answered");
  *sum = get_le32(reply + 4);
  std::vector<uint8_t> block;
  QB_TRY(rpc_get_block(link, &block, 1 << 16));
  back->assign(block.begin(), block.end());
  return {};
}

uint32_t sum_of(const std::string& text) {
  uint32_t sum = 0;
  for (unsigned char c : text) sum += c;
  return sum;
}

// Bytes that differ by position and by seed: seed 1 gives 7, 38, 69 and so on. The pattern repeats
// after 256 bytes, and the next seed changes each byte by 7, so the text of a neighbouring call
// cannot pass for this one.
std::string text_of(size_t length, uint32_t seed) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
  return text;
}

TEST(RequestLink, CallsOfEverySizeComeBackWhole) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  Err connected = client.connect(server, &link);
  // An Err is true when something went wrong, so ASSERT_FALSE asks for success throughout these
  // tests.
  ASSERT_FALSE(connected) << connected.text();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->address.level, kProtocolLevel);
  EXPECT_TRUE(link->scrambled());
  // Lengths around the packet size: groups that end exactly at a packet's
  // end, and ones that run over several packets.
  const uint32_t room = link->send_capacity - kPacketTrailerSize;
  uint32_t id = 1;
  // Ahead of the text go the request byte, 8 bytes of arguments and the text's tag, 10 in all. A
  // text of room - 10 therefore fills the first packet to its end, and room - 9 puts one byte into
  // a second.
  for (size_t length : {size_t{0}, size_t{1}, size_t{room - 10}, size_t{room - 9}, size_t{room - 8},
                        size_t{room}, size_t{3 * room + 5}, size_t{9000}}) {
    const std::string text = text_of(length, id);
    uint32_t sum = 0;
    std::string back;
    ASSERT_FALSE(echo(link, id, text, &sum, &back)) << length;
    EXPECT_EQ(sum, sum_of(text)) << length;
    EXPECT_EQ(back, text) << length;
    ++id;
  }
  // The ids began at 1 and were raised after each call, so id - 1 is the number of lengths tried,
  // and each must have its own entry.
  EXPECT_EQ(server.runs.size(), id - 1);
}

TEST(RequestLink, ServerErrorsAndDeclinesReachTheCaller) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  // Sending the call succeeds even though the request fails: the server's error appears when the
  // reply is read.
  ASSERT_FALSE(rpc_call(link, kFail, nullptr, 0));
  Err e = rpc_getargs(link, kFail, nullptr, 0);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), 77u);
  EXPECT_EQ(error_box_text(e), "Error from server: Table locked");

  ASSERT_FALSE(rpc_call(link, kDecline, nullptr, 0));
  e = rpc_getargs(link, kDecline, nullptr, 0);
  EXPECT_EQ(e.status_code(), 1);

  ASSERT_FALSE(rpc_call(link, 63, nullptr, 0));  // a request the server does not know
  e = rpc_getargs(link, 63, nullptr, 0);
  EXPECT_EQ(e.number(), 1u);

  // The link goes on working after errors.
  uint32_t sum;
  std::string back;
  ASSERT_FALSE(echo(link, 1, "after", &sum, &back));
  EXPECT_EQ(back, "after");
}

TEST(RequestLink, MessagesAndQuestionsReachTheClientsUser) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  std::vector<std::string> shown;
  // The hooks write into a local vector, so the old ones are put back before the test ends.
  auto old_box = set_error_box_hook([&](const std::string& text) { shown.push_back(text); });
  auto old_question = set_question_box_hook(
      [&](const std::string& message, const std::vector<std::string>&) {
        shown.push_back(message);
        return 0;  // the first button: yes
      });
  ASSERT_FALSE(rpc_call(link, kTell, nullptr, 0));
  EXPECT_FALSE(rpc_getargs(link, kTell, nullptr, 0));
  ASSERT_FALSE(rpc_call(link, kAsk, nullptr, 0));
  // Zeroed, because the test goes on after a failed EXPECT and reads the answer below.
  uint8_t answer[4] = {};
  EXPECT_FALSE(rpc_getargs(link, kAsk, answer, 4));
  set_error_box_hook(old_box);
  set_question_box_hook(old_question);
  EXPECT_EQ(get_le32(answer), 1u);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Error from server: Disc full");
  EXPECT_EQ(shown[1], "Delete the table?");
}

// The answer to a call acknowledges its last packet, and the next call the
// answer's: with every acknowledgement lost, calls of one packet each still
// go through, each run once.
TEST(RequestLink, AnAnswerStandsForTheAcknowledgementOfTheCallsLastPacket) {
  // Between two stations of this build no acknowledgement of a call's last
  // packet or of a reply goes at all (the answer, or the next call, stands
  // for it); with a station of an earlier build on either side each goes as
  // before, and when every one of them is lost the calls still go through,
  // each run once.
  struct Case {
    bool client_holds, server_holds;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "client holds " << c.client_holds << ", server holds " << c.server_holds);
    TestServer server(holding(c.server_holds));
    Client client(holding(c.client_holds));
    ServerLink* link = nullptr;
    ASSERT_FALSE(client.connect(server, &link));
    const bool both = c.client_holds && c.server_holds;
    // Holding is agreed when the link is made: one side that does not hold is enough to keep the
    // ordinary acknowledgements.
    EXPECT_EQ(link->holds_acks, both);
    SocketFaultPlan plan;
    plan.drop_acknowledgements_percent = 100;
    // Set only after the connect, so that the connect's own acknowledgements get through.
    socket_faults_set(plan);
    constexpr uint32_t kCalls = 20;
    for (uint32_t id = 1; id <= kCalls; ++id) {
      const std::string text = "call " + std::to_string(id);
      uint32_t sum = 0;
      std::string back;
      Err e = echo(link, id, text, &sum, &back);
      ASSERT_FALSE(e) << "call " << id << ": " << e.text();
      EXPECT_EQ(back, text);
    }
    const SocketFaultCounts faults = socket_faults_counts();
    socket_faults_clear();
    // With both sides holding, fewer than 5 acknowledgements may have been sent over 20 calls.
    // Otherwise each call has at least two to lose, one for its last packet and one for the reply,
    // which makes 40.
    if (both)
      EXPECT_LT(faults.dropped, kCalls / 4) << "an acknowledgement goes only when none stood for it in time";
    else
      EXPECT_GE(faults.dropped, 2 * kCalls);
    // Looking up an id that never ran adds it with 0, so a lost call fails here just as one run
    // twice does.
    for (uint32_t id = 1; id <= kCalls; ++id) EXPECT_EQ(server.runs[id], 1) << "call " << id;
  }
}

TEST(RequestLink, EachCallRunsOnceOnABadNetwork) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  // Inside a namespace shaped by netem (below) the network itself is bad.
  const bool netem = std::getenv("QB_NETEM_INSIDE") != nullptr;
  SocketFaultPlan plan;
  plan.seed = 42;
  plan.drop_percent = 10;
  plan.duplicate_percent = 10;
  plan.reorder_percent = 10;
  plan.delay_percent = 10;
  plan.delay_ms = 250;
  // Under netem the kernel does the damage, so no faults are added, and the checks on their counts
  // at the end are left out.
  if (!netem) socket_faults_set(plan);
  constexpr uint32_t kCalls = 40;
  for (uint32_t id = 1; id <= kCalls; ++id) {
    // Lengths jump about below 4000, so some calls fit one packet and others need several: id 10
    // has 3970 bytes, id 11 has 367.
    const std::string text = text_of((id * 397) % 4000, id);
    uint32_t sum = 0;
    std::string back;
    Err e = echo(link, id, text, &sum, &back);
    ASSERT_FALSE(e) << "call " << id << ": " << e.text();
    EXPECT_EQ(back, text);
  }
  const SocketFaultCounts faults = socket_faults_counts();
  socket_faults_clear();
  for (uint32_t id = 1; id <= kCalls; ++id) EXPECT_EQ(server.runs[id], 1) << "call " << id;
  if (netem) return;
  EXPECT_GT(faults.dropped, 0u);
  EXPECT_GT(faults.duplicated, 0u);
  // Either side may have been the one to send again, so the two counts are added.
  EXPECT_GT(client.transport.counts.resent.load() + server.transport.counts.resent.load(), 0u);
}

TEST(RequestLink, ARepeatedConnectKeepsTheLinkARestartedClientGetsANewServer) {
  TestServer server;
  {
    // The first client lives only in this block; its end, and a new one with another stamp, stand
    // for a restart of the station.
    Client client(501);
    ServerLink* first = nullptr;
    ServerLink* again = nullptr;
    ASSERT_FALSE(client.connect(server, &first));
    uint32_t sum;
    std::string back;
    ASSERT_FALSE(echo(first, 1, "one", &sum, &back));
    ASSERT_FALSE(client.connect(server, &again));
    EXPECT_EQ(again, first);
    ASSERT_FALSE(echo(again, 2, "two", &sum, &back));
    // Still one server after two connects: the second found the link already there.
    EXPECT_EQ(server.transport.counts.servers_started.load(), 1u);
  }
  Client restarted(502);
  ServerLink* link = nullptr;
  ASSERT_FALSE(restarted.connect(server, &link));
  uint32_t sum;
  std::string back;
  ASSERT_FALSE(echo(link, 3, "three", &sum, &back));
  EXPECT_EQ(server.transport.counts.servers_started.load(), 2u);
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(server.runs[id], 1);
}

// Copies that the network delivers late, after the link has started its
// numbering over (a station opening another file connects again): each
// is known as a copy of a datagram already had and dropped, so that every
// call reads its own reply, never the late one of an earlier call, and
// runs once.
TEST(RequestLink, LateCopiesOfAnEarlierExchangeAreDropped) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  SocketFaultPlan plan;
  plan.seed = 3;
  plan.late_copy_percent = 100;
  plan.delay_ms = 2;
  socket_faults_set(plan);
  constexpr uint32_t kCalls = 200;
  for (uint32_t id = 1; id <= kCalls; ++id) {
    // Connecting before each call starts the numbering over, so a copy left from the call before
    // carries numbers that could belong to this one.
    ServerLink* again = nullptr;
    ASSERT_FALSE(client.connect(server, &again)) << "call " << id;
    ASSERT_EQ(again, link);
    const std::string text = "call " + std::to_string(id);
    uint32_t sum = 0;
    std::string back;
    Err e = echo(link, id, text, &sum, &back);
    ASSERT_FALSE(e) << "call " << id << ": " << e.text();
    EXPECT_EQ(back, text);
  }
  const SocketFaultCounts faults = socket_faults_counts();
  socket_faults_clear();
  EXPECT_GT(faults.late_copies, 2 * kCalls);
  for (uint32_t id = 1; id <= kCalls; ++id) EXPECT_EQ(server.runs[id], 1) << "call " << id;
}

TEST(RequestLink, AServerThatIsGoneIsNotListening) {
  // Held by pointer so that the server can be ended in mid-test while the client keeps its link.
  auto server = std::make_unique<TestServer>();
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(*server, &link));
  server.reset();
  uint32_t sum;
  std::string back;
  Err e = echo(link, 1, "anyone?", &sum, &back);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), 165u);
  EXPECT_STREQ(e.text(), "Station 127.0.0.1 not listening");
}

TEST(RequestLink, QuitWarningNamesTheStationsStillServed) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  char text[256];
  // A link alone does not count as use. The warning comes once open_count is above 0, which is set
  // by hand below in place of opening a file.
  EXPECT_EQ(station_quit_message(server.transport, text, sizeof text), 0);
  for (ServerLink* served : rpc_links(server.transport)) served->open_count = 1;
  ASSERT_EQ(station_quit_message(server.transport, text, sizeof text), 1);
  EXPECT_STREQ(text, "127.0.0.1 is still using the server.  Are you sure you want to quit?");
}

// A station that answers connect requests with a protocol level of its own.
void fake_server(SocketHandle s, uint32_t level) {
  uint8_t buffer[64];
  bool ready = false;
  if (Socket_Wait(s, 3000, &ready) || !ready) return;
  size_t length = 0;
  HostAddress from = 0;
  if (Socket_RecvFromEx(s, buffer, sizeof buffer, &from, &length, false)) return;
  DatagramTrailer t;
  ConnectRequest request;
  if (!datagram_open(buffer, length, &t) || connect_request_read(buffer, t.data_length, &request)) return;
  uint8_t ack[4];
  // No data, only the 4-byte trailer, with the sequence of the datagram being acknowledged.
  datagram_seal(ack, 0, kTypeAck, t.sequence);
  Socket_SendTo(s, ack, 4, from, static_cast<PortWord>(request.listen_port)).ignore();
  ConnectRequest reply = request;
  reply.level = level;
  reply.connection_word = 0x00010001;
  reply.has_port = true;
  uint8_t bytes[28];
  const size_t n = datagram_seal(bytes, connect_request_write(reply, bytes), kTypeConnect, 4321);
  Socket_SendTo(s, bytes, n, from, connection_port(request.connection_word)).ignore();
}

TEST(RequestLink, ServersOfAnotherLevelAreRefused) {
  struct Case { uint32_t level; const char* token_text; };
  // One level below and one above this build's 122: the text must say which side is the older.
  for (const Case& c : {Case{121, "Sorry, the Quillbase server is too old to work with this client"},
                        Case{123, "Sorry, this Quillbase client is too old to work with the server"}}) {
    SocketHandle s = 0;
    PortWord port = 0;
    ASSERT_FALSE(Socket_Create(&s, kSocketDatagram));
    ASSERT_FALSE(bindtoany(s, &port, kLoopback));
    Client client;
    // rpc_connect() keeps the test's thread waiting, so the answer has to come from another one.
    std::thread fake(fake_server, s, c.level);
    StationAddress to{kAcceptedStationId, port, kLoopback, 0, 0, 0, 0};
    ServerLink* link = nullptr;
    Err e = rpc_connect(client.transport, to, "fake", &link);
    // Joined before the socket is closed, as the thread uses it, and before the first ASSERT:
    // leaving the test with the thread still joinable would end the whole program.
    fake.join();
    Socket_Close(&s).ignore();
    ASSERT_TRUE(e.is_error()) << c.level;
    EXPECT_EQ(e.number(), 1u);
    EXPECT_STREQ(e.text(), c.token_text);
    EXPECT_EQ(link, nullptr);
  }
}

}  // namespace

namespace QB_FILE_NS {

ServerLink* g_seen_link = nullptr;
Err g_seen_error;

// Runs inside rpc_run_coroutine() and leaves what it saw in the globals. There the current link is
// kAllLinks, so the error comes back as it was, with no box shown.
void note_link(void*) {
  g_seen_link = rpc_current_link();
  g_seen_error = rpc_raise_error(Err::block(9, "not forwarded"));
}

TEST(RequestLink, CoroutinesOfTheLinkLayerNeverForwardErrors) {
  std::vector<std::string> shown;
  auto old_box = set_error_box_hook([&](const std::string& text) { shown.push_back(text); });
  ASSERT_FALSE(rpc_run_coroutine(note_link, nullptr, 4096));
  set_error_box_hook(old_box);
  EXPECT_EQ(g_seen_link, kAllLinks);
  EXPECT_EQ(g_seen_error.number(), 9u);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(rpc_current_link(), nullptr);
}

}  // namespace

namespace QB_FILE_NS {

std::vector<int> g_progress;

// The call is made twice: once left alone, to see all its progress, and once with an Escape sent
// right behind it.
TEST(RequestLink, ProgressOfALongCallReachesTheClientAndEscapeEndsIt) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  g_progress.clear();
  rpc_set_progress_hook([](int percent) { g_progress.push_back(percent); });
  ASSERT_FALSE(rpc_call(link, kLong, nullptr, 0));
  EXPECT_FALSE(rpc_getargs(link, kLong, nullptr, 0));
  EXPECT_EQ(g_progress, (std::vector<int>{10, 50, 90}));

  g_progress.clear();
  ASSERT_FALSE(rpc_call(link, kLong, nullptr, 0));
  // Ends the call's message by hand, so that the Escape goes after a whole call and before the
  // wait for the reply begins.
  ASSERT_FALSE(rpc_putbytes(link, kEndMessage, nullptr, 0, 0));
  ASSERT_FALSE(rpc_send_escape(link));
  Err e = rpc_getargs(link, kLong, nullptr, 0);
  rpc_set_progress_hook(nullptr);
  EXPECT_EQ(e.number(), 27u);
  // Written as two literals because E is a hex digit: in one piece the escape would be read as
  // \x01E.
  EXPECT_STREQ(e.text(), "\x01" "Escape");
  // The Escape was there before the server's first poll, 600 ms into the call, so not even 10 was
  // reported.
  EXPECT_TRUE(g_progress.empty());
  // The link works on.
  uint32_t sum;
  std::string back;
  ASSERT_FALSE(echo(link, 1, "after escape", &sum, &back));
  EXPECT_EQ(back, "after escape");
}

// The desktop's Escape, pressed while a call waits for its server, reaches
// the server through the turns of the wait: the call ends with "Escape".
// An Escape pressed before the call began does not.
TEST(RequestLink, EscapePressedWhileACallWaitsEndsItAtTheServer) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  keyboard_release_all();
  keyboard_set_down(HostKey::kEscape, true);  // before the call
  keyboard_set_down(HostKey::kEscape, false);
  // Has the waits inside rpc_getargs() take turns in rpc_wait_turn(), which is how a key pressed
  // here gets to the server.
  transport_set_wait_turn(rpc_wait_turn, 20);
  ASSERT_FALSE(rpc_call(link, kLong, nullptr, 0));
  EXPECT_FALSE(rpc_getargs(link, kLong, nullptr, 0)) << "an earlier press stops nothing";
  std::atomic<bool> called{false};
  std::thread person([&] {
    // Pressed once the call is under way.
    while (!called) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keyboard_set_down(HostKey::kEscape, true);
    keyboard_set_down(HostKey::kEscape, false);
  });
  ASSERT_FALSE(rpc_call(link, kLong, nullptr, 0));
  // Set once the call has been sent. The press follows some 50 ms later, well inside the server's
  // first sleep of 600 ms, so the next poll finds it.
  called = true;
  Err e = rpc_getargs(link, kLong, nullptr, 0);
  person.join();
  transport_set_wait_turn(nullptr, 20);
  EXPECT_EQ(e.number(), 27u);
  EXPECT_STREQ(e.text(), "\x01" "Escape");
  uint32_t sum;
  std::string back;
  ASSERT_FALSE(echo(link, 1, "after escape", &sum, &back));
  EXPECT_EQ(back, "after escape");
}

// A station query answered by a plain datagram per station and an end word.
TEST(RequestLink, StationQueryListsTheStationsAndAQuitNoticeEndsTheirLink) {
  TestServer server;
  Client client;
  ServerLink* link = nullptr;
  ASSERT_FALSE(client.connect(server, &link));
  SocketHandle asker = 0;
  PortWord port = 0;
  ASSERT_FALSE(Socket_Create(&asker, kSocketDatagram));
  ASSERT_FALSE(bindtoany(asker, &port, kLoopback));
  // 8 bytes of data and the 4-byte trailer. The second word is the port that the answers are to
  // come to.
  uint8_t query[12];
  put_le32(query, 0);
  put_le32(query + 4, port);
  const size_t n = datagram_seal(query, 8, kTypeStationQuery, 0);
  ASSERT_FALSE(Socket_SendTo(asker, query, n, kLoopback, server.transport.listen_port()));
  std::vector<uint32_t> kinds;
  for (;;) {
    bool ready = false;
    ASSERT_FALSE(Socket_Wait(asker, 1000, &ready));
    ASSERT_TRUE(ready);
    uint8_t answer[300];
    size_t length = 0;
    HostAddress from;
    ASSERT_FALSE(Socket_RecvFrom(asker, answer, sizeof answer, &from, &length));
    ASSERT_GE(length, 4u);
    kinds.push_back(get_le32(answer));
    // An answer of kind 0 carries a station's address and is 8 bytes long; kind 2 ends the list.
    // With one client connected the kinds are 0, 2.
    if (kinds.back() == 2) break;
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(get_le32(answer + 4), kLoopback);
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 2}));

  // The station quits: its server link ends.
  uint8_t quits[12];
  put_le32(quits, 0);
  put_le32(quits + 4, kLoopback);
  const size_t q = datagram_seal(quits, 8, kTypeStationQuits, 0);
  ASSERT_FALSE(Socket_SendTo(asker, quits, q, kLoopback, server.transport.listen_port()));
  Socket_Close(&asker).ignore();
  // Polling gives the server's coroutine its turns to see the closed link and leave. The deadline
  // turns a link that never ends into a failure of the check below.
  for (WaitDeadline d; d.running() && server.transport.running_servers.load() > 0;) rpc_poll_wimp();
  EXPECT_EQ(server.transport.running_servers.load(), 0);
}

}  // namespace

namespace QB_FILE_NS {

// The same calls over the kernel's own bad network: loopback in a network
// namespace of the test's own, shaped by netem.  Hosts that allow no
// namespaces or have no netem skip it, saying so.
TEST(RequestLinkNetem, EachCallRunsOnceUnderNetem) {
  // The test to run inside is named by a string, so it must be changed along with that test's
  // name.
  netem_run::run_inside_netem("delay 5ms 5ms loss 5% duplicate 5% reorder 10%",
                              "RequestLink.EachCallRunsOnceOnABadNetwork");
}

}  // namespace

namespace QB_FILE_NS {

// Several client stations at once, each calling from a coroutine of its
// own, through one server that serves each in a coroutine: every call runs
// once and comes back to its caller.
struct ClientRun {
  TestServer* server;
  Client* client;
  uint32_t first_id;
  int calls;
  std::atomic<bool>* done;
  std::string* failure;
};

void client_coroutine(void* argument) {
  const ClientRun run = *static_cast<ClientRun*>(argument);
  coroutine_acquire();
  ServerLink* link = nullptr;
  Err e = run.client->connect(*run.server, &link);
  // Stops at the first error, and that one is reported.
  for (int i = 0; !e && i < run.calls; ++i) {
    const uint32_t id = run.first_id + static_cast<uint32_t>(i);
    const std::string text = text_of((id * 211) % 3000, id);
    uint32_t sum = 0;
    std::string back;
    e = echo(link, id, text, &sum, &back);
    if (!e && (back != text || sum != sum_of(text))) e = Err::block(99, "a reply of another call");
  }
  if (e) *run.failure = e.text();
  // Stored last and on every path: once the test sees it, the failure text is complete, and a
  // failed client does not keep the test waiting.
  run.done->store(true);
}

TEST(RequestLink, SeveralStationsCallAtOnceOnABadNetwork) {
  TestServer server;
  constexpr int kClients = 4, kCalls = 12;
  std::vector<std::unique_ptr<Client>> clients;
  std::atomic<bool> done[kClients];
  std::string failures[kClients];
  SocketFaultPlan plan;
  plan.seed = 9;
  plan.drop_percent = 8;
  plan.duplicate_percent = 8;
  plan.reorder_percent = 8;
  plan.delay_percent = 8;
  plan.delay_ms = 200;
  socket_faults_set(plan);
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<Client>());
    done[c] = false;
    // Ids start at 1000, 2000, 3000 and 4000, and with 12 calls each the ranges never meet: call 3
    // of client 2 is 3003, with a text of 633 bytes.
    ClientRun run{&server, clients.back().get(), static_cast<uint32_t>(1000 * (c + 1)), kCalls, &done[c],
                  &failures[c]};
    ASSERT_FALSE(coroutine_spawn(client_coroutine, &run, sizeof run, 256 * 1024));
  }
  auto all_done = [&] {
    for (auto& d : done)
      if (!d.load()) return false;
    return true;
  };
  // The coroutines move on while the test polls. The limit counts polls, not time.
  for (int waited = 0; !all_done() && waited < 120000; ++waited) rpc_poll_wimp();
  socket_faults_clear();
  ASSERT_TRUE(all_done());
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(failures[c], "") << "client " << c;
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(server.runs[1000 * (c + 1) + i], 1) << "client " << c << " call " << i;
  }
  // Connects were lost and repeated too, yet each client must have started just one server.
  EXPECT_EQ(server.transport.counts.servers_started.load(), static_cast<uint64_t>(kClients));
}

}  // namespace
