#pragma once

// Downloads: the file name offered in the save dialog, the temporary file the data is written
// to, whether the data is all there, where the finished file lands, and the queue of
// downloads waiting for the dialog.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pane {

// The engine's suggested name made safe as one file name in a folder: no folders, no control
// characters, no leading dot or trailing spaces and dots, at most 255 bytes with the extension
// kept; "download" when nothing is left.
std::string clean_file_name(std::string_view suggested);

// "name (n).ext", for a name that is taken.
std::string numbered_name(std::string_view name, int n);

// The template (for mkstemp) of the hidden file a download to `final_name` is written to
// first, in the same folder: ".name.XXXXXX.part".
std::string partial_template(std::string_view final_name);

// True when every byte the server announced arrived. An unknown length (negative or zero) or
// an encoded body, whose announced length counts the encoded bytes, cannot be checked.
bool received_all(std::int64_t announced, std::uint64_t received, bool encoded);

// The line a running download shows: "name — 1.0 MB of 4.2 MB", or without the total when
// the server announced none.
std::string progress_text(std::string_view name, std::uint64_t received, std::int64_t announced);

// How far it is in tenths (0 to 10), or nothing when the total is unknown.
std::optional<int> progress_tenths(std::uint64_t received, std::int64_t announced);

// Moves the finished temporary file to its name. An existing file is replaced only when the
// user confirmed that in the dialog; otherwise the first free "name (n).ext" is taken.
// Gives the path the file landed at, or nothing (errno set) when it could not be moved.
std::optional<std::string> place_download(const std::string& partial, const std::string& path,
                                          bool replace_confirmed);

// Downloads waiting for their turn at the save dialog: one at a time, at most `limit` waiting.
template <class T>
class DownloadQueue {
 public:
  explicit DownloadQueue(std::size_t limit) : limit_(limit) {}
  // False when the queue is full and the download must be refused.
  bool push(T item) {
    if (waiting_.size() >= limit_) return false;
    waiting_.push_back(std::move(item));
    return true;
  }
  // The next download to ask about, unless one is being asked about.
  std::optional<T> next() {
    if (busy_ || waiting_.empty()) return std::nullopt;
    busy_ = true;
    T item = std::move(waiting_.front());
    waiting_.pop_front();
    return item;
  }
  void done() { busy_ = false; }
  bool busy() const { return busy_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::size_t limit_;
  bool busy_ = false;
  std::deque<T> waiting_;
};

}  // namespace pane
