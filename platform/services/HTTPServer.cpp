#include "platform/services/HTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/NSLog.h"

HTTPResponse::OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

namespace {

// The buffers of sent in-memory bodies, kept for the next ones (HTTPResponse::bodyBuffer): a few,
// about one for each answer a worker may be writing, of sizes worth keeping.
struct BodyBuffers {
  static constexpr size_t kKept = 4;
  static constexpr size_t kSmallest = 16 * 1024;
  static constexpr size_t kLargest = 4 << 20;
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> kept;
};

BodyBuffers& bodyBuffers() {
  static auto* buffers = new BodyBuffers;  // never destroyed: a body may be released after exit began
  return *buffers;
}

// Releases a sent body: its buffer is kept when there is room, else freed.
void releaseBody(const std::vector<uint8_t>* body) {
  std::unique_ptr<std::vector<uint8_t>> owned(const_cast<std::vector<uint8_t>*>(body));
  const size_t capacity = owned->capacity();
  if (capacity < BodyBuffers::kSmallest || capacity > BodyBuffers::kLargest) return;
  owned->clear();
  BodyBuffers& buffers = bodyBuffers();
  std::lock_guard lock(buffers.mutex);
  if (buffers.kept.size() < BodyBuffers::kKept) buffers.kept.push_back(std::move(*owned));
}

}  // namespace

std::vector<uint8_t> HTTPResponse::bodyBuffer(size_t capacity) {
  std::vector<uint8_t> buffer;
  {
    BodyBuffers& buffers = bodyBuffers();
    std::lock_guard lock(buffers.mutex);
    // The smallest kept buffer that is large enough, else the largest one.
    auto best = buffers.kept.end();
    for (auto it = buffers.kept.begin(); it != buffers.kept.end(); ++it) {
      if (best == buffers.kept.end()) {
        best = it;
        continue;
      }
      const bool fits = it->capacity() >= capacity, bestFits = best->capacity() >= capacity;
      if (fits ? !bestFits || it->capacity() < best->capacity() : !bestFits && it->capacity() > best->capacity())
        best = it;
    }
    if (best != buffers.kept.end()) {
      buffer = std::move(*best);
      buffers.kept.erase(best);
    }
  }
  buffer.reserve(capacity);
  return buffer;
}

HTTPResponse HTTPResponse::data(std::string contentType, std::vector<uint8_t> body) {
  HTTPResponse r;
  r.status = 200;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}

HTTPResponse HTTPResponse::descriptor(int fd, std::string contentType) {
  HTTPResponse r;
  r.status = 200;
  r.contentType = std::move(contentType);
  r.openFile = std::make_shared<OpenFile>(fd);
  return r;
}

