/*
 * Draws one gene set as two SVG strings, built by appending text. The barcode turns gene ranks
 * into x positions on a strip of fixed width. The heat map first groups arrays into drawn columns,
 * then scores each row, averages the scores within a column and collects the cells of one colour
 * in one long path. Its height is written when the SVG opens, before a row is drawn, so the row
 * gaps counted there must agree with those the drawing loop makes. Only the event and name vectors
 * may be left empty when there are columns.
 */
#include "study/report/set_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "study/report/svg_plots.h"
#include "study/report/text_escaping.h"

namespace {

std::string svgOpen(double width, double height, const std::string& label) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" + svgNumber(width) + "\" height=\"" +
         svgNumber(height) + "\" viewBox=\"0 0 " + svgNumber(width) + " " + svgNumber(height) + "\" role=\"img\" aria-label=\"" +
         htmlEscaped(label) + "\">";
}

// Eleven steps from blue (-1) over white to red (+1).
const char* const kDiverging[11] = {"#2166ac", "#4393c3", "#92c5de", "#c6dbef", "#e3eef6", "#f7f7f7",
                                    "#fbe3d6", "#f4a582", "#e07b66", "#d6604d", "#b2182b"};

}  // namespace

std::string memberBarcodeSvg(const BarcodeInput& in) {
  const double width = 720, height = 86, left = 8, right = 8, top = 18, bar = 34;
  const double span = width - left - right;
  // At least 1, so that a study without genes does not divide by zero.
  const double n = std::max(in.geneCount, 1);
  // The half puts a tick in the middle of its gene's slot: with 100 genes over a span of 704, rank
  // 0 lands at 11.52 and rank 99 at 708.48, both inside the frame.
  auto x = [&](double rank) { return left + (rank + 0.5) / n * span; };
  std::string s = svgOpen(width, height, "the set's members among all genes ranked by their statistic");
  // The ranking's sign as a band: red where the statistic is above 0, blue below.
  const double zero = left + in.positiveCount / n * span;
  s += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top + bar + 2) + "\" width=\"" + svgNumber(zero - left) +
       "\" height=\"6\" fill=\"#d6604d\"/><rect x=\"" + svgNumber(zero) + "\" y=\"" + svgNumber(top + bar + 2) +
       "\" width=\"" + svgNumber(left + span - zero) + "\" height=\"6\" fill=\"#4393c3\"/>";
  s += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top) + "\" width=\"" + svgNumber(span) + "\" height=\"" + svgNumber(bar) +
       "\" fill=\"#fbfcfe\" stroke=\"#d5dae3\"/>";
  // All ticks of a kind share one path. Both kinds end at the bottom of the bar, but member ticks
  // start 30% down and leading ticks at its top; the leading path is added last, so it covers the
  // member tick of the same gene.
  std::string members, leading;
  for (const int r : in.memberRanks) {
    members += 'M';
    members += svgNumber(x(r)) + " " + svgNumber(top + bar * 0.3) + "v" + svgNumber(bar * 0.7);
  }
  for (const int r : in.leadingRanks) {
    leading += 'M';
    leading += svgNumber(x(r)) + " " + svgNumber(top) + "v" + svgNumber(bar);
  }
  s += "<path d=\"" + members + "\" stroke=\"#8a93a3\" stroke-width=\"1\"/>";
  s += "<path d=\"" + leading + "\" stroke=\"#1d2330\" stroke-width=\"1.2\"/>";
  s += "<text class=\"note\" x=\"" + svgNumber(left) + "\" y=\"12\">&#8592; " + htmlEscaped(in.firstEnd) +
       "</text><text class=\"note\" x=\"" + svgNumber(left + span) + "\" y=\"12\" text-anchor=\"end\">" +
       htmlEscaped(in.lastEnd) + " &#8594;</text>";
  s += "<text class=\"note\" x=\"" + svgNumber(width / 2) + "\" y=\"" + svgNumber(height - 8) +
       "\" text-anchor=\"middle\">" + std::to_string(in.geneCount) +
       " genes by statistic; tall dark lines: leading genes</text></svg>";
  return s;
}

