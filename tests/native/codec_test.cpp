// Packed streams: DecodePacked on hand-assembled and damaged streams, EncodePacked against a slow
// greedy packer written here, EncodePackedBest against a search over every token sequence, the
// optimal packer's match finder passing the inside of runs against the same finder at every
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/little_endian.h"
#include "package/packed_decoder.h"
#include "tools/packer/match_feed.h"
#include "tools/packer/optimal_encoder.h"
#include "tools/packer/packed_encoder.h"
#include "tools/packer/tree_finder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xCC;
constexpr std::size_t kCanaryBytes = 16;

const char kExampleText[] = "abcabcabcabc, ababab; aaaaaaaa! abcabc";
const Bytes kExampleStream = {0xA2, 0x8D, 0x36, 0xE4, 0x61, 0x62, 0x63, 0x01, 0x2C, 0x20, 0x04, 0x00,
                              0x3B, 0x07, 0x00, 0x80, 0x5F, 0x73, 0x12, 0x21, 0x08, 0x0C, 0xFF};

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Assembles a stream by hand: control bits go into 32-bit words (bit 31 first, stored little-
// endian), and a word is placed in the byte sequence where a decoder runs out of bits.
class Assembler {
 public:
  Assembler& Bit(bool one) {
    if (used_ == 32) {
      Store();
      wordAt_ = bytes_.size();
      bytes_.resize(bytes_.size() + 4);
      word_ = 0;
      used_ = 0;
    }
    if (one) word_ |= std::uint32_t{1} << (31 - used_);
    ++used_;
    return *this;
  }
  Assembler& Bits(std::uint32_t value, unsigned width) {
    for (unsigned i = width; i > 0; --i) Bit((value >> (i - 1)) & 1);
    return *this;
  }
  Assembler& Byte(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // "1 #61 011 #FF 111": runs of 0 and 1 are control bits, #hh is a data byte.
  Assembler& Script(const std::string& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
      const char c = script[i];
      if (c == '0' || c == '1') {
        Bit(c == '1');
      } else if (c == '#') {
        Byte(static_cast<std::uint8_t>(std::stoul(script.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      }
    }
    return *this;
  }
  // padOne: the bits left in the last word are one 1 bit then 0 bits; otherwise all 0 bits.
  Bytes Finish(bool padOne = true) {
    if (padOne && used_ < 32) word_ |= std::uint32_t{1} << (31 - used_);
    Store();
    return bytes_;
  }

 private:
  void Store() {
    if (wordAt_ == SIZE_MAX) return;
    StoreLe32(&bytes_[wordAt_], word_);
  }
  Bytes bytes_;
  std::size_t wordAt_ = SIZE_MAX;
  std::uint32_t word_ = 0;
  unsigned used_ = 32;
};

const char kEndMarker[] = " 011 #FF 111";

Bytes Assemble(const std::string& script) { return Assembler().Script(script).Finish(); }

struct Decoded {
  DecodeResult result;
  Bytes output;       // the first `capacity` bytes of the destination
  bool canaryIntact;  // the bytes behind the destination were not written
};

// Decodes from an exact-size heap copy of `stream` (so that a one-byte over-read is caught by
// AddressSanitizer) into `capacity` bytes prefilled with the canary, with a canary behind them.
Decoded Decode(const Bytes& stream, std::size_t capacity) {
  std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[stream.size()]);
  if (!stream.empty()) std::memcpy(source.get(), stream.data(), stream.size());
  Bytes destination(capacity + kCanaryBytes, kCanary);
  Decoded d;
  d.result = DecodePacked(destination.data(), capacity, source.get(), stream.size());
  d.output.assign(destination.begin(), destination.begin() + capacity);
  d.canaryIntact = std::all_of(destination.begin() + capacity, destination.end(),
                               [](std::uint8_t b) { return b == kCanary; });
  return d;
}

// The copy rule: each byte is the one `distance` positions before it.
void CopyRule(Bytes& out, std::size_t distance, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

Bytes Pseudorandom(std::size_t size, std::uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST(DecodePacked, WorkedExample) {
  const Decoded d = Decode(kExampleStream, 38);
  EXPECT_EQ(d.result.status, DecodeStatus::ok);
  EXPECT_EQ(d.result.consumed, 23u);
  EXPECT_EQ(d.result.produced, 38u);
  EXPECT_EQ(d.output, ToBytes(kExampleText));
  EXPECT_TRUE(d.canaryIntact);
}

TEST(DecodePacked, WorkedExampleFetchesSecondWordInsideTheMatchAtByte14) {
  // The match whose distance byte is byte 14 takes its length code from the word at 15-18:
  // with that word missing the match cannot be decoded; with it, the decoder gets as far as the
  // literal at byte 19.
  for (std::size_t cut = 15; cut <= 18; ++cut) {
    const Decoded d = Decode(Bytes(kExampleStream.begin(), kExampleStream.begin() + cut), 38);
    EXPECT_EQ(d.result.status, DecodeStatus::corrupt) << "cut " << cut;
    EXPECT_EQ(d.result.consumed, 14u) << "cut " << cut;
    EXPECT_EQ(d.result.produced, 23u) << "cut " << cut;
  }
  const Decoded d = Decode(Bytes(kExampleStream.begin(), kExampleStream.begin() + 19), 38);
  EXPECT_EQ(d.result.status, DecodeStatus::corrupt);
  EXPECT_EQ(d.result.consumed, 19u);
  EXPECT_EQ(d.result.produced, 30u);
  EXPECT_EQ(Bytes(d.output.begin(), d.output.begin() + 30),
            Bytes(kExampleText, kExampleText + 30));
}

// Well-formed streams with the output they must give; the destination has room to spare, which
// must stay untouched.
struct StreamCase {
  Bytes stream;
  std::string expected;
};

std::vector<StreamCase> WellFormedStreams() {
  Bytes thirtyTwoLiterals = {0xFF, 0xFF, 0xFF, 0xFF};
  std::string thirtyTwo;
  for (int i = 0; i < 32; ++i) {
    thirtyTwoLiterals.push_back(static_cast<std::uint8_t>('A' + i));
    thirtyTwo += static_cast<char>('A' + i);
  }
  // The 32nd literal's value byte comes before the next control word.
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x7E, 0xFF}) thirtyTwoLiterals.push_back(b);

  return {
      {{0x00, 0x00, 0x00, 0x7E, 0xFF}, ""},
      {{0x00, 0x00, 0x00, 0x7C, 0xFF}, ""},
      {thirtyTwoLiterals, thirtyTwo},
      // Near form, B = 0: the last byte twice.
      {Assemble(std::string("1 #71 010 #00") + kEndMarker), "qqq"},
      // x y z, then distance 3 length 4.
      {Assemble(std::string("1 #78 1 #79 1 #7A 00 1 #01 0 01") + kEndMarker), "xyzxyzx"},
      // x y, then distance 2 length 5.
      {Assemble(std::string("1 #78 1 #79 00 1 #00 1 001 0") + kEndMarker), "xyxyxyx"},
      // One byte, then distance 1 length 282.
      {Assemble(std::string("1 #61 00 1 #00 0 00000 #FF") + kEndMarker), std::string(283, 'a')},
      // A run longer than 282 takes two matches.
      {Assemble(std::string("1 #62 00 1 #00 0 00000 #FF 00 1 #00 0 0001 11") + kEndMarker),
       std::string(293, 'b')},
  };
}

TEST(DecodePacked, WellFormedStreams) {
  const auto cases = WellFormedStreams();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const StreamCase& c = cases[i];
    const Decoded d = Decode(c.stream, c.expected.size() + 8);
    EXPECT_EQ(d.result.status, DecodeStatus::ok) << "case " << i;
    EXPECT_EQ(d.result.consumed, c.stream.size()) << "case " << i;
    ASSERT_EQ(d.result.produced, c.expected.size()) << "case " << i;
    EXPECT_EQ(Bytes(d.output.begin(), d.output.begin() + c.expected.size()), ToBytes(c.expected))
        << "case " << i;
    EXPECT_TRUE(std::all_of(d.output.begin() + c.expected.size(), d.output.end(),
                            [](std::uint8_t b) { return b == kCanary; }))
        << "case " << i << ": bytes after the end were written";

    const Decoded exact = Decode(c.stream, c.expected.size());
    EXPECT_EQ(exact.result.status, DecodeStatus::ok) << "case " << i << " at exact capacity";
    EXPECT_TRUE(exact.canaryIntact) << "case " << i;
  }
}

// Every match code, each after enough literals to reach back that far, at every bit position in
// the control word: tokens that run over a word boundary are covered as well.
struct MatchCode {
  const char* bits;  // from the token's first control bit to the end of the distance code
  std::size_t distance;
};
struct LengthCode {
  const char* bits;
  std::size_t length;
};

const MatchCode kShortCodes[] = {
    {"010 #00", 1},         {"010 #FF", 256},       {"011 #00 000", 257},   {"011 #00 111", 264},
    {"011 #FF 000", 2297},  {"011 #FF 001", 2298},  {"011 #FF 010", 2299},  {"011 #FF 011", 2300},
    {"011 #FF 100", 2301},  {"011 #FF 101", 2302},  {"011 #FF 110", 2303},
};

const MatchCode kLongDistanceCodes[] = {
    {"00 1 #00 0", 1},        {"00 1 #00 1", 2},        {"00 1 #01 0", 3},
    {"00 1 #01 1", 4},        {"00 1 #02 0", 5},        {"00 1 #FF 1", 512},
    {"00 01 #00 0", 513},     {"00 01 #FF 1", 1024},    {"00 001 #00 00", 1025},
    {"00 001 #FF 11", 2048},  {"00 0001 #00 000", 2049}, {"00 0001 #FF 111", 4096},
    {"00 0000 #00 0000", 4097}, {"00 0000 #FF 1111", 8192},
};

const LengthCode kLengthCodes[] = {
    {"1", 3},          {"01", 4},         {"001 0", 5},      {"001 1", 6},
    {"0001 00", 7},    {"0001 11", 10},   {"00001 0000", 11}, {"00001 1111", 26},
    {"00000 #00", 27}, {"00000 #FF", 282},
};

void CheckMatch(const std::string& code, std::size_t distance, std::size_t length,
                const std::string& label) {
  for (unsigned phase = 0; phase < 32; ++phase) {
    const Bytes prefix = Pseudorandom(distance + phase, static_cast<std::uint32_t>(distance));
    Assembler a;
    for (std::uint8_t b : prefix) a.Bit(true).Byte(b);
    const Bytes stream = a.Script(code + kEndMarker).Finish();
    Bytes expected = prefix;
    CopyRule(expected, distance, length);

    const Decoded d = Decode(stream, expected.size() + 8);
    ASSERT_EQ(d.result.status, DecodeStatus::ok) << label << " phase " << phase;
    EXPECT_EQ(d.result.consumed, stream.size()) << label << " phase " << phase;
    ASSERT_EQ(d.result.produced, expected.size()) << label << " phase " << phase;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), d.output.begin()))
        << label << " phase " << phase;
    ASSERT_TRUE(std::all_of(d.output.begin() + expected.size(), d.output.end(),
                            [](std::uint8_t b) { return b == kCanary; }))
        << label << " phase " << phase << ": a store went beyond the match";
  }
}

