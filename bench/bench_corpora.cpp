/*
 * Generates benchmark inputs: five synthetic corpora drawn from one std::mt19937 with a fixed
 * seed, plus whole files named on the command line. The generators share the engine and run in a
 * fixed order, so changing or reordering one changes every corpus after it. Each generator appends
 * whole units (words, functions, records, runs) while it is short of size, then truncates to
 * exactly size bytes, so the last unit may be cut. CorporaFromArguments reads an optional size and
 * hands the remaining arguments to FileCorpora.
 */
#include "bench/bench_corpora.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ascii_case.h"
#include "base/little_endian.h"

namespace {

// English-like prose: words drawn with a skewed frequency from a fixed vocabulary, sentences
// with capitals, commas and full stops, lines wrapped with CR LF.
Bytes EnglishText(std::size_t size, std::mt19937& rng) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
      "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
      "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has",
      "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "update",
      "game", "player", "folder", "install", "version", "file", "window", "castle", "river",
      "journey", "ancient", "kingdom", "silver", "northern", "village", "dragon", "harbour",
      "merchant", "lantern", "shadow", "forest", "through", "between", "however", "without",
      "remember", "morning", "evening", "thousand", "question", "answered", "together"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  Bytes out;
  std::size_t column = 0;
  bool capital = true;
  while (out.size() < size) {
    // Skewed choice: small indices are far more frequent.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // u cubed piles up near 0. Any u below 0.5 gives u^3 below 0.125 and an index of at most 10 of
    // the 82 words, so those 11 words take at least half the draws.
    std::string word = kWords[static_cast<std::size_t>(u * u * u * kCount) % kCount];
    if (capital) word[0] = AsciiUpper(word[0]);
    capital = false;
    // An r below 6 adds a comma and an r of 6 to 11 adds a full stop, about 6% each; a full stop
    // capitalizes the next word.
    const unsigned r = rng() % 100;
    if (r < 6) word += ",";
    else if (r < 12) word += ".", capital = true;
    // A word that would end past column 72 starts a new line after CR LF; otherwise each word
    // after the first on a line gets one space, counted in column.
    if (column + word.size() > 72) {
      out.push_back('\r');
      out.push_back('\n');
      column = 0;
    } else if (column != 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), word.begin(), word.end());
    column += word.size();
  }
  out.resize(size);
  return out;
}

// Japanese prose in code page 932: a vocabulary of words made of hiragana, katakana and kanji
// (double-byte), joined with particles, 、 and 。, lines ended with CR LF.
Bytes JapaneseText(std::size_t size, std::mt19937& rng) {
  // Each character is two bytes. Hiragana has lead 0x82 with trails 0x9F to 0xF1, katakana lead
  // 0x83 with trails 0x40 to 0x7E, and kanji leads 0x88 to 0x9F with trails 0x9F to 0xFC.
  auto hiragana = [&rng]() { return Bytes{0x82, static_cast<std::uint8_t>(0x9F + rng() % 83)}; };
  auto katakana = [&rng]() { return Bytes{0x83, static_cast<std::uint8_t>(0x40 + rng() % 63)}; };
  auto kanji = [&rng]() {
    return Bytes{static_cast<std::uint8_t>(0x88 + rng() % 24),
                 static_cast<std::uint8_t>(0x9F + rng() % 94)};
  };
  std::vector<Bytes> vocabulary;
  // The vocabulary holds 1500 words of 1 to 4 characters of one kind. Kanji words get one more
  // hiragana character, so they run to 2 to 5 characters.
  for (int i = 0; i < 1500; ++i) {
    Bytes word;
    const unsigned kind = rng() % 3;
    const unsigned chars = 1 + rng() % 4;
    for (unsigned c = 0; c < chars; ++c) {
      const Bytes ch = kind == 0 ? kanji() : kind == 1 ? katakana() : hiragana();
      word.insert(word.end(), ch.begin(), ch.end());
    }
    if (kind == 0) {  // okurigana
      const Bytes ch = hiragana();
      word.insert(word.end(), ch.begin(), ch.end());
    }
    vocabulary.push_back(word);
  }
  const Bytes particles[] = {{0x82, 0xCC}, {0x82, 0xC9}, {0x82, 0xF0}, {0x82, 0xCD}, {0x82, 0xAA},
                             {0x82, 0xC6}, {0x82, 0xC5}};
  const Bytes comma = {0x81, 0x41};
  const Bytes stop = {0x81, 0x42};
  Bytes out;
  std::size_t sentence = 0;
  while (out.size() < size) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // u squared favours the start of the vocabulary; because u stays below 1, the index stays
    // below vocabulary.size().
    const Bytes& word = vocabulary[static_cast<std::size_t>(u * u * vocabulary.size())];
    out.insert(out.end(), word.begin(), word.end());
    const Bytes& particle = particles[rng() % 7];
    out.insert(out.end(), particle.begin(), particle.end());
    // An r of 0 adds a comma (one word in ten). An r of 1 ends the sentence, and every third
    // sentence also ends the line with CR LF.
    const unsigned r = rng() % 10;
    if (r == 0) out.insert(out.end(), comma.begin(), comma.end());
    if (r == 1) {
      out.insert(out.end(), stop.begin(), stop.end());
      if (++sentence % 3 == 0) {
        out.push_back('\r');
        out.push_back('\n');
      }
    }
  }
  out.resize(size);
  return out;
}

