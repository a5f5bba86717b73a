// The panel's pictures: a heat map of many arrays stays small and keeps its
// groups apart; missing values are drawn as such.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "study/report/set_views.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string arrayName(std::size_t number) {
  std::string name = "S";
  name += std::to_string(number);
  return name;
}

TEST(HeatMap, ManyArraysShareColumnsWithinTheirGroup) {
  struct Case {
    std::size_t arrays, firstGroup;
    std::size_t mostColumns;
  } cases[] = {{34, 17, 34}, {1000, 500, 122}, {1001, 1, 122}};
  for (const Case& c : cases) {
    HeatMapInput in;
    in.rowNames = {"UP1", "DOWN1"};
    in.rowSign = {1, -1};
    in.columns = c.arrays;
    for (std::size_t a = 0; a < c.arrays; ++a) {
      in.columnGroup.push_back(a < c.firstGroup ? "treated" : "control");
      in.columnName.push_back(arrayName(a + 1));
    }
    for (std::size_t r = 0; r < 2; ++r)
      for (std::size_t a = 0; a < c.arrays; ++a)
        in.values.push_back(a == 3 ? std::nan("") : (a < c.firstGroup ? 1.0 : -1.0) * (r == 0 ? 1 : -1));
    const std::string svg = heatMapSvg(in);
    const std::size_t columns = count(svg, "<title>");
    EXPECT_LE(columns, c.mostColumns) << c.arrays;
    EXPECT_EQ(columns == c.arrays, c.arrays <= 120) << c.arrays;
    // A column never mixes the groups: the first group's last array ends a column.
    const std::string last = arrayName(c.firstGroup) + " (treated)</title>";
    EXPECT_TRUE(svg.find(" to " + last) != std::string::npos || svg.find(">" + last) != std::string::npos)
        << c.arrays;
    EXPECT_EQ(count(svg, ">treated</text>") + count(svg, ">control</text>"), 2u) << c.arrays;
    EXPECT_LT(svg.size(), 40000u) << c.arrays;
    // Array 4 alone in its column is missing in both rows.
    EXPECT_EQ(svg.find("fill=\"#c9ced8\"") != std::string::npos, c.arrays <= 120) << c.arrays;
  }
}

}  // namespace

namespace {

TEST(HeatMap, HasAColourKeyAndSurvivalAnEventTrack) {
  for (const bool survival : {false, true}) {
    HeatMapInput in;
    in.rowNames = {"UP1"};
    in.rowSign = {1};
    in.columns = 4;
    in.values = {1.0, 2.0, 3.0, 4.0};
    in.columnGroup.assign(4, survival ? "by survival time" : "treated");
    in.columnName = {"S1", "S2", "S3", "S4"};
    if (survival) in.columnEvent = {1, 0, 1, 1};
    const std::string svg = heatMapSvg(in);
    EXPECT_NE(svg.find(">-2.5</text>"), std::string::npos) << survival;
    EXPECT_NE(svg.find(">+2.5</text>"), std::string::npos) << survival;
    EXPECT_EQ(svg.find("event / censored") != std::string::npos, survival);
    if (survival) {
      // Three event cells in one dark path, one censored cell in a pale one.
      const std::size_t dark = svg.find("<path fill=\"#39404d\" d=\"");
      ASSERT_NE(dark, std::string::npos);
      const std::string events = svg.substr(dark, svg.find("\"/>", dark) - dark);
      EXPECT_EQ(count(events, "M"), 3u);
      EXPECT_NE(svg.find("<path fill=\"#dfe3ea\" d=\"M"), std::string::npos);
    }
  }
}

}  // namespace