namespace {

// A drawn column: arrays [begin, end) of one group.
struct ColumnSpan {
  std::size_t begin = 0, end = 0;
};

// At most about kMostColumns drawn columns: beyond, neighbouring arrays of
// one group share a column, so that a study of a thousand arrays keeps the
// page small and each column wide enough to see.
constexpr std::size_t kMostColumns = 120;

std::vector<ColumnSpan> columnSpans(const HeatMapInput& in) {
  // Rounded up: 300 arrays give 419 / 120 = 3 arrays a column, while 120 or fewer keep one each.
  const std::size_t per = in.columns > kMostColumns ? (in.columns + kMostColumns - 1) / kMostColumns : 1;
  std::vector<ColumnSpan> spans;
  for (std::size_t c = 0; c < in.columns;) {
    // A column ends early where the group changes, so the limit can be passed a little: 300 arrays
    // in three groups of 100 make 34 columns each, 102 in all, instead of 100.
    std::size_t end = c + 1;
    while (end < in.columns && end - c < per && in.columnGroup[end] == in.columnGroup[c]) ++end;
    spans.push_back({c, end});
    c = end;
  }
  return spans;
}

// Row r's values as z-scores (centred or not, see HeatMapInput); NaN stays.
void rowScores(const HeatMapInput& in, std::size_t r, std::vector<double>& z) {
  const double* v = in.values.data() + r * in.columns;
  double sum = 0, squares = 0;
  int present = 0;
  for (std::size_t c = 0; c < in.columns; ++c)
    if (!std::isnan(v[c])) {
      sum += v[c];
      ++present;
    }
  // Without centring the values are measured from 0, so a difference keeps its sign in the score.
  const double centre = in.centreRows && present > 0 ? sum / present : 0.0;
  for (std::size_t c = 0; c < in.columns; ++c)
    if (!std::isnan(v[c])) squares += (v[c] - centre) * (v[c] - centre);
  // Centred rows use the sample standard deviation (n - 1), so 1, 2, 3 become -1, 0, 1. Uncentred
  // rows use the root mean square (n), so 1 and 7, with mean square 25, become 0.2 and 1.4. A row
  // with fewer than two values gets scale 0.
  const double scale = present > 1 ? std::sqrt(squares / (in.centreRows ? present - 1 : present)) : 0.0;
  z.resize(in.columns);
  // Scale 0, from a constant centred row or a single value, gives 0 and so the middle colour
  // instead of a division by zero.
  for (std::size_t c = 0; c < in.columns; ++c)
    z[c] = std::isnan(v[c]) ? v[c] : scale > 0 ? (v[c] - centre) / scale : 0.0;
}

// The colour scale: eleven swatches from -2.5 (blue) to +2.5 (red).
std::string colourKey(double x, double y) {
  std::string s;
  for (int k = 0; k < 11; ++k)
    s += "<rect x=\"" + svgNumber(x + 12.0 * k) + "\" y=\"" + svgNumber(y) + "\" width=\"12\" height=\"9\" fill=\"" +
         kDiverging[k] + "\"/>";
  // The eleven swatches of 12 are 132 wide together, so 66 is the middle of the white one.
  s += "<text class=\"note\" x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y + 21) + "\">-2.5</text><text class=\"note\" x=\"" +
       svgNumber(x + 66) + "\" y=\"" + svgNumber(y + 21) + "\" text-anchor=\"middle\">0</text><text class=\"note\" x=\"" +
       svgNumber(x + 132) + "\" y=\"" + svgNumber(y + 21) + "\" text-anchor=\"end\">+2.5</text>";
  return s;
}

// Survival's event track: a dark cell for an event, a pale one for a
// censored time, a column of several arrays dark when any is an event.
std::string eventTrack(const HeatMapInput& in, const std::vector<ColumnSpan>& spans, double labels, double cellWidth,
                       double y) {
  std::string events, censored;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    bool any = false;
    for (std::size_t c = spans[k].begin; c < spans[k].end; ++c) any = any || in.columnEvent[c] == 1;
    // Each cell is a closed rectangle of height 8 added to one of two paths, so the track needs at
    // most two path elements however many columns there are.
    std::string& path = any ? events : censored;
    path += 'M';
    path += svgNumber(labels + static_cast<double>(k) * cellWidth) + " " + svgNumber(y) + "h" + svgNumber(cellWidth) +
            "v8h-" + svgNumber(cellWidth) + "z";
  }
  std::string s;
  if (!events.empty()) s += "<path fill=\"#39404d\" d=\"" + events + "\"/>";
  if (!censored.empty()) s += "<path fill=\"#dfe3ea\" d=\"" + censored + "\"/>";
  return s + "<text class=\"note\" x=\"" + svgNumber(labels - 4) + "\" y=\"" + svgNumber(y + 8) +
         "\" text-anchor=\"end\">event / censored</text>";
}

}  // namespace

