#pragma once
// The bound on the publisher's on-disk store: the bytes of the chunks that
// wait in it for the broker, against the limit (--mqtt-store-max). The
// count comes from a scan of the store's folder when the publisher starts
// and whenever nothing of this run is on its way, and from the chunks this
// run adds and the broker acknowledges in between.
#include <cstdint>

namespace kestrin::bus {

constexpr std::uint64_t default_store_max = std::uint64_t{1} << 30;  // 1 GiB
// The share of the limit at which the publisher warns.
constexpr unsigned store_warning_percent = 80;

class StoreBudget {
  public:
    enum class Level { ok, warning, full };

    explicit StoreBudget(std::uint64_t limit) : limit_(limit) {}

    void set_used(std::uint64_t bytes) { used_ = bytes; }
    void add(std::uint64_t bytes) { used_ += bytes; }
    void remove(std::uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

    // Whether a chunk of this many bytes still goes in.
    bool fits(std::uint64_t bytes) const { return used_ + bytes <= limit_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t limit() const { return limit_; }
    Level level() const;

    // The level, when it differs from the one last taken (so that each
    // crossing of the warning mark or the limit is said once).
    bool level_changed(Level& now);

  private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    Level said_ = Level::ok;
};

}  // namespace kestrin::bus
