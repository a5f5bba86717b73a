/*
 * Keeps one malloc block and its size and capacity in step. When realloc fails, the old block
 * stays owned: growUnfilled then returns false, while resize and assign throw. Moves and release
 * zero the source's counts along with its pointer.
 */
#include "core/value_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

ValueStorage::ValueStorage(const ValueStorage& other) { assign(other.data(), other.size()); }

ValueStorage& ValueStorage::operator=(const ValueStorage& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

ValueStorage::ValueStorage(ValueStorage&& other) noexcept
    : values_(std::move(other.values_)), size_(other.size_), capacity_(other.capacity_) {
  other.size_ = 0;
  other.capacity_ = 0;
}

ValueStorage& ValueStorage::operator=(ValueStorage&& other) noexcept {
  values_ = std::move(other.values_);
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.size_ = 0;
  other.capacity_ = 0;
  return *this;
}

bool ValueStorage::reallocate(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(double)) return false;
  // Zero bytes could make realloc free the block. On success the old pointer is already dead, so
  // it is released rather than freed a second time.
  void* moved = std::realloc(values_.get(), std::max<std::size_t>(capacity, 1) * sizeof(double));
  if (moved == nullptr) return false;
  (void)values_.release();
  values_.reset(static_cast<double*>(moved));
  capacity_ = capacity;
  return true;
}

bool ValueStorage::growUnfilled(std::size_t count) {
  if (count > capacity_) {
    // With capacity 100, a count of 101 asks for 150, then for just 101 if that is refused.
    const std::size_t wider = capacity_ + capacity_ / 2;
    if (!reallocate(std::max(count, wider)) && !reallocate(count)) return false;
  }
  size_ = count;
  return true;
}

void ValueStorage::resize(std::size_t count) {
  const std::size_t old = size_;
  if (count > capacity_ && !reallocate(count)) throw std::bad_alloc();
  if (count > old) std::fill(values_.get() + old, values_.get() + count, 0.0);
  size_ = count;
}

void ValueStorage::assign(std::size_t count, double value) {
  size_ = 0;
  resize(count);
  std::fill(begin(), end(), value);
}

void ValueStorage::assign(const double* values, std::size_t count) {
  // The source must lie outside this storage, which reallocation may move.
  if (count > capacity_ && !reallocate(count)) throw std::bad_alloc();
  if (count > 0) std::memcpy(values_.get(), values, count * sizeof(double));
  size_ = count;
}

void ValueStorage::shrinkToFit() {
  // A refused shrink changes nothing; an empty array keeps its room.
  if (capacity_ > size_ && size_ > 0) (void)reallocate(size_);
}

std::unique_ptr<double[], FreeStorage> ValueStorage::release() {
  size_ = 0;
  capacity_ = 0;
  return std::move(values_);
}
