#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/free_form_reader.h"
#include "test_support.h"

namespace {

// Reads the five settings values from `text`, or returns the error message.
std::string readFive(const std::string& text, double& alpha, std::vector<int>& ints) {
  FreeFormReader r;
  r.openText(text, "class_perm_params.txt");
  r.beginRead("the five settings");
  ints.assign(4, 0);
  if (!r.readDouble(alpha)) return r.error();
  for (int& v : ints)
    if (!r.readInt(v)) return r.error();
  return "";
}

TEST(FreeFormReader, SeparatorsLineEndsAndTrailingText) {
  const char* same[] = {
      "0.05 1 0 1 1\n",
      "0.05\n1\n0\n1\n1\n",
      "0.05,1,0,1,1",
      "0.05 , 1\t0,\n\n 1 1 a comment\nmore ignored\n",
      "\xEF\xBB\xBF" "5E-2 1 0 1 1 6\r\n",
      ".05 +1 0 1 1",
  };
  for (const char* text : same) {
    double alpha = 0;
    std::vector<int> v;
    ASSERT_EQ(readFive(text, alpha, v), "") << text;
    EXPECT_DOUBLE_EQ(alpha, 0.05);
    EXPECT_EQ(v, (std::vector<int>{1, 0, 1, 1})) << text;
  }
}

TEST(FreeFormReader, RefusedValuesNameLineAndText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"0.05 1 0 1", "class_perm_params.txt: the file ends in the five settings"},
      {"0.05 1.5 0 1 1", "class_perm_params.txt: line 1: expected an integer, found '1.5'"},
      {"0.05\n1 0\nx 1", "class_perm_params.txt: line 3: expected an integer, found 'x'"},
      {"NA 1 0 1 1", "class_perm_params.txt: line 1: expected a number, found 'NA'"},
      {"1.5x 1 0 1 1", "class_perm_params.txt: line 1: expected a number, found '1.5x'"},
      {"nan 1 0 1 1", "class_perm_params.txt: line 1: expected a number, found 'nan'"},
      {"inf 1 0 1 1", "class_perm_params.txt: line 1: expected a number, found 'inf'"},
      {"1e999 1 0 1 1", "class_perm_params.txt: line 1: expected a number, found '1e999'"},
      {"0.05,,1 0 1 1", "class_perm_params.txt: line 1: expected an integer, found an empty value"},
      {"0.05 3*0 1 1 1", "class_perm_params.txt: line 1: expected an integer, found '3*0'"},
      {"0.05 1 0 1 /", "class_perm_params.txt: line 1: expected an integer, found '/'"},
      {"0.05 99999999999 0 1 1", "class_perm_params.txt: line 1: expected an integer, found '99999999999'"},
  };
  for (const Case& c : cases) {
    double alpha = 0;
    std::vector<int> v;
    EXPECT_EQ(readFive(c.text, alpha, v), c.message) << c.text;
  }
}

TEST(FreeFormReader, EachReadStartsOnAFreshLine) {
  FreeFormReader r;
  r.openText("1 2 3 extra\n4\n5 6\n", "f.txt");
  int a = 0, b = 0, c = 0;
  r.beginRead("first");
  ASSERT_TRUE(r.readInt(a) && r.readInt(b));
  r.endRead();  // the 3 and "extra" are discarded
  r.beginRead("second");
  ASSERT_TRUE(r.readInt(c));
  r.endRead();
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(c, 4);
  r.beginRead("third");
  double d[3];
  EXPECT_FALSE(r.readDoubles(d, 3));
  EXPECT_EQ(r.error(), "f.txt: the file ends in third");
}