TEST(DecodePacked, ShortMatchCodes) {
  for (std::size_t i = 0; i < std::size(kShortCodes); ++i)
    CheckMatch(kShortCodes[i].bits, kShortCodes[i].distance, 2, "short case " + std::to_string(i));
}

TEST(DecodePacked, LongMatchCodes) {
  for (std::size_t i = 0; i < std::size(kLongDistanceCodes); ++i) {
    for (std::size_t j = 0; j < std::size(kLengthCodes); ++j) {
      const MatchCode& m = kLongDistanceCodes[i];
      const LengthCode& n = kLengthCodes[j];
      CheckMatch(std::string(m.bits) + " " + n.bits, m.distance, n.length,
                 "distance case " + std::to_string(i) + " length case " + std::to_string(j));
    }
  }
}

// Streams that break a bound: consumed and produced describe the tokens before the faulty one.
struct CorruptCase {
  std::string script;
  std::size_t capacity;
  std::size_t consumed;
  std::size_t produced;
};

const CorruptCase kCorruptCases[] = {
    // Reaching back farther than written.
    {std::string("010 #00") + kEndMarker, 8, 0, 0},
    {std::string("00 1 #00 0 1") + kEndMarker, 8, 0, 0},
    {std::string("1 #61 010 #01") + kEndMarker, 8, 5, 1},
    {std::string("1 #61 1 #62 00 1 #01 0 1") + kEndMarker, 8, 6, 2},
    {std::string("1 #61 011 #00 000") + kEndMarker, 300, 5, 1},
    // Writing past capacity.
    {std::string("1 #61") + kEndMarker, 0, 0, 0},
    {std::string("1 #61 1 #62 1 #63") + kEndMarker, 2, 6, 2},
    {std::string("1 #61 010 #00") + kEndMarker, 2, 5, 1},
    {std::string("1 #61 00 1 #00 0 01") + kEndMarker, 4, 5, 1},
    {std::string("1 #61 00 1 #00 0 00000 #FF") + kEndMarker, 282, 5, 1},
    // No end marker: the source runs out.
    {"1 #61 1 #62", 8, 6, 2},
};