namespace {

using Clock = std::chrono::steady_clock;

// The limits that keep one client from stalling the server for others.
constexpr unsigned kIdleSeconds = 10;                   // without progress, reading or writing
constexpr auto kIdleTime = std::chrono::seconds(kIdleSeconds);  // for a request to begin
constexpr auto kHeaderTime = std::chrono::seconds(10);  // for its request line and headers to arrive
constexpr size_t kMaxRanges = 32;                       // more in one Range header: the whole answer

// What an address has held lately: connection-seconds fading with kHoldingMemory as time constant
// (d held/dt = connections - held / kHoldingMemory). It decides who yields when the server is full.
constexpr double kHoldingMemory = 30;
// How much more an address must have held than a newcomer's for an answer in progress of it to go:
// addresses held equally long do not take turns displacing one another on every reconnection.
constexpr double kYieldMargin = 0.5;
// Descriptors a connection may cost at once: its socket, the server's duplicate of it and the file
// being sent; the library keeps up to twice the ceiling open (see start()).
constexpr unsigned kDescriptorsPerConnection = 3 * 2;
constexpr unsigned kOtherDescriptors = 256;  // the rest of the program
constexpr unsigned kLeastConnections = 32;   // the ceiling under the tightest descriptor limit
// The send buffer asked for each connection (the kernel doubles it): enough for a local network's
// round trip at full speed, so that many clients that do not read hold little memory.
constexpr int kSendBuffer = 128 * 1024;

std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!address) return {};
  if (address->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

// --- Byte ranges ---

struct ByteRange {
  uint64_t first, last;  // inclusive
};

std::optional<uint64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

std::string trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// The satisfiable ranges a Range header asks for in a body of `size` bytes: nullopt when there is
// no header or it cannot be read (the whole body is sent), empty when none is satisfiable (416).
std::optional<std::vector<ByteRange>> rangesOf(const std::optional<std::string>& header, uint64_t size) {
  const std::string prefix = "bytes=";
  if (!header || header->size() <= prefix.size() || header->compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  std::vector<ByteRange> ranges;
  size_t specs = 0;
  for (size_t from = prefix.size(); from <= header->size();) {
    size_t comma = header->find(',', from);
    if (comma == std::string::npos) comma = header->size();
    const std::string spec = trimmed(header->substr(from, comma - from));
    from = comma + 1;
    if (++specs > kMaxRanges) return std::nullopt;
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::string firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
    if (firstText.empty()) {  // the last n bytes
      const auto n = number(lastText);
      if (!n) return std::nullopt;
      if (*n > 0 && size > 0) ranges.push_back({size - std::min(*n, size), size - 1});
      continue;
    }
    const auto first = number(firstText);
    const auto last = lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(lastText);
    if (!first || !last || *last < *first) return std::nullopt;
    if (*first < size) ranges.push_back({*first, std::min(*last, size - 1)});
  }
  return ranges;
}

// Where the bytes of an answer come from: an open file or an in-memory body.
struct Source {
  std::shared_ptr<HTTPResponse::OpenFile> file;
  std::shared_ptr<const std::vector<uint8_t>> body;
  uint64_t size = 0;

  MHD_Response* slice(uint64_t offset, uint64_t length) const {
    if (file) {
      const int fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);  // the response closes its own
      if (fd < 0) return nullptr;
      MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, offset);
      if (!response) ::close(fd);
      return response;
    }
    // The response keeps the body alive (no copy): a page is sent from the bytes it was written in.
    auto* held = new std::shared_ptr<const std::vector<uint8_t>>(body);
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(length), const_cast<uint8_t*>(body->data() + offset),
        [](void* cls) { delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(cls); }, held);
    if (!response) delete held;
    return response;
  }
  // Copies up to `length` bytes from `offset`; the count copied, 0 when the file cannot be read.
  size_t read(uint64_t offset, char* out, size_t length) const {
    if (!file) {
      std::memcpy(out, body->data() + offset, length);
      return length;
    }
    for (;;) {
      const ssize_t got = ::pread(file->fd, out, length, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? 0 : size_t(got);
    }
  }
};

// A multipart/byteranges body: the parts' heads and their slices of the source, one after another.
struct Multipart {
  struct Piece {
    std::string text;     // a part's head (or the closing line) when not a slice
    uint64_t offset = 0;  // of a slice in the source
    uint64_t length = 0;
  };
  Source source;
  std::vector<Piece> pieces;
  uint64_t total = 0;

  static ssize_t read(void* cls, uint64_t position, char* out, size_t max) {
    const auto* self = static_cast<const Multipart*>(cls);
    uint64_t start = 0;
    for (const Piece& piece : self->pieces) {
      const uint64_t length = piece.text.empty() ? piece.length : piece.text.size();
      if (position < start + length) {
        const uint64_t within = position - start;
        const size_t n = size_t(std::min<uint64_t>(max, length - within));
        if (!piece.text.empty()) {
          std::memcpy(out, piece.text.data() + within, n);
          return ssize_t(n);
        }
        const size_t got = self->source.read(piece.offset + within, out, n);
        return got == 0 ? MHD_CONTENT_READER_END_WITH_ERROR : ssize_t(got);
      }
      start += length;
    }
    return MHD_CONTENT_READER_END_OF_STREAM;
  }
  static void free(void* cls) { delete static_cast<Multipart*>(cls); }
};

struct Built {
  MHD_Response* response = nullptr;
  unsigned status = 500;
};

Built emptyAnswer(unsigned status) {
  return {MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT), status};
}

