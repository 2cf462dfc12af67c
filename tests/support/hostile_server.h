// A scriptable misbehaving RFC 2217 server on 127.0.0.1, for the tests that hold the
// network serial port to its bounds. It serves every connection on a thread of its own,
// one behaviour for all of them, and stops by itself after its time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class HostileServer {
 public:
  enum class Behaviour {
    kSilent,                 // takes the connection, never says a word
    kRefusing,               // refuses every option, COM-PORT-OPTION too
    kEndlessSubnegotiation,  // agrees, then IAC SB 44 and bytes without an end
    kIacStorm,               // agrees, then IAC IAC without an end
    kDataFlood,              // agrees, then line data without an end
    kRelay,                  // passes everything to an upstream server (qvsim)
  };
  struct Script {
    Behaviour behaviour = Behaviour::kSilent;
    int upstreamPort = 0;  // kRelay: the server on 127.0.0.1 behind it
    int delayMs = 0;       // kRelay: each way, for every byte
    // kRelay: connection number `closeConnection` (from 1) is closed once this many
    // bytes came from the client on it; 0 never.
    int closeConnection = 0;
    std::size_t closeAfterBytes = 0;
    int timeLimitMs = 120000;
  };

  explicit HostileServer(const Script& script);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int Port() const { return port_; }
  // The line of a port entry naming this server.
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connections_; }
  // Bytes sent to clients, over all connections.
  std::size_t BytesSent() const { return sent_; }

 private:
  void Accept();
  void Serve(int client, int number);
  void Relay(int client, int number);
  bool Stopping() const;

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::size_t> sent_{0};
  std::chrono::steady_clock::time_point end_;
  std::mutex lock_;
  // The relay reaches its upstream with one connection at a time, in the order the
  // client made them: a port server in front of one port sees the last client's close
  // before the next one's connect.
  std::mutex upstreamLock_;
  std::condition_variable upstreamFree_;
  bool upstreamBusy_ = false;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// The upstream port of a qvsim entry file (its first line rfc2217://127.0.0.1:PORT).
int EntryPort(const std::string& entryPath);

}  // namespace testing_support