TEST(DecodePacked, CorruptStreams) {
  for (std::size_t i = 0; i < std::size(kCorruptCases); ++i) {
    const CorruptCase& c = kCorruptCases[i];
    const Decoded d = Decode(Assemble(c.script), c.capacity);
    EXPECT_EQ(d.result.status, DecodeStatus::corrupt) << "case " << i;
    EXPECT_EQ(d.result.consumed, c.consumed) << "case " << i;
    EXPECT_EQ(d.result.produced, c.produced) << "case " << i;
    EXPECT_TRUE(d.canaryIntact) << "case " << i;
  }
}

Bytes MixedData() {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "the quick brown fox " + std::to_string(i * 37) + "; ";
  Bytes data = ToBytes(text);
  const Bytes noise = Pseudorandom(700, 5);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 600, 0x20);
  return data;
}

TEST(DecodePacked, EveryCutOfAValidStreamIsCorrupt) {
  const Bytes data = MixedData();
  for (const Bytes& stream : {kExampleStream, EncodePacked(data.data(), data.size())}) {
    const Bytes expected = stream == kExampleStream ? ToBytes(kExampleText) : data;
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const Decoded d = Decode(Bytes(stream.begin(), stream.begin() + cut), expected.size());
      ASSERT_EQ(d.result.status, DecodeStatus::corrupt) << "cut " << cut;
      ASSERT_LE(d.result.consumed, cut) << "cut " << cut;
      ASSERT_LE(d.result.produced, expected.size()) << "cut " << cut;
      ASSERT_TRUE(std::equal(d.output.begin(), d.output.begin() + d.result.produced,
                             expected.begin()))
          << "cut " << cut;
      ASSERT_TRUE(d.canaryIntact) << "cut " << cut;
    }
  }
}

TEST(DecodePacked, EveryCapacityShortOfTheOutputIsCorrupt) {
  const Bytes data = MixedData();
  const Bytes stream = EncodePacked(data.data(), data.size());
  for (std::size_t capacity = 0; capacity < data.size(); ++capacity) {
    const Decoded d = Decode(stream, capacity);
    ASSERT_EQ(d.result.status, DecodeStatus::corrupt) << "capacity " << capacity;
    ASSERT_LE(d.result.produced, capacity) << "capacity " << capacity;
    ASSERT_TRUE(std::equal(d.output.begin(), d.output.begin() + d.result.produced, data.begin()))
        << "capacity " << capacity;
    ASSERT_TRUE(d.canaryIntact) << "capacity " << capacity;
  }
}

// ---------------------------------------------------------------------------------------------
// Packing

// The greedy rule, as plainly as it can be written: every distance from the nearest out, the
// first longest wins.
Bytes ReferenceGreedy(const Bytes& data) {
  Assembler a;
  const std::size_t n = data.size();
  std::size_t p = 0;
  while (p < n) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    for (std::size_t d = 1; d <= p && d <= 8192; ++d) {
      std::size_t length = 0;
      while (length < 282 && p + length < n && data[p + length] == data[p + length - d]) ++length;
      if (length > bestLength) {
        bestLength = length;
        bestDistance = d;
      }
    }
    if (bestLength >= 3) {
      struct Class {
        std::size_t reach;
        std::uint32_t selector;
        unsigned selectorBits;
        unsigned lowBits;
        std::size_t prefix;
      };
      const Class classes[] = {{512, 1, 1, 1, 0},
                               {1024, 1, 2, 1, 256},
                               {2048, 1, 3, 2, 256},
                               {4096, 1, 4, 3, 256},
                               {8192, 0, 4, 4, 256}};
      const Class* c = classes;
      while (bestDistance > c->reach) ++c;
      const std::size_t d = bestDistance - 1;
      a.Bits(0, 2).Bits(c->selector, c->selectorBits);
      a.Byte(static_cast<std::uint8_t>((d >> c->lowBits) - c->prefix));
      a.Bits(static_cast<std::uint32_t>(d & ((1u << c->lowBits) - 1)), c->lowBits);
      const std::uint32_t len = static_cast<std::uint32_t>(bestLength);
      if (len == 3) a.Bits(1, 1);
      else if (len == 4) a.Bits(1, 2);
      else if (len <= 6) a.Bits(1, 3).Bits(len - 5, 1);
      else if (len <= 10) a.Bits(1, 4).Bits(len - 7, 2);
      else if (len <= 26) a.Bits(1, 5).Bits(len - 11, 4);
      else a.Bits(0, 5).Byte(static_cast<std::uint8_t>(len - 27));
      p += bestLength;
    } else if (bestLength == 2 && bestDistance <= 256) {
      a.Bits(2, 3).Byte(static_cast<std::uint8_t>(bestDistance - 1));
      p += 2;
    } else if (bestLength == 2 && bestDistance <= 2303) {
      const std::size_t d = bestDistance - 257;
      a.Bits(3, 3).Byte(static_cast<std::uint8_t>(d / 8)).Bits(static_cast<std::uint32_t>(d % 8), 3);
      p += 2;
    } else {
      a.Bit(true).Byte(data[p]);
      p += 1;
    }
  }
  return a.Script(kEndMarker).Finish();
}