// The library's response for the handler's answer: the file checked, a Range honoured on a 200, the
// handler's headers added.
Built build(HTTPResponse& answer, const std::optional<std::string>& rangeHeader) {
  Source source;
  const std::shared_ptr<HTTPResponse::OpenFile>& file = answer.openFile;
  const bool hasContent = file || answer.status == 200 || !answer.body.empty();
  if (file) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return emptyAnswer(404);
    source.file = file;
    source.size = uint64_t(st.st_size);
  } else {
    source.size = answer.body.size();
    // Taken, not copied; its buffer is kept for a later body once the answer is sent.
    source.body = std::shared_ptr<const std::vector<uint8_t>>(new std::vector<uint8_t>(std::move(answer.body)),
                                                              &releaseBody);
  }
  const std::string contentType =
      !hasContent ? std::string() : answer.contentType.empty() ? "application/octet-stream" : answer.contentType;

  Built built;
  built.status = unsigned(answer.status);
  std::optional<std::vector<ByteRange>> ranges;
  if (answer.status == 200) ranges = rangesOf(rangeHeader, source.size);
  std::string contentRange;
  std::string partType = contentType;
  if (ranges && ranges->empty()) {
    built = emptyAnswer(416);
    MHD_add_response_header(built.response, "Content-Range", ("bytes */" + std::to_string(source.size)).c_str());
    return built;
  }
  if (ranges && ranges->size() == 1) {
    const ByteRange r = ranges->front();
    built.status = 206;
    built.response = source.slice(r.first, r.last - r.first + 1);
    contentRange = "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(source.size);
  } else if (ranges) {
    static std::atomic<uint64_t> boundaries{0};
    char boundary[40];
    std::snprintf(boundary, sizeof boundary, "murmelio-%016llx-%llx", static_cast<unsigned long long>(::getpid()),
                  static_cast<unsigned long long>(++boundaries));
    auto* body = new Multipart;
    body->source = source;
    for (const ByteRange& r : *ranges) {
      body->pieces.push_back({std::string("\r\n--") + boundary + "\r\nContent-Type: " + contentType +
                              "\r\nContent-Range: bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) +
                              "/" + std::to_string(source.size) + "\r\n\r\n"});
      body->pieces.push_back({std::string(), r.first, r.last - r.first + 1});
    }
    body->pieces.push_back({std::string("\r\n--") + boundary + "--\r\n"});
    for (const auto& piece : body->pieces) body->total += piece.text.empty() ? piece.length : piece.text.size();
    built.status = 206;
    built.response = MHD_create_response_from_callback(body->total, 64 * 1024, &Multipart::read, body, &Multipart::free);
    if (!built.response) delete body;
    partType = std::string("multipart/byteranges; boundary=") + boundary;
  } else {
    built.response = source.slice(0, source.size);
  }
  if (!built.response) return emptyAnswer(500);
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(built.response, name.c_str(), value.c_str());
  if (!partType.empty()) MHD_add_response_header(built.response, "Content-Type", partType.c_str());
  if (!contentRange.empty()) MHD_add_response_header(built.response, "Content-Range", contentRange.c_str());
  if (answer.status == 200) MHD_add_response_header(built.response, "Accept-Ranges", "bytes");
  return built;
}

struct Job;

// One client address, as the server's bounds see it; guarded by the server's mutex. Kept while it
// holds a connection or its holding has not faded away, so that ending and reopening connections
// does not make an address new again.
struct Address {
  unsigned connections = 0;  // not ended
  double held = 0;           // fading connection-seconds, as of `at`
  Clock::time_point at;

  // Brings `held` up to `now`.
  void settle(Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - at).count();
    if (elapsed <= 0) return;
    const double fade = std::exp(-elapsed / kHoldingMemory);
    held = held * fade + connections * kHoldingMemory * (1 - fade);
    at = now;
  }
};

// One client connection, as the server's bounds see it. Created and ended on the event thread;
// its fields are guarded by the server's mutex.
struct Connection {
  MHD_Connection* mhd = nullptr;
  int fd = -1;  // a duplicate of the socket: shutting it down never reaches a descriptor number used again
  std::string address;
  Address* from = nullptr;  // its entry in the server's addresses (kept while it has connections)
  uint64_t order = 0;
  Clock::time_point since;                      // opened, or its last request answered
  std::optional<Clock::time_point> requestLine;  // when the current request's line arrived
  bool busy = false;   // its request's head is in: the request is being answered
  bool ended = false;  // shut down by the server (counted off already)
  unsigned requests = 0;
  std::string target;
  std::shared_ptr<Job> job;  // the handler's work while the connection is set aside
};

// A request handed to the workers while its connection is suspended.
struct Job {
  MHD_Connection* mhd = nullptr;
  HTTPRequest request;
  std::optional<std::string> range;
  bool cancelled = false;  // the server stops: answered 503 without the handler
  bool done = false;
  Built result;
};

}  // namespace

