#pragma once
// A --kml or --gpx file of a live run (a port, a pipe): a whole document on
// the disk at every moment, so that a run killed at any time (SIGKILL, a
// power cut) leaves a track that map programs read. Each piece of the track
// is written where the document's closing tail was, followed by the tail
// for what is there now, in one write that is handed to the system at once;
// sync() has the system put it on the disk, which the run asks for at a
// bounded interval as it does for its other outputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrin {

class LiveTrackFile {
  public:
    LiveTrackFile() = default;
    ~LiveTrackFile();
    LiveTrackFile(const LiveTrackFile&) = delete;
    LiveTrackFile& operator=(const LiveTrackFile&) = delete;

    // Creates the file or cuts it to empty (a name in UTF-8, as the command
    // line gives it). False and the system's reason on failure.
    bool open(const std::string& name, std::string& error);
    // Appends piece to the document's body and puts tail after it; false
    // once a write has failed.
    bool put(const std::string& piece, const std::string& tail);
    // Puts what was written on the disk; false once a write or this failed.
    bool sync();
    // Syncs and closes the file; false when a write failed.
    bool close();

  private:
    std::string name_;
    std::FILE* file_ = nullptr;
    std::size_t tail_size_ = 0;  // the tail at the file's end
    std::uint64_t size_ = 0;     // the file's length
    bool failed_ = false;
};

}  // namespace kestrin