// Data that repeats exactly at the reach limits: a block seen again at distance d gives matches
// of every distance around 2303 and 8192.
Bytes RepeatAt(std::size_t distance, std::size_t blockSize, std::uint32_t seed) {
  Bytes data = Pseudorandom(distance + blockSize, seed);
  std::copy(data.begin(), data.begin() + blockSize, data.begin() + distance);
  return data;
}

struct PackCase {
  std::string name;
  Bytes data;
};

std::vector<PackCase> PackCases() {
  std::vector<PackCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"example", ToBytes(kExampleText)});
  cases.push_back({"random", Pseudorandom(20000, 1)});
  cases.push_back({"four letters", Pseudorandom(12000, 2, 4)});
  cases.push_back({"sixteen letters", Pseudorandom(12000, 3, 16)});
  cases.push_back({"zeros", Bytes(10000, 0)});
  {
    // Runs of a few byte values, of every length from 1 to 600.
    std::mt19937 rng(6);
    Bytes runs;
    while (runs.size() < 20000) runs.insert(runs.end(), 1 + rng() % 600, "\0\0\x01 "[rng() % 4]);
    cases.push_back({"runs", runs});
  }
  cases.push_back({"mixed", MixedData()});
  for (std::size_t period : {3u, 7u, 283u, 2303u, 2304u, 8191u, 8192u, 8193u}) {
    Bytes data = Pseudorandom(period, static_cast<std::uint32_t>(period));
    while (data.size() < 18000) data.push_back(data[data.size() - period]);
    cases.push_back({"period " + std::to_string(period), data});
  }
  for (std::size_t distance : {2302u, 2303u, 2304u, 8191u, 8192u, 8193u}) {
    cases.push_back({"repeat at " + std::to_string(distance), RepeatAt(distance, 300, 9)});
    // Two-byte repeats only: pairs taken back from that distance among unrelated bytes.
    Bytes pairs = Pseudorandom(distance + 40, 11);
    for (std::size_t i = 0; i + 1 < 40; i += 4) {
      pairs[distance + i] = pairs[i];
      pairs[distance + i + 1] = pairs[i + 1];
    }
    cases.push_back({"pairs at " + std::to_string(distance), pairs});
  }
  std::string text;
  for (int i = 0; text.size() < 30000; ++i)
    text += "Line " + std::to_string(i % 97) + ": update file " + std::to_string(i * 7919 % 1000) +
            (i % 3 ? " copied\r\n" : " skipped, newer\r\n");
  cases.push_back({"text", ToBytes(text)});
  for (std::size_t size = 0; size <= 300; ++size) {
    cases.push_back({"small random " + std::to_string(size),
                     Pseudorandom(size, static_cast<std::uint32_t>(size), 3)});
  }
  return cases;
}

TEST(EncodePacked, WorkedExample) {
  const Bytes text = ToBytes(kExampleText);
  EXPECT_EQ(Hex(EncodePacked(text.data(), text.size())), Hex(kExampleStream));
}

TEST(EncodePacked, EmptyInputIsTheEndMarkerAlone) {
  EXPECT_EQ(Hex(EncodePacked(nullptr, 0)), Hex({0x00, 0x00, 0x00, 0x7E, 0xFF}));
}

TEST(EncodePacked, RoundTrips) {
  for (const PackCase& c : PackCases()) {
    const Bytes stream = EncodePacked(c.data.data(), c.data.size());
    const Decoded d = Decode(stream, c.data.size());
    EXPECT_EQ(d.result.status, DecodeStatus::ok) << c.name;
    EXPECT_EQ(d.result.consumed, stream.size()) << c.name;
    EXPECT_EQ(d.result.produced, c.data.size()) << c.name;
    EXPECT_TRUE(d.output == c.data) << c.name;
  }
}

TEST(EncodePacked, OutputIsExactlyTheGreedyRules) {
  for (const PackCase& c : PackCases()) {
    const Bytes stream = EncodePacked(c.data.data(), c.data.size());
    const Bytes reference = ReferenceGreedy(c.data);
    ASSERT_EQ(stream.size(), reference.size()) << c.name;
    ASSERT_TRUE(stream == reference) << c.name;
  }
}

TEST(EncodePacked, ReportsProgressUpToTheWholeInput) {
  const Bytes data = Pseudorandom(3 << 20, 4, 8);
  std::vector<std::size_t> reports;
  EncodePacked(data.data(), data.size(), [&reports](std::size_t done) { reports.push_back(done); });
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GT(reports.size(), 1u);
  EXPECT_EQ(reports.back(), data.size());
}

// ---------------------------------------------------------------------------------------------
// The optimal packer

// Stream bits of each token, as the format's tables give them: control bits plus 8 per byte.
constexpr std::size_t kLiteralCost = 1 + 8;
constexpr std::size_t kEndMarkerCost = 3 + 8 + 3;

std::size_t ShortCost(std::size_t distance) { return distance <= 256 ? 3 + 8 : 3 + 8 + 3; }

