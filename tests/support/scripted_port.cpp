/*
 * Simulates serial ports in-process: the driver looks up a port by name and returns a handle,
 * which forwards the program's calls to a line shared with the driver. A write reaches the peer on
 * the calling thread, the peer can feed an answer into the input queue, and a later read takes it
 * from there. One mutex in the line guards the queue and the event log; logging and feeding both
 * take it, so neither may be entered with it held.
 */
#include "support/scripted_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/platform.h"

namespace testing_support {
namespace {

// The device handed to TSerial forwards to a shared line, so that a test can keep
// looking at the line after the port is closed.
class LineHandle : public comm::CommDevice {
 public:
  explicit LineHandle(std::shared_ptr<ScriptedLine> line) : line_(std::move(line)) {}
  // Destroying the handle is what closes the port. The line lives on in the driver's entry, so its
  // log can still be read.
  ~LineHandle() override { line_->Closed(); }
  bool GetCommState(comm::Dcb& d) override { return line_->GetCommState(d); }
  bool SetCommState(const comm::Dcb& d) override { return line_->SetCommState(d); }
  bool SetCommTimeouts(const comm::CommTimeouts& t) override { return line_->SetCommTimeouts(t); }
  bool ReadFile(void* p, std::uint32_t n, std::uint32_t& got,
                const comm::Deadline& deadline) override {
    return line_->ReadFile(p, n, got, deadline);
  }
  bool WriteFile(const void* p, std::uint32_t n, std::uint32_t& w) override {
    return line_->WriteFile(p, n, w);
  }
  bool ClearCommError(std::uint32_t& e, std::uint32_t& q) override {
    return line_->ClearCommError(e, q);
  }
  bool EscapeCommFunction(std::uint32_t f) override { return line_->EscapeCommFunction(f); }
  bool GetCommModemStatus(std::uint32_t& s) override { return line_->GetCommModemStatus(s); }
  void AnswerDue(std::uint32_t times) override { line_->AnswerDue(times); }

 private:
  std::shared_ptr<ScriptedLine> line_;
};

}  // namespace

// Feeds the bytes back from inside the host's write, so the echo is already queued when that write
// returns.
void EchoPlug::OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) {
  line.Feed(bytes);
}

ScriptedLine::ScriptedLine(std::shared_ptr<LinePeer> peer, std::function<void()> onClose,
                           Clock* clock)
    : peer_(std::move(peer)), onClose_(std::move(onClose)), clock_(clock) {}

ScriptedLine::~ScriptedLine() = default;

// The peer hears of the close first; the driver's callback then frees the name for another open.
void ScriptedLine::Closed() {
  if (peer_) peer_->OnClose();
  if (onClose_) onClose_();
}

void ScriptedLine::Feed(const std::vector<std::uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  arrived_.notify_all();
}

std::vector<PortEvent> ScriptedLine::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void ScriptedLine::Log(PortEvent event) {
  // The tick is read before the lock is taken, from the given clock or else from the platform's
  // tick count.
  event.tick = clock_ != nullptr ? clock_->Now() : platform::TickCount();
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
}

bool ScriptedLine::GetCommState(comm::Dcb& dcb) {
  PortEvent e;
  e.what = "getstate";
  Log(e);
  // The call is already logged, so refused calls show up in the events too. A count of 2 gives two
  // successes, reaches 0 and then fails; a negative count never runs out.
  if (failGetCommState) return false;
  if (getCommStateSuccesses == 0) return false;
  if (getCommStateSuccesses > 0) --getCommStateSuccesses;
  dcb = state;
  return true;
}

bool ScriptedLine::SetCommState(const comm::Dcb& dcb) {
  PortEvent e;
  e.what = "setstate";
  e.dcb = dcb;
  Log(e);
  state = dcb;
  return true;
}

bool ScriptedLine::SetCommTimeouts(const comm::CommTimeouts& timeouts) {
  PortEvent e;
  e.what = "timeouts";
  e.timeouts = timeouts;
  Log(e);
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_ = timeouts;
  return true;
}

