#include "tools/qwpack/progress.h"

#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define QW_ISATTY(fd) _isatty(fd)
#define QW_FILENO(file) _fileno(file)
#else
#include <unistd.h>
#define QW_ISATTY(fd) isatty(fd)
#define QW_FILENO(file) fileno(file)
#endif

namespace {

constexpr int kBarWidth = 30;
constexpr double kMegabyte = 1024.0 * 1024.0;

}  // namespace

ProgressBar::ProgressBar(const char* label, std::uint64_t total)
    : label_(label),
      total_(total),
      shown_(total >= kProgressThreshold && QW_ISATTY(QW_FILENO(stderr)) != 0) {}

// Work that ends without Finish failed: the bar stays as far as it got, and its line is ended.
ProgressBar::~ProgressBar() {
  if (shown_ && !finished_ && lastTenths_ >= 0) std::fputc('\n', stderr);
}

void ProgressBar::Update(std::uint64_t done) {
  if (!shown_ || finished_) return;
  // Until Finish the bar stays short of full: the work may still fail.
  if (done >= total_) done = total_ - 1;
  const int tenths = static_cast<int>(done * 1000 / total_);
  if (tenths == lastTenths_) return;
  Draw(done, tenths);
}

void ProgressBar::Draw(std::uint64_t done, int tenths) {
  lastTenths_ = tenths;
  char bar[kBarWidth + 1];
  const int filled = tenths * kBarWidth / 1000;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  // Tenths of a megabyte, cut rather than rounded; the done figure reaches the total only when
  // the work is done.
  const double totalShown = std::floor(static_cast<double>(total_) * 10 / kMegabyte) / 10;
  double doneShown = std::floor(static_cast<double>(done) * 10 / kMegabyte) / 10;
  if (tenths < 1000 && doneShown > totalShown - 0.1) doneShown = totalShown - 0.1;
  if (tenths == 1000) doneShown = totalShown;
  std::fprintf(stderr, "\r%s [%s] %.1f / %.1f MB", label_, bar, doneShown, totalShown);
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!shown_ || finished_) return;
  Draw(total_, 1000);
  std::fputc('\n', stderr);
  finished_ = true;
}