std::string heatMapSvg(const HeatMapInput& in) {
  const std::size_t rows = in.rowNames.size();
  const std::vector<ColumnSpan> spans = columnSpans(in);
  // The track is drawn only when there is an event entry for every array, because eventTrack looks
  // up each array of each column.
  const bool track = in.columnEvent.size() == in.columns && in.columns > 0;
  const double width = 480, labels = 96, cell = 13, gap = 6, right = 6, trackTop = 24;
  // The 12 are the track's height of 8 and a space of 4 above the cells.
  const double top = track ? trackTop + 12 : trackTop;
  std::size_t groupGaps = 0;
  // Counts a gap at each change of sign between neighbouring rows, the same test the drawing loop
  // uses. If the two differed, the notes would no longer sit right below the cells.
  for (std::size_t r = 1; r < rows; ++r) groupGaps += in.rowSign[r] != in.rowSign[r - 1] ? 1 : 0;
  const double height = top + static_cast<double>(rows) * cell + static_cast<double>(groupGaps) * gap +
                        (spans.size() < in.columns ? 49 : 36);
  // The cells share what the row labels and the right margin leave, 480 - 96 - 6 = 378, so 100
  // columns are 3.78 wide each.
  const double cellWidth = spans.empty() ? 0 : (width - labels - right) / static_cast<double>(spans.size());
  auto columnX = [&](std::size_t k) { return labels + static_cast<double>(k) * cellWidth; };
  std::string s = svgOpen(width, height, "the leading genes' values across the arrays");
  // Column groups (classes) along the top, each named once.
  for (std::size_t k = 0; k < spans.size();) {
    std::size_t end = k + 1;
    // Only neighbouring columns are joined, so the arrays of a group must stand side by side for
    // its name to appear once.
    const std::string& group = in.columnGroup[spans[k].begin];
    while (end < spans.size() && in.columnGroup[spans[end].begin] == group) ++end;
    // The end is one past the group's last column, so b is that column's right edge; drawing from
    // a + 1 to b - 1 keeps the lines of adjacent groups apart.
    const double a = columnX(k), b = columnX(end);
    s += "<path d=\"M" + svgNumber(a + 1) + " " + svgNumber(trackTop - 4) + "H" + svgNumber(b - 1) + "\" stroke=\"#39404d\"/>";
    if (!group.empty())
      s += "<text class=\"note\" x=\"" + svgNumber((a + b) / 2) + "\" y=\"" + svgNumber(trackTop - 8) + "\" text-anchor=\"middle\">" +
           htmlEscaped(group) + "</text>";
    k = end;
  }
  if (track) s += eventTrack(in, spans, labels, cellWidth, trackTop);
  // One path for each colour and one for missing cells: the cells add at most twelve path
  // elements, whatever the size of the map.
  std::string paths[11], missing, names;
  // A cell's path is its column's x, the row's y and one shape for all.
  std::vector<std::string> columnText(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    columnText[k].push_back('M');
    columnText[k] += svgNumber(columnX(k));
    columnText[k] += ' ';
  }
  // One unit lower than the row is high, which leaves a thin line between rows.
  std::string cellShape(1, 'h');
  cellShape += svgNumber(cellWidth) + "v" + svgNumber(cell - 1) + "h-" + svgNumber(cellWidth) + "z";
  std::vector<double> z;
  std::string rowText;
  double y = top;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0 && in.rowSign[r] != in.rowSign[r - 1]) y += gap;
    rowScores(in, r, z);
    rowText.clear();
    appendSvgNumber(rowText, y);
    rowText += cellShape;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      // The column's colour comes from the mean of its present scores. That mean over 2.5 is
      // clamped to -1..1 and mapped to 0..10: a mean of 1 gives (0.4 + 1) * 5 = 7, 0 gives 5 (the
      // middle) and -3 gives 0. A column without a present score goes to the missing path.
      double sum = 0;
      int present = 0;
      for (std::size_t c = spans[k].begin; c < spans[k].end; ++c)
        if (!std::isnan(z[c])) {
          sum += z[c];
          ++present;
        }
      // z-scores beyond 2.5 take the end colours.
      std::string& path = present == 0 ? missing
                                       : paths[static_cast<int>(std::lround((std::clamp(sum / present / 2.5, -1.0, 1.0) + 1) * 5))];
      path += columnText[k];
      path += rowText;
    }
    names += "<text x=\"" + svgNumber(labels - 4) + "\" y=\"" + svgNumber(y + cell - 3) + "\" text-anchor=\"end\">" +
             htmlEscaped(in.rowNames[r]) + "</text>";
    y += cell;
  }
  const auto appendPath = [&s](const char* fill, const std::string& d) {
    // A colour no cell took leaves no element behind.
    if (d.empty()) return;
    s += "<path fill=\"";
    s += fill;
    s += "\" d=\"";
    s += d;
    s += "\"/>";
  };
  for (int k = 0; k < 11; ++k) appendPath(kDiverging[k], paths[k]);
  appendPath("#c9ced8", missing);
  // Each column names its arrays on hover.
  if (in.columnName.size() == in.columns)
    for (std::size_t k = 0; k < spans.size(); ++k) {
      // A rectangle over the whole column, added after the cells so that it lies on top and
      // receives the pointer. Its fill is transparent and not none, as an unfilled shape would not
      // react to hovering. By now y is the bottom of the last row.
      const ColumnSpan& span = spans[k];
      std::string title = in.columnName[span.begin];
      if (span.end - span.begin > 1) title += " to " + in.columnName[span.end - 1];
      if (!in.columnGroup[span.begin].empty()) title += " (" + in.columnGroup[span.begin] + ")";
      s += "<rect x=\"" + svgNumber(columnX(k)) + "\" y=\"" + svgNumber(top) + "\" width=\"" + svgNumber(cellWidth) + "\" height=\"" +
           svgNumber(y - top) + "\" fill=\"transparent\"><title>" + htmlEscaped(title) + "</title></rect>";
    }
  s += "<g font-size=\"11\">" + names + "</g>";
  const bool shared = spans.size() < in.columns;
  // Either way the first note line falls 14 below the cells: 49 - 35 and 36 - 22. The 13 extra
  // units make room for the third line.
  const double note = height - (shared ? 35 : 22);
  s += in.centreRows
           ? "<text class=\"note\" x=\"8\" y=\"" + svgNumber(note) + "\">colour: each gene's values as z-scores across the</text>"
                 "<text class=\"note\" x=\"8\" y=\"" + svgNumber(note + 13) + "\">arrays: blue below its mean, red above</text>"
           : "<text class=\"note\" x=\"8\" y=\"" + svgNumber(note) + "\">colour: each within-pair difference over the gene's</text>"
                 "<text class=\"note\" x=\"8\" y=\"" + svgNumber(note + 13) + "\">typical size: blue below 0, red above</text>";
  if (shared)
    s += "<text class=\"note\" x=\"8\" y=\"" + svgNumber(note + 26) + "\">a column: the mean of neighbouring arrays</text>";
  // Places the key's 132 units against the right margin, beside the notes.
  s += colourKey(width - right - 11 * 12, note - 10);
  s += "</svg>";
  return s;
}
