#pragma once
// kestrin_archive's subscriber: the broker's raw chunks of every unit into
// the unit folders (unit_archive.h). The MQTT client delivers on its own
// thread; each chunk is written there as it arrives, so that it is in the
// file before the next one is taken, and the run's loop only syncs the
// files, reconnects after an outage and reports.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/kestrin_archive/archive_options.h"

namespace kestrin {

class Archiver {
  public:
    using Say = std::function<void(const std::string& line)>;

    explicit Archiver(Say say);
    ~Archiver();
    Archiver(const Archiver&) = delete;
    Archiver& operator=(const Archiver&) = delete;

    // Reads the credentials and starts connecting. False and error().
    bool start(const ArchiveOptions& o);
    // The loop's turn (every 100 ms or so): sync, reconnect, report. False
    // once the archive cannot go on (a file failed, the broker refused).
    bool tick();
    // Syncs and disconnects.
    bool finish();

    const std::string& error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace kestrin
