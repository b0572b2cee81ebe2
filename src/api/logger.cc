#include "api/logger.h"

#include <ctime>
#include <mutex>

#include "base/mask.h"

namespace api {

namespace {

class StdLogger : public Logger {
 public:
  explicit StdLogger(std::FILE* stream) : stream_(stream) {}

  void Printf(const std::string& line) override {
    if (stream_ == nullptr) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    // The last place a line passes before it leaves the process: whatever a
    // caller forgot to mask is masked here.
    std::string out = stamp + qv::MaskSecrets(line);
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Logger> NewStdLogger(std::FILE* stream) {
  return std::make_shared<StdLogger>(stream);
}

std::shared_ptr<Logger> DiscardLogger() {
  static const std::shared_ptr<Logger> kDiscard = NewStdLogger(nullptr);
  return kDiscard;
}

}  // namespace api