// Plain decimals take a shortcut past from_chars; it must give the same
// double, bit for bit, on every digit count, sign and length it accepts and
// on the forms just beyond it.
TEST(FreeFormReader, DecimalsReadAsFromCharsReadsThem) {
  std::mt19937_64 gen(5);
  std::vector<std::string> tokens{"0", "-0", "-0.0", "0.1", "0.3", "123456789012345", "1234567890123456",
                                  "9007199254740993", "0.000000000000001", "-1.5", "1e5", "1.", ".5",
                                  "00012.50", "4.35", "2.675", "999999999999999.9"};
  for (int i = 0; i < 20000; ++i) {
    const int whole = static_cast<int>(gen() % 10), fraction = static_cast<int>(gen() % 18);
    std::string t = gen() % 2 ? "-" : "";
    for (int k = 0; k <= whole; ++k) t += static_cast<char>('0' + gen() % 10);
    if (fraction > 0) t += '.';
    for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + gen() % 10);
    tokens.push_back(t);
  }
  std::string text;
  for (const std::string& t : tokens) text += t + "\t";
  FreeFormReader r;
  r.openText(text, "LR_data.txt");
  r.beginRead("the values");
  for (const std::string& t : tokens) {
    double got = 0, want = 0;
    ASSERT_TRUE(r.readDouble(got)) << t << ": " << r.error();
    std::from_chars(t.data(), t.data() + t.size(), want);
    std::uint64_t gotBits, wantBits;
    std::memcpy(&gotBits, &got, 8);
    std::memcpy(&wantBits, &want, 8);
    ASSERT_EQ(gotBits, wantBits) << t;
  }
}

// Files are read in blocks of 1 MiB: values that straddle a block's end,
// at every offset, must read as they do in one piece, and the line count
// must stay right for the message at the end.
TEST(FreeFormReader, ValuesAcrossBlockEnds) {
  std::mt19937_64 gen(11);
  std::vector<std::string> tokens;
  std::string body;
  int lines = 1;
  while (body.size() < (std::size_t{1} << 20) + 4096) {
    std::string t = gen() % 2 ? "-" : "";
    t += std::to_string(gen() % 1000);
    if (gen() % 4 != 0) {
      t += '.';
      t += std::to_string(gen() % 100000000);
    }
    if (gen() % 16 == 0) {
      t += "e-";
      t += std::to_string(gen() % 30);
    }
    tokens.push_back(t);
    body += t;
    if (gen() % 10 == 0) {
      body += "\r\n";
      ++lines;
    } else {
      body += gen() % 3 == 0 ? ", " : "\t";
    }
  }
  body += "\n";
  ++lines;
  ScratchFolder folder;
  for (int shift = 0; shift < 18; ++shift) {
    const std::string path = folder.file("LR_data.txt");
    writeWholeFile(path, std::string(static_cast<std::size_t>(shift), ' ') + body + "NA\n");
    FreeFormReader r;
    ASSERT_TRUE(r.open(path, "LR_data.txt"));
    r.beginRead("the values");
    for (const std::string& t : tokens) {
      double got = 0, want = 0;
      ASSERT_TRUE(r.readDouble(got)) << "shift " << shift << ", " << t << ": " << r.error();
      std::from_chars(t.data(), t.data() + t.size(), want);
      ASSERT_EQ(got, want) << "shift " << shift << ", " << t;
    }
    double last = 0;
    EXPECT_FALSE(r.readDouble(last));
    EXPECT_EQ(r.error(), "LR_data.txt: line " + std::to_string(lines) + ": expected a number, found 'NA'");
  }
}

// What a read leaves on its line or after it: endRead tells a number from a
// name, countLinesWithContent counts the lines that hold anything.
TEST(FreeFormReader, TellsWhatTheLayoutDiscards) {
  FreeFormReader r;
  r.openText("1 2\n3 4 gene3\n5 6 7\n8 9\t\r\n\n  \n10\n, \n", "f.txt");
  const bool expected[] = {false, false, true, false};
  int a = 0, b = 0;
  for (bool heldValue : expected) {
    r.beginRead("a row");
    ASSERT_TRUE(r.readInt(a) && r.readInt(b)) << r.error();
    EXPECT_EQ(r.endRead(), heldValue) << "row ending in " << b;
  }
  std::int64_t first = 0;
  EXPECT_EQ(r.countLinesWithContent(first), 2);
  EXPECT_EQ(first, 7);
  EXPECT_TRUE(r.atEnd());
}

