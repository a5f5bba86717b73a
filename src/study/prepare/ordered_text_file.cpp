#include "study/prepare/ordered_text_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/parallel_loops.h"

namespace {

// What the makers, the writer and the checksum tell one another, each
// waking only those a change concerns. A block's place in the ring is free
// again once the writer and the checksum are both past it.
struct RingState {
  explicit RingState(const OrderedTextPlan& plan, bool summed)
      : texts(std::max<std::size_t>(std::min(plan.heldBlocks, plan.blocks), 1)),
        roomOrStop(texts.size()),
        made(plan.blocks, 0),
        summedBlocks(summed ? 0 : plan.blocks) {}

  std::vector<std::string> texts;  // block b in texts[b % size]
  std::mutex mutex;
  std::condition_variable madeOrStop;               // the writer and the checksum wait here
  std::vector<std::condition_variable> roomOrStop;  // the maker of a place's next block waits here
  std::vector<char> made;         // under `mutex`
  std::size_t writtenBlocks = 0;  // under `mutex`: blocks 0 .. writtenBlocks-1 are written
  std::size_t summedBlocks = 0;   // under `mutex`: and those taken into the checksum
  bool stopped = false;           // under `mutex`: a write failed, or the making ended early

  std::string& textOf(std::size_t block) { return texts[block % texts.size()]; }

  // Waits until block `block` is made, false when stopped first.
  bool awaitMade(std::size_t block) {
    std::unique_lock<std::mutex> lock(mutex);
    madeOrStop.wait(lock, [&] { return stopped || made[block] != 0; });
    return !stopped;
  }
  // Waits until the ring has room for block `block`, false when stopped first.
  bool awaitRoom(std::size_t block) {
    std::unique_lock<std::mutex> lock(mutex);
    roomOrStop[block % texts.size()].wait(
        lock, [&] { return stopped || block < texts.size() + std::min(writtenBlocks, summedBlocks); });
    return !stopped;
  }
  void noteMade(std::size_t block) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      made[block] = 1;
    }
    madeOrStop.notify_all();
  }
  // The writer (or the checksum) is past block `block`: when the other is
  // too, the block's place is free for the block a ring later.
  void notePassed(std::size_t block, std::size_t& passedBlocks) {
    std::size_t freed = 0;
    bool room = false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      const std::size_t before = std::min(writtenBlocks, summedBlocks);
      passedBlocks = block + 1;
      room = std::min(writtenBlocks, summedBlocks) > before;
      freed = before;
    }
    if (room) roomOrStop[freed % texts.size()].notify_all();
  }
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    madeOrStop.notify_all();
    for (std::condition_variable& place : roomOrStop) place.notify_all();
  }
};

// Stops the ring however the making ends, so the writer and the checksum
// never wait for a block that will not come.
struct StopWhenLeft {
  RingState& ring;
  ~StopWhenLeft() { ring.stop(); }
};

}  // namespace

bool writeBlocksInOrder(FolderFileWriter& file, const OrderedTextPlan& plan, const BlockText& makeBlock,
                        Sha256Stream* checksum, FileDigest* digest, std::string& error) {
  const bool summed = checksum != nullptr && digest != nullptr;
  RingState ring(plan, summed);
  bool written = true;
  std::string writeError;
  // Declared before the stop, so joined after it.
  std::jthread writer, summer;
  const StopWhenLeft stopWhenLeft{ring};
  writer = std::jthread([&] {
    for (std::size_t b = 0; b < plan.blocks && ring.awaitMade(b); ++b) {
      if (!file.write(ring.textOf(b), writeError)) {
        written = false;
        ring.stop();
        return;
      }
      ring.notePassed(b, ring.writtenBlocks);
    }
  });
  if (summed)
    summer = std::jthread([&] {
      for (std::size_t b = 0; b < plan.blocks && ring.awaitMade(b); ++b) {
        const std::string& text = ring.textOf(b);
        checksum->add(text.data(), text.size());
        ring.notePassed(b, ring.summedBlocks);
      }
    });
  // Blocks are handed out in ascending order, so the lowest one still being
  // made always finds room: the writer and the checksum can reach it.
  parallelUnits(static_cast<std::int64_t>(plan.blocks), plan.threads, [&](std::int64_t unit, int) {
    const std::size_t b = static_cast<std::size_t>(unit);
    if (!ring.awaitRoom(b)) return;
    std::string& text = ring.textOf(b);
    text.clear();
    try {
      makeBlock(b, text);
    } catch (...) {
      // The others would wait for this block's place for ever.
      ring.stop();
      throw;
    }
    ring.noteMade(b);
  });
  writer.join();
  if (!written) {
    error = writeError;
    return false;
  }
  // The file is synced and renamed while the checksum takes its last blocks.
  const bool committed = file.commit(error);
  if (summer.joinable()) summer.join();
  if (!committed) return false;
  if (summed) {
    digest->size = checksum->bytes();
    digest->sha256 = checksum->finish();  // empty when SHA-256 was not to be had
  }
  return true;
}