std::size_t LongCost(std::size_t distance, std::size_t length) {
  const std::size_t reach[] = {512, 1024, 2048, 4096, 8192};
  const std::size_t selectorAndLow[] = {1 + 1, 2 + 1, 3 + 2, 4 + 3, 4 + 4};
  std::size_t c = 0;
  while (distance > reach[c]) ++c;
  const std::size_t lengthBits = length == 3 ? 1 : length == 4 ? 2 : length <= 6 ? 3 + 1
                                 : length <= 10 ? 4 + 2 : length <= 26 ? 5 + 4 : 5 + 8;
  return 2 + selectorAndLow[c] + 8 + lengthBits;
}

// The fewest stream bits of any token sequence for data, end marker included: every literal,
// every short match at every distance and every long match at every distance and length, from
// each position (by the cheapest way on from where each token ends).
std::size_t FewestBits(const Bytes& data) {
  const std::size_t n = data.size();
  std::vector<std::size_t> rest(n + 1, SIZE_MAX);  // the fewest bits from a position to the end
  rest[n] = kEndMarkerCost;
  for (std::size_t p = n; p-- > 0;) {
    std::size_t best = kLiteralCost + rest[p + 1];
    for (std::size_t d = 1; d <= p && d <= 8192; ++d) {
      std::size_t m = 0;
      while (m < 282 && p + m < n && data[p + m] == data[p + m - d]) ++m;
      if (m >= 2 && d <= 2303) best = std::min(best, ShortCost(d) + rest[p + 2]);
      for (std::size_t length = 3; length <= m; ++length) {
        best = std::min(best, LongCost(d, length) + rest[p + length]);
      }
    }
    rest[p] = best;
  }
  return rest[0];
}

// The same fewest bits, in time for inputs of many kilobytes: a token's bits depend on its
// distance only through the class (or the short form), and a match of n bytes is a match of every
// shorter length too, so at each position the longest match of each class (or form) stands for
// all of its distances. The match at every distance comes from the one at the next position.
std::size_t FewestBitsByClass(const Bytes& data) {
  const std::size_t n = data.size();
  const std::size_t classLast[] = {512, 1024, 2048, 4096, 8192};
  std::vector<std::size_t> rest(n + 1, SIZE_MAX);
  rest[n] = kEndMarkerCost;
  std::vector<std::size_t> match(8193, 0);  // by distance: the match at p (at p + 1 before)
  for (std::size_t p = n; p-- > 0;) {
    std::size_t longest[5] = {};  // by class
    std::size_t nearShort = 0;
    std::size_t farShort = 0;
    std::size_t c = 0;
    for (std::size_t d = 1; d <= 8192 && d <= p + 1; ++d) {
      match[d] = d <= p && data[p] == data[p - d] ? std::min<std::size_t>(282, match[d] + 1) : 0;
      if (d > classLast[c]) ++c;
      longest[c] = std::max(longest[c], match[d]);
      if (d <= 256) nearShort = std::max(nearShort, match[d]);
      else if (d <= 2303) farShort = std::max(farShort, match[d]);
    }
    std::size_t best = kLiteralCost + rest[p + 1];
    if (nearShort >= 2) best = std::min(best, ShortCost(1) + rest[p + 2]);
    if (farShort >= 2) best = std::min(best, ShortCost(2303) + rest[p + 2]);
    for (c = 0; c < 5; ++c) {
      for (std::size_t length = 3; length <= longest[c]; ++length) {
        best = std::min(best, LongCost(classLast[c], length) + rest[p + length]);
      }
    }
    rest[p] = best;
  }
  return rest[0];
}

// The control bits and data bytes of a well-formed stream, read token by token.
struct StreamCount {
  std::size_t controlBits = 0;
  std::size_t dataBytes = 0;
  bool wellFormed = false;
};

StreamCount CountStream(const Bytes& stream) {
  StreamCount count;
  std::size_t at = 0;
  std::uint32_t word = 0;
  unsigned left = 0;
  bool broken = false;
  auto bit = [&]() -> std::uint32_t {
    if (left == 0) {
      if (at + 4 > stream.size()) {
        broken = true;
        return 0;
      }
      word = std::uint32_t{stream[at]} | std::uint32_t{stream[at + 1]} << 8 |
             std::uint32_t{stream[at + 2]} << 16 | std::uint32_t{stream[at + 3]} << 24;
      at += 4;
      left = 32;
    }
    ++count.controlBits;
    --left;
    return (word >> left) & 1;
  };
  auto bits = [&](unsigned width) {
    std::uint32_t v = 0;
    while (width-- > 0) v = v << 1 | bit();
    return v;
  };
  auto byte = [&]() -> std::uint32_t {
    if (at >= stream.size()) {
      broken = true;
      return 0;
    }
    ++count.dataBytes;
    return stream[at++];
  };
  while (!broken) {
    if (bit()) {
      byte();
    } else if (bit()) {
      const std::uint32_t far = bit();
      const std::uint32_t b = byte();
      if (far && bits(3) == 7 && b == 255) {
        count.wellFormed = !broken && at == stream.size();
        return count;
      }
    } else {
      unsigned c = 0;
      while (c < 4 && !bit()) ++c;
      byte();
      bits(c == 0 ? 1 : c);  // low bits: 1, 1, 2, 3, 4
      unsigned code = 0;
      while (code < 5 && !bit()) ++code;
      if (code == 5) byte();
      else bits(code == 2 ? 1 : code == 3 ? 2 : code == 4 ? 4 : 0);
    }
  }
  return count;
}

std::size_t StreamBits(const StreamCount& c) { return c.controlBits + 8 * c.dataBytes; }