// The file's size bounds the values it can give, also when the file grows
// while it is read, and values above a bound are refused by their line.
TEST(FreeFormReader, BoundsWhatAFileCanHold) {
  ScratchFolder folder;
  const std::string path = folder.file("LR_data.txt");
  writeWholeFile(path, "1 2 3\n4 5e155 6\n");
  FreeFormReader r;
  ASSERT_TRUE(r.open(path, "LR_data.txt"));
  EXPECT_EQ(r.valuesLeftAtMost(), 8u);  // 16 bytes: at most 8 one-character values
  {
    std::ofstream grow(path, std::ios::app);
    grow << "7 8 9\n";
  }
  r.beginRead("the values");
  double values[6];
  EXPECT_FALSE(r.readDoublesAtMost(values, 6, 1e100, "log-ratio"));
  EXPECT_EQ(r.error(), "LR_data.txt: line 2: the log-ratio 5e+155 is above 1e+100, the largest "
                       "log-ratio the engine takes");
  EXPECT_FALSE(r.failedBySystem());
  r.endRead();
  double more = 0;
  r.beginRead("the rest");
  EXPECT_FALSE(r.readDouble(more));  // the appended row lies past the size at opening
  EXPECT_EQ(r.error(), "LR_data.txt: the file ends in the rest");
}

}  // namespace

// The checksum a read takes as it fetches is that of the whole file, read
// alone, however much of it the read took: the report checks LR_data.txt
// against the run's record by it without opening the file again.
TEST(FreeFormReader, ChecksumOfTheBytesTakenIsThatOfTheFile) {
  std::string large;
  for (int k = 0; k < 300000; ++k) large += std::to_string(k) + (k % 10 == 9 ? "\n" : "\t");
  const struct {
    const char* name;
    std::string text;
    int valuesRead;  // then the checksum is finished, the rest unread
  } cases[] = {
      {"plain", "1 2 3\n4 5 6\n", 6},
      {"no final newline", "1 2 3\n4 5 6", 6},
      {"lines left after the read", "1 2 3\n4 5 6\n7 8 9\n\n", 3},
      {"a byte order mark", "\xEF\xBB\xBF" "1 2\n", 2},
      {"nothing read", "1 2 3\n", 0},
      {"empty", "", 0},
      {"blocks after the read", large, 5},
      {"read across blocks", large, 250000},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.file("values.txt");
    writeWholeFile(path, c.text);
    for (const bool inMemory : {false, true}) {
      FreeFormReader reader;
      if (inMemory) {
        reader.openText(c.text, "values.txt");
      } else {
        ASSERT_TRUE(reader.open(path, "values.txt")) << c.name;
      }
      reader.startChecksum();
      if (c.valuesRead > 0) {
        std::vector<double> values(static_cast<std::size_t>(c.valuesRead));
        reader.beginRead("the values");
        ASSERT_TRUE(reader.readDoubles(values.data(), c.valuesRead)) << c.name << ": " << reader.error();
        reader.endRead();
      }
      TakenChecksum taken;
      ASSERT_TRUE(reader.finishChecksum(taken)) << c.name << ": " << reader.error();
      std::string whole, error;
      std::uint64_t bytes = 0;
      ASSERT_TRUE(sha256OfFile(path, whole, bytes, error)) << error;
      EXPECT_EQ(taken.sha256, whole) << c.name << (inMemory ? " (in memory)" : "");
      EXPECT_EQ(taken.bytes, bytes) << c.name << (inMemory ? " (in memory)" : "");
    }
  }
}

TEST(FreeFormReader, NoChecksumWithoutItsStart) {
  FreeFormReader reader;
  reader.openText("1 2\n", "values.txt");
  TakenChecksum taken;
  EXPECT_FALSE(reader.finishChecksum(taken));
  EXPECT_NE(reader.error().find("values.txt"), std::string::npos);
}