struct HTTPServer::Impl {
  Handler handler;
  MHD_Daemon* daemon = nullptr;
  int listenSocket = -1;

  std::mutex mutex;
  std::condition_variable wake;     // workers: a job, or the stop
  std::condition_variable tick;     // the watchdog: the stop
  std::condition_variable settled;  // stop() waits for suspended connections to be answered
  std::deque<std::shared_ptr<Job>> queue;
  bool stopping = false;
  size_t setAside = 0;  // suspended connections whose answer is not yet queued (a cancelled one's not yet sent)
  std::set<Connection*> open;
  std::map<std::string, Address> addresses;
  unsigned live = 0;
  unsigned ceiling = HTTPServer::kMaxConnections;
  std::function<void(const HTTPRequest&)> queueGapHook;
  uint64_t nextOrder = 0;
  std::vector<std::thread> workers;
  std::thread watchdog;

  // Counts a connection off its address (the address's holding so far kept).
  void release(Connection* c, Clock::time_point now) {
    c->from->settle(now);
    --c->from->connections;
    --live;
  }

  void end(Connection* c) {
    if (c->ended) return;
    c->ended = true;
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    release(c, Clock::now());
  }

  // Forgets the addresses that hold nothing and whose holding has faded.
  void prune(Clock::time_point now) {
    for (auto it = addresses.begin(); it != addresses.end();) {
      Address& a = it->second;
      a.settle(now);
      if (a.connections == 0 && a.held < 0.01) it = addresses.erase(it);
      else ++it;
    }
  }

  // Whether `a` yields before `b`: the address holding more connections, then the one that has held
  // more lately, then an idle connection (not being answered) before an answer in progress, then the
  // connection held longest.
  static bool yieldsBefore(const Connection* a, const Connection* b) {
    if (a->from->connections != b->from->connections) return a->from->connections > b->from->connections;
    if (a->from->held != b->from->held) return a->from->held > b->from->held;
    if (a->busy != b->busy) return !a->busy;
    return a->since != b->since ? a->since < b->since : a->order < b->order;
  }

  // The connection that makes room for `newcomer`, never one whose handler is running. With
  // `ownOnly`, the oldest idle connection of its own address. Else the first in yieldsBefore's
  // order of those whose address holds more connections than the newcomer's or has held more
  // lately by kYieldMargin (holdings as of `now`, the newcomer's settled already).
  Connection* victim(const Connection* newcomer, bool ownOnly, Clock::time_point now) {
    const Address* mine = newcomer->from;
    Connection* best = nullptr;
    for (Connection* c : open) {
      if (c == newcomer || c->ended || c->job) continue;
      c->from->settle(now);
      if (ownOnly ? c->from != mine || c->busy
                  : !(c->from->connections > mine->connections || c->from->held > mine->held + kYieldMargin))
        continue;
      if (!best || yieldsBefore(c, best)) best = c;
    }
    return best;
  }

  void refuse(Connection* c) {
    static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (c->fd >= 0) (void)::send(c->fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    end(c);
  }

  void admit(Connection* c) {
    const auto now = Clock::now();
    c->order = nextOrder++;
    c->since = now;
    open.insert(c);
    Address& from = addresses[c->address];
    from.settle(now);
    from.at = now;
    ++from.connections;
    c->from = &from;
    ++live;
    if (from.connections > kConnectionsPerAddress) {
      if (Connection* v = victim(c, true, now)) end(v);
      else return refuse(c);
    }
    if (live > ceiling) {
      if (Connection* v = victim(c, false, now)) end(v);
      else refuse(c);
    }
  }

  static void onConnection(void* cls, MHD_Connection* mhd, void** context, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      c->mhd = mhd;
      if (const auto* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        c->fd = ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0);
        // A bounded send queue: otherwise the kernel grows it toward megabytes for every stalled
        // reader, and the event thread spends its time filling them (see kSendBuffer).
        ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
      }
      if (const auto* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        c->address = addressText(info->client_addr);
      *context = c;
      std::lock_guard lock(self->mutex);
      self->admit(c);
      return;
    }
    auto* c = static_cast<Connection*>(*context);
    if (!c) return;
    *context = nullptr;
    {
      std::lock_guard lock(self->mutex);
      self->forget(c);
      if (!c->ended) self->release(c, Clock::now());
      self->open.erase(c);
    }
    if (c->fd >= 0) ::close(c->fd);
    delete c;
  }

