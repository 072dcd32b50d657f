#pragma once
// Named notifications with synchronous delivery on the posting thread.
// An observer is a token: destroying (or resetting) the token removes the observer, so an object
// that keeps its tokens as members stops observing when it goes away.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct NSNotification {
  std::string name;
  std::shared_ptr<void> object;             // the sender or payload; observers may filter by identity
  std::map<std::string, std::any> userInfo;

  template <class T>
  std::shared_ptr<T> objectAs() const { return std::static_pointer_cast<T>(object); }
};

class NSNotificationCenter {
 public:
  class Token;
  using Block = std::function<void(const NSNotification&)>;

  static NSNotificationCenter& defaultCenter();

  // Observes `name` ("" observes every name); with `object` set, only notifications whose object
  // is that very object are delivered.
  [[nodiscard]] std::shared_ptr<Token> addObserverForName(const std::string& name, Block block,
                                                          const void* object = nullptr);
  void postNotification(const NSNotification& notification);
  void postNotificationName(const std::string& name, std::shared_ptr<void> object = {},
                            std::map<std::string, std::any> userInfo = {});

  class Token {
   public:
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    friend class NSNotificationCenter;
    Token(NSNotificationCenter* center, uint64_t id) : center_(center), id_(id) {}
    NSNotificationCenter* center_;  // the default center lives for the whole process
    uint64_t id_;
  };

 private:
  struct Observer {
    uint64_t id;
    std::string name;
    const void* object;
    std::shared_ptr<Block> block;
  };
  void remove(uint64_t id);
  std::mutex mutex_;
  std::vector<Observer> observers_;
  uint64_t nextId_ = 1;
};
