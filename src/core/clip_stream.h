// The clips that a list names, each with its file's first bytes, in list
// order: what reading the list line by line and ReadClip on each name
// gives, to the byte and the note.
//
// Where the files come slowly (a cold disk, a stick, a share: measured as
// the run goes), the files of the lines ahead are read ahead (read_ahead.h)
// while the one in hand is used. Their names are planned from the folders'
// listings, in list order, and only a file that its listing calls a plain
// one is read ahead (a link, a named pipe or a folder waits for its turn);
// nothing is told ahead: any name whose file the plan does not open is
// found, when its turn comes, exactly as ReadClip finds it. Where the files
// are at hand, nothing is read ahead.
#ifndef SONABIND_CORE_CLIP_STREAM_H_
#define SONABIND_CORE_CLIP_STREAM_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "aligned_block.h"
#include "clip_file.h"
#include "list_reader.h"
#include "name_match.h"
#include "read_ahead.h"

// One line's clip.
struct ListedClip {
  std::uint64_t line = 0;  // its line in the list, from 1
  std::string clip_name;
  std::string file_name;  // the clip name and ".WAV"
  ClipStatus status = ClipStatus::kNotFound;
  ClipFileReport read;
};

class ClipStream {
 public:
  // Streams the clips that list names, found by matcher. The stream reads
  // the list ahead: its line is not the clip's (ListedClip::line is). Both
  // are used during the stream's calls only, and may be used between them.
  // A read_ahead given reads ahead from the first line, whatever the
  // files' speed; without one, the host's is set up once they prove slow.
  ClipStream(ListReader* list, NameMatcher* matcher,
             std::unique_ptr<ReadAhead> read_ahead = nullptr);
  ClipStream(const ClipStream&) = delete;
  ClipStream& operator=(const ClipStream&) = delete;
  ~ClipStream();

  // The next line's clip (kName), its first bytes in room, which holds
  // kMaxClipSize; kEnd after the last line; kError, with *error set, when
  // reading the list fails there.
  ListStatus Next(unsigned char* room, ListedClip* clip, std::string* error);

  // The next line's clip name alone, its file not read: kName, kEnd or
  // kError as Next gives them.
  ListStatus NextName(std::string* clip_name, std::string* error);

  // From now on every clip read tells its file's identity
  // (ClipFileReport::identified): a clip read ahead is looked at too, at a
  // cost, or else read again in its turn.
  void IdentifyFiles() { identify_ = true; }

 private:
  // A line read ahead, and its file's read, if one was started.
  struct Ahead {
    ListStatus status = ListStatus::kName;
    std::string error;
    std::uint64_t line = 0;
    std::string clip_name;
    std::string path;      // the file planned for it
    bool started = false;  // that file is being read ahead
  };

  // What a read started ahead came to.
  enum class AheadResult {
    kClip,       // the clip holds what ReadClip would have given
    kNotOpened,  // the planned file did not open: ReadClip must tell why
    kFailed,     // the read-ahead itself failed, and is dropped
  };

  // How fast the files read in turn come. The first clips are timed one
  // by one, so that a slow disk shows at once, and the rest in long
  // batches: two looks at the clock for many clips, which a run whose
  // files are at hand does not notice. A batch in which a folder was
  // listed tells nothing of the files, and is not judged.
  class FileSpeed {
   public:
    // Before a clip is read in its turn, with the folders listed so far.
    void Before(std::size_t folders);
    // After it, with the folders listed by then; true once the files have
    // proved slow.
    bool After(std::size_t folders);

   private:
    using Clock = std::chrono::steady_clock;
    bool OneClip(Clock::duration took);
    bool LongBatch(Clock::duration took);

    std::uint64_t clips_ = 0;    // timed so far
    unsigned in_batch_ = 0;      // of the batch under way
    std::size_t folders_ = 0;    // listed when it began
    Clock::time_point began_{};  // of the batch under way
    // The first clips, one by one: their times summed over a few.
    unsigned summed_ = 0;
    Clock::duration sum_{};
    unsigned slow_in_a_row_ = 0;  // of those sums, or of the long batches
  };

  void ReadAheadOfTurn();
  void ReadInTurn(unsigned char* room, ListedClip* clip);
  AheadResult TakeAhead(const Ahead& ahead, unsigned char* room,
                        ListedClip* clip);
  void DropReadAhead();

  ListReader* list_;
  NameMatcher* matcher_;
  std::deque<Ahead> ahead_;
  bool list_done_ = false;  // the list's end or error is in ahead_
  std::unique_ptr<ReadAhead> read_ahead_;
  // The files read in turn are timed until they prove slow, and then read
  // ahead; a read-ahead given from the start is never timed.
  bool watching_;
  FileSpeed speed_;
  AlignedBlock scratch_;   // for the files of names taken alone
  bool identify_ = false;  // every clip read tells its identity
};

#endif  // SONABIND_CORE_CLIP_STREAM_H_
