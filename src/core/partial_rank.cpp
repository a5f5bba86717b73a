#include "core/partial_rank.h"

#include <algorithm>
#include <vector>

namespace {

// Work lists and values with 1-based access, as the procedure is written.
struct Lists {
  const double* x0;
  std::vector<int> L, H;
  int jL = 0, jH = 0;
  double X(int pos) const { return x0[pos - 1]; }
  void toL(int pos) { L[++jL] = pos; }
  void toH(int pos) { H[++jH] = pos; }
};

// Index (into H) of the first of the equal smallest values of H(1..jH).
int smallestOfH(const Lists& s) {
  int best = 1;
  for (int i = 2; i <= s.jH; ++i)
    if (s.X(s.H[i]) < s.X(s.H[best])) best = i;
  return best;
}

void moveSmallestHighToLow(Lists& s) {
  if (s.jH < 1) return;
  const int i = smallestOfH(s);
  s.toL(s.H[i]);
  s.H[i] = s.H[s.jH];
  --s.jH;
}

// r(1..k) from the first k entries of `list` in ascending value, equal values
// keeping their order in the list, with at most `count` entries considered.
void insertionRank(const Lists& s, const std::vector<int>& list, int count, int* r, int k) {
  const int first = std::min(count, k);
  for (int i = 1; i <= first; ++i) {
    const int pos = list[i];
    int j = i - 1;
    while (j >= 1 && s.X(r[j - 1]) > s.X(pos)) {
      r[j] = r[j - 1];
      --j;
    }
    r[j] = pos;
  }
  for (int i = k + 1; i <= count; ++i) {
    const int pos = list[i];
    if (!(s.X(pos) < s.X(r[k - 1]))) continue;
    int j = k - 1;  // the former r(k) drops out
    while (j >= 1 && s.X(r[j - 1]) > s.X(pos)) {
      r[j] = r[j - 1];
      --j;
    }
    r[j] = pos;
  }
}

// Same positions as insertionRank in O(count log count): a stable sort keeps
// equal values in their list order, and the first k of it are what the
// insertion (with its later replacements of r(k)) leaves.
void stableRank(const Lists& s, std::vector<int>& list, int count, int* r, int k) {
  std::stable_sort(list.begin() + 1, list.begin() + 1 + count,
                   [&](int a, int b) { return s.X(a) < s.X(b); });
  const int m = std::min(count, k);
  for (int i = 1; i <= m; ++i) r[i - 1] = list[i];
}

// Appends the positions of entries first..last of `source` (read in order,
// may be the list being refilled) to L when <= p and to H when > p, until L
// holds k entries; after that only the low ones are kept.
void resplit(Lists& s, std::vector<int>& source, int first, int last, double p, int k) {
  int i = first;
  for (; i <= last; ++i) {
    const int pos = source[i];
    if (s.X(pos) <= p) {
      s.toL(pos);
      if (s.jL >= k) {
        ++i;
        break;
      }
    } else {
      s.toH(pos);
    }
  }
  for (; i <= last; ++i) {
    const int pos = source[i];
    if (s.X(pos) <= p) s.toL(pos);
  }
}

void orderThree(const Lists& s, std::vector<int>& v, int a, int m, int f) {
  if (s.X(v[m]) < s.X(v[a])) std::swap(v[a], v[m]);
  if (s.X(v[m]) > s.X(v[f])) {
    std::swap(v[m], v[f]);
    if (s.X(v[m]) < s.X(v[a])) std::swap(v[a], v[m]);
  }
}

template <bool kReference>
void rankSmallest(const double* x, int n, int* r, int k) {
  if (n <= 0 || k <= 0) return;
  if (k > n) k = n;
  if (n == 1) {
    r[0] = 1;
    return;
  }
  Lists s{x, std::vector<int>(n + 2), std::vector<int>(n + 2)};
  if (s.X(2) < s.X(1)) {
    s.L[1] = 2;
    s.H[1] = 1;
  } else {
    s.L[1] = 1;
    s.H[1] = 2;
  }
  if (n == 2) {
    r[0] = s.L[1];
    if (k >= 2) r[1] = s.H[1];
    return;
  }
  if (s.X(3) < s.X(s.H[1])) {
    s.H[2] = s.H[1];
    if (s.X(3) < s.X(s.L[1])) {
      s.H[1] = s.L[1];
      s.L[1] = 3;
    } else {
      s.H[1] = 3;
    }
  } else {
    s.H[2] = 3;
  }
  if (n == 3) {
    const int order[3] = {s.L[1], s.H[1], s.H[2]};
    for (int i = 0; i < k; ++i) r[i] = order[i];
    return;
  }
  if (s.X(n) < s.X(s.H[1])) {
    s.H[3] = s.H[2];
    s.H[2] = s.H[1];
    if (s.X(n) < s.X(s.L[1])) {
      s.H[1] = s.L[1];
      s.L[1] = n;
    } else {
      s.H[1] = n;
    }
  } else {
    s.H[3] = n;
  }
  s.jL = 1;
  s.jH = 3;
  if (n == 4) {
    std::vector<int> four = {0, s.L[1], s.H[1], s.H[2], s.H[3]};
    insertionRank(s, four, 4, r, k);
    return;
  }

  // First partition against a pivot placed so that about k values fall below.
  const double t = 2.0 * k / (n + k);
  const double xl = s.X(s.L[1]);
  double p = xl + t * (s.X(s.H[3]) - xl);
  if (p >= s.X(s.H[1])) {
    p = xl + t * (s.X(s.H[2]) - xl);
    if (p >= s.X(s.H[1])) p = xl + t * (s.X(s.H[1]) - xl);
  }
  double p0 = p;
  int d0 = 0;
  {
    int i = 4;
    for (; i <= n - 1; ++i) {
      if (s.X(i) > p) {
        s.toH(i);
      } else {
        s.toL(i);
        if (s.jL >= k) {
          ++i;
          break;
        }
      }
    }
    for (; i <= n - 1; ++i)
      if (s.X(i) <= p) s.toL(i);
  }

  enum class Finish { sortLow, sortLowDirect };
  Finish finish = Finish::sortLow;
  if (s.jL != k) {
    int jL1 = 0, jH1 = 0, jL2 = 0, jH2 = 0;
    for (;;) {
      if (s.jL == jL2 && s.jH == jH2) {
        if (s.jL >= k) {
          int c = s.L[s.jL];
          for (int i = 1; i <= s.jL; ++i)
            if (s.X(s.L[i]) > s.X(c)) std::swap(s.L[i], c);
          --s.jL;
        } else {
          if (s.jH < 1) break;  // nothing left to supply; cannot happen for k <= n
          moveSmallestHighToLow(s);
        }
      }
      jL2 = jL1;
      jL1 = s.jL;
      jH2 = jH1;
      jH1 = s.jH;
      const int e = k - s.jL;
      if (e < -5) {
        const int f = s.jL;
        const int m = (d0 + 1 + s.jL) / 2;
        orderThree(s, s.L, d0 + 1, m, f);
        const double x1 = s.X(s.L[1]);
        const double xf = s.X(s.L[f]);
        p = x1 + (xf - x1) * k / (s.jL + k);
        if (d0 >= 1 && p0 >= p) p = p0 + (xf - p0) * (2 * k - d0) / (s.jL + k);
        s.jH = 0;
        s.jL = d0;
        resplit(s, s.L, d0 + 1, f, p, k);
        if (s.jL == k) break;
        continue;
      }
      if (e <= 1) break;
      if (s.jH >= 4) {
        const int f = s.jH;
        orderThree(s, s.H, 1, 2, f);
        p0 = p;
        d0 = s.jL;
        s.toL(s.H[1]);
        const double h1 = s.X(s.H[1]);
        p = h1 + (s.X(s.H[f]) - h1) * e / (k + 1);
        s.jH = 0;
        resplit(s, s.H, 2, f, p, k);
        if (s.jL == k) break;
        continue;
      }
      if (s.jH == 3) {
        orderThree(s, s.H, 1, 2, 3);
        for (int i = 1; i <= 3 && s.jL < k; ++i) s.toL(s.H[i]);
        finish = Finish::sortLowDirect;
        break;
      }
      if (s.jH == 2) {
        if (s.X(s.H[1]) <= s.X(s.H[2])) {
          s.toL(s.H[1]);
          s.toL(s.H[2]);
        } else {
          s.toL(s.H[2]);
          s.toL(s.H[1]);
        }
        finish = Finish::sortLowDirect;
        break;
      }
      // jH <= 1: the next pass's no-progress step supplies the missing entry.
    }
  }
  if (finish == Finish::sortLow && s.jL == k - 1) moveSmallestHighToLow(s);
  // k < jL <= k + 5 keeps the first k after later smaller entries displace r(k);
  // the direct finishes sort L(1..k) only.
  const int count = (finish == Finish::sortLowDirect) ? std::min(s.jL, k) : s.jL;
  if constexpr (kReference) {
    insertionRank(s, s.L, count, r, k);
  } else {
    stableRank(s, s.L, count, r, k);
  }
}

}  // namespace

void partialRank(const double* x, int n, int* r, int k) { rankSmallest<false>(x, n, r, k); }

void partialRankReference(const double* x, int n, int* r, int k) {
  rankSmallest<true>(x, n, r, k);
}