// x86-like machine code: function prologues and epilogues, register moves, stack-relative
// loads and stores with small displacements, calls with 32-bit relative targets, short jumps.
Bytes MachineCode(std::size_t size, std::mt19937& rng) {
  Bytes out;
  // put appends literal bytes, and put32 grows out by four and stores a little-endian value there,
  // so both write one growing stream.
  auto put = [&out](std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); };
  auto put32 = [&out](std::uint32_t v) {
    out.resize(out.size() + 4);
    StoreLe32(&out[out.size() - 4], v);
  };
  std::vector<std::uint32_t> targets;
  // These are 300 shared 32-bit values from 0x401000 to 0x440FFF. Cases 2 and 5 reuse them, so the
  // same values recur through the stream.
  for (int i = 0; i < 300; ++i) targets.push_back(0x401000 + (rng() % 0x40000));
  while (out.size() < size) {
    put({0x55, 0x8B, 0xEC});
    if (rng() % 2) put({0x83, 0xEC, static_cast<std::uint8_t>(4 * (1 + rng() % 16))});
    put({0x53, 0x56, 0x57});
    const unsigned body = 4 + rng() % 20;
    for (unsigned i = 0; i < body; ++i) {
      switch (rng() % 8) {
        case 0: put({0x8B, 0x45, static_cast<std::uint8_t>(8 + 4 * (rng() % 6))}); break;
        case 1: put({0x89, 0x45, static_cast<std::uint8_t>(0xFC - 4 * (rng() % 8))}); break;
        case 2:
          put({0x50});
          put({0xE8});
          // The value is taken relative to out.size() after the opcode byte, so repeated uses of
          // one target give differing values, unlike the absolute values of case 5.
          put32(targets[rng() % targets.size()] - static_cast<std::uint32_t>(out.size()));
          break;
        case 3: put({0x85, 0xC0, 0x74, static_cast<std::uint8_t>(rng() % 64)}); break;
        case 4: put({0x8B, static_cast<std::uint8_t>(0xC0 + rng() % 64)}); break;
        case 5: put({0x68}); put32(targets[rng() % targets.size()]); break;
        case 6: put({0x83, 0xC4, static_cast<std::uint8_t>(4 * (1 + rng() % 4))}); break;
        default: put({0x33, 0xC0}); break;
      }
    }
    // Each function ends with the same seven bytes, then 0xCC padding up to the next multiple of
    // 16 bytes.
    put({0x5F, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3});
    while (out.size() % 16) out.push_back(0xCC);
  }
  out.resize(size);
  return out;
}

