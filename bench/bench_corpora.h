#pragma once
// The benchmarks' corpora: synthetic ones made from a fixed seed, and files read from disk.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct Corpus {
  std::string name;
  Bytes data;
};

// English-like text, Japanese text in code page 932, x86-like code, a record table, long runs:
// size bytes each, the same on every run.
std::vector<Corpus> SyntheticCorpora(std::size_t size);

// Corpora named on the command line as NAME=FILE, each the whole file; false with a message on
// stderr when one cannot be read.
bool FileCorpora(int argc, char** argv, std::vector<Corpus>* corpora);

// The corpora a benchmark's command line names: "[MB per synthetic corpus] [NAME=FILE]..."
// (4 MB by default, at least 0.1). False after a message when a file cannot be read.
bool CorporaFromArguments(int argc, char** argv, std::vector<Corpus>* corpora);