// Inputs small enough for the search over every token sequence, yet with every kind of token:
// small alphabets, runs, short periods, repeats at the class borders and at the short reach.
std::vector<PackCase> SearchCases() {
  std::vector<PackCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"example", ToBytes(kExampleText)});
  for (unsigned alphabet : {2u, 3u, 5u}) {
    for (std::size_t size = 1; size <= 120; size += 7) {
      cases.push_back({"random " + std::to_string(alphabet) + "/" + std::to_string(size),
                       Pseudorandom(size, static_cast<std::uint32_t>(size * 31 + alphabet),
                                    alphabet)});
    }
  }
  cases.push_back({"runs", ToBytes(std::string(300, 'a') + "b" + std::string(40, 'a') + "bb")});
  // Runs of one byte of equal and of unequal lengths, followed by equal and by other bytes.
  std::string runs;
  const std::pair<std::size_t, const char*> kRuns[] = {
      {20, "bc"}, {22, "bd"}, {20, "bc"}, {5, "c"}, {20, "bd"}, {3, "b"}, {21, "bc"}, {20, "bc"}};
  for (const auto& [length, after] : kRuns) runs += std::string(length, 'a') + after;
  cases.push_back({"equal runs", ToBytes(runs)});
  // Records padded with zeros: runs of 0 that start after other bytes, of several lengths.
  Bytes records;
  for (std::size_t i = 0; i < 12; ++i) {
    const Bytes record = {static_cast<std::uint8_t>('K' + i % 3), static_cast<std::uint8_t>(i)};
    records.insert(records.end(), record.begin(), record.end());
    records.insert(records.end(), 3 + (i * 5) % 9, 0);
  }
  cases.push_back({"zero padding", records});
  for (std::size_t period : {1u, 2u, 3u, 5u, 27u}) {
    Bytes data = Pseudorandom(period, static_cast<std::uint32_t>(period));
    while (data.size() < 700) data.push_back(data[data.size() - period]);
    cases.push_back({"period " + std::to_string(period), data});
  }
  for (std::size_t distance : {256u, 257u, 512u, 513u, 1024u, 1025u, 2048u, 2049u, 2303u, 2304u,
                               4096u, 4097u, 8192u, 8193u}) {
    Bytes data = RepeatAt(distance, 40, static_cast<std::uint32_t>(distance));
    // A few short repeats in the gap as well.
    for (std::size_t i = 64; i + 8 < distance; i += 97) {
      std::copy(data.begin() + static_cast<std::ptrdiff_t>(i - 64),
                data.begin() + static_cast<std::ptrdiff_t>(i - 64 + 2 + i % 5),
                data.begin() + static_cast<std::ptrdiff_t>(i));
    }
    cases.push_back({"repeat at " + std::to_string(distance), data});
  }
  cases.push_back({"text", ToBytes(std::string(kExampleText) + " abcabc, ababab; the example")});
  return cases;
}

TEST(EncodePackedBest, HasTheFewestBitsOfEveryTokenSequence) {
  for (const PackCase& c : SearchCases()) {
    const Bytes stream = EncodePackedBest(c.data.data(), c.data.size());
    const StreamCount count = CountStream(stream);
    ASSERT_TRUE(count.wellFormed) << c.name;
    // The fewest bits, unless the greedy stream fills fewer bytes (its last word fuller).
    const Bytes greedy = EncodePacked(c.data.data(), c.data.size());
    const std::size_t fewest = FewestBits(c.data);
    if (stream != greedy || StreamBits(count) == fewest) {
      EXPECT_EQ(StreamBits(count), fewest) << c.name;
    }
    // The reference by class, for the longer inputs below, agrees.
    EXPECT_EQ(FewestBitsByClass(c.data), fewest) << c.name;
    EXPECT_LE(stream.size(), greedy.size()) << c.name;
    // The control words: as many as the control bits need, the last one counted whole.
    EXPECT_EQ(stream.size(), 4 * ((count.controlBits + 31) / 32) + count.dataBytes) << c.name;
    const Decoded d = Decode(stream, c.data.size());
    EXPECT_EQ(d.result.status, DecodeStatus::ok) << c.name;
    EXPECT_TRUE(d.output == c.data) << c.name;
  }
}

// Long runs of one byte, whose inside the packer does not walk position by position: runs of
// lengths around 591 (the shortest such run), 846 and longer, at the start and at the end of the
// input, of bytes seen before and after, followed by bytes that an earlier run was followed by
// as well (matches that go on past the run) and by others.
std::vector<PackCase> LongRunCases() {
  std::vector<PackCase> cases;
  const std::size_t kLengths[] = {845, 846, 847, 1128, 1411, 3000, 1693, 590, 591, 592, 600};
  Bytes runs;
  std::uint32_t seed = 1;
  for (std::size_t length : kLengths) {
    runs.insert(runs.end(), length, static_cast<std::uint8_t>(seed % 3 == 0 ? 'a' : 0));
    for (std::uint8_t b : Pseudorandom(1 + seed % 4, seed % 5, 3)) runs.push_back(b + 1);
    ++seed;
  }
  cases.push_back({"runs between bytes", runs});
  Bytes edges(1700, 'x');
  edges.push_back('y');
  edges.insert(edges.end(), 600, 'x');
  edges.insert(edges.end(), {'y', 'z'});
  edges.insert(edges.end(), 2500, 'x');
  cases.push_back({"runs at both ends", edges});
  // The same run and what follows it, again and again: matches from far back reach past the run.
  Bytes repeats = Pseudorandom(40, 9, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    repeats.insert(repeats.end(), 1300 + (i % 2) * 2, 'r');
    repeats.insert(repeats.end(), {'s', 't', 'u', 'r', 'r'});
  }
  cases.push_back({"repeated runs", repeats});
  // Long runs of two bytes, each followed by a few bytes of two others: matches from far back go
  // on a few bytes past a run's end.
  for (std::size_t shortest : {846u, 591u}) {
    std::mt19937 rng(4);
    Bytes separated;
    while (separated.size() < 6000) {
      const std::size_t length = shortest + rng() % 400;
      separated.insert(separated.end(), length, static_cast<std::uint8_t>(rng() % 2 ? 'a' : 0));
      const std::size_t after = 1 + rng() % 6;
      for (std::size_t i = 0; i < after; ++i) {
        separated.push_back(static_cast<std::uint8_t>(1 + rng() % 2));
      }
    }
    cases.push_back({"separated runs from " + std::to_string(shortest), separated});
  }
  // A run right at the shortest whose inside is not walked, or one byte short of it, that ends
  // the input after bytes an earlier run was followed by.
  for (std::size_t length : {590u, 591u, 592u}) {
    Bytes last = Pseudorandom(30, 5, 3);
    last.insert(last.end(), 700, 'k');
    last.insert(last.end(), {'m', 'n'});
    last.insert(last.end(), length, 'k');
    cases.push_back({"a run of " + std::to_string(length) + " at the end", last});
  }
  // Runs of random lengths of three bytes, the way the benchmark makes them.
  for (std::uint32_t runSeed : {4u, 381u}) {
    std::mt19937 rng(runSeed);
    const std::uint8_t kValues[] = {0x00, 0xFF, 0x20};
    Bytes random;
    while (random.size() < 2500 + runSeed) {
      const std::size_t length = 1 + rng() % 1800;
      random.insert(random.end(), length, kValues[rng() % 3]);
    }
    random.resize(2500 + runSeed);
    cases.push_back({"random runs " + std::to_string(runSeed), random});
  }
  return cases;
}