// A structured table: fixed 32-byte records with an increasing id, a small category, a price,
// flags and a short name padded with zeros.
Bytes RecordTable(std::size_t size, std::mt19937& rng) {
  static const char* const kNames[] = {"SWORD", "SHIELD", "POTION", "SCROLL", "RING", "BOW",
                                       "ARROW", "HELM", "BOOTS", "CLOAK", "GEM", "KEY"};
  Bytes out;
  std::uint32_t id = 1000;
  while (out.size() < size) {
    std::uint8_t record[32] = {};
    // Ids rise by 1 to 3 per record from 1000. Id and price are copied in host byte order. Bytes 5
    // to 7, 13 to 15 and the rest of the name field after its digit stay zero.
    id += 1 + rng() % 3;
    std::memcpy(record, &id, 4);
    record[4] = static_cast<std::uint8_t>(rng() % 8);
    const std::uint32_t price = 10 * (1 + rng() % 500);
    std::memcpy(record + 8, &price, 4);
    record[12] = static_cast<std::uint8_t>(1u << (rng() % 4));
    const char* name = kNames[rng() % 12];
    std::memcpy(record + 16, name, std::strlen(name));
    record[16 + std::strlen(name)] = static_cast<std::uint8_t>('0' + rng() % 10);
    out.insert(out.end(), record, record + 32);
  }
  out.resize(size);
  return out;
}

// Long runs: byte runs of 1 to 3000 bytes of a few values, as in bitmaps and zero-filled data.
Bytes LongRuns(std::size_t size, std::mt19937& rng) {
  Bytes out;
  // 0x00 is listed three times of seven, so about 3 runs in 7 are zero bytes.
  const std::uint8_t values[] = {0x00, 0x00, 0x00, 0xFF, 0x20, 0x7F, 0x80};
  while (out.size() < size) {
    const std::size_t length = 1 + rng() % 3000;
    out.insert(out.end(), length, values[rng() % sizeof values]);
  }
  out.resize(size);
  return out;
}

}  // namespace

std::vector<Corpus> SyntheticCorpora(std::size_t size) {
  std::mt19937 rng(20261211);
  std::vector<Corpus> corpora;
  corpora.push_back({"english text", EnglishText(size, rng)});
  corpora.push_back({"japanese cp932", JapaneseText(size, rng)});
  corpora.push_back({"x86-like code", MachineCode(size, rng)});
  corpora.push_back({"record table", RecordTable(size, rng)});
  corpora.push_back({"long runs", LongRuns(size, rng)});
  return corpora;
}

bool FileCorpora(int argc, char** argv, std::vector<Corpus>* corpora) {
  for (int i = 0; i < argc; ++i) {
    // The first '=' splits the argument: the name comes before it and the path after, so a path
    // may itself contain '='.
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr) {
      std::fprintf(stderr, "not NAME=FILE: %s\n", argv[i]);
      return false;
    }
    Corpus corpus{std::string(argv[i], static_cast<std::size_t>(equals - argv[i])), {}};
    std::FILE* file = std::fopen(equals + 1, "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "cannot read %s\n", equals + 1);
      return false;
    }
    // The file is read in 64 KiB chunks until fread returns 0, at end of file or on a read error;
    // either way the bytes read so far become the corpus.
    std::uint8_t buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      corpus.data.insert(corpus.data.end(), buffer, buffer + got);
    }
    std::fclose(file);
    corpora->push_back(std::move(corpus));
  }
  return true;
}

bool CorporaFromArguments(int argc, char** argv, std::vector<Corpus>* corpora) {
  int first = 1;
  double megabytes = 4.0;
  // A first argument without '=' is the size in MB. atof gives 0 for text that is not a number,
  // and the max below raises that to 0.1.
  if (argc > 1 && std::strchr(argv[1], '=') == nullptr) {
    megabytes = std::atof(argv[1]);
    first = 2;
  }
  // Example: "2.5" gives 2500000 bytes per synthetic corpus, and the default 4.0 gives 4000000.
  const std::size_t size = static_cast<std::size_t>(std::max(0.1, megabytes) * 1e6);
  *corpora = SyntheticCorpora(size);
  // The arguments after the size, or all of them after the program name, become file corpora,
  // appended after the five synthetic ones.
  return FileCorpora(argc - first, argv + first, corpora);
}