  // Drops the answer a connection never took (it ended after its handler's work was done).
  void forget(Connection* c) {
    if (!c->job) return;
    if (c->job->done && c->job->result.response) MHD_destroy_response(c->job->result.response);
    c->job.reset();
    --setAside;
    settled.notify_all();
  }

  static void* onRequestLine(void* cls, const char* uri, MHD_Connection* mhd) {
    auto* self = static_cast<Impl*>(cls);
    const auto* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* c = info ? static_cast<Connection*>(info->socket_context) : nullptr;
    if (!c) return nullptr;
    std::lock_guard lock(self->mutex);
    c->target = uri ? uri : "";
    c->requestLine = Clock::now();
    return c;
  }

  static void onCompleted(void* cls, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    auto* c = static_cast<Connection*>(*requestContext);
    if (!c) return;
    std::lock_guard lock(self->mutex);
    self->forget(c);
    c->busy = false;
    c->requestLine.reset();
    c->target.clear();
    c->since = Clock::now();
  }

  static MHD_Result answer(MHD_Connection* mhd, Built built, bool close) {
    if (!built.response) return MHD_NO;
    if (close) MHD_add_response_header(built.response, "Connection", "close");
    const MHD_Result result = MHD_queue_response(mhd, built.status, built.response);
    MHD_destroy_response(built.response);
    return result;
  }

  static MHD_Result onRequest(void* cls, MHD_Connection* mhd, const char*, const char* method, const char*,
                              const char*, size_t* uploadSize, void** requestContext) {
    auto* self = static_cast<Impl*>(cls);
    auto* c = static_cast<Connection*>(*requestContext);
    if (!c) return MHD_NO;
    std::unique_lock lock(self->mutex);
    if (c->job) {  // back from the workers
      if (!c->job->done) return MHD_YES;
      Built built = c->job->result;
      c->job->result.response = nullptr;
      // The answer to a job that stop() cancelled stays counted until it is sent (onCompleted), so
      // that stop() does not close its connection before.
      const bool cancelled = c->job->cancelled;
      if (!cancelled) self->forget(c);
      const bool close = cancelled || c->requests >= kRequestsPerConnection;
      lock.unlock();
      return answer(mhd, built, close);
    }
    const std::string verb = method ? method : "";
    if (!c->busy) {  // the head is in; the request is whole at the next call
      c->busy = true;
      ++c->requests;
      if (verb == "GET" || verb == "HEAD") return MHD_YES;
      // Answered before any body is read, so the connection ends after it.
      lock.unlock();
      Built refused = emptyAnswer(405);
      MHD_add_response_header(refused.response, "Allow", "GET, HEAD");
      return answer(mhd, refused, true);
    }
    if (uploadSize && *uploadSize > 0) {  // a body sent with a GET is read and dropped
      *uploadSize = 0;
      return MHD_YES;
    }
    if (self->stopping) {
      lock.unlock();
      return answer(mhd, emptyAnswer(503), true);
    }
    auto job = std::make_shared<Job>();
    job->mhd = mhd;
    job->request.method = verb;
    job->request.target = c->target;
    job->request.remoteAddress = c->address;
    if (const char* value = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "Authorization"))
      job->request.authorization = value;
    if (const char* value = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "Range")) job->range = value;
    c->job = job;
    ++self->setAside;
    lock.unlock();
    // Suspended before the workers can see the job, so that no worker resumes it first.
    MHD_suspend_connection(mhd);
    if (self->queueGapHook) self->queueGapHook(job->request);
    lock.lock();
    if (self->stopping) {
      // stop() came in between: the workers may have ended already, so nobody would resume the
      // connection. It is answered 503 here, as the workers answer the jobs that stop() cancels.
      job->result = emptyAnswer(503);
      job->cancelled = job->done = true;
      lock.unlock();
      MHD_resume_connection(mhd);
      return MHD_YES;
    }
    self->queue.push_back(job);
    self->wake.notify_one();
    return MHD_YES;
  }

  void work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !queue.empty() || stopping; });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      Built built;
      if (job->cancelled) {
        built = emptyAnswer(503);
      } else {
        HTTPResponse answer;
        try {
          answer = handler ? handler(job->request) : HTTPResponse::notFound();
        } catch (...) {
          answer = HTTPResponse{};
          answer.status = 500;
        }
        built = build(answer, job->range);
      }
      {
        std::lock_guard lock(mutex);
        job->result = built;
        job->done = true;
      }
      MHD_resume_connection(job->mhd);
    }
  }

  // Ends connections whose request line or head takes longer than allowed (a client that trickles
  // bytes keeps the library's inactivity timeout from running out).
  void watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      tick.wait_for(lock, std::chrono::milliseconds(250));
      const auto now = Clock::now();
      prune(now);
      for (Connection* c : open) {
        if (c->ended || c->busy) continue;
        if (c->requestLine ? now - *c->requestLine > kHeaderTime : now - c->since > kIdleTime + kHeaderTime) end(c);
      }
    }
  }
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { stop(); }

