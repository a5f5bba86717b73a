// Doubles in storage from malloc, grown and shrunk with realloc. A large
// array's pages are then remapped rather than copied, so growing it never
// holds the old and the new storage together; and the storage can be handed
// on as an ExpressionData's matrix, which frees it the same way.
#pragma once

#include <cstddef>
#include <memory>

#include "core/study_records.h"

class ValueStorage {
 public:
  ValueStorage() = default;
  ~ValueStorage() = default;
  ValueStorage(const ValueStorage& other);
  ValueStorage& operator=(const ValueStorage& other);
  ValueStorage(ValueStorage&& other) noexcept;
  ValueStorage& operator=(ValueStorage&& other) noexcept;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  double* data() { return values_.get(); }
  const double* data() const { return values_.get(); }
  double& operator[](std::size_t i) { return values_[i]; }
  const double& operator[](std::size_t i) const { return values_[i]; }
  double* begin() { return data(); }
  double* end() { return data() + size_; }
  const double* begin() const { return data(); }
  const double* end() const { return data() + size_; }

  // As a vector's: new values are 0; std::bad_alloc when the room cannot be had.
  void resize(std::size_t count);
  // `count` values of `value`.
  void assign(std::size_t count, double value);
  void assign(const double* values, std::size_t count);
  // The size becomes `count`; values past the old size are left unwritten,
  // for a caller that fills them all. The room grows by half again at
  // least, so that rows added one batch at a time move the pages rarely.
  // False when the room cannot be had (the values so far are kept).
  bool growUnfilled(std::size_t count);
  // Gives room beyond the size back to the system.
  void shrinkToFit();
  // The storage, for an ExpressionData's matrix; this is left empty.
  std::unique_ptr<double[], FreeStorage> release();
  void clear() { *this = ValueStorage(); }

 private:
  bool reallocate(std::size_t capacity);

  std::unique_ptr<double[], FreeStorage> values_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