// The --best stream of c: well formed, of the fewest bits by the reference by class (unless the
// greedy stream fills fewer bytes), never longer than greedy, and decoding back to c.
void ExpectFewestBitsByClass(const PackCase& c) {
  const Bytes stream = EncodePackedBest(c.data.data(), c.data.size());
  const StreamCount count = CountStream(stream);
  ASSERT_TRUE(count.wellFormed) << c.name;
  const Bytes greedy = EncodePacked(c.data.data(), c.data.size());
  const std::size_t fewest = FewestBitsByClass(c.data);
  if (stream != greedy || StreamBits(count) == fewest) {
    EXPECT_EQ(StreamBits(count), fewest) << c.name;
  }
  EXPECT_LE(stream.size(), greedy.size()) << c.name;
  const Decoded d = Decode(stream, c.data.size());
  EXPECT_EQ(d.result.status, DecodeStatus::ok) << c.name;
  EXPECT_TRUE(d.output == c.data) << c.name;
}

TEST(EncodePackedBest, HasTheFewestBitsOnLongRuns) {
  for (const PackCase& c : LongRunCases()) ExpectFewestBitsByClass(c);
}

// The finder hands its matches to the path in blocks of 1024 positions, and runs at most 32
// blocks ahead of it (on a thread of its own where the machine has two cores); the path writes
// the tokens it has settled every 16384 positions: an input of many blocks, with a run that the
// path passes in one step across more blocks than the finder may run ahead, runs and repeats
// across the blocks' borders, and writes before the run and at its end.
TEST(EncodePackedBest, HasTheFewestBitsAcrossTheFinderBlocks) {
  Bytes data = Pseudorandom(36000, 21, 6);
  for (std::size_t i = 600; i + 340 < data.size(); i += 700) {  // repeats up to 8.5 KB back
    const std::size_t from = i - 500 - (i * 7) % 8000 % (i - 500);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(from),
              data.begin() + static_cast<std::ptrdiff_t>(from + 40 + i % 300),
              data.begin() + static_cast<std::ptrdiff_t>(i));
  }
  data.insert(data.end(), 41000, 'z');
  const Bytes after = Pseudorandom(8000, 22, 4);
  data.insert(data.end(), after.begin(), after.end());
  for (std::size_t border = 4096; border < data.size(); border += 4096) {
    data[border - 3] = data[border - 2] = data[border - 1] = data[border] = 'y';
  }
  ExpectFewestBitsByClass({"many blocks", data});
}

TEST(TreeFinder, SkipInRunLeavesTheFinderAsFindAndInsertDoes) {
  // Runs of random lengths of three bytes with a few random bytes between them, longer in all
  // than the finder's rings.
  std::mt19937 rng(7);
  Bytes data;
  while (data.size() < 60000) {
    const std::size_t length = 1 + rng() % 3000;
    data.insert(data.end(), length, static_cast<std::uint8_t>(rng() % 3));
    const std::size_t between = rng() % 3;
    for (std::size_t i = 0; i < between; ++i) data.push_back(static_cast<std::uint8_t>(rng() % 4));
  }
  // The finder that skips takes tables a finder before it has used, whose stamps start past 0.
  { tree_finder::TreeFinder before(data.data(), data.size() / 2); }
  tree_finder::TreeFinder skipping(data.data(), data.size());
  tree_finder::TreeFinder every(data.data(), data.size());
  std::vector<tree_finder::Match> expected(tree_finder::kMaxLength);
  std::vector<tree_finder::Match> found(tree_finder::kMaxLength);
  std::size_t skipped = 0;
  for (std::size_t start = 0; start < data.size();) {
    std::size_t end = start;
    while (end < data.size() && data[end] == data[start]) ++end;
    // One finder passes the run's inside, from some way past its first byte up to the last
    // position with 283 bytes of the run from it.
    const std::size_t from = start + 1 + start % 300;
    const std::size_t to = end >= 282 ? end - 282 : 0;
    for (std::size_t p = start; p < end; ++p) {
      const std::size_t count = every.FindAndInsert(p, expected.data());
      if (from < to && p >= from && p < to) {
        if (p == from) skipping.SkipInRun(from, to);
        ++skipped;
        continue;
      }
      ASSERT_EQ(skipping.FindAndInsert(p, found.data()), count) << p;
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(found[i].length, expected[i].length) << p << " " << i;
        ASSERT_EQ(found[i].distance, expected[i].distance) << p << " " << i;
      }
    }
    start = end;
  }
  EXPECT_GT(skipped, data.size() / 4);
}

TEST(EncodePackedBest, RoundTripsAndIsNeverLongerThanGreedy) {
  for (const PackCase& c : PackCases()) {
    const Bytes stream = EncodePackedBest(c.data.data(), c.data.size());
    const Bytes greedy = EncodePacked(c.data.data(), c.data.size());
    EXPECT_LE(stream.size(), greedy.size()) << c.name;
    EXPECT_LE(StreamBits(CountStream(stream)), StreamBits(CountStream(greedy))) << c.name;
    const Decoded d = Decode(stream, c.data.size());
    EXPECT_EQ(d.result.status, DecodeStatus::ok) << c.name;
    EXPECT_EQ(d.result.consumed, stream.size()) << c.name;
    EXPECT_TRUE(d.output == c.data) << c.name;
  }
}

