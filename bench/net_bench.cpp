// Round trips of the request link on loopback, against a bare UDP ping-pong
// between two sockets of the same process: the ratio is what the transport
// and the link add (acknowledgements, checks, scrambling, the program's
// turn).  Also at 5 % loss, where resends after 170 ms dominate.
//
//     ./build/bench/net_bench [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/core/coroutine.h"
#include "host/bytes.h"
#include "net/request_link.h"
#include "net/socket_faults.h"

namespace {

using Clock = std::chrono::steady_clock;
const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

struct Start {
  Transport* transport;
  StationAddress address;
  uint32_t datagram_size, data_size;
};

// Answers every call with its own 16 bytes.
void serve(void* argument) {
  const Start start = *static_cast<Start*>(argument);
  coroutine_acquire();
  start.transport->running_servers++;
  ServerLink* link = nullptr;
  if (!rpc_link_create(*start.transport, start.address, kServerLink, "", start.datagram_size, start.data_size,
                       &link)) {
    while (link->open()) {
      int request = 0;
      uint8_t args[16];
      if (rpc_read_call(link, &request) || rpc_getargs(link, -1, args, sizeof args)) continue;
      Err e = rpc_putargs(link, request, args, sizeof args);
      rpc_reply(link, request, e).ignore();
    }
    rpc_link_free(link);
  }
  start.transport->running_servers--;
}

double link_round_trips(ServerLink* link, int calls) {
  uint8_t args[16] = {}, reply[16];
  const auto began = Clock::now();
  for (int i = 0; i < calls; ++i) {
    put_le32(args, static_cast<uint32_t>(i));
    if (rpc_call(link, 30, args, sizeof args) || rpc_getargs(link, 30, reply, sizeof reply) ||
        get_le32(reply) != static_cast<uint32_t>(i)) {
      std::fprintf(stderr, "call %d failed\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - began).count() / calls;
}

double udp_round_trips(int calls) {
  SocketHandle a = 0, b = 0;
  PortWord pa = 0, pb = 0;
  if (Socket_Create(&a, kSocketDatagram) || Socket_Create(&b, kSocketDatagram) || bindtoany(a, &pa, kLoopback) ||
      bindtoany(b, &pb, kLoopback))
    std::exit(1);
  std::thread echo([&] {
    uint8_t buffer[64];
    for (int i = 0; i < calls; ++i) {
      bool ready;
      size_t length;
      HostAddress from;
      Socket_Wait(b, -1, &ready).ignore();
      Socket_RecvFrom(b, buffer, sizeof buffer, &from, &length).ignore();
      Socket_SendTo(b, buffer, length, kLoopback, pa).ignore();
    }
  });
  uint8_t buffer[64] = {};
  const auto began = Clock::now();
  for (int i = 0; i < calls; ++i) {
    bool ready;
    size_t length;
    HostAddress from;
    Socket_SendTo(a, buffer, 20, kLoopback, pb).ignore();
    Socket_Wait(a, -1, &ready).ignore();
    Socket_RecvFrom(a, buffer, sizeof buffer, &from, &length).ignore();
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count() / calls;
  echo.join();
  Socket_Close(&a).ignore();
  Socket_Close(&b).ignore();
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  coroutine_init();
  Transport server(loopback()), client(loopback());
  server.set_server_starter([&](const StationAddress& a, uint32_t datagram, uint32_t data) {
    Start start{&server, a, datagram, data};
    return coroutine_spawn(serve, &start, sizeof start, 256 * 1024);
  });
  if (server.start() || client.start()) return 1;
  ServerLink* link = nullptr;
  StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  if (Err e = rpc_connect(client, to, "server", &link)) {
    std::fprintf(stderr, "%s\n", e.text());
    return 1;
  }
  link_round_trips(link, 100);  // warm up
  const double udp = udp_round_trips(calls);
  const double clean = link_round_trips(link, calls);
  std::printf("bare UDP round trip        %8.1f us\n", udp);
  std::printf("request link round trip    %8.1f us   (%.1f x UDP)\n", clean, clean / udp);
  SocketFaultPlan plan;
  plan.drop_percent = 5;
  socket_faults_set(plan);
  const int lossy_calls = calls / 10 > 0 ? calls / 10 : 1;
  const double lossy = link_round_trips(link, lossy_calls);
  socket_faults_clear();
  std::printf("at 5 %% loss (%d calls)    %8.1f us   (%.1f x clean)\n", lossy_calls, lossy, lossy / clean);
  client.stop();
  server.stop();
  return 0;
}