// Waits as the deadline kind says, then takes up to `count` queued bytes and returns true even for
// a short or empty read. A kind that is neither timed nor unbounded does not wait. An unbounded
// read with too few bytes queued blocks until another thread feeds the rest, even when the line
// has a clock.
bool ScriptedLine::ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                            const comm::Deadline& deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool within = deadline.kind == comm::Deadline::Kind::kWithin;
  if (within && clock_ != nullptr) {
    if (input_.size() < count) clock_->Wait(static_cast<std::int32_t>(deadline.ms));
  } else if (within) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.ms);
    arrived_.wait_until(lock, until, [&] { return input_.size() >= count; });
  } else if (deadline.kind == comm::Deadline::Kind::kUnbounded) {
    arrived_.wait(lock, [&] { return input_.size() >= count; });
  }
  // With 3 bytes queued and 5 asked for, `got` is 3, and the event holds the value 5 and those 3
  // bytes.
  got = static_cast<std::uint32_t>(std::min<std::size_t>(count, input_.size()));
  PortEvent e;
  e.what = "read";
  e.value = count;
  e.data.assign(input_.begin(), input_.begin() + got);
  std::copy(input_.begin(), input_.begin() + got, static_cast<std::uint8_t*>(data));
  input_.erase(input_.begin(), input_.begin() + got);
  // Log locks the same mutex, so it must be released first. Logging after the wait makes the tick
  // the moment the read finished.
  lock.unlock();
  Log(e);
  return true;
}

bool ScriptedLine::WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  PortEvent e;
  e.what = "write";
  e.data.assign(p, p + count);
  // Logged before the peer runs, so the write stands ahead of anything the peer's answer leads to.
  // No lock is held during the peer's call, because it may call Feed.
  Log(e);
  written = count;
  if (peer_) peer_->OnWrite(e.data, *this);
  return true;
}

bool ScriptedLine::ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    errors = 0;
    inQueue = static_cast<std::uint32_t>(input_.size());
  }
  PortEvent e;
  e.what = "clear";
  e.value = inQueue;
  Log(e);
  return true;
}

bool ScriptedLine::EscapeCommFunction(std::uint32_t function) {
  PortEvent e;
  e.what = "escape";
  e.value = function;
  Log(e);
  if (peer_) peer_->OnEscape(function, *this);
  return true;
}

void ScriptedLine::AnswerDue(std::uint32_t characterTimes) {
  PortEvent e;
  e.what = "answer";
  e.value = characterTimes;
  Log(e);
}

bool ScriptedLine::GetCommModemStatus(std::uint32_t& status) {
  status = peer_ ? peer_->ModemStatus(*this) : 0;
  PortEvent e;
  e.what = "modem";
  e.value = status;
  Log(e);
  return true;
}

void ScriptedDriver::Attach(const std::string& name, std::shared_ptr<LinePeer> peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  ports_[name].peer = std::move(peer);
  ports_[name].error = 0;
}

void ScriptedDriver::Fail(const std::string& name, std::uint32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  ports_[name].peer.reset();
  ports_[name].error = error;
}

std::shared_ptr<ScriptedLine> ScriptedDriver::Line(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(name);
  return it == ports_.end() ? nullptr : it->second.last;
}

int ScriptedDriver::OpenCount(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(name);
  return it == ports_.end() ? 0 : it->second.opens;
}

std::unique_ptr<comm::CommDevice> ScriptedDriver::Open(const std::string& name,
                                                       std::uint32_t& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(name);
  if (it == ports_.end()) {
    error = comm::kErrorFileNotFound;
    return nullptr;
  }
  Entry& entry = it->second;
  // Tested before the open flag, so after Fail even a port that is still open reports the stored
  // error and not access denied.
  if (!entry.peer) {
    error = entry.error;
    return nullptr;
  }
  if (entry.open) {
    error = comm::kErrorAccessDenied;
    return nullptr;
  }
  entry.open = true;
  ++entry.opens;
  // The callback runs when the handle is destroyed, after Open has released the mutex it needs. It
  // holds a plain pointer to the driver, so the driver must outlive the handles it gave out.
  auto line = std::make_shared<ScriptedLine>(
      entry.peer,
      [this, name] {
        std::lock_guard<std::mutex> l(mutex_);
        ports_[name].open = false;
      },
      clock);
  // Copied at open, so each line counts down its own successes and later changes to the driver do
  // not reach it.
  line->failGetCommState = failGetCommState;
  line->getCommStateSuccesses = getCommStateSuccesses;
  entry.last = line;
  error = 0;
  return std::make_unique<LineHandle>(line);
}

}  // namespace testing_support