// The size of the greedy stream, which the optimal packer compares with its own, is counted from
// what the path reads: the matches at each position that is not inside its run, the others
// passed over. Inputs of one block and of many (the finder on a thread of its own), with runs
// whose inside is passed, at the start, in the middle and at the end.
TEST(MatchFeed, CountsTheGreedyStreamFromWhatThePathReads) {
  std::vector<PackCase> cases;
  cases.push_back({"text", ToBytes(std::string(kExampleText) + " abcabc, ababab; the example")});
  cases.push_back({"alphabet 4", Pseudorandom(20000, 31, 4)});
  for (const PackCase& c : LongRunCases()) cases.push_back(c);
  Bytes mixed(900, 'z');
  for (std::uint32_t seed = 1; seed < 12; ++seed) {
    const Bytes part = Pseudorandom(700 * seed, seed, 2 + seed % 5);
    mixed.insert(mixed.end(), part.begin(), part.end());
    mixed.insert(mixed.end(), 300 * seed, static_cast<std::uint8_t>(seed % 3));
  }
  cases.push_back({"runs between texts", mixed});
  for (const PackCase& c : cases) {
    match_feed::MatchFeed feed(c.data.data(), c.data.size());
    match_feed::Run run;
    match_feed::Reach reach;
    for (std::size_t q = 0; q < c.data.size(); ++q) {
      run.Follow(c.data.data(), c.data.size(), q);
      if (!run.Inside(q)) feed.At(q, &reach);
    }
    EXPECT_EQ(feed.GreedyBytes(), EncodePacked(c.data.data(), c.data.size()).size()) << c.name;
  }
}

// The finder at every position of inputs longer than the window (one finder after another, as
// the packer makes them): the nearest distance of every length, as a search of every distance
// finds it, listed by growing distance where the length grows.
TEST(TreeFinder, GivesTheNearestDistanceOfEveryLength) {
  std::vector<PackCase> cases;
  cases.push_back({"alphabet 3", Pseudorandom(9000, 11, 3)});
  Bytes runs;
  std::mt19937 rng(12);
  while (runs.size() < 9000) {
    runs.insert(runs.end(), 1 + rng() % 40, static_cast<std::uint8_t>(rng() % 3));
  }
  cases.push_back({"runs", runs});
  // Blocks of 64 bytes repeated from 8190 to 8194 bytes back, at the window's reach, now and then
  // broken.
  Bytes far = Pseudorandom(9000, 13, 4);
  for (std::size_t i = 8200; i < far.size(); ++i) {
    if (rng() % 50 != 0) far[i] = far[i - 8190 - i / 64 % 5];
  }
  cases.push_back({"repeats at the reach", far});
  // A period of 1000 bytes, then bytes changed here and there: matches of the longest length, and
  // near each change longer ones in the older periods.
  Bytes periodic = Pseudorandom(9000, 14);
  for (std::size_t i = 1000; i < periodic.size(); ++i) periodic[i] = periodic[i - 1000];
  for (std::size_t i = 0; i < 30; ++i) periodic[rng() % periodic.size()] ^= 0x55;
  cases.push_back({"broken period", periodic});
  for (const PackCase& c : cases) {
    const Bytes& data = c.data;
    // By position: length and distance.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> expected(data.size());
    for (std::size_t p = 0; p < data.size(); ++p) {
      const std::size_t limit = std::min(tree_finder::kMaxLength, data.size() - p);
      std::size_t best = 1;
      for (std::size_t d = 1; d <= p && d <= tree_finder::kWindow; ++d) {
        std::size_t m = 0;
        while (m < limit && data[p + m] == data[p + m - d]) ++m;
        if (m > best) {
          expected[p].emplace_back(m, d);
          best = m;
        }
      }
    }
    auto expectNearest = [&expected, &c](std::size_t p,
                                         const std::vector<tree_finder::Match>& found,
                                         std::size_t count, const char* how) {
      ASSERT_EQ(count, expected[p].size()) << c.name << " " << how << " at " << p;
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(found[i].length, expected[p][i].first) << c.name << " " << how << " at " << p;
        ASSERT_EQ(found[i].distance, expected[p][i].second) << c.name << " " << how << " at " << p;
      }
    };
    std::vector<tree_finder::Match> found(tree_finder::kMaxLength);
    std::vector<tree_finder::Match> next(tree_finder::kMaxLength);
    {
      tree_finder::TreeFinder finder(data.data(), data.size());
      for (std::size_t p = 0; p < data.size(); ++p) {
        ASSERT_NO_FATAL_FAILURE(expectNearest(p, found, finder.FindAndInsert(p, found.data()),
                                              "one by one"));
      }
    }
    // Two positions at a time, the walks of both side by side where they can be.
    tree_finder::TreeFinder finder(data.data(), data.size());
    for (std::size_t p = 0; p + 1 < data.size(); p += 2) {
      std::size_t nextCount = 0;
      const std::size_t count = finder.FindAndInsertTwo(p, found.data(), next.data(), &nextCount);
      ASSERT_NO_FATAL_FAILURE(expectNearest(p, found, count, "two at a time"));
      ASSERT_NO_FATAL_FAILURE(expectNearest(p + 1, next, nextCount, "two at a time"));
    }
  }
}

TEST(EncodePackedBest, ReportsProgressUpToTheWholeInput) {
  const Bytes data = Pseudorandom(3 << 20, 4, 8);
  std::vector<std::size_t> reports;
  const Bytes stream = EncodePackedWith(Packer::best, data.data(), data.size(),
                                        [&reports](std::size_t done) { reports.push_back(done); });
  ASSERT_GT(reports.size(), 1u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), data.size());
  EXPECT_LT(stream.size(), EncodePacked(data.data(), data.size()).size());
}

}  // namespace
