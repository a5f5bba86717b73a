/*
 * Builds three plots as strings of SVG markup. Each plot function picks its data ranges, stores
 * them in a Frame and then appends shapes whose positions come from the Frame's px and py, so the
 * ranges must be final before anything is drawn. countTicks chooses both the tick values and the
 * rounded axis end, and axes draws them. Later shapes cover earlier ones, which is why bands and
 * reference lines are written before dots and curves. Labels and names pass through htmlEscaped,
 * and coordinates through svgNumber.
 */
#include "study/report/svg_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "study/report/text_escaping.h"
#include "study/results/number_text.h"

std::string svgNumber(double v) {
  std::string s;
  appendSvgNumber(s, v);
  return s;
}

// Only the text added after `from` is trimmed, so whatever `out` already holds stays untouched.
// 12.04 becomes "12.0" and then "12"; -0.04 becomes "-0.0", then "-0", and the last step turns
// that into "0".
void appendSvgNumber(std::string& out, double v) {
  const std::size_t from = out.size();
  appendFixedDigits(out, v, 1);
  if (out.size() - from > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  if (out.size() - from == 2 && out[from] == '-' && out[from + 1] == '0') {
    out.pop_back();
    out.back() = '0';
  }
}

namespace {

std::string tickText(double v) {
  std::string s;
  appendSignificantDigits(s, v, 6);
  return s;
}

// A plot area inside an SVG of width x height with room for the axes.
struct Frame {
  double width = 480, height = 320;
  double left = 64, right = 16, top = 16, bottom = 52;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  // Maps a data value to a pixel; x1 must differ from x0, and y1 from y0, or the division fails.
  // With the default margins the plot is 400 pixels wide, so x = 0.5 lands at 64 + 200 = 264.
  // SVG's y grows downwards, hence py subtracts from the bottom edge.
  double px(double x) const { return left + (x - x0) / (x1 - x0) * (width - left - right); }
  double py(double y) const { return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom); }
};

std::string svgOpen(const Frame& f, const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" + svgNumber(f.width) +
         "\" height=\"" + svgNumber(f.height) + "\" viewBox=\"0 0 " + svgNumber(f.width) + " " +
         svgNumber(f.height) + "\" role=\"img\" aria-label=\"" + htmlEscaped(title) + "\">";
}

// Axes with ticks at the given values, and the two axis titles.
std::string axes(const Frame& f, const std::vector<double>& xTicks,
                 const std::vector<std::string>& xLabels, const std::vector<double>& yTicks,
                 const std::string& xTitle, const std::string& yTitle) {
  std::string s = "<g class=\"axes\">";
  const double bottomY = f.py(f.y0), leftX = f.px(f.x0);
  s += "<path d=\"M" + svgNumber(leftX) + " " + svgNumber(f.py(f.y1)) + "V" + svgNumber(bottomY) + "H" +
       svgNumber(f.px(f.x1)) + "\"/>";
  // xLabels may be shorter than xTicks or empty; a tick without a label shows its own value.
  for (std::size_t i = 0; i < xTicks.size(); ++i) {
    const double x = f.px(xTicks[i]);
    s += "<path d=\"M" + svgNumber(x) + " " + svgNumber(bottomY) + "v5\"/><text x=\"" + svgNumber(x) + "\" y=\"" +
         svgNumber(bottomY + 18) + "\" text-anchor=\"middle\">" +
         htmlEscaped(i < xLabels.size() ? xLabels[i] : tickText(xTicks[i])) + "</text>";
  }
  for (double v : yTicks) {
    const double y = f.py(v);
    s += "<path d=\"M" + svgNumber(leftX) + " " + svgNumber(y) + "h-5\"/><text x=\"" + svgNumber(leftX - 8) +
         "\" y=\"" + svgNumber(y + 4) + "\" text-anchor=\"end\">" + tickText(v) + "</text>";
  }
  s += "<text class=\"title\" x=\"" + svgNumber((f.px(f.x0) + f.px(f.x1)) / 2) + "\" y=\"" +
       svgNumber(f.height - 10) + "\" text-anchor=\"middle\">" + htmlEscaped(xTitle) + "</text>";
  // The y title is rotated about its own anchor point, so x = 16 and cy must be the same in the
  // position and in the rotation.
  const double cy = (f.py(f.y0) + f.py(f.y1)) / 2;
  s += "<text class=\"title\" x=\"16\" y=\"" + svgNumber(cy) + "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " +
       svgNumber(cy) + ")\">" + htmlEscaped(yTitle) + "</text></g>";
  return s;
}

// Round tick values from 0 to at least `top`: 1, 2 or 5 times a power of ten.
std::vector<double> countTicks(double top, double& axisTop) {
  // An empty plot has a top of 0, whose logarithm is not finite; it gets an axis up to 1 instead.
  if (top <= 0) top = 1;
  // Aims at about five steps. For top = 37, raw is 7.4 and power is 1; 1, 2 and 5 are too small,
  // so the step is 10, the axis ends at 40 and the ticks are 0, 10, 20, 30 and 40.
  const double raw = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  axisTop = std::ceil(top / step) * step;
  std::vector<double> ticks;
  // Each tick is a multiple of the step, not a running sum, so rounding errors do not add up.
  for (int k = 0; k * step <= axisTop * (1 + 1e-12); ++k) ticks.push_back(k * step);
  return ticks;
}

std::vector<double> unitTicks() { return {0, 0.2, 0.4, 0.6, 0.8, 1.0}; }

// Three significant digits; below 0.001 as "1.23e-5" (no padded exponent).
std::string probabilityDigits(double p) {
  std::string s;
  if (p >= 0.001) {
    appendSignificantDigits(s, p, 3);
    return s;
  }
  // 0.00001 is first written as "1.00e-05"; dropping the trailing zeros and the bare point gives
  // "1", and dropping the exponent's padding gives "1e-5". The loop stops once the point is gone,
  // so zeros before it are never removed.
  appendScientificDigits(s, p, 2);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  while (mantissa.find('.') != std::string::npos && (mantissa.back() == '0' || mantissa.back() == '.'))
    mantissa.pop_back();
  const bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

std::string pageProbabilityText(double p) {
  // NaN has to be caught here: it fails the 0.001 comparison in probabilityDigits and would reach
  // the code that splits the text at its 'e'.
  if (std::isnan(p)) return "NA";
  if (p == 0.0) return "0";
  return probabilityDigits(p);
}

std::string geneProbabilityText(double p) {
  if (std::isnan(p)) return "NA";
  if (p == 0.0) return "0";
  return probabilityDigits(p);
}

std::string pValueHistogramSvg(const std::vector<double>& pValues) {
  constexpr int kBins = 20;
  std::vector<std::size_t> counts(kBins, 0);
  for (double p : pValues) {
    // Each bin includes its lower edge: p = 0.05 goes to bin 1. p = 1 gives 20, one past the end,
    // and the clamp puts it in the last bin.
    int bin = static_cast<int>(std::floor(p * kBins));
    bin = std::clamp(bin, 0, kBins - 1);
    ++counts[static_cast<std::size_t>(bin)];
  }
  // The expected count per bin if the p-values were uniform: 1000 genes give 50.
  const double uniform = static_cast<double>(pValues.size()) / kBins;
  double highest = uniform;
  for (std::size_t c : counts) highest = std::max(highest, static_cast<double>(c));
  Frame f;
  f.right = 64;  // room for the reference line's label, clear of the bars
  const std::vector<double> yTicks = countTicks(highest, f.y1);
  std::string s = svgOpen(f, "histogram of the gene p-values");
  s += axes(f, unitTicks(), {}, yTicks, "gene p-value", "genes");
  s += "<g class=\"bars\">";
  for (int b = 0; b < kBins; ++b) {
    // The bar is drawn half a pixel in from each edge of its bin, which leaves a one-pixel gap
    // between neighbours.
    const double xa = f.px(b / static_cast<double>(kBins)), xb = f.px((b + 1) / static_cast<double>(kBins));
    const double y = f.py(static_cast<double>(counts[static_cast<std::size_t>(b)]));
    s += "<rect x=\"" + svgNumber(xa + 0.5) + "\" y=\"" + svgNumber(y) + "\" width=\"" + svgNumber(xb - xa - 1) +
         "\" height=\"" + svgNumber(f.py(0) - y) + "\"><title>" + tickText(b * 0.05) + " to " +
         tickText((b + 1) * 0.05) + ": " + std::to_string(counts[static_cast<std::size_t>(b)]) +
         " genes</title></rect>";
  }
  s += "</g><path class=\"reference\" d=\"M" + svgNumber(f.px(0)) + " " + svgNumber(f.py(uniform)) + "H" +
       svgNumber(f.px(1)) + "\"/><text class=\"note\" x=\"" + svgNumber(f.px(1) + 6) + "\" y=\"" +
       svgNumber(f.py(uniform) + 4) + "\">uniform</text></svg>";
  return s;
}

std::string setScatterSvg(const std::vector<ScatterPoint>& points, const std::string& bandLabel) {
  bool anyBand = false;
  double highest = 1.0;
  int largest = 1;
  for (const ScatterPoint& p : points) {
    for (const auto& [v, unresolved] : {std::pair{p.pLS, p.lsUnresolved}, std::pair{p.pKS, p.ksUnresolved}}) {
      // A p of 0 has no finite logarithm, so it goes to the band even when it is not flagged, and
      // it must not stretch the axis. This test has to match the one in `coordinate`, or a point
      // could be placed in a band that is not drawn.
      if (unresolved || !(v > 0)) anyBand = true;
      else highest = std::max(highest, -std::log10(v));
    }
    // Starts at 1, so radius never divides by 0.
    largest = std::max(largest, p.size);
  }
  Frame f;
  f.width = 480;
  f.height = 400;
  double top = 1.0;
  const std::vector<double> ticks = countTicks(highest, top);
  // Values the null cannot resolve sit in a band beyond the axis, clear of it.
  const double bandFrom = top * 1.04, bandAt = top * 1.1;
  // A little room past the axis's end, so that the largest dots stay clear of the frame.
  f.x1 = f.y1 = anyBand ? top * 1.16 : top * 1.04;
  // Gives a position in axis units, not pixels. bandAt is the middle of the band, which runs from
  // 1.04 to 1.16 times top; a p above 1 is held at 0.
  auto coordinate = [&](double p, bool unresolved) {
    if (unresolved || !(p > 0)) return bandAt;
    return std::clamp(-std::log10(p), 0.0, top);
  };
  auto radius = [&](int size) {
    // The square root makes the area, not the radius, follow the size: with a largest set of 100,
    // a set of 25 gets 9 * 0.5 = 4.5. Very small sets stay visible at 1.5.
    const double r = 9.0 * std::sqrt(static_cast<double>(std::max(size, 0)) / largest);
    return std::max(1.5, std::round(r * 2) / 2);  // half-pixel steps: few path groups
  };
  std::string s = svgOpen(f, "gene sets: -log10 pLS against -log10 pKS");
  if (anyBand) {
    // One band runs up the right side for pLS and one along the top for pKS; a set unresolved in
    // both lands in the corner where they cross.
    const double a = f.px(bandFrom), b = f.px(f.x1);
    s += "<rect class=\"band\" x=\"" + svgNumber(a) + "\" y=\"" + svgNumber(f.py(f.y1)) + "\" width=\"" +
         svgNumber(b - a) + "\" height=\"" + svgNumber(f.py(f.y0) - f.py(f.y1)) + "\"/>";
    const double c = f.py(bandFrom), d = f.py(f.y1);
    s += "<rect class=\"band\" x=\"" + svgNumber(f.px(0)) + "\" y=\"" + svgNumber(d) + "\" width=\"" +
         svgNumber(f.px(f.x1) - f.px(0)) + "\" height=\"" + svgNumber(c - d) + "\"/>";
    s += "<text class=\"note\" x=\"" + svgNumber(f.px(bandAt)) + "\" y=\"" + svgNumber(f.py(0) - 6) +
         "\" text-anchor=\"start\" transform=\"rotate(-90 " + svgNumber(f.px(bandAt)) + " " + svgNumber(f.py(0) - 6) +
         ")\" dy=\"4\">" + htmlEscaped(bandLabel) + "</text><text class=\"note\" x=\"" + svgNumber(f.px(0) + 4) +
         "\" y=\"" + svgNumber(f.py(bandAt) + 4) + "\">" + htmlEscaped(bandLabel) + "</text>";
  }
  s += axes(f, ticks, {}, ticks, "-log10 pLS", "-log10 pKS");
  // Points on this diagonal have equal pLS and pKS. It stops at top, short of the bands, where
  // positions no longer stand for values.
  s += "<path class=\"reference\" d=\"M" + svgNumber(f.px(0)) + " " + svgNumber(f.py(0)) + "L" +
       svgNumber(f.px(top)) + " " + svgNumber(f.py(top)) + "\"/>";
  // One circle per spot and size, plain dots first, highlighted on top; the
  // names of sets drawn on one spot are joined in its title.
  struct Spot {
    std::string label, anchor;
    int sets = 0;
  };
  // The key's order is the drawing order: false sorts before true, so all highlighted spots come
  // last.
  std::map<std::tuple<bool, long, long, double>, Spot> spots;
  for (const ScatterPoint& p : points) {
    // Whole half-pixels make the key exact: 123.26 and 123.45 both become 247, are drawn at 123.5
    // and share a spot if the rest of the key agrees.
    const long x = std::lround(f.px(coordinate(p.pLS, p.lsUnresolved)) * 2);
    const long y = std::lround(f.py(coordinate(p.pKS, p.ksUnresolved)) * 2);
    Spot& spot = spots[{p.highlighted, x, y, radius(p.size)}];
    // The count goes on past eight while the names stop, so a spot of 11 sets ends in "; and 3
    // more".
    if (++spot.sets <= 8) spot.label += (spot.label.empty() ? "" : "; ") + p.label;
    // A shared spot can link to one target only, the first non-empty anchor among its sets.
    if (spot.anchor.empty()) spot.anchor = p.anchor;
  }
  s += "<g class=\"dots\">";
  bool topGroup = false;
  for (const auto& [key, spot] : spots) {
    const auto& [highlighted, x, y, r] = key;
    // Closes the plain group and opens the highlighted one, once; the closing tag after the loop
    // ends whichever group is open.
    if (highlighted && !topGroup) {
      s += "</g><g class=\"top\">";
      topGroup = true;
    }
    std::string label = spot.label;
    if (spot.sets > 8) label += "; and " + std::to_string(spot.sets - 8) + " more";
    const std::string circle = "<circle cx=\"" + svgNumber(static_cast<double>(x) / 2.0) + "\" cy=\"" + svgNumber(static_cast<double>(y) / 2.0) + "\" r=\"" + svgNumber(r) +
                               "\"><title>" + htmlEscaped(label) + "</title></circle>";
    s += spot.anchor.empty() ? circle : "<a href=\"#" + htmlEscaped(spot.anchor) + "\">" + circle + "</a>";
  }
  s += "</g></svg>";
  return s;
}

std::string memberDistributionSvg(const std::vector<double>& sortedPValues, int ksCount,
                                  double ksDeviation) {
  Frame f;
  f.width = 360;
  f.height = 314;
  f.left = 56;
  f.top = 30;  // the KS label sits above the plot, clear of both lines
  // From the decade below the smallest member p-value (at least 1e-3) to
  // 1, however small it is; a p-value of 0 sits a decade further left, at
  // the axis's end.
  double smallest = 1.0;
  bool anyZero = false;
  for (double p : sortedPValues) {
    if (p > 0) smallest = std::min(smallest, p);
    anyZero = anyZero || !(p > 0);
  }
  // With a smallest positive p of 3e-6 the axis starts at -6, or at -7 if there is also a p of 0.
  f.x0 = std::min(std::floor(std::log10(smallest)), -3.0) - (anyZero ? 1.0 : 0.0);
  f.x1 = 0;
  auto lx = [&](double p) { return f.px(p > 0 ? std::max(std::log10(p), f.x0) : f.x0); };
  std::vector<double> xTicks;
  std::vector<std::string> xLabels;
  double stepTop = 1.0;
  // Borrows the step from countTicks and keeps it whole, since ticks sit on whole decades: an axis
  // of 12 decades gets step 5 and the labels 1e-10, 1e-5 and 1.
  const int step = std::max(1, static_cast<int>(std::lround(countTicks(-f.x0, stepTop).at(1))));
  for (int e = 0; e >= f.x0; e -= step) {
    // The loop walks left from p = 1, so inserting at the front leaves ticks and labels in
    // ascending order and paired by index.
    xTicks.insert(xTicks.begin(), e);
    std::string label = "1";
    if (e != 0) label += "e" + std::to_string(e);
    xLabels.insert(xLabels.begin(), label);
  }
  std::string s = svgOpen(f, "empirical distribution of the members' p-values");
  s += axes(f, xTicks, xLabels, unitTicks(), "member p-value (log scale)", "fraction of members");
  // Uniform p-values: the fraction at or below p is p itself.
  std::string uniform;
  // On a log axis the line "fraction = p" is a curve, so it is drawn as 60 short segments.
  for (int k = 0; k <= 60; ++k) {
    const double e = f.x0 + (f.x1 - f.x0) * k / 60.0;
    uniform += k == 0 ? 'M' : 'L';
    uniform += svgNumber(f.px(e)) + " " + svgNumber(f.py(std::pow(10.0, e)));
  }
  s += "<path class=\"reference\" d=\"" + uniform + "\"/>";
  const std::size_t m = sortedPValues.size();
  std::string d = "M" + svgNumber(f.px(f.x0)) + " " + svgNumber(f.py(0));
  // At each p-value the curve goes across and then up by 1/m; equal p-values just stack their
  // rises. This relies on ascending input. An empty set skips the loop and leaves a flat line at
  // 0.
  for (std::size_t j = 0; j < m; ++j) {
    d += 'H';
    d += svgNumber(lx(sortedPValues[j])) + "V" + svgNumber(f.py(static_cast<double>(j + 1) / static_cast<double>(m)));
  }
  d += "H" + svgNumber(f.px(0));
  s += "<path class=\"ecdf\" d=\"" + d + "\"/>";
  // A ksCount of 0 means no member lies above the uniform line, so there is no point to mark; the
  // check also keeps the index below in range.
  if (ksCount > 0 && static_cast<std::size_t>(ksCount) <= m) {
    const double p = sortedPValues[static_cast<std::size_t>(ksCount - 1)];
    const double top = static_cast<double>(ksCount) / static_cast<double>(m);
    // The vertical line runs from the uniform curve, at height p, up to ksCount / m: 4 of 10
    // members at p = 0.1 give a line from 0.1 to 0.4.
    s += "<path class=\"ks\" d=\"M" + svgNumber(lx(p)) + " " + svgNumber(f.py(p)) + "V" + svgNumber(f.py(top)) +
         "\"/><circle class=\"ks\" cx=\"" + svgNumber(lx(p)) + "\" cy=\"" + svgNumber(f.py(top)) + "\" r=\"3.5\"/>";
    char label[96];
    std::snprintf(label, sizeof label, "KS = %.3f at p = %s", ksDeviation, geneProbabilityText(p).c_str());
    s += "<text class=\"note\" x=\"" + svgNumber(f.px(f.x0)) + "\" y=\"14\">" +
         htmlEscaped(label) + "</text>";
  }
  s += "</svg>";
  return s;
}