bool HTTPServer::start(std::string* error) {
  stop();
  auto fail = [&](int sock) {
    const std::string reason = std::string("Cannot listen on port ") + std::to_string(port_) + ": " + std::strerror(errno);
    if (sock >= 0) ::close(sock);
    NSLog("%@", reason);
    if (error) *error = reason;
    return false;
  };
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, bindAddress_.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port_);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, bindAddress_.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port_);
    length = sizeof *v6;
  } else {
    errno = EINVAL;
    return fail(-1);
  }
  const int sock = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return fail(-1);
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(sock, SOMAXCONN) != 0)
    return fail(sock);
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  const uint16_t port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  auto impl = std::make_unique<Impl>();
  impl->handler = handler_;
  impl->listenSocket = sock;
  impl->queueGapHook = queueGapHook_;
  impl->ceiling = connectionCeiling();
  Impl* self = impl.get();
  // The library's own bound is twice ours: connections shut down to make room are counted by it
  // until the event thread has closed them.
  // The event thread takes the name of the thread that starts it: named for a while, so that the
  // server's threads can be told apart (top -H, tests).
  char callerName[16] = {};
  ::prctl(PR_GET_NAME, callerName);
  ::prctl(PR_SET_NAME, "http-events");
  impl->daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO, 0, nullptr, nullptr, &Impl::onRequest,
      self, MHD_OPTION_LISTEN_SOCKET, sock, MHD_OPTION_CONNECTION_LIMIT, impl->ceiling * 2,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, self,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, self, MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, self,
      MHD_OPTION_END);
  ::prctl(PR_SET_NAME, callerName);
  if (!impl->daemon) {
    errno = errno ? errno : EINVAL;
    return fail(sock);
  }
  for (unsigned i = 0; i < kWorkers; ++i)
    impl->workers.emplace_back([self] {
      ::prctl(PR_SET_NAME, "http-worker");
      self->work();
    });
  impl->watchdog = std::thread([self] {
    ::prctl(PR_SET_NAME, "http-watchdog");
    self->watch();
  });
  impl_ = std::move(impl);
  listeningPort_ = port;
  return true;
}

void HTTPServer::stop() {
  if (!impl_) return;
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (auto& job : s.queue) job->cancelled = true;
  }
  s.wake.notify_all();
  s.tick.notify_all();
  const int listening = MHD_quiesce_daemon(s.daemon);
  // Running handlers finish; waiting requests are answered 503; each suspended connection is resumed.
  for (auto& worker : s.workers) worker.join();
  if (s.watchdog.joinable()) s.watchdog.join();
  {
    std::unique_lock lock(s.mutex);
    s.settled.wait_for(lock, std::chrono::seconds(5), [&] { return s.setAside == 0; });
  }
  MHD_stop_daemon(s.daemon);
  if (listening >= 0) ::close(listening);
  impl_.reset();
  listeningPort_ = 0;
}

bool HTTPServer::isRunning() const { return impl_ != nullptr; }

unsigned HTTPServer::connectionCeiling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kLeastConnections;
  const rlim_t wanted = rlim_t(kMaxConnections) * kDescriptorsPerConnection + kOtherDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return kMaxConnections;
  const rlim_t spare = limit.rlim_cur > kOtherDescriptors ? limit.rlim_cur - kOtherDescriptors : 0;
  return std::max(kLeastConnections, unsigned(spare / kDescriptorsPerConnection));
}

std::string HTTPServer::hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
